#pragma once

#include "features/expenses/expense_form_widget.h"
#include "features/expenses/firestore_expense_repository.h"
#include "features/expenses/firestore_expense_split_repository.h"
#include "shared/store/sqlite_document_store.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/snack_bar_messenger.h"
#include "support/auth_test_support.h"
#include "support/faulty_database.h"
#include "support/wait_until.h"

#include <QSettings>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quorvel::testing {

// The real store that can fail its commits, and that notes every batch it committed, in order.
class ExpenseFormsDatabase : public FaultyDatabase {
  public:
    using FaultyDatabase::FaultyDatabase;

    void commit(const std::vector<WriteOperation>& operations) override {
        FaultyDatabase::commit(operations);
        std::lock_guard lock(mutex_);
        batches_.push_back(operations);
    }
    std::vector<std::vector<WriteOperation>> batches() const {
        std::lock_guard lock(mutex_);
        return batches_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::vector<WriteOperation>> batches_;
};

// A signed-in user (Ada) on a real store file, three more people, and a frame with a navigator and a message
// bar in which the expense forms are opened.
class ExpenseFormsWorld {
  public:
    static constexpr const char* kPassword = "correct horse 1";

    ExpenseFormsWorld() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           auth.dir.filePath(QStringLiteral("settings")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           auth.dir.filePath(QStringLiteral("settings")));
        store = SqliteDocumentStore::open(auth.databasePath(), auth.clock);
        database = std::make_shared<ExpenseFormsDatabase>(store);
        accounts = auth.service();
        me = accounts
                 ->createUserWithEmailAndPassword(QStringLiteral("ada@example.com"),
                                                  QString::fromLatin1(kPassword))
                 .uid;
        addUser(me, QStringLiteral("Ada"), QStringLiteral("ada@example.com"));
        addUser(QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
        addUser(QStringLiteral("carol"), QStringLiteral("Carol"), QStringLiteral("carol@example.com"));
        addUser(QStringLiteral("dave"), QString(), QStringLiteral("dave@example.com"));
    }

    ~ExpenseFormsWorld() {
        frame.reset();
        ExpenseFormWidget::workerPool()->waitForDone();
    }

    AppServices services() const { return AppServices{database, accounts, auth.clock, rates}; }

    void addUser(const QString& id, const QString& name, const QString& email) const {
        ValueMap data{{"email", email}};
        if (!name.isEmpty()) data.insert(QStringLiteral("displayName"), name);
        store->doc(QStringLiteral("users/") + id).set(data);
    }

    // A group document; "members" defaults to Ada, Bob and Carol.
    void addGroup(const QString& id, ValueMap data = {}) const {
        if (!data.contains(QStringLiteral("members")))
            data.insert(QStringLiteral("members"),
                        Value(QStringList{me, QStringLiteral("bob"), QStringLiteral("carol")}));
        if (!data.contains(QStringLiteral("type"))) data.insert(QStringLiteral("type"), "home");
        store->doc(QStringLiteral("groups/") + id).set(data);
    }

    // A stored expense with its splits (user id to share), in the order given.
    Expense addExpense(const QString& groupId, Expense expense,
                       const std::vector<std::pair<QString, double>>& shares) const {
        expense.houseId = groupId;
        if (!expense.expenseDate.isValid()) expense.expenseDate = auth.clock->nowDateTime();
        expense.id = FirestoreExpenseRepository(store, auth.clock).addExpense(groupId, expense);
        std::vector<ExpenseSplit> splits;
        for (const auto& [user, share] : shares) {
            ExpenseSplit split;
            split.expenseItemId = expense.id;
            split.userId = user;
            split.shareAmount = share;
            splits.push_back(split);
        }
        FirestoreExpenseSplitRepository(store).setSplits(groupId, expense.id, splits);
        // As the opener hands it over: read back from the store.
        const QString path =
            FirestoreExpenseRepository::expensesPath(groupId) + QLatin1Char('/') + expense.id;
        return Expense::fromFirestore(expense.id, store->doc(path).get().data(), *auth.clock);
    }

    std::vector<User> users(const QStringList& ids) const {
        std::vector<User> result;
        for (const QString& id : ids)
            result.push_back(User::fromJson(id, store->doc(QStringLiteral("users/") + id).get().data()));
        return result;
    }

    // Shows the screen pushed on a navigator, as the frame shows it; its result lands in `result`.
    template <typename Screen>
    Screen* open(Screen* screen, QSize size = QSize(720, 900)) {
        frame = std::make_unique<QWidget>();
        frame->resize(size);
        auto* layout = new QVBoxLayout(frame.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(frame.get());
        layout->addWidget(navigator);
        navigator->setHome(new QWidget());
        messenger = new SnackBarMessenger(frame.get());
        navigator->push(screen, [this](bool changed) { result = changed; });
        frame->show();
        return screen;
    }

    // The form is on screen at its full height (not squeezed while its page is first laid out), so that
    // clicks land on its controls.
    static bool laidOut(const QWidget* form) {
        return form->isVisible() && form->height() >= form->minimumSizeHint().height() && form->height() > 0;
    }

    std::vector<DocumentSnapshot> docs(const QString& path) const {
        return store->collection(path).get().docs;
    }
    std::vector<ExpenseSplit> splitsOf(const QString& groupId, const QString& expenseId) const {
        return FirestoreExpenseSplitRepository(store).getSplitsForExpense(groupId, expenseId);
    }
    std::vector<Expense> expenses(const QString& groupId) const {
        return FirestoreExpenseRepository(store, auth.clock).getExpenses(groupId);
    }

    AuthTestWorld auth;
    std::shared_ptr<SqliteDocumentStore> store;
    std::shared_ptr<ExpenseFormsDatabase> database;
    std::shared_ptr<LocalAuthService> accounts;
    std::shared_ptr<ExchangeRateService> rates;
    QString me;
    std::unique_ptr<QWidget> frame;
    Navigator* navigator = nullptr;
    SnackBarMessenger* messenger = nullptr;
    std::optional<bool> result;
};

}  // namespace quorvel::testing
