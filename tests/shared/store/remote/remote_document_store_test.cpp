/*
 * Runs RemoteDocumentStore against a server that the tests can start and kill, with one or two
 * accounts that each have their own store. A write shows in the local store at once, waits in a
 * queue, and is then either applied by the server or rejected and rolled back. Other stores learn
 * of it by a poke or by a regular pull, and several tests turn these off to keep one store behind
 * the other. Since sending and pulling go on in the background, the tests wait on conditions such
 * as pendingCount() reaching zero before they look at the server or at another store.
 */
#include "shared/store/remote/remote_document_store.h"
#include "shared/store/document_codec.h"
#include "shared/store/value_json.h"

#include "remote_store_world.h"
#include "support/wait_until.h"

#include <QElapsedTimer>
#include <QObject>

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <mutex>

namespace quorvel {
namespace {

using remotetest::Account;
using remotetest::RemoteStoreWorld;

// The upper limit given to each waitUntil in this file. Intervals meant never to elapse during a
// test, such as the hour between pulls or the ten minutes before a retry, must stay well above it.
constexpr int kWaitMs = 30000;

// The members list decides who may read and write the group and what lies below it, so tests
// change a member's rights by changing this field.
ValueMap groupData(const QString& name, const QStringList& members) {
    return ValueMap{{QStringLiteral("name"), name}, {QStringLiteral("members"), Value(members)}};
}

// Stores are locals of the single tests, so they are destroyed before world_ and the server it
// holds.
class RemoteDocumentStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world_.server().start();
        // The uids are needed as members of the group, so both accounts exist before a test body
        // runs, even where only one of them opens a store.
        gina_ = world_.signUp(QStringLiteral("gina"));
        hal_ = world_.signUp(QStringLiteral("hal"));
    }

    // Gina's group with both as members, sent and applied.
    void createSharedGroup(RemoteDocumentStore& store) {
        // ASSERT_TRUE needs a function that returns void, so this helper hands nothing back.
        // Waiting for the queue to empty matters to the callers: a second store can find the group
        // only once the server has it, and a test that kills the server next must not leave this
        // write behind in the queue.
        store.doc(QStringLiteral("groups/flat"))
            .set(groupData(QStringLiteral("Flat"), {gina_.uid, hal_.uid}));
        ASSERT_TRUE(waitUntil([&] { return store.pendingCount() == 0; }, kWaitMs));
    }

    RemoteStoreWorld world_;
    Account gina_;
    Account hal_;
};

TEST_F(RemoteDocumentStoreTest, AWriteShowsAtOnceAndReachesTheServer) {
    auto store = world_.open(gina_);
    store->doc(QStringLiteral("groups/flat")).set(groupData(QStringLiteral("Flat"), {gina_.uid}));

    // Read without any wait, so the value has to come from the local store and not from a round
    // trip to the server.
    const DocumentSnapshot local = store->doc(QStringLiteral("groups/flat")).get();
    ASSERT_TRUE(local.exists());
    EXPECT_EQ(local.get(QStringLiteral("name")).toString(), QStringLiteral("Flat"));

    ASSERT_TRUE(waitUntil([&] { return store->pendingCount() == 0; }, kWaitMs));
    // Asks the server itself, past the store's cache. The copy comes as JSON and is decoded before
    // its fields are compared.
    const auto copy = world_.serverCopy(gina_, QStringLiteral("groups/flat"));
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(ValueJson::decodeMap(*copy).value(QStringLiteral("name")).toString(), QStringLiteral("Flat"));
    EXPECT_TRUE(store->status().online);
    // An empty queue alone does not prove success, because a rejected batch leaves the queue too.
    // This check tells the two apart.
    EXPECT_TRUE(store->rejectedBatches().empty());
}

