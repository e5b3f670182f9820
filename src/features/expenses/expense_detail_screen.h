#pragma once

#include "shared/models/expense.h"
#include "shared/models/user.h"
#include "shared/services/app_services.h"
#include "shared/services/currency_conversion.h"

#include <QMap>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QListView;
class QStackedWidget;
class QThreadPool;
class QToolButton;

namespace quorvel {

class AppHeader;
class ExpenseDetailModel;

// One expense, read only: its total (and, for another currency than the home one, the converted total and the
// rate used), then its items with each one's shares, or its split among the members. The header's edit action
// opens the edit form; when that form saved or deleted, this page closes with the result true too, so that
// the group page reloads.
class ExpenseDetailScreen : public QWidget {
    Q_OBJECT
  public:
    // Builds the edit form for the expense; the page pushes it and watches its result.
    using EditScreenFactory =
        std::function<QWidget*(const QString& groupId, const Expense& expense,
                               const std::vector<User>& members, const QString& homeCurrency)>;

    // names: member id to display name (or e-mail); members: handed on to the edit form; groupRates: the
    // group's fixed rates into the home currency, used when the expense has no rate of its own.
    ExpenseDetailScreen(QString groupId, Expense expense, QMap<QString, QString> names,
                        std::vector<User> members, QString homeCurrency, QMap<QString, double> groupRates,
                        AppServices services, QWidget* parent = nullptr);
    ~ExpenseDetailScreen() override;
    // How the group page reads the group's amounts, so that the expense converts the same way here.
    void useConversion(const CurrencyConversion& conversion);

    // The edit action shows only once a form can be built.
    void setEditScreenFactory(EditScreenFactory factory);

    AppHeader* header() const { return header_; }
    QToolButton* editButton() const { return edit_; }
    QListView* listView() const { return list_; }
    ExpenseDetailModel* model() const { return model_; }
    // The error text while a read failed, else empty.
    QString errorMessage() const;
    bool isLoading() const;

    // The pool the page reads on; never Qt's shared pool, which painting waits on.
    static QThreadPool* workerPool();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void load();
    void openEditForm();
    void refreshIcons();

    QString groupId_;
    Expense expense_;
    std::vector<User> members_;
    QString homeCurrency_;
    AppServices services_;
    EditScreenFactory editFactory_;

    AppHeader* header_ = nullptr;
    QToolButton* edit_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* loading_ = nullptr;
    QLabel* message_ = nullptr;
    QListView* list_ = nullptr;
    ExpenseDetailModel* model_ = nullptr;
};

}  // namespace quorvel
