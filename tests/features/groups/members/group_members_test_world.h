/*
 * Sets up what the members tests run in: a signed-in account, a document store in a temporary
 * directory and a visible frame whose navigator holds the screens. Test data is written and read
 * back directly through store, while the screens get db, a wrapper around the same store. Held
 * reads and forced failures therefore hit the code under test but not the seeding or the checks.
 * One mutex guards the hooks, as they are set by the test while queries may run on worker threads.
 * At the end held reads are released first, then the windows close and the worker pools run empty.
 */
#pragma once

#include "features/expenses/firestore_expense_repository.h"
#include "features/expenses/firestore_expense_split_repository.h"
#include "features/groups/list/group_list_housekeeping.h"
#include "features/groups/members/group_members_screen.h"
#include "shared/store/sqlite_document_store.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/snack_bar_messenger.h"
#include "support/auth_test_support.h"
#include "support/forwarding_database.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSettings>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWidget>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace quorvel::testing {

// The real store, with hooks: counts the e-mail searches, holds reads of one collection until released,
// fails reads of one collection, and fails chosen writes.
class MembersTestDatabase : public ForwardingDatabase {
  public:
    using ForwardingDatabase::ForwardingDatabase;

    // Counting comes first, then failing, then holding, so a search that is refused or held is
    // still counted. The lock ends with the inner block, and the real query runs without it.
    QuerySnapshot runQuery(const QuerySpec& query, Source source) override {
        {
            std::unique_lock lock(mutex_);
            // A prefix search is a range with a lower and an upper bound. Counting just the lower
            // one makes such a query count once.
            for (const FieldFilter& filter : query.filters) {
                if (query.collectionPath == QStringLiteral("users") &&
                    filter.field == QStringLiteral("emailNormalised") &&
                    filter.op == FieldFilter::Op::GreaterOrEqual)
                    ++searches_;
            }
            // Paths are compared whole, so failing "groups" leaves the collections below a group
            // readable. An empty path switches the hook off.
            if (!failPath_.isEmpty() && query.collectionPath == failPath_)
                throw StoreError(QStringLiteral("unavailable"), QStringLiteral("the disk is gone"));
            if (!holdPath_.isEmpty() && query.collectionPath == holdPath_) {
                ++held_;
                changed_.notify_all();
                // The wait gives up the mutex, so held(), release() and other queries go on
                // meanwhile. It ends only when the path is empty: a call of hold() with another
                // path does not free a waiting query.
                changed_.wait(lock, [this] { return holdPath_.isEmpty(); });
            }
        }
        return ForwardingDatabase::runQuery(query, source);
    }

    // The predicate sees the writes before one of them is forwarded, so a single refusal leaves
    // the whole batch unwritten. It runs under the mutex and must not call this object's hooks or
    // counters, which would lock it again.
    void commit(const std::vector<WriteOperation>& writes) override {
        {
            std::lock_guard lock(mutex_);
            if (failWrite_) {
                for (const WriteOperation& write : writes) {
                    if (failWrite_(write))
                        throw StoreError(QStringLiteral("permission-denied"), QStringLiteral("refused"));
                }
            }
        }
        ForwardingDatabase::commit(writes);
    }

    int searches() const {
        std::lock_guard lock(mutex_);
        return searches_;
    }
    // Counts the queries held so far and does not fall on release. The count goes up under the
    // mutex that the wait then gives up, so a caller who reads 1 knows that the query is already
    // waiting.
    int held() const {
        std::lock_guard lock(mutex_);
        return held_;
    }
    // Affects queries that start after this call; those already forwarded run on.
    void hold(const QString& collectionPath) {
        std::lock_guard lock(mutex_);
        holdPath_ = collectionPath;
    }
    // Clears the path before waking the waiting queries, because they go back to sleep if they
    // still find it set.
    void release() {
        std::lock_guard lock(mutex_);
        holdPath_.clear();
        changed_.notify_all();
    }
    void failReads(const QString& collectionPath) {
        std::lock_guard lock(mutex_);
        failPath_ = collectionPath;
    }
    // An empty function switches the failures off again.
    void failWrites(std::function<bool(const WriteOperation&)> predicate) {
        std::lock_guard lock(mutex_);
        failWrite_ = std::move(predicate);
    }