TEST_F(RemoteDocumentStoreTest, AnotherMembersProgramSeesTheWriteThroughALiveRead) {
    auto gina = world_.open(gina_);
    createSharedGroup(*gina);
    auto hal = world_.open(hal_);

    QObject context;
    std::mutex mutex;
    std::vector<QStringList> deliveries;
    // Declared after context, mutex and deliveries, so it is destroyed before them; the callback
    // holds references to the last two.
    ListenerRegistration registration = hal->collection(QStringLiteral("groups/flat/expenses"))
                                            .listen(&context, [&](const QuerySnapshot& snapshot) {
                                                QStringList titles;
                                                for (const auto& doc : snapshot.docs)
                                                    titles << doc.get(QStringLiteral("title")).toString();
                                                // The list is built first and only the push is
                                                // locked, which keeps the lock short. The same mutex
                                                // guards the reads in the wait below.
                                                std::lock_guard lock(mutex);
                                                deliveries.push_back(titles);
                                            });
    // The first pull has to be over before the timer starts, or the printed time would include it.
    ASSERT_TRUE(waitUntil([&] { return hal->doc(QStringLiteral("groups/flat")).get().exists(); }, kWaitMs));

    QElapsedTimer travel;
    travel.start();
    gina->doc(QStringLiteral("groups/flat/expenses/e1"))
        .set({{QStringLiteral("title"), QStringLiteral("Rent")}});
    // Sent by Gina's program, poked to Hal's, pulled there and delivered to the live read.
    ASSERT_TRUE(waitUntil(
        [&] {
            std::lock_guard lock(mutex);
            // Looks at the latest delivery only, because the live read may first have delivered
            // the collection while it was still empty.
            return !deliveries.empty() && deliveries.back() == QStringList{QStringLiteral("Rent")};
        },
        kWaitMs));
    // The time is printed for information; no limit is checked apart from the wait itself.
    std::cout << "[          ] from one program's write to the other's live read: " << travel.elapsed()
              << " ms" << std::endl;
    EXPECT_EQ(hal->pendingCount(), 0);
}

TEST_F(RemoteDocumentStoreTest, OfflineWritesQueueSurviveReopeningAndDrainInOrderOnce) {
    auto store = world_.open(gina_);
    createSharedGroup(*store);
    // Killed only after the group has reached the server, so the queue starts empty and the count
    // below covers just the batches of the loop.
    world_.server().kill();

    constexpr int kBatches = 20;
    for (int i = 1; i <= kBatches; ++i) {
        WriteBatch batch = store->batch();
        // Each batch holds two writes, a new item and an update of the group. Twenty batches make
        // forty writes, and pendingCount() must say 20, since it counts batches.
        batch.set(store->doc(QStringLiteral("groups/flat/items/i%1").arg(i)), {{QStringLiteral("n"), i}});
        // The log records the order of arrival: it must read 1 to 20 on the server. Batches sent
        // out of order would change the order of the log and could leave a last other than 20.
        batch.update(store->doc(QStringLiteral("groups/flat")),
                     {{QStringLiteral("log"), Value::arrayUnion({Value(QString::number(i))})},
                      {QStringLiteral("last"), i}});
        batch.commit();
    }
    EXPECT_EQ(store->pendingCount(), kBatches);
    EXPECT_EQ(store->collection(QStringLiteral("groups/flat/items")).get().size(),
              static_cast<std::size_t>(kBatches));
    // Waits until the store has noticed the outage and has a problem to show, so that it is closed
    // in the offline state and not before its first failed try.
    ASSERT_TRUE(
        waitUntil([&] { return !store->status().online && !store->status().problem.isEmpty(); }, kWaitMs));

    // The program ends while offline; the queue is in the cache file.
    store.reset();
    // The old store is reset first because a plain assignment would open the new one while the old
    // one was still alive. The server is still down here, so the count and the value checked next
    // can come only from the file.
    store = world_.open(gina_);
    EXPECT_EQ(store->pendingCount(), kBatches);
    EXPECT_EQ(store->doc(QStringLiteral("groups/flat")).get().get(QStringLiteral("last")).toInt(), kBatches);

    // There is no call to syncNow: the store has to find the server again by its own retries.
    world_.server().start();
    ASSERT_TRUE(waitUntil([&] { return store->pendingCount() == 0; }, kWaitMs));

    const auto group = world_.serverCopy(gina_, QStringLiteral("groups/flat"));
    ASSERT_TRUE(group.has_value());
    QStringList expectedLog;
    for (int i = 1; i <= kBatches; ++i) expectedLog << QString::number(i);
    const ValueMap data = ValueJson::decodeMap(*group);
    EXPECT_EQ(data.value(QStringLiteral("log")).toStringList(), expectedLog);
    EXPECT_EQ(data.value(QStringLiteral("last")).toInt(), kBatches);

    // Another program of the same account downloads exactly what was sent.
    auto laptop = world_.open(gina_, QStringLiteral("laptop"));
    // The laptop store is a separate one for the same account, so its items must have come down
    // from the server.
    ASSERT_TRUE(waitUntil(
        [&] {
            return laptop->collection(QStringLiteral("groups/flat/items")).get().size() ==
                   static_cast<std::size_t>(kBatches);
        },
        kWaitMs));
    EXPECT_EQ(laptop->doc(QStringLiteral("groups/flat")).get().get(QStringLiteral("log")).toStringList(),
              expectedLog);
}

