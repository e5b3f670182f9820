/*
 * Runs SyncMonitor over stores that talk to a test server, with gina and hal as two members of one
 * group. The usual path is that one member changes an expense while the other still holds an old
 * copy, the edit on the old copy is refused, and the monitor reports it, lists it, and lets it be
 * written again or settled. Acknowledgements, pulls and refusals arrive in their own time, so the
 * order of steps between the two stores is enforced by waiting for pendingCount to reach zero. The
 * tests at the end need no server and hand made-up rejections straight to the monitor.
 */
#include "shared/store/remote/sync_monitor.h"

#include "shared/store/remote/rejection_text.h"
#include "shared/store/value_json.h"

#include "remote_store_world.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>

namespace quorvel {
namespace {

using remotetest::Account;
using remotetest::RemoteStoreWorld;

// The upper bound in milliseconds for one waitUntil call. Running into it counts as a failure, so
// it is generous rather than typical.
constexpr int kWaitMs = 30000;

class SyncMonitorTest : public ::testing::Test {
  protected:
    // A fixture that derives from this one has to call this first, because the stores it opens
    // need the running server and both accounts.
    void SetUp() override {
        world_.server().start();
        gina_ = world_.signUp(QStringLiteral("gina"));
        hal_ = world_.signUp(QStringLiteral("hal"));
    }

    // A program that learns of others' changes only when asked, so that its edits can be made on an old copy.
    std::shared_ptr<RemoteDocumentStore> openQuiet(const Account& account) {
        RemoteDocumentStore::Options options = RemoteStoreWorld::fastOptions();
        options.listenForPokes = false;
        // An hour is far beyond kWaitMs, so no periodic pull can fall inside a test and refresh
        // the old copy. Together with the pokes switched off, this keeps the store on what it has
        // last seen.
        options.pullInterval = std::chrono::hours(1);
        // The fixed name brings a second open for the same account back to the same cache, which
        // restartGina relies on.
        return world_.open(account, QStringLiteral("quiet"), options);
    }

    RemoteStoreWorld world_;
    Account gina_;
    Account hal_;
};

// The title is what the rejection text quotes later, and the amount tells the versions apart: 300
// is the shared start, 450 is Hal's edit and 350 is Gina's.
ValueMap expense(const QString& title, qint64 amount) {
    return ValueMap{{QStringLiteral("title"), title}, {QStringLiteral("amount"), Value(amount)}};
}

TEST_F(SyncMonitorTest, StateFollowsTheStoreOnTheUiThread) {
    SyncMonitor monitor;
    std::vector<SyncMonitor::State> seen;
    std::atomic<bool> offThread{false};
    // No receiver object is passed, so Qt runs the lambda directly in whichever thread emits the
    // signal. That is what makes the thread comparison meaningful: a report emitted from another
    // thread would set the flag.
    QObject::connect(&monitor, &SyncMonitor::stateChanged, [&](const SyncMonitor::State& state) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) offThread = true;
        seen.push_back(state);
    });

    auto store = world_.open(gina_);
    monitor.attach(store);
    // Nothing is waited for between attach and this check, so the first report has to be emitted
    // before attach returns.
    ASSERT_FALSE(seen.empty()) << "attaching reports the store's state at once";

    store->doc(QStringLiteral("groups/flat"))
        .set(ValueMap{{QStringLiteral("name"), QStringLiteral("Flat")},
                      {QStringLiteral("members"), Value(QStringList{gina_.uid})}});
    // Being online with nothing pending may already be true before the write is counted, so the
    // final state alone proves little. The history must also hold a report with one pending write,
    // which shows that the count went up to 1 and came back to 0.
    ASSERT_TRUE(waitUntil(
        [&] {
            return monitor.state().online && monitor.state().pending == 0 &&
                   std::any_of(seen.begin(), seen.end(),
                               [](const SyncMonitor::State& s) { return s.pending == 1; });
        },
        kWaitMs));