  private:
    // Mutable so that the const counters can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int searches_ = 0;
    int held_ = 0;
    QString holdPath_;
    QString failPath_;
    std::function<bool(const WriteOperation&)> failWrite_;
};

// A signed-in user ("Ada Lovelace") on a temporary store, and a frame with a navigator and a message bar.
class GroupMembersWorld {
  public:
    GroupMembersWorld() {
        // Settings go into the world's own directory, so a test neither reads nor changes those of
        // the user who runs it. This comes before the services and widgets are created.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           auth.dir.filePath(QStringLiteral("settings")));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           auth.dir.filePath(QStringLiteral("settings")));
        accounts = auth.service();
        me = accounts
                 ->createUserWithEmailAndPassword(QStringLiteral("ada@example.com"),
                                                  QStringLiteral("correct horse 1"))
                 .uid;
        store = SqliteDocumentStore::open(auth.databasePath(), auth.clock);
        db = std::make_shared<MembersTestDatabase>(store);
        // The profile is stored under the uid of the new account, so sign-in and documents agree
        // on who the user is.
        store->doc(QStringLiteral("users/") + me)
            .set({{"email", "ada@example.com"},
                  {"emailNormalised", "ada@example.com"},
                  {"displayName", "Ada Lovelace"}});

        frame.resize(900, 720);
        auto* layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(&frame);
        layout->addWidget(navigator);
        home = new QWidget();
        navigator->setHome(home);
        messenger = new SnackBarMessenger(&frame);
        frame.show();
    }