TEST_F(RemoteDocumentStoreTest, SyncNowSendsAndListensAgainAtOnceAfterAnOutage) {
    // Retries so far apart that only syncNow can bring the store back within the test's wait.
    RemoteDocumentStore::Options slow = RemoteStoreWorld::fastOptions();
    slow.retryFirst = std::chrono::minutes(10);
    slow.retryLimit = std::chrono::minutes(20);
    auto store = world_.open(gina_, QStringLiteral("desk"), slow);
    createSharedGroup(*store);
    world_.server().kill();
    store->doc(QStringLiteral("groups/flat/items/offline")).set({{QStringLiteral("n"), 1}});
    // The failed try has to be over before the server returns. From then on the next retry is ten
    // minutes away, and only syncNow can explain a success within the wait.
    ASSERT_TRUE(waitUntil([&] { return !store->status().online; }, kWaitMs));

    world_.server().start();
    // Must follow the server's start: a try against a dead server would fail and leave the store
    // waiting for its long retry again.
    store->syncNow();
    ASSERT_TRUE(waitUntil([&] { return store->pendingCount() == 0 && store->status().online; }, kWaitMs));
    EXPECT_TRUE(world_.serverCopy(gina_, QStringLiteral("groups/flat/items/offline")).has_value());

    // The event stream is back too: another member's write reaches this program without a pull of its own.
    auto hal = world_.open(hal_);
    // Hal's store has to hold the group first, since his right to write into it is read from its
    // members.
    ASSERT_TRUE(waitUntil([&] { return hal->doc(QStringLiteral("groups/flat")).get().exists(); }, kWaitMs));
    hal->doc(QStringLiteral("groups/flat/items/fromHal")).set({{QStringLiteral("n"), 2}});
    EXPECT_TRUE(waitUntil(
        [&] { return store->doc(QStringLiteral("groups/flat/items/fromHal")).get().exists(); }, kWaitMs));
}