    // The server goes away: the next write stays pending and the monitor says why.
    world_.server().kill();
    store->doc(QStringLiteral("groups/flat/expenses/e1")).set(expense(QStringLiteral("Bread"), 300));
    // With the server gone nothing can acknowledge the expense, so the count has to stay at 1
    // while the state turns to offline.
    ASSERT_TRUE(waitUntil([&] { return !monitor.state().online && monitor.state().pending == 1; }, kWaitMs));
    EXPECT_FALSE(monitor.state().problem.isEmpty());
    EXPECT_FALSE(offThread.load());

    // Signed out: no store, nothing pending, and no late report of the old store gets through.
    monitor.attach(nullptr);
    EXPECT_EQ(monitor.state().pending, 0);
    // Without a store the monitor counts as online, so the offline state left by the killed server
    // does not linger after signing out.
    EXPECT_TRUE(monitor.state().online);
    // The old store is still alive through the local pointer and still takes the next write. The
    // number of reports is noted first, so that any report of that write would show.
    const std::size_t reports = seen.size();
    store->doc(QStringLiteral("groups/flat/expenses/e2")).set(expense(QStringLiteral("Milk"), 120));
    // Delivers what was queued for this thread. Without it a late report could still sit in the
    // queue and the comparison below would not notice it.
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.size(), reports);
    EXPECT_EQ(monitor.state().pending, 0);
}

TEST_F(SyncMonitorTest, ARefusedEditIsReportedAndCanBeWrittenAgainOnTopOfTheOtherChange) {
    const QString group = QStringLiteral("groups/flat");
    const QString bread = QStringLiteral("groups/flat/expenses/e1");
    auto gina = openQuiet(gina_);
    gina->doc(group).set(ValueMap{{QStringLiteral("name"), QStringLiteral("Flat")},
                                  {QStringLiteral("members"), Value(QStringList{gina_.uid, hal_.uid})}});
    gina->doc(bread).set(expense(QStringLiteral("Bread"), 300));
    // Hal can only find the group and the expense once the server has taken both writes.
    ASSERT_TRUE(waitUntil([&] { return gina->pendingCount() == 0; }, kWaitMs));

    // Hal changes the expense first.
    auto hal = world_.open(hal_);
    // Hal must hold the version with 300 before he edits, so that his change is based on the
    // server's current copy and is accepted.
    ASSERT_TRUE(waitUntil([&] { return hal->doc(bread).get().exists(); }, kWaitMs));
    hal->doc(bread).set(expense(QStringLiteral("Bread and butter"), 450));
    // Hal's 450 has to be on the server before Gina writes. If her edit got there first, his would
    // be the one made on an old copy.
    ASSERT_TRUE(waitUntil([&] { return hal->pendingCount() == 0; }, kWaitMs));

    SyncMonitor monitor;
    std::vector<RemoteDocumentStore::Rejection> rejections;
    bool offThread = false;
    QObject::connect(&monitor, &SyncMonitor::rejected, [&](const RemoteDocumentStore::Rejection& rejection) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) offThread = true;
        rejections.push_back(rejection);
    });
    // Attached after the slot is connected, so that no rejection can be missed.
    monitor.attach(gina);

    // Gina edits the copy she had: the server refuses it whole.
    gina->doc(bread).set(expense(QStringLiteral("Bread"), 350));
    ASSERT_TRUE(waitUntil([&] { return !rejections.empty(); }, kWaitMs));
    EXPECT_FALSE(offThread);
    ASSERT_EQ(rejections.size(), 1u);
    // A copy, so that the worker thread below does not read from a vector which the slot may still
    // grow.
    const RemoteDocumentStore::Rejection rejection = rejections.front();
    // This is the code for an edit beaten by another one, and the one with which canReapply says
    // yes in these tests.
    EXPECT_EQ(rejection.code, QStringLiteral("failed-precondition"));
    ASSERT_EQ(rejection.writes.size(), 1u);
    EXPECT_EQ(rejection.writes.front().documentPath, bread);
    EXPECT_TRUE(SyncMonitor::canReapply(rejection));
    // Gina's view goes from 300 to her own 350 and then to 450. Her store neither listens for
    // pokes nor pulls within the hour, so the 450 has to come in as part of handling the refusal.
    ASSERT_TRUE(waitUntil([&] { return gina->doc(bread).get().get(QStringLiteral("amount")).toInt() == 450; },
                          kWaitMs))
        << "the refused edit leaves the view, the server's copy shows";

    // Written again on a worker, it goes through on top of Hal's version.
    auto done = std::async(std::launch::async, [&] { monitor.reapply(rejection); });
    // This blocks the UI thread without running its event loop. So reapply must be able to finish
    // without anything being delivered to that thread, or the wait runs out.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // Rethrows here whatever reapply threw on the worker, so that a failed second attempt is not
    // lost.
    done.get();
    ASSERT_TRUE(waitUntil([&] { return gina->pendingCount() == 0; }, kWaitMs));
    // The server's copy is asked for because Gina's own view would show 350 as soon as her write
    // is queued, whether or not the server accepted it.
    const auto copy = world_.serverCopy(gina_, bread);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(ValueJson::decodeMap(*copy).value(QStringLiteral("amount")).toInt(), 350);
    EXPECT_EQ(rejections.size(), 1u) << "the second attempt is not refused";
}

