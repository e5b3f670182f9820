/*
 * Sets up the data and the window that tests of the group page run against. The add helpers write
 * through the page's own repositories into one store, and open() then shows the page over that
 * store and returns after waiting for it to leave its loading state. A test normally seeds first
 * and opens last; databaseOverride and sync must be set before open(), because services() copies
 * them when the page is built. Dates come from the clock in auth, so seeded expenses and the page
 * agree on what today is. Teardown runs in the opposite direction: widgets first, then background
 * work, then the store.
 */
#pragma once

#include "features/expenses/firestore_expense_repository.h"
#include "features/expenses/firestore_expense_split_repository.h"
#include "features/groups/detail/group_detail_screen.h"
#include "features/groups/list/group_list_housekeeping.h"
#include "features/payments/firestore_payment_repository.h"
#include "shared/services/activity_repository.h"
#include "shared/store/remote/sync_monitor.h"
#include "shared/store/sqlite_document_store.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/snack_bar_messenger.h"
#include "support/auth_test_support.h"
#include "support/wait_until.h"

#include <QSettings>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace quorvel::testing {

// A signed-in user (Ada) on a real store file, two more members (Bob and Cy) and a frame-like host with a
// navigator and a message bar, for the group page.
class GroupDetailWorld {
  public:
    static constexpr const char* kPassword = "correct horse 1";
    inline static const QString kGroup = QStringLiteral("g1");
    inline static const QString kBob = QStringLiteral("bob");
    inline static const QString kCy = QStringLiteral("cy");

    // The settings paths are redirected before anything else is created, because QSettings applies
    // a new path only to objects made afterwards. Ada's id comes from the account service, so it
    // is known only once her account exists, while Bob and Cy have fixed ids and no account of
    // their own here.
    GroupDetailWorld() {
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
        addUser(me, QStringLiteral("ada@example.com"), QStringLiteral("Ada"));
        addUser(kBob, QStringLiteral("bob@example.com"), QStringLiteral("Bob"));
        addUser(kCy, QStringLiteral("cy@example.com"), QStringLiteral("Cy"));
    }

    // After this body the members are destroyed in reverse order of declaration, so auth, with the
    // directory that holds the store, goes last. Keep auth as the first member.
    ~GroupDetailWorld() {
        // Deleting the host deletes the page with it, so the page cannot queue more work while the
        // pools below are being drained. From here on messenger and navigator point at nothing.
        host.reset();
        // Background reads and writes finish before the files go.
        GroupDetailScreen::workerPool()->waitForDone();
        GroupListHousekeeping::workerPool()->waitForDone();
        QThreadPool::globalInstance()->waitForDone();
    }

    // The override reaches the page alone: the add helpers keep writing to database. A test can
    // therefore seed the real store and let the page read through something else.
    AppServices services() const {
        AppServices services;
        services.database = databaseOverride ? databaseOverride : database;
        services.auth = accounts;
        services.clock = auth.clock;
        services.sync = sync;
        return services;
    }

    // An empty display name leaves the field out of the document instead of storing an empty
    // string, which gives a user known by email only.
    void addUser(const QString& id, const QString& email, const QString& displayName) const {
        ValueMap data{{QStringLiteral("email"), email}};
        if (!displayName.isEmpty()) data.insert(QStringLiteral("displayName"), displayName);
        database->collection(QStringLiteral("users")).doc(id).set(data);
    }

    // The group with Ada, Bob and Cy as members; admins as given (none: the creator field decides nobody).
    void addGroup(const QStringList& admins, ValueMap extra = {}) const {
        // Every call writes the document kGroup, so a world has one group. The three members are
        // fixed, and Ada appears under the id the account service gave her.
        ValueMap data{{QStringLiteral("name"), QStringLiteral("Flat")},
                      {QStringLiteral("type"), QStringLiteral("home")},
                      {QStringLiteral("members"), Value(QStringList{me, kBob, kCy})},
                      {QStringLiteral("admins"), Value(admins)}};
        for (const auto& [key, value] : extra) data.insert(key, value);
        database->collection(QStringLiteral("groups")).doc(kGroup).set(data);
    }

    // An expense to write, described field by field: Spec().title("Rent").paidBy(bob).amount(25)...
    class Spec {
      public:
        Spec& title(const QString& v) {
            title_ = v;
            return *this;
        }
        Spec& paidBy(const QString& v) {
            paidBy_ = v;
            return *this;
        }
        Spec& amount(double v) {
            amount_ = v;
            return *this;
        }
        // Pairs of user id and amount, not fractions: an expense of 60 split three ways takes 20,
        // 20 and 20. The caller makes them add up to the total.
        Spec& shares(std::vector<std::pair<QString, double>> v) {
            shares_ = std::move(v);
            return *this;
        }
        Spec& isPrivate(bool v) {
            isPrivate_ = v;
            return *this;
        }
        Spec& currency(const QString& v) {
            currency_ = v;
            return *this;
        }
        Spec& rate(double v) {
            rate_ = v;
            return *this;
        }
        Spec& category(const QString& v) {
            category_ = v;
            return *this;
        }
        // Counted back from the world's clock: 3 puts the expense three days before now, and a
        // negative number would put it in the future.
        Spec& daysAgo(int v) {
            daysAgo_ = v;
            return *this;
        }
        Spec& recurrence(RecurrenceRule v) {
            recurrence_ = v;
            return *this;
        }
        Spec& nextDueDate(const QDateTime& v) {
            nextDueDate_ = v;
            return *this;
        }

