#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace quorvel {

// "Select Currency": a search field over the offered codes (sorted alphabetically), the current code ticked
// and highlighted, each row showing symbol, name and code. Choosing a row accepts the dialog with that code;
// "Cancel", Escape or a click outside close it without a choice.
class CurrencyPickerDialog : public QDialog {
    Q_OBJECT
  public:
    CurrencyPickerDialog(const QStringList& codes, const QString& currentCode, QWidget* parent = nullptr);

    QString chosenCode() const { return chosen_; }
    QLineEdit* searchField() const { return search_; }
    QListWidget* list() const { return list_; }
    QLabel* emptyLabel() const { return empty_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The codes the list shows now, in order.
    QStringList visibleCodes() const { return visible_; }

    // Picks a visible code, as a click on its row does.
    void choose(const QString& code);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void rebuild();

    QStringList sorted_;
    QStringList visible_;
    QString current_;
    QString chosen_;
    QLineEdit* search_;
    QListWidget* list_;
    QLabel* empty_;
    QPushButton* cancel_;
};

}  // namespace quorvel