TEST_F(RemoteDocumentStoreTest, EditsOfDifferentFieldsBothSurvive) {
    auto gina = world_.open(gina_);
    createSharedGroup(*gina);
    auto hal = world_.open(hal_);
    ASSERT_TRUE(waitUntil([&] { return hal->doc(QStringLiteral("groups/flat")).get().exists(); }, kWaitMs));

    // Neither store waits for the other, and each update names one field. A group takes both
    // edits, unlike an expense, where an edit made from an older version is rejected as a whole.
    gina->doc(QStringLiteral("groups/flat")).update({{QStringLiteral("currency"), QStringLiteral("EUR")}});
    hal->doc(QStringLiteral("groups/flat")).update({{QStringLiteral("name"), QStringLiteral("Our flat")}});

    for (RemoteDocumentStore* store : {gina.get(), hal.get()}) {
        ASSERT_TRUE(waitUntil(
            [&] {
                const DocumentSnapshot group = store->doc(QStringLiteral("groups/flat")).get();
                // The empty queue is part of the condition because a store shows its own edit
                // before it is sent. With it, both stores must end with EUR and “Our flat”, so
                // each has also received the other's field.
                return store->pendingCount() == 0 &&
                       group.get(QStringLiteral("currency")).toString() == QLatin1String("EUR") &&
                       group.get(QStringLiteral("name")).toString() == QLatin1String("Our flat");
            },
            kWaitMs));
    }
}

// Hal's program hears no pokes and pulls only when it starts, so his edits are based on what it saw then.
RemoteDocumentStore::Options withoutPulls() {
    RemoteDocumentStore::Options options = RemoteStoreWorld::fastOptions();
    // Both settings are needed: a poke would make the store pull at once, and a short interval
    // would bring the newer version in a little later.
    options.listenForPokes = false;
    options.pullInterval = std::chrono::hours(1);
    return options;
}

TEST_F(RemoteDocumentStoreTest, AnExpenseEditedAgainstAnOlderVersionIsRejectedWholeAndRolledBack) {
    auto gina = world_.open(gina_);
    createSharedGroup(*gina);
    gina->doc(QStringLiteral("groups/flat/expenses/e1"))
        .set({{QStringLiteral("title"), QStringLiteral("Rent")}, {QStringLiteral("amount"), 900}});
    // Hal's store pulls only when it opens, so the expense must be on the server before that.
    ASSERT_TRUE(waitUntil([&] { return gina->pendingCount() == 0; }, kWaitMs));

    auto hal = world_.open(hal_, QStringLiteral("desk"), withoutPulls());
    std::mutex mutex;
    std::vector<RemoteDocumentStore::Rejection> reported;
    // Set before the edit is made, so the report cannot come too early for it. The handler and the
    // test share the list under the mutex.
    hal->setRejectionHandler([&](const RemoteDocumentStore::Rejection& rejection) {
        std::lock_guard lock(mutex);
        reported.push_back(rejection);
    });
    ASSERT_TRUE(waitUntil([&] { return hal->doc(QStringLiteral("groups/flat/expenses/e1")).get().exists(); },
                          kWaitMs));

    // From here the server has 950 while Hal still sees 900, which makes his next edit one of an
    // older version.
    gina->doc(QStringLiteral("groups/flat/expenses/e1")).update({{QStringLiteral("amount"), 950}});
    ASSERT_TRUE(waitUntil([&] { return gina->pendingCount() == 0; }, kWaitMs));

    // Hal changes the same expense and adds a split with it, from the version before Gina's edit.
    WriteBatch edit = hal->batch();
    edit.update(hal->doc(QStringLiteral("groups/flat/expenses/e1")), {{QStringLiteral("amount"), 1000}});
    edit.set(hal->doc(QStringLiteral("groups/flat/expenses/e1/splits/s1")), {{QStringLiteral("share"), 500}});
    edit.commit();
    // His own store shows 1000 at once, before the server has given its answer.
    EXPECT_EQ(hal->doc(QStringLiteral("groups/flat/expenses/e1")).get().get(QStringLiteral("amount")).toInt(),
              1000);

    // Waits for the report and not for the queue. The cache is then read without a further wait,
    // so the store has to finish rolling back before it calls the handler.
    ASSERT_TRUE(waitUntil(
        [&] {
            std::lock_guard lock(mutex);
            return !reported.empty();
        },
        kWaitMs));
    {
        std::lock_guard lock(mutex);
        // One report for the whole batch, holding both of its writes.
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].code, QStringLiteral("failed-precondition"));
        EXPECT_EQ(reported[0].writes.size(), 2u);
    }
    // Rolled back whole: the server's amount, no split, nothing left to send; the record is kept.
    EXPECT_EQ(hal->doc(QStringLiteral("groups/flat/expenses/e1")).get().get(QStringLiteral("amount")).toInt(),
              950);
    // The split conflicts with nothing, but it belongs to the refused batch and has to go with it,
    // here as well as on the server.
    EXPECT_FALSE(hal->doc(QStringLiteral("groups/flat/expenses/e1/splits/s1")).get().exists());
    EXPECT_EQ(hal->pendingCount(), 0);
    ASSERT_EQ(hal->rejectedBatches().size(), 1u);
    EXPECT_EQ(hal->rejectedBatches()[0].code, QStringLiteral("failed-precondition"));
    EXPECT_EQ(world_.serverCopy(gina_, QStringLiteral("groups/flat/expenses/e1/splits/s1")), std::nullopt);
}

