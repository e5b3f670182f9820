/*
 * Drives an AccountDatabase, which passes document calls and live reads on to whichever store was
 * last given to setTarget, over real SQLite files in a temporary folder. With no target, calls
 * throw and live reads end through their error callback, both with the code "unauthenticated".
 * Switching the target ends the running live reads instead of moving them to the new store.
 * Callbacks arrive through the Qt event loop, so the tests poll with waitUntil before they look at
 * what was delivered.
 */
#include "shared/store/remote/account_database.h"

#include "shared/store/sqlite_document_store.h"
#include "support/wait_until.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Upper limit in milliseconds for one wait; it matters only when the awaited condition does not
// come true.
constexpr int kWaitMs = 20000;

class AccountDatabaseTest : public ::testing::Test {
  protected:
    // The name picks the file, so "ann" and "bob" become ann.db and bob.db, two stores that share
    // no data.
    std::shared_ptr<SqliteDocumentStore> openStore(const QString& name) {
        return SqliteDocumentStore::open(QDir(folder_.path()).filePath(name + QStringLiteral(".db")));
    }

    // Declared before database_ and so destroyed after it: the database drops its hold on a store
    // before the folder with the files is removed.
    QTemporaryDir folder_;
    std::shared_ptr<AccountDatabase> database_ = std::make_shared<AccountDatabase>();
};

// Keeps the order of the snapshot's documents, so comparisons with a list of several names would
// depend on that order.
QStringList namesIn(const QuerySnapshot& snapshot) {
    QStringList names;
    for (const DocumentSnapshot& doc : snapshot.docs) names << doc.get(QStringLiteral("name")).toString();
    return names;
}

TEST_F(AccountDatabaseTest, SignedOutEveryCallFailsAsUnauthenticated) {
    // Returning normally counts as a failure here. Only StoreError is caught; an exception of
    // another type leaves the helper and fails the whole test.
    const auto expectUnauthenticated = [](const std::function<void()>& call, const char* what) {
        try {
            call();
            ADD_FAILURE() << what << " succeeded";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.code(), QStringLiteral("unauthenticated")) << what;
        }
    };
    expectUnauthenticated([&] { database_->doc(QStringLiteral("groups/g")).get(); }, "read");
    expectUnauthenticated([&] { database_->collection(QStringLiteral("groups")).get(); }, "query");
    expectUnauthenticated(
        [&] {
            database_->doc(QStringLiteral("groups/g"))
                .set({{QStringLiteral("name"), Value(QStringLiteral("G"))}});
        },
        "write");

    // A live read reports the missing account through its error callback and not by throwing from
    // listen, so the test has to wait for it. The captured variables are declared before the
    // registration and outlive it.
    QObject context;
    std::optional<QString> errorCode;
    bool delivered = false;
    ListenerRegistration registration = database_->collection(QStringLiteral("groups"))
                                            .listen(
                                                &context, [&](const QuerySnapshot&) { delivered = true; },
                                                [&](const StoreError& error) { errorCode = error.code(); });
    ASSERT_TRUE(waitUntil([&] { return errorCode.has_value(); }, kWaitMs));
    EXPECT_EQ(*errorCode, QStringLiteral("unauthenticated"));
    EXPECT_FALSE(delivered);
}

TEST_F(AccountDatabaseTest, CallsAndLiveReadsReachTheCurrentStore) {
    auto store = openStore(QStringLiteral("ann"));
    database_->setTarget(store);
    database_->doc(QStringLiteral("groups/g1"))
        .set({{QStringLiteral("name"), Value(QStringLiteral("Flat"))}});
    // Reading from the store itself shows that the write made through the database landed in that
    // store.
    EXPECT_EQ(store->doc(QStringLiteral("groups/g1")).get().get(QStringLiteral("name")).toString(),
              QStringLiteral("Flat"));

    QObject context;
    std::vector<QStringList> seen;
    ListenerRegistration registration =
        database_->collection(QStringLiteral("groups")).listen(&context, [&](const QuerySnapshot& s) {
            seen.push_back(namesIn(s));
        });
    ASSERT_TRUE(waitUntil([&] { return !seen.empty(); }, kWaitMs));
    EXPECT_EQ(seen.back(), QStringList{QStringLiteral("Flat")});
    // This write bypasses the database, yet the live read opened through the database has to
    // notice it.
    store->doc(QStringLiteral("groups/g2")).set({{QStringLiteral("name"), Value(QStringLiteral("Trip"))}});
    // Calling back() is valid because the wait above already saw a first delivery.
    ASSERT_TRUE(waitUntil([&] { return seen.back().size() == 2; }, kWaitMs));
    EXPECT_EQ(database_->liveListenerCount(), 1);
    registration.remove();
    EXPECT_EQ(database_->liveListenerCount(), 0);
}