    // Releasing comes first, because a query still held would keep its worker busy and
    // waitForDone() would never return.
    ~GroupMembersWorld() {
        db->release();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w != &frame && w->isVisible()) w->close();
        }
        navigator->popToHome();
        QCoreApplication::processEvents();
        GroupMembersScreen::workerPool()->waitForDone();
        GroupListHousekeeping::workerPool()->waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        // Workers may have posted results to this thread while they finished. These are delivered
        // while the world's members still exist.
        QCoreApplication::processEvents();
    }

    // Passes db and not store, which puts the screens' reads and writes behind the hooks.
    AppServices services() const { return AppServices{db, accounts, auth.clock}; }
    MailerSettings mailer() const { return auth.mailerSettings(); }

    // Returns the generated id. An empty name leaves displayName out, and emailNormalised gets the
    // address in lower case.
    QString addUser(const QString& name, const QString& email, ValueMap extra = {}) const {
        const QString id = DocumentDatabase::generateId();
        ValueMap data{{"email", email}, {"emailNormalised", email.toLower()}};
        if (!name.isEmpty()) data.insert(QStringLiteral("displayName"), name);
        for (const auto& [key, value] : extra) data.insert(key, value);
        store->doc(QStringLiteral("users/") + id).set(data);
        return id;
    }

    // The signed-in user becomes the creator but is not added to the members, so callers list
    // w_.me themselves.
    void addGroup(const QString& id, const QStringList& members, ValueMap extra = {}) const {
        ValueMap data{{"name", "Flat 4"}, {"type", "home"}, {"createdBy", me}, {"members", members}};
        for (const auto& [key, value] : extra) data.insert(key, value);
        store->doc(QStringLiteral("groups/") + id).set(data);
    }

    // Reads the store afresh on each call, so it shows what was really written and can be polled
    // while a screen saves.
    ValueMap group(const QString& id) const {
        return store->doc(QStringLiteral("groups/") + id).get().data();
    }
    ValueMap user(const QString& id) const { return store->doc(QStringLiteral("users/") + id).get().data(); }

    // An expense in pounds with its splits (user id to share).
    QString addExpense(const QString& groupId, const QString& paidBy, double amount,
                       const std::vector<std::pair<QString, double>>& shares) const {
        Expense expense;
        expense.houseId = groupId;
        expense.title = QStringLiteral("Shopping");
        expense.totalAmount = amount;
        expense.paidBy = paidBy;
        expense.expenseDate = auth.clock->nowDateTime();
        expense.currencyCode = QStringLiteral("GBP");
        // The expense is stored first because its splits need the id it gets. The shares are not
        // checked against the amount; the caller makes them add up.
        const QString id = FirestoreExpenseRepository(store, auth.clock).addExpense(groupId, expense);
        std::vector<ExpenseSplit> splits;
        for (const auto& [user, share] : shares) {
            ExpenseSplit split;
            split.expenseItemId = id;
            split.userId = user;
            split.shareAmount = share;
            splits.push_back(split);
        }
        FirestoreExpenseSplitRepository(store).setSplits(groupId, id, splits);
        return id;
    }

    // Pushes the members screen and waits for its first members.
    GroupMembersScreen* open(const QString& groupId, const QString& name = QStringLiteral("Flat 4")) {
        // The mailer is set before the screen is shown. The callback records that the screen was
        // left and the result it gave, for tests to read from popped and poppedWith.
        auto* screen = new GroupMembersScreen(services(), groupId, name);
        screen->setMailerSettings(mailer());
        navigator->push(screen, [this](bool changed) {
            popped = true;
            poppedWith = changed;
        });
        waitUntil([screen] { return screen->content() != GroupMembersScreen::Content::loading; });
        return screen;
    }

    // Waits until the screen shows data for which check holds (the feed reloads by itself).
    static bool waitForData(GroupMembersScreen* screen,
                            const std::function<bool(const GroupMembersData&)>& check) {
        // A load that is still running counts as not ready, even if the present data already pass
        // the check.
        return waitUntil([&] { return !screen->loadRunning() && check(screen->model()->membersData()); });
    }

    QString snackText() const { return messenger->currentText(); }

    // The outbox mails, read and removed.
    QStringList takeMails() const { return auth.takeMails(); }

    // Members are destroyed in reverse order, so the frame with its widgets goes before the
    // database, the store and the directory they use.
    AuthTestWorld auth;
    std::shared_ptr<LocalAuthService> accounts;
    QString me;
    std::shared_ptr<SqliteDocumentStore> store;
    std::shared_ptr<MembersTestDatabase> db;
    QWidget frame;
    Navigator* navigator = nullptr;
    QWidget* home = nullptr;
    SnackBarMessenger* messenger = nullptr;
    bool popped = false;
    bool poppedWith = false;
};

// The menu entries on screen, by value.
inline QStringList menuValues(QMenu* menu) {
    // An action without data, such as a separator, adds an empty string.
    QStringList values;
    if (!menu) return values;
    for (QAction* action : menu->actions()) values << action->data().toString();
    return values;
}

// Searches by the stored value because the label can change: "set_rate" reads "Edit contribution
// rate" once a rate exists. A null menu gives null, so the result of opening a menu can be passed
// straight in.
inline QAction* menuAction(QMenu* menu, const QString& value) {
    if (!menu) return nullptr;
    for (QAction* action : menu->actions()) {
        if (action->data().toString() == value) return action;
    }
    return nullptr;
}

// The dialog of type T on screen whose window title is title, or null.
template <typename T>
T* visibleDialog(const QString& title = {}) {
    // An empty title matches every title. Hidden windows are skipped, since a closed dialog can
    // stay in this list until it is deleted.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<T*>(w);
        if (dialog && dialog->isVisible() && (title.isEmpty() || dialog->windowTitle() == title))
            return dialog;
    }
    return nullptr;
}

}  // namespace quorvel::testing