TEST_F(RemoteDocumentStoreTest, ADeleteBeatsAnEdit) {
    auto gina = world_.open(gina_);
    createSharedGroup(*gina);
    gina->doc(QStringLiteral("groups/flat/payments/p1")).set({{QStringLiteral("amount"), 20}});
    ASSERT_TRUE(waitUntil([&] { return gina->pendingCount() == 0; }, kWaitMs));
    auto hal = world_.open(hal_, QStringLiteral("desk"), withoutPulls());
    // Hal needs the payment in his cache: an update of a document his store does not have would
    // fail at once with not-found and would never reach the server.
    ASSERT_TRUE(waitUntil([&] { return hal->doc(QStringLiteral("groups/flat/payments/p1")).get().exists(); },
                          kWaitMs));

    gina->doc(QStringLiteral("groups/flat/payments/p1")).remove();
    ASSERT_TRUE(waitUntil([&] { return gina->pendingCount() == 0; }, kWaitMs));
    // Accepted locally, because his store has not heard of the delete.
    hal->doc(QStringLiteral("groups/flat/payments/p1")).update({{QStringLiteral("amount"), 25}});

    // The queue empties although the edit is refused. The delete stands in both places, and the
    // record of the rejection is what is left of the edit.
    ASSERT_TRUE(waitUntil([&] { return hal->pendingCount() == 0; }, kWaitMs));
    EXPECT_FALSE(hal->doc(QStringLiteral("groups/flat/payments/p1")).get().exists());
    EXPECT_EQ(world_.serverCopy(gina_, QStringLiteral("groups/flat/payments/p1")), std::nullopt);
    ASSERT_EQ(hal->rejectedBatches().size(), 1u);
}

TEST_F(RemoteDocumentStoreTest, OwnSuccessiveEditsOfAnExpenseAreNotRejected) {
    auto gina = world_.open(gina_);
    createSharedGroup(*gina);
    // Five edits are made without waiting, so each later one builds on a version the server may
    // not have confirmed yet. The store must not take its own earlier edits for someone else's.
    for (int amount = 1; amount <= 5; ++amount) {
        gina->doc(QStringLiteral("groups/flat/expenses/e1")).set({{QStringLiteral("amount"), amount}});
    }
    ASSERT_TRUE(waitUntil([&] { return gina->pendingCount() == 0; }, kWaitMs));
    // One more edit after the queue drained, before any pull confirmed the last one.
    gina->doc(QStringLiteral("groups/flat/expenses/e1")).set({{QStringLiteral("amount"), 6}});
    ASSERT_TRUE(waitUntil([&] { return gina->pendingCount() == 0; }, kWaitMs));
    // Checked besides the empty queue, which a rejection would have produced as well. The amount
    // of 6 on the server then shows that the last edit was applied.
    EXPECT_TRUE(gina->rejectedBatches().empty());
    EXPECT_EQ(ValueJson::decodeMap(*world_.serverCopy(gina_, QStringLiteral("groups/flat/expenses/e1")))
                  .value(QStringLiteral("amount"))
                  .toInt(),
              6);
}

