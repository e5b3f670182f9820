/*
 * Builds a store, an account and a visible window for group list tests, then tears them down in a
 * fixed order. The constructor points the settings at the test's folder, opens the database and
 * registers one user, whose id becomes the default member of groups written later. Test data goes
 * into the same store that services() hands to the screen. The destructor removes the window first
 * and then waits for the thread pools, while the store is still open.
 */
#pragma once

#include "features/expenses/firestore_expense_repository.h"
#include "features/expenses/firestore_expense_split_repository.h"
#include "features/groups/list/group_list_housekeeping.h"
#include "features/groups/list/group_list_screen.h"
#include "shared/store/sqlite_document_store.h"
#include "shared/view_components/snack_bar_messenger.h"
#include "support/auth_test_support.h"

#include <QSettings>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace quorvel::testing {

// A signed-in user on a real store file and account service, and a frame-like host that gives the group list
// its message bar.
class GroupListTestWorld {
  public:
    static constexpr const char* kPassword = "correct horse 1";

    GroupListTestWorld() {
        // Both formats are redirected for the whole process, so a user-scope QSettings made later
        // stays under the test's folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           auth.dir.filePath(QStringLiteral("settings")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           auth.dir.filePath(QStringLiteral("settings")));
        database = SqliteDocumentStore::open(auth.databasePath(), auth.clock);
        accounts = auth.service();
        me = accounts
                 ->createUserWithEmailAndPassword(QStringLiteral("ada@example.com"),
                                                  QString::fromLatin1(kPassword))
                 .uid;
    }

    ~GroupListTestWorld() {
        // The screen goes before the waits, so it cannot queue more work once a pool has drained.
        host.reset();
        // Background reads finish before the files go.
        GroupListScreen::workerPool()->waitForDone();
        GroupListScreen::orderWriterPool()->waitForDone();
        GroupListHousekeeping::workerPool()->waitForDone();
        QThreadPool::globalInstance()->waitForDone();
    }

    AppServices services() const { return AppServices{database, accounts, auth.clock}; }

    // Writes a group document with the signed-in user among its members.
    void addGroup(const QString& id, ValueMap data) const {
        // A key that is present is kept, even with an empty list, so a test that passes its own
        // members must list me itself.
        if (!data.contains(QStringLiteral("members")))
            data.insert(QStringLiteral("members"), Value(QStringList{me}));
        if (!data.contains(QStringLiteral("type"))) data.insert(QStringLiteral("type"), "home");
        database->collection(QStringLiteral("groups")).doc(id).set(data);
    }

    // An expense in pounds with its splits (user id to share).
    QString addExpense(const QString& groupId, const QString& paidBy, double amount,
                       const std::vector<std::pair<QString, double>>& shares, bool isPrivate = false,
                       const QString& currency = QStringLiteral("GBP")) const {
        Expense expense;
        expense.houseId = groupId;
        expense.title = QStringLiteral("Shopping");
        expense.totalAmount = amount;
        expense.paidBy = paidBy;
        expense.expenseDate = auth.clock->nowDateTime();
        expense.currencyCode = currency;
        expense.isPrivate = isPrivate;
        // The expense is stored first because each split carries the id this returns. The shares
        // are passed on without comparing their sum to amount.
        const QString id = FirestoreExpenseRepository(database, auth.clock).addExpense(groupId, expense);
        std::vector<ExpenseSplit> splits;
        for (const auto& [user, share] : shares) {
            ExpenseSplit split;
            split.expenseItemId = id;
            split.userId = user;
            split.shareAmount = share;
            splits.push_back(split);
        }
        FirestoreExpenseSplitRepository(database).setSplits(groupId, id, splits);
        return id;
    }

    // Starts the screen inside a host with a message bar, as the frame shows it.
    GroupListScreen* start(QSize size = QSize(900, 700)) {
        // A second call deletes the earlier host with its screen, so pointers from the first start
        // no longer hold.
        host = std::make_unique<QWidget>();
        host->resize(size);
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        messenger = new SnackBarMessenger(host.get());
        auto* screen = new GroupListScreen(services(), host.get());
        layout->addWidget(screen);
        host->show();
        return screen;
    }

    // Declared first, so it is built before and destroyed after the members that use its folder
    // and clock.
    AuthTestWorld auth;
    std::shared_ptr<SqliteDocumentStore> database;
    std::shared_ptr<LocalAuthService> accounts;
    QString me;
    std::unique_ptr<QWidget> host;
    // Null until start(), then replaced at each call.
    SnackBarMessenger* messenger = nullptr;
};

}  // namespace quorvel::testing