        // An untouched Spec describes a public, non-recurring GBP expense of 0 called Shopping,
        // dated now, with no payer and nobody sharing it. Tests set the fields they depend on.
        QString title_ = QStringLiteral("Shopping");
        QString paidBy_;
        double amount_ = 0.0;
        std::vector<std::pair<QString, double>> shares_;
        bool isPrivate_ = false;
        QString currency_ = QStringLiteral("GBP");
        // Left empty, the expense is stored without a rate of its own, which is not the same as a
        // rate of 0 or 1.
        std::optional<double> rate_;
        QString category_;
        int daysAgo_ = 0;
        RecurrenceRule recurrence_ = RecurrenceRule::none;
        std::optional<QDateTime> nextDueDate_;
    };

    // Writes the expense first, because its splits need the id that the repository returns. The
    // same id is handed back so that a test can refer to the expense later, for example as the
    // expenseId of addActivity().
    QString addExpense(const Spec& spec) const {
        Expense expense;
        expense.houseId = kGroup;
        expense.title = spec.title_;
        expense.totalAmount = spec.amount_;
        expense.paidBy = spec.paidBy_;
        expense.expenseDate = auth.clock->nowDateTime().addDays(-spec.daysAgo_);
        expense.currencyCode = spec.currency_;
        expense.exchangeRate = spec.rate_;
        expense.isPrivate = spec.isPrivate_;
        expense.category = spec.category_;
        expense.recurrence = spec.recurrence_;
        expense.nextDueDate = spec.nextDueDate_;
        const QString id = FirestoreExpenseRepository(database, auth.clock).addExpense(kGroup, expense);
        std::vector<ExpenseSplit> splits;
        for (const auto& [user, share] : spec.shares_) {
            ExpenseSplit split;
            split.expenseItemId = id;
            split.userId = user;
            split.shareAmount = share;
            splits.push_back(split);
        }
        // Runs for an empty share list too, which gives an expense that nobody shares.
        FirestoreExpenseSplitRepository(database).setSplits(kGroup, id, splits);
        return id;
    }

    // Dated at the clock's current time, with no way to backdate it as daysAgo does for an
    // expense. The allocations are passed on as given and are empty by default.
    void addPayment(const QString& from, const QString& to, double amount,
                    QMap<QString, double> allocations = {}) const {
        Payment payment;
        payment.houseId = kGroup;
        payment.fromUserId = from;
        payment.toUserId = to;
        payment.amount = amount;
        payment.date = auth.clock->nowDateTime();
        payment.allocations = std::move(allocations);
        FirestorePaymentRepository(database, auth.clock).addPayment(kGroup, payment);
    }

    // The type is fixed to expenseAdded, whatever the description says. Without an expenseId the
    // entry is not tied to any expense.
    void addActivity(const QString& actor, const QString& description, bool isPrivate = false,
                     std::optional<QString> expenseId = std::nullopt) const {
        GroupActivity activity;
        activity.type = ActivityType::expenseAdded;
        activity.actorId = actor;
        activity.description = description;
        activity.isPrivate = isPrivate;
        activity.expenseId = std::move(expenseId);
        ActivityRepository(database, kGroup, auth.clock).addActivity(activity);
    }

    // Opens the page on a navigator inside a host with a message bar, as the frame shows it, and waits for
    // its first load.
    GroupDetailScreen* open(bool archived = false, QSize size = QSize(900, 1400)) {
        // A second call replaces the host, which destroys the earlier page, navigator and message
        // bar, so pointers kept from the first call must not be used again.
        host = std::make_unique<QWidget>();
        host->resize(size);
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        messenger = new SnackBarMessenger(host.get());
        navigator = new Navigator(host.get());
        // An empty page lies underneath, so the group page is a pushed one and has something to
        // return to when it closes.
        navigator->setHome(new QWidget());
        layout->addWidget(navigator);
        auto* screen =
            new GroupDetailScreen(services(), kGroup, QStringLiteral("Flat"), GroupType::home, archived);
        // The callback captures this, so the world has to outlive the page; resetting host in the
        // destructor sees to that.
        navigator->push(screen, [this](bool changed) { closedWith = changed; });
        host->show();
        waitForLoad(screen);
        return screen;
    }

    // Any content other than loading ends the wait. A timeout is recorded as a failure but does
    // not stop the test, so the caller still gets the screen.
    static void waitForLoad(GroupDetailScreen* screen) {
        EXPECT_TRUE(waitUntil([screen] { return screen->content() != GroupDetailScreen::Content::loading; }));
    }

    AuthTestWorld auth;
    std::shared_ptr<SqliteDocumentStore> database;
    std::shared_ptr<DocumentDatabase> databaseOverride;  // what the page reads through, when set
    std::shared_ptr<SyncMonitor> sync;                   // as while the data lives on a server, when set
    std::shared_ptr<LocalAuthService> accounts;
    QString me;
    // Owns the widget tree. The raw pointers below refer to its children and are valid from open()
    // until host is reset or replaced.
    std::unique_ptr<QWidget> host;
    SnackBarMessenger* messenger = nullptr;
    Navigator* navigator = nullptr;
    // Empty until the navigator reports the page's result, so a test can tell a page that is still
    // open from one that closed with false.
    std::optional<bool> closedWith;
};

}  // namespace quorvel::testing