// An edit of an expense as the edit form writes it: the changed fields, the old splits out, the new ones in.
void editExpense(DocumentDatabase& db, const QString& expensePath, qint64 amount,
                 const QStringList& oldSplits, const std::vector<std::pair<QString, double>>& newSplits) {
    // One batch keeps the amount and the splits together: the server takes all of it or refuses
    // all of it, so no reader finds a new amount beside old splits.
    WriteBatch batch = db.batch();
    // An update names only the amount, so the title stays as it is. It also means that a refused
    // edit does not contain the title among its writes.
    batch.update(db.doc(expensePath), {{QStringLiteral("amount"), amount}});
    // Splits live below their expense, so id "a" gives groups/flat/expenses/e1/splits/a. The
    // callers use different ids for old and new splits, so no document is both removed and set in
    // one batch.
    for (const QString& id : oldSplits) batch.remove(db.doc(expensePath + QStringLiteral("/splits/") + id));
    for (const auto& [id, share] : newSplits)
        batch.set(db.doc(expensePath + QStringLiteral("/splits/") + id),
                  {{QStringLiteral("shareAmount"), share}});
    batch.commit();
}

TEST_F(SyncMonitorTest, ARefusedEditWithNewSplitsIsWrittenAgainOverTheSplitsThereNow) {
    const QString bread = QStringLiteral("groups/flat/expenses/e1");
    auto gina = openQuiet(gina_);
    gina->doc(QStringLiteral("groups/flat"))
        .set(ValueMap{{QStringLiteral("name"), QStringLiteral("Flat")},
                      {QStringLiteral("members"), Value(QStringList{gina_.uid, hal_.uid})}});
    WriteBatch first = gina->batch();
    first.set(gina->doc(bread), expense(QStringLiteral("Bread"), 300));
    first.set(gina->doc(bread + QStringLiteral("/splits/a")), {{QStringLiteral("shareAmount"), 150.0}});
    first.set(gina->doc(bread + QStringLiteral("/splits/b")), {{QStringLiteral("shareAmount"), 150.0}});
    first.commit();
    ASSERT_TRUE(waitUntil([&] { return gina->pendingCount() == 0; }, kWaitMs));

    // Hal makes it 450, split anew.
    auto hal = world_.open(hal_);
    // Hal's batch deletes a and b, so his store must have received both before he edits.
    ASSERT_TRUE(waitUntil(
        [&] { return hal->collection(bread + QStringLiteral("/splits")).get().size() == 2u; }, kWaitMs));
    editExpense(*hal, bread, 450, {QStringLiteral("a"), QStringLiteral("b")},
                {{QStringLiteral("h1"), 225.0}, {QStringLiteral("h2"), 225.0}});
    // Hal's version, 450 with h1 and h2 at 225 each, must be on the server before Gina's edit of
    // the older copy is sent.
    ASSERT_TRUE(waitUntil([&] { return hal->pendingCount() == 0; }, kWaitMs));

    SyncMonitor monitor;
    std::vector<RemoteDocumentStore::Rejection> rejections;
    QObject::connect(&monitor, &SyncMonitor::rejected, [&](const RemoteDocumentStore::Rejection& rejection) {
        rejections.push_back(rejection);
    });
    monitor.attach(gina);

    // Gina makes her copy 350: refused whole, and it can be written again though it deletes splits.
    editExpense(*gina, bread, 350, {QStringLiteral("a"), QStringLiteral("b")},
                {{QStringLiteral("g1"), 175.0}, {QStringLiteral("g2"), 175.0}});
    ASSERT_TRUE(waitUntil([&] { return !rejections.empty(); }, kWaitMs));
    ASSERT_TRUE(SyncMonitor::canReapply(rejections.front()));

    // Sending the recorded writes again unchanged would not do: they delete a and b, which are
    // already gone, and know nothing of h1 and h2. Those would stay beside g1 and g2, and the
    // splits would add up to 225 + 225 + 175 + 175 = 800 for an expense of 350. So reapply has to
    // clear the splits that are there now.
    auto done = std::async(std::launch::async, [&] { monitor.reapply(rejections.front()); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    done.get();
    ASSERT_TRUE(waitUntil([&] { return gina->pendingCount() == 0; }, kWaitMs));
    EXPECT_EQ(rejections.size(), 1u) << "the second attempt is not refused";

    // One expense of 350 whose splits are exactly hers: Hal's went with the edit they no longer belong to.
    auto laptop = world_.open(hal_, QStringLiteral("laptop"));
    // The laptop store is opened here for the first time and took no part in the edits, so what it
    // shows has come from the server.
    ASSERT_TRUE(waitUntil(
        [&] { return laptop->doc(bread).get().get(QStringLiteral("amount")).toInt() == 350; }, kWaitMs));
    // Waited for separately, because the expense may be readable before its splits have all
    // arrived or gone.
    ASSERT_TRUE(waitUntil(
        [&] {
            QStringList ids;
            for (const auto& split : laptop->collection(bread + QStringLiteral("/splits")).get().docs)
                ids << split.id();
            // Sorted so that the comparison depends on which splits exist and not on the order of
            // the result.
            ids.sort();
            return ids == QStringList{QStringLiteral("g1"), QStringLiteral("g2")};
        },
        kWaitMs));
    // The shares are 175 + 175. The sum is taken only after the ids have settled, so no split of
    // an earlier version can be counted.
    double sum = 0;
    for (const auto& split : laptop->collection(bread + QStringLiteral("/splits")).get().docs)
        sum += split.get(QStringLiteral("shareAmount")).toDouble();
    EXPECT_DOUBLE_EQ(sum, 350.0);
}

// Gina's quiet program holds the expense "Bread" with two splits; Hal's program is open.
class SyncMonitorUndoneTest : public SyncMonitorTest {
  protected:
    void SetUp() override {
        SyncMonitorTest::SetUp();
        gina = openQuiet(gina_);
        gina->doc(QStringLiteral("groups/flat"))
            .set(ValueMap{{QStringLiteral("name"), QStringLiteral("Flat")},
                          {QStringLiteral("members"), Value(QStringList{gina_.uid, hal_.uid})}});
        WriteBatch first = gina->batch();
        first.set(gina->doc(kBread), expense(QStringLiteral("Bread"), 300));
        first.set(gina->doc(kBread + QStringLiteral("/splits/a")), {{QStringLiteral("shareAmount"), 150.0}});
        first.set(gina->doc(kBread + QStringLiteral("/splits/b")), {{QStringLiteral("shareAmount"), 150.0}});
        first.commit();
        ASSERT_TRUE(waitUntil([&] { return gina->pendingCount() == 0; }, kWaitMs));
        hal = world_.open(hal_);
        // Hal must hold the expense and both splits, so that the edits and deletes the tests make
        // through his store are based on the current version.
        ASSERT_TRUE(waitUntil(
            [&] { return hal->collection(kBread + QStringLiteral("/splits")).get().size() == 2u; }, kWaitMs));
    }

    // Gina's program closed and started again on the same cache.
    void restartGina(SyncMonitor& monitor) {
        // The order matters: the monitor lets go of the old store, then the fixture drops its
        // reference, and only then is the same cache opened again. Otherwise the old and the new
        // store would have the cache open together.
        monitor.attach(nullptr);
        gina.reset();
        gina = openQuiet(gina_);
        monitor.attach(gina);
    }

    // Gina changes the amount only, on the copy she has.
    void ginaEditsTheAmount(SyncMonitor& monitor) {
        // One batch takes the amount from 300 to 350 and replaces splits a and b with g1 and g2.
        // The caller must have attached the monitor to Gina's store and have got a change by Hal
        // onto the server first. Without that nothing is refused and the wait below runs out.
        editExpense(*gina, kBread, 350, {QStringLiteral("a"), QStringLiteral("b")},
                    {{QStringLiteral("g1"), 175.0}, {QStringLiteral("g2"), 175.0}});
        ASSERT_TRUE(waitUntil([&] { return monitor.undoneChanges().size() == 1u; }, kWaitMs));
    }

    static inline const QString kBread = QStringLiteral("groups/flat/expenses/e1");
    // Members of a derived class are destroyed before its base, so these references to the stores
    // go before world_ and its server do.
    std::shared_ptr<RemoteDocumentStore> gina;
    std::shared_ptr<RemoteDocumentStore> hal;
};

TEST_F(SyncMonitorUndoneTest, ARefusedChangeIsListedByItsExpenseUntilSettledAcrossRestarts) {
    editExpense(*hal, kBread, 450, {QStringLiteral("a"), QStringLiteral("b")},
                {{QStringLiteral("h1"), 225.0}, {QStringLiteral("h2"), 225.0}});
    // Hal's edit has to win. Only when the server has acknowledged it is Gina's copy certain to be
    // out of date.
    ASSERT_TRUE(waitUntil([&] { return hal->pendingCount() == 0; }, kWaitMs));
    SyncMonitor monitor;
    std::vector<SyncMonitor::State> states;
    QObject::connect(&monitor, &SyncMonitor::stateChanged,
                     [&](const SyncMonitor::State& state) { states.push_back(state); });
    QStringList changedGroups;
    QObject::connect(&monitor, &SyncMonitor::groupsChanged,
                     [&](const QStringList& groupIds) { changedGroups << groupIds; });
    monitor.attach(gina);
    EXPECT_TRUE(monitor.undoneChanges().empty());
    EXPECT_EQ(monitor.state().undone, 0);

    ginaEditsTheAmount(monitor);
    // A copy, since it is compared with the list after the restart and its id is needed to settle
    // the change.
    const RemoteDocumentStore::Rejection refused = monitor.undoneChanges().front();
    // The refused batch wrote only amount and shareAmount, and describe is given nothing but the
    // rejection. The title therefore has to be recorded in the rejection itself.
    EXPECT_EQ(RejectionText::describe(refused),
              QStringLiteral("Your change to \u201CBread\u201D was undone: someone changed it first."));
    EXPECT_TRUE(SyncMonitor::canReapply(refused));
    EXPECT_EQ(monitor.state().undone, 1);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().undone, 1);
    // The rolled-back group is named, so that what was worked out from the undone change is worked out again.
    EXPECT_TRUE(waitUntil([&] { return changedGroups.contains(QStringLiteral("flat")); }, kWaitMs))
        << changedGroups.join(QStringLiteral(", ")).toStdString();

    // Still listed, with its name, when the program starts again.
    restartGina(monitor);
    // There is no wait here: after a restart the list has to come from the cache at the moment of
    // attaching.
    ASSERT_EQ(monitor.undoneChanges().size(), 1u);
    EXPECT_EQ(monitor.undoneChanges().front().mutationId, refused.mutationId);
    EXPECT_EQ(RejectionText::describe(monitor.undoneChanges().front()), RejectionText::describe(refused));
    EXPECT_EQ(monitor.state().undone, 1);

    // Settled: off the list at once and for good, though still in the record.
    monitor.settle(refused.mutationId);
    // The monitor drops the entry before settle returns, without waiting for the store to record
    // it.
    EXPECT_TRUE(monitor.undoneChanges().empty());
    EXPECT_EQ(monitor.state().undone, 0);
    // The store's own list may follow later. The restart has to wait for it, or the new store
    // could still read the change as open.
    ASSERT_TRUE(waitUntil([&] { return gina->openRejections().empty(); }, kWaitMs));
    restartGina(monitor);
    EXPECT_TRUE(monitor.undoneChanges().empty());
    // A settled rejection leaves openRejections but stays in rejectedBatches, so the record still
    // counts one.
    EXPECT_EQ(gina->rejectedBatches().size(), 1u);
}

TEST_F(SyncMonitorUndoneTest, AChangeToAnExpenseDeletedMeanwhileIsNamedAndCannotBeWrittenAgain) {
    // The expense and both of its splits go in one batch, which leaves nothing of it on the server
    // for Gina's update to apply to.
    WriteBatch removal = hal->batch();
    removal.remove(hal->doc(kBread + QStringLiteral("/splits/a")));
    removal.remove(hal->doc(kBread + QStringLiteral("/splits/b")));
    removal.remove(hal->doc(kBread));
    removal.commit();
    ASSERT_TRUE(waitUntil([&] { return hal->pendingCount() == 0; }, kWaitMs));
    SyncMonitor monitor;
    monitor.attach(gina);

    ginaEditsTheAmount(monitor);
    const RemoteDocumentStore::Rejection refused = monitor.undoneChanges().front();
    // Only the start of the sentence is fixed. The reason after the colon depends on the code of
    // the refusal, which this test prints but does not pin down.
    EXPECT_TRUE(RejectionText::describe(refused).startsWith(
        QStringLiteral("Your change to \u201CBread\u201D was undone: ")))
        << RejectionText::describe(refused).toStdString() << " (" << refused.code.toStdString() << ")";
    EXPECT_FALSE(SyncMonitor::canReapply(refused)) << refused.code.toStdString();
    // Gina's refused update must not keep the deleted expense alive in her own view.
    EXPECT_FALSE(gina->doc(kBread).get().exists());
}

TEST_F(SyncMonitorTest, AnotherMembersWriteArrivingNamesItsGroup) {
    auto gina = world_.open(gina_);
    gina->doc(QStringLiteral("groups/flat"))
        .set(ValueMap{{QStringLiteral("name"), QStringLiteral("Flat")},
                      {QStringLiteral("members"), Value(QStringList{gina_.uid, hal_.uid})}});
    // Only Gina is a member of the shed. It is there for the check at the end that its id does not
    // reach Hal's monitor.
    gina->doc(QStringLiteral("groups/shed"))
        .set(ValueMap{{QStringLiteral("name"), QStringLiteral("Shed")},
                      {QStringLiteral("members"), Value(QStringList{gina_.uid})}});
    ASSERT_TRUE(waitUntil([&] { return gina->pendingCount() == 0; }, kWaitMs));

    auto hal = world_.open(hal_);
    ASSERT_TRUE(waitUntil([&] { return hal->doc(QStringLiteral("groups/flat")).get().exists(); }, kWaitMs));
    SyncMonitor monitor;
    QStringList changed;
    // For each announcement naming the flat: whether the expense could be read when it came. A pull still
    // bringing the group's own document may name the flat before the expense is written.
    std::vector<bool> flatAnnouncedWithBread;
    // The expense is read inside the slot, at the moment of the announcement. Reading it after the
    // wait would not show whether the data was there before the signal.
    QObject::connect(&monitor, &SyncMonitor::groupsChanged, [&](const QStringList& groupIds) {
        changed += groupIds;
        if (groupIds.contains(QStringLiteral("flat")))
            flatAnnouncedWithBread.push_back(
                hal->doc(QStringLiteral("groups/flat/expenses/e1")).get().exists());
    });
    monitor.attach(hal);

    gina->doc(QStringLiteral("groups/flat/expenses/e1")).set(expense(QStringLiteral("Bread"), 300));
    // One announcement with the expense readable is enough: false followed by true passes, while
    // false alone keeps waiting until the time is up.
    EXPECT_TRUE(waitUntil(
        [&] {
            return std::find(flatAnnouncedWithBread.begin(), flatAnnouncedWithBread.end(), true) !=
                   flatAnnouncedWithBread.end();
        },
        kWaitMs))
        << "the change is readable by the time it is announced";
    EXPECT_FALSE(changed.contains(QStringLiteral("shed"))) << "a group Hal cannot see is never named";
}

// canReapply decides from the rejection alone, so neither a store nor a server is needed. Each
// case starts from a copy of an accepted rejection and changes one thing, so that a different
// answer can only come from that change.
TEST(SyncMonitorReapplyTest, OnlyAnEditBeatenByAnotherCanBeWrittenAgain) {
    RemoteDocumentStore::Rejection rejection;
    rejection.code = QStringLiteral("failed-precondition");
    rejection.writes.push_back(
        WriteOperation{WriteOperation::Kind::Set, QStringLiteral("groups/g/expenses/e"), {}});
    EXPECT_TRUE(SyncMonitor::canReapply(rejection));

    RemoteDocumentStore::Rejection denied = rejection;
    denied.code = QStringLiteral("permission-denied");
    EXPECT_FALSE(SyncMonitor::canReapply(denied));

    // Its old splits may go: they make way for the edit's new ones.
    RemoteDocumentStore::Rejection withSplitDelete = rejection;
    withSplitDelete.writes.push_back(
        WriteOperation{WriteOperation::Kind::Delete, QStringLiteral("groups/g/expenses/e/splits/s"), {}});
    EXPECT_TRUE(SyncMonitor::canReapply(withSplitDelete));

    // Not the splits of another expense, nor an expense or a payment: those deletes were refused for good.
    for (const char* path :
         {"groups/g/expenses/other/splits/s", "groups/g/expenses/e", "groups/g/payments/p", "groups/g"}) {
        // A fresh copy for each path, so that exactly one delete stands beside the Set of expense
        // e. The first path is a split, but below the expense "other", and the second deletes the
        // very expense that the edit sets.
        RemoteDocumentStore::Rejection withDelete = rejection;
        withDelete.writes.push_back(
            WriteOperation{WriteOperation::Kind::Delete, QString::fromLatin1(path), {}});
        EXPECT_FALSE(SyncMonitor::canReapply(withDelete)) << path;
    }
}

TEST(SyncMonitorReapplyTest, WritingAgainWithoutAStoreFailsAsSignedOut) {
    SyncMonitor monitor;
    RemoteDocumentStore::Rejection rejection;
    // One write is put in, so that the failure cannot come from having nothing to write.
    rejection.writes.push_back(
        WriteOperation{WriteOperation::Kind::Set, QStringLiteral("groups/g/expenses/e"), {}});
    try {
        // Signed out shows as a StoreError thrown to the caller, not as a silent return. A worker
        // that calls reapply has to be ready to catch it.
        monitor.reapply(rejection);
        FAIL() << "reapply without a store succeeded";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.code(), QStringLiteral("unauthenticated"));
    }
}

}  // namespace
}  // namespace quorvel