TEST_F(RemoteDocumentStoreTest, AWriteTheServerForbidsIsRolledBackAndReported) {
    auto gina = world_.open(gina_);
    createSharedGroup(*gina);
    // Hal's program learns of changes only when it pulls, so it still believes he is a member below.
    RemoteDocumentStore::Options quiet = RemoteStoreWorld::fastOptions();
    quiet.listenForPokes = false;
    quiet.pullInterval = std::chrono::hours(1);
    auto hal = world_.open(hal_, QStringLiteral("desk"), quiet);
    // He must have seen himself as a member, or his store would have no reason to accept the write
    // below.
    ASSERT_TRUE(waitUntil([&] { return hal->doc(QStringLiteral("groups/flat")).get().exists(); }, kWaitMs));
    std::mutex mutex;
    QString code;
    hal->setRejectionHandler([&](const RemoteDocumentStore::Rejection& rejection) {
        std::lock_guard lock(mutex);
        code = rejection.code;
    });
    gina->doc(QStringLiteral("groups/flat"))
        .update({{QStringLiteral("members"), Value::arrayRemove({Value(hal_.uid)})}});
    // The removal has to be on the server before Hal writes, otherwise his expense would still be
    // allowed.
    ASSERT_TRUE(waitUntil([&] { return gina->pendingCount() == 0; }, kWaitMs));

    hal->doc(QStringLiteral("groups/flat/expenses/late"))
        .set({{QStringLiteral("title"), QStringLiteral("Taxi")}});
    // Shown for now, because by his cached copy of the group he is still a member.
    EXPECT_TRUE(hal->doc(QStringLiteral("groups/flat/expenses/late")).get().exists());
    ASSERT_TRUE(waitUntil(
        [&] {
            std::lock_guard lock(mutex);
            return !code.isEmpty();
        },
        kWaitMs));
    EXPECT_EQ(code, QStringLiteral("permission-denied"));
    // Read straight after the report, so the rollback must already be done when the handler is
    // called.
    EXPECT_FALSE(hal->doc(QStringLiteral("groups/flat/expenses/late")).get().exists());
    EXPECT_EQ(hal->rejectedBatches().size(), 1u);
}

TEST_F(RemoteDocumentStoreTest, AWriteSurelyForbiddenFailsAtOnce) {
    auto hal = world_.open(hal_);
    // Only Gina may write her own user document: refused before anything is queued or shown.
    try {
        // The uid in the path is enough to decide this, so the store throws from set() itself. In
        // the test before, the refusal depended on a change Hal had not seen and could come only
        // from the server.
        hal->doc(QStringLiteral("users/") + gina_.uid)
            .set({{QStringLiteral("name"), QStringLiteral("not Gina")}});
        FAIL() << "the write was accepted";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.code(), QStringLiteral("permission-denied"));
    }
    EXPECT_EQ(hal->pendingCount(), 0);
    // No rejection is recorded either, since the exception has already told the caller.
    EXPECT_TRUE(hal->rejectedBatches().empty());
}

