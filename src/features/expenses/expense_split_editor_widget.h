#pragma once

#include "features/expenses/expense_split_editor_model.h"

#include <QHash>
#include <QWidget>

#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quorvel {

class ProgressSpinner;

// The member section of both expense forms: a row per member with a tick box, his label, the rate badge and
// his share; under it his budget caption and, in the custom-amount and percentage modes, his field. Below the
// rows the allocation status line and the split error, and on the add form "Reset split". Every figure is
// read from the model (and so from the split pipeline) each time the section redraws.
class ExpenseSplitEditorWidget : public QWidget {
    Q_OBJECT
  public:
    using Kind = ExpenseSplitEditorModel::Kind;

    explicit ExpenseSplitEditorWidget(Kind kind, QWidget* parent = nullptr);

    ExpenseSplitEditorModel& model() { return model_; }
    const ExpenseSplitEditorModel& model() const { return model_; }

    // Builds one row per member; typed texts of members who stay are kept.
    void setMembers(std::vector<User> members);
    // Edit form: a progress indicator stands in place of the rows, the status line and the error line.
    void setLoading(bool loading);
    bool isLoading() const { return loading_; }
    // Reads everything again from the model: shares, captions, fields, status and error.
    void refresh();
    // Puts the model's typed texts into the member fields (after the model was changed directly).
    void syncFieldTexts();

    // The section's controls in the order they are shown, for the form's tab order.
    std::vector<QWidget*> tabOrder() const;

    QLabel* heading() const { return heading_; }
    QPushButton* selectAllButton() const { return selectAll_; }
    QPushButton* resetButton() const { return reset_; }
    QLabel* statusLabel() const { return statusText_; }
    QWidget* statusLine() const { return statusLine_; }
    QLabel* errorLabel() const { return error_; }
    ProgressSpinner* spinner() const { return spinner_; }

    QCheckBox* tickBox(const QString& userId) const;
    QLineEdit* amountField(const QString& userId) const;
    QLineEdit* percentField(const QString& userId) const;
    QLabel* shareLabel(const QString& userId) const;
    QLabel* badgeLabel(const QString& userId) const;
    QLabel* subtitleLabel(const QString& userId) const;

  signals:
    // Ticks or typed fields changed: the form around redraws (its Save button follows the split).
    void splitChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    struct Row {
        QWidget* box = nullptr;
        QCheckBox* tick = nullptr;
        QLabel* name = nullptr;
        QLabel* badge = nullptr;
        QLabel* share = nullptr;
        QLabel* subtitle = nullptr;
        QWidget* amountBox = nullptr;
        QLabel* amountPrefix = nullptr;
        QLineEdit* amount = nullptr;
        QWidget* percentBox = nullptr;
        QLineEdit* percent = nullptr;
    };

    Row makeRow(const User& user);
    void refreshRow(const QString& userId, Row& row, const SplitResult& split);
    void refreshStatus();
    void runAutoFills();
    void changedByUser();

    ExpenseSplitEditorModel model_;
    bool loading_ = false;
    QLabel* heading_;
    QPushButton* selectAll_ = nullptr;
    QWidget* rowsHost_;
    QVBoxLayout* rowsLayout_;
    ProgressSpinner* spinner_;
    QWidget* statusLine_;
    QLabel* statusIcon_;
    QLabel* statusText_;
    QLabel* error_;
    QPushButton* reset_ = nullptr;
    QHash<QString, Row> rows_;
    std::vector<QString> rowOrder_;
};

}  // namespace quorvel