TEST_F(AccountDatabaseTest, AnotherAccountNeverSeesThePreviousOnesData) {
    auto ann = openStore(QStringLiteral("ann"));
    auto bob = openStore(QStringLiteral("bob"));
    ann->doc(QStringLiteral("groups/a")).set({{QStringLiteral("name"), Value(QStringLiteral("Ann's flat"))}});
    bob->doc(QStringLiteral("groups/b")).set({{QStringLiteral("name"), Value(QStringLiteral("Bob's trip"))}});

    database_->setTarget(ann);
    QObject annScreen;
    std::vector<QStringList> annSeen;
    std::vector<QString> annErrors;
    ListenerRegistration annRead =
        database_->collection(QStringLiteral("groups"))
            .listen(
                &annScreen, [&](const QuerySnapshot& s) { annSeen.push_back(namesIn(s)); },
                [&](const StoreError& error) { annErrors.push_back(error.code()); });
    ASSERT_TRUE(waitUntil([&] { return !annSeen.empty(); }, kWaitMs));

    // Bob signs in on the same computer: Ann's read ends with an error and is not moved over to Bob's store.
    database_->setTarget(bob);
    ASSERT_TRUE(waitUntil([&] { return !annErrors.empty(); }, kWaitMs));
    EXPECT_EQ(annErrors, std::vector<QString>{QStringLiteral("unauthenticated")});
    // Taken after the error arrived. Both stores are then written to, so a read still attached to
    // either one would raise this count.
    const std::size_t annDeliveries = annSeen.size();
    ann->doc(QStringLiteral("groups/a2"))
        .set({{QStringLiteral("name"), Value(QStringLiteral("Ann's second"))}});
    bob->doc(QStringLiteral("groups/b2"))
        .set({{QStringLiteral("name"), Value(QStringLiteral("Bob's second"))}});
    QObject bobScreen;
    std::vector<QStringList> bobSeen;
    ListenerRegistration bobRead =
        database_->collection(QStringLiteral("groups")).listen(&bobScreen, [&](const QuerySnapshot& s) {
            bobSeen.push_back(namesIn(s));
        });
    // Bob's two names, b and b2, also mark the point by which a stray delivery to Ann's read had
    // time to show up.
    ASSERT_TRUE(waitUntil([&] { return !bobSeen.empty() && bobSeen.back().size() == 2; }, kWaitMs));
    EXPECT_EQ(annSeen.size(), annDeliveries) << "nothing reaches a read of the previous account";
    for (const QStringList& names : bobSeen) {
        EXPECT_FALSE(names.contains(QStringLiteral("Ann's flat")));
        EXPECT_FALSE(names.contains(QStringLiteral("Ann's second")));
    }
    // The id "groups/a" exists only in Ann's file, so a direct read through Bob's target finds no
    // document.
    EXPECT_FALSE(database_->doc(QStringLiteral("groups/a")).get().exists());
    // Ann's registration has not been removed yet, but its read ended with the switch, so only
    // Bob's counts.
    EXPECT_EQ(database_->liveListenerCount(), 1);

    // Signing out ends Bob's read too; removing a registration that already ended is harmless.
    annRead.remove();
    database_->setTarget(nullptr);
    EXPECT_EQ(database_->liveListenerCount(), 0);
    EXPECT_THROW(database_->doc(QStringLiteral("groups/b")).get(), StoreError);
}

TEST_F(AccountDatabaseTest, AReadRemovedBeforeTheSwitchHearsNothing) {
    database_->setTarget(openStore(QStringLiteral("ann")));
    QObject screen;
    bool heard = false;
    // The snapshot callback is empty because an early delivery is allowed here; only an error
    // would set the flag.
    ListenerRegistration read =
        database_->doc(QStringLiteral("groups/a"))
            .listen(
                &screen, [&](const DocumentSnapshot&) {}, [&](const StoreError&) { heard = true; });
    database_->setTarget(openStore(QStringLiteral("bob")));
    read.remove();  // the error is on its way but the screen let go first
    // Queued callbacks run only when events are processed. Without these passes the flag would
    // stay false even if the error were still delivered.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(heard);
}

}  // namespace
}  // namespace quorvel