TEST_F(RemoteDocumentStoreTest, ServerOnlyReadsFailClearlyOfflineWhileCachedReadsWork) {
    auto store = world_.open(gina_);
    createSharedGroup(*store);
    EXPECT_TRUE(store->doc(QStringLiteral("groups/flat")).get(Source::ServerOnly).exists());
    // Inside a group she may read, a missing document is an ordinary answer with exists() false
    // and not an error.
    EXPECT_FALSE(store->doc(QStringLiteral("groups/flat/expenses/none")).get(Source::ServerOnly).exists());
    try {
        // Nothing in this test creates groups/other, yet the answer is permission-denied and not a
        // missing document.
        store->doc(QStringLiteral("groups/other")).get(Source::ServerOnly);
        ADD_FAILURE() << "read a group of others";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.code(), QStringLiteral("permission-denied"));
    }
    world_.server().kill();

    // Reads without a source are served from the cache and keep working with the server down.
    EXPECT_TRUE(store->doc(QStringLiteral("groups/flat")).get().exists());
    EXPECT_EQ(store->collection(QStringLiteral("groups")).get().size(), 1u);
    // Both kinds of read, of one document and of a collection, go through the same checks.
    // ADD_FAILURE does not leave the test, so the second read is tried even if the first one
    // wrongly succeeds.
    for (const auto& read : std::vector<std::function<void()>>{
             [&] { store->doc(QStringLiteral("groups/flat")).get(Source::ServerOnly); },
             [&] { store->collection(QStringLiteral("groups")).get(Source::ServerOnly); },
         }) {
        try {
            read();
            ADD_FAILURE() << "a server-only read succeeded offline";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.code(), QStringLiteral("unavailable"));
            EXPECT_TRUE(error.message().contains(QStringLiteral("cannot be reached")))
                << error.message().toStdString();
        }
    }
}

TEST_F(RemoteDocumentStoreTest, AMemberTakenOutOfAGroupLosesItsDocumentsFromTheCache) {
    auto gina = world_.open(gina_);
    createSharedGroup(*gina);
    gina->doc(QStringLiteral("groups/flat/expenses/e1"))
        .set({{QStringLiteral("title"), QStringLiteral("Rent")}});
    // The server pokes the group's members after the change, which no longer include Hal: his program
    // learns it from its next regular pull.
    RemoteDocumentStore::Options options = RemoteStoreWorld::fastOptions();
    // Half a second lets many pulls happen within the wait, so the test does not depend on a poke
    // reaching Hal.
    options.pullInterval = std::chrono::milliseconds(500);
    auto hal = world_.open(hal_, QStringLiteral("desk"), options);
    // The expense must be in his cache first, or its absence later would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return hal->doc(QStringLiteral("groups/flat/expenses/e1")).get().exists(); },
                          kWaitMs));

    gina->doc(QStringLiteral("groups/flat"))
        .update({{QStringLiteral("members"), Value(QStringList{gina_.uid})}});
    ASSERT_TRUE(waitUntil(
        [&] {
            // Losing the group has to take the documents below it along, so the collection is
            // checked as well as the group itself.
            return !hal->doc(QStringLiteral("groups/flat")).get().exists() &&
                   hal->collection(QStringLiteral("groups/flat/expenses")).get().empty();
        },
        kWaitMs));
    // Only Hal's cache is cleared: the expense still exists for Gina.
    EXPECT_TRUE(gina->doc(QStringLiteral("groups/flat/expenses/e1")).get().exists());
}

// The server reads no request longer than its limit, and so never sees the mutation id of a longer one: such
// a batch would stall the queue behind it. It is refused here, before it is queued or shown.
TEST_F(RemoteDocumentStoreTest, ABatchTooLongForTheServerFailsAtOnceAndQueuesNothing) {
    auto store = world_.open(gina_);
    createSharedGroup(*store);
    WriteBatch batch = store->batch();
    // Each note has 900 × 1024 = 921,600 characters, and five of them make 4,608,000. The limit
    // concerns the whole batch, so the size is spread over several documents.
    for (int i = 0; i < 5; ++i)
        batch.set(store->doc(QStringLiteral("groups/flat/items/i%1").arg(i)),
                  {{QStringLiteral("note"), QString(900 * 1024, QLatin1Char('n'))}});
    try {
        batch.commit();
        FAIL() << "a batch of 4.5 MB was taken";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.code(), QStringLiteral("invalid-argument"));
    }
    // Neither the queue nor the cache keeps a part of the batch: the first item is missing as
    // well, although it came well before the limit.
    EXPECT_EQ(store->pendingCount(), 0);
    EXPECT_FALSE(store->doc(QStringLiteral("groups/flat/items/i0")).get().exists());

    // The next batch goes out as ever.
    store->doc(QStringLiteral("groups/flat/items/small")).set({{QStringLiteral("n"), 1}});
    ASSERT_TRUE(waitUntil([&] { return store->pendingCount() == 0; }, kWaitMs));
    EXPECT_TRUE(world_.serverCopy(gina_, QStringLiteral("groups/flat/items/small")).has_value());
}

TEST_F(RemoteDocumentStoreTest, AnUpdateOfAMissingDocumentFailsAtOnceAndQueuesNothing) {
    auto store = world_.open(gina_);
    try {
        // An update needs a document that is already there, while set() creates one. The store
        // finds none in its own copy and throws before it queues anything.
        store->doc(QStringLiteral("groups/none")).update({{QStringLiteral("name"), QStringLiteral("x")}});
        ADD_FAILURE() << "updated a missing document";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.code(), QStringLiteral("not-found"));
    }
    EXPECT_EQ(store->pendingCount(), 0);
}

TEST_F(RemoteDocumentStoreTest, TheGroupPagesBulkReadsServeWhatAnotherMemberWrote) {
    auto gina = world_.open(gina_);
    createSharedGroup(*gina);
    gina->doc(QStringLiteral("groups/flat/expenses/e1"))
        .set({{QStringLiteral("title"), QStringLiteral("Rent")}});
    gina->doc(QStringLiteral("groups/flat/expenses/e1/splits/s1"))
        .set({{QStringLiteral("title"), QStringLiteral("Hal's share")}});
    ASSERT_TRUE(waitUntil([&] { return gina->pendingCount() == 0; }, kWaitMs));
    auto hal = world_.open(hal_);
    // Waits for the split because it was written after the expense, and both have to be there for
    // the reads below.
    ASSERT_TRUE(waitUntil(
        [&] { return hal->doc(QStringLiteral("groups/flat/expenses/e1/splits/s1")).get().exists(); },
        kWaitMs));

    // Rows arrive in numbered parts and may come from several threads, so the map is filled under
    // the mutex.
    std::mutex mutex;
    std::map<std::size_t, QStringList> parts;
    // Turns a row into text such as groups/flat/expenses/e1=Rent: parent, id and the decoded
    // title. It returns a string of its own, so nothing refers to the row's bytes after the
    // callback.
    auto rowText = [](const DocumentDatabase::StoredRow& row) {
        return QString::fromUtf8(row.parent) + QLatin1Char('/') + QString::fromUtf8(row.id) +
               QLatin1Char('=') +
               DocumentCodec::decode(row.bytes, row.size).value(QStringLiteral("title")).toString();
    };
    hal->readCollectionTree(QStringLiteral("groups/flat/expenses"),
                            [&](std::size_t part) -> DocumentDatabase::RowReader {
                                // The outer function is called with a part number and returns the
                                // reader for that part. The number is captured by value because
                                // the reader runs after the outer call has returned; the rest
                                // lives in the test and is captured by reference.
                                return [&, part](const DocumentDatabase::StoredRow& row) {
                                    const QString text = rowText(row);
                                    std::lock_guard lock(mutex);
                                    parts[part] << text;
                                };
                            });
    QStringList own;
    // Reads the direct documents of the collection only, so the split must not appear in this
    // list.
    hal->readCollection(QStringLiteral("groups/flat/expenses"),
                        [&](const DocumentDatabase::StoredRow& row) { own << rowText(row); });

    QStringList tree;
    // The map is ordered by part number, so joining the parts gives the same list whichever part
    // finished first. The expense has to come before its split.
    for (const auto& [part, rows] : parts) tree << rows;
    EXPECT_EQ(tree, (QStringList{QStringLiteral("groups/flat/expenses/e1=Rent"),
                                 QStringLiteral("groups/flat/expenses/e1/splits/s1=Hal's share")}));
    EXPECT_EQ(own, QStringList{QStringLiteral("groups/flat/expenses/e1=Rent")});
}

}  // namespace
}  // namespace quorvel
