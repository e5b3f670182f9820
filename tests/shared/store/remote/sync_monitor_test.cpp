#include "shared/store/remote/sync_monitor.h"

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

constexpr int kWaitMs = 30000;

class SyncMonitorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world_.server().start();
        gina_ = world_.signUp(QStringLiteral("gina"));
        hal_ = world_.signUp(QStringLiteral("hal"));
    }

    // A program that learns of others' changes only when asked, so that its edits can be made on an old copy.
    std::shared_ptr<RemoteDocumentStore> openQuiet(const Account& account) {
        RemoteDocumentStore::Options options = RemoteStoreWorld::fastOptions();
        options.listenForPokes = false;
        options.pullInterval = std::chrono::hours(1);
        return world_.open(account, QStringLiteral("quiet"), options);
    }

    RemoteStoreWorld world_;
    Account gina_;
    Account hal_;
};

ValueMap expense(const QString& title, qint64 amount) {
    return ValueMap{{QStringLiteral("title"), title}, {QStringLiteral("amount"), Value(amount)}};
}

TEST_F(SyncMonitorTest, StateFollowsTheStoreOnTheUiThread) {
    SyncMonitor monitor;
    std::vector<SyncMonitor::State> seen;
    std::atomic<bool> offThread{false};
    QObject::connect(&monitor, &SyncMonitor::stateChanged, [&](const SyncMonitor::State& state) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) offThread = true;
        seen.push_back(state);
    });

    auto store = world_.open(gina_);
    monitor.attach(store);
    ASSERT_FALSE(seen.empty()) << "attaching reports the store's state at once";

    store->doc(QStringLiteral("groups/flat"))
        .set(ValueMap{{QStringLiteral("name"), QStringLiteral("Flat")},
                      {QStringLiteral("members"), Value(QStringList{gina_.uid})}});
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
    ASSERT_TRUE(waitUntil([&] { return !monitor.state().online && monitor.state().pending == 1; }, kWaitMs));
    EXPECT_FALSE(monitor.state().problem.isEmpty());
    EXPECT_FALSE(offThread.load());

    // Signed out: no store, nothing pending, and no late report of the old store gets through.
    monitor.attach(nullptr);
    EXPECT_EQ(monitor.state().pending, 0);
    EXPECT_TRUE(monitor.state().online);
    const std::size_t reports = seen.size();
    store->doc(QStringLiteral("groups/flat/expenses/e2")).set(expense(QStringLiteral("Milk"), 120));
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
    ASSERT_TRUE(waitUntil([&] { return gina->pendingCount() == 0; }, kWaitMs));

    // Hal changes the expense first.
    auto hal = world_.open(hal_);
    ASSERT_TRUE(waitUntil([&] { return hal->doc(bread).get().exists(); }, kWaitMs));
    hal->doc(bread).set(expense(QStringLiteral("Bread and butter"), 450));
    ASSERT_TRUE(waitUntil([&] { return hal->pendingCount() == 0; }, kWaitMs));

    SyncMonitor monitor;
    std::vector<RemoteDocumentStore::Rejection> rejections;
    bool offThread = false;
    QObject::connect(&monitor, &SyncMonitor::rejected, [&](const RemoteDocumentStore::Rejection& rejection) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) offThread = true;
        rejections.push_back(rejection);
    });
    monitor.attach(gina);

    // Gina edits the copy she had: the server refuses it whole.
    gina->doc(bread).set(expense(QStringLiteral("Bread"), 350));
    ASSERT_TRUE(waitUntil([&] { return !rejections.empty(); }, kWaitMs));
    EXPECT_FALSE(offThread);
    ASSERT_EQ(rejections.size(), 1u);
    const RemoteDocumentStore::Rejection rejection = rejections.front();
    EXPECT_EQ(rejection.code, QStringLiteral("failed-precondition"));
    ASSERT_EQ(rejection.writes.size(), 1u);
    EXPECT_EQ(rejection.writes.front().documentPath, bread);
    EXPECT_TRUE(SyncMonitor::canReapply(rejection));
    ASSERT_TRUE(waitUntil([&] { return gina->doc(bread).get().get(QStringLiteral("amount")).toInt() == 450; },
                          kWaitMs))
        << "the refused edit leaves the view, the server's copy shows";

    // Written again on a worker, it goes through on top of Hal's version.
    auto done = std::async(std::launch::async, [&] { monitor.reapply(rejection); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    done.get();
    ASSERT_TRUE(waitUntil([&] { return gina->pendingCount() == 0; }, kWaitMs));
    const auto copy = world_.serverCopy(gina_, bread);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(ValueJson::decodeMap(*copy).value(QStringLiteral("amount")).toInt(), 350);
    EXPECT_EQ(rejections.size(), 1u) << "the second attempt is not refused";
}

TEST_F(SyncMonitorTest, AnotherMembersWriteArrivingNamesItsGroup) {
    auto gina = world_.open(gina_);
    gina->doc(QStringLiteral("groups/flat"))
        .set(ValueMap{{QStringLiteral("name"), QStringLiteral("Flat")},
                      {QStringLiteral("members"), Value(QStringList{gina_.uid, hal_.uid})}});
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
    QObject::connect(&monitor, &SyncMonitor::groupsChanged, [&](const QStringList& groupIds) {
        changed += groupIds;
        if (groupIds.contains(QStringLiteral("flat")))
            flatAnnouncedWithBread.push_back(
                hal->doc(QStringLiteral("groups/flat/expenses/e1")).get().exists());
    });
    monitor.attach(hal);

    gina->doc(QStringLiteral("groups/flat/expenses/e1")).set(expense(QStringLiteral("Bread"), 300));
    EXPECT_TRUE(waitUntil(
        [&] {
            return std::find(flatAnnouncedWithBread.begin(), flatAnnouncedWithBread.end(), true) !=
                   flatAnnouncedWithBread.end();
        },
        kWaitMs))
        << "the change is readable by the time it is announced";
    EXPECT_FALSE(changed.contains(QStringLiteral("shed"))) << "a group Hal cannot see is never named";
}

TEST(SyncMonitorReapplyTest, OnlyAnEditBeatenByAnotherCanBeWrittenAgain) {
    RemoteDocumentStore::Rejection rejection;
    rejection.code = QStringLiteral("failed-precondition");
    rejection.writes.push_back(
        WriteOperation{WriteOperation::Kind::Set, QStringLiteral("groups/g/expenses/e"), {}});
    EXPECT_TRUE(SyncMonitor::canReapply(rejection));

    RemoteDocumentStore::Rejection denied = rejection;
    denied.code = QStringLiteral("permission-denied");
    EXPECT_FALSE(SyncMonitor::canReapply(denied));

    RemoteDocumentStore::Rejection withDelete = rejection;
    withDelete.writes.push_back(
        WriteOperation{WriteOperation::Kind::Delete, QStringLiteral("groups/g/expenses/e/splits/s"), {}});
    EXPECT_FALSE(SyncMonitor::canReapply(withDelete));
}

TEST(SyncMonitorReapplyTest, WritingAgainWithoutAStoreFailsAsSignedOut) {
    SyncMonitor monitor;
    RemoteDocumentStore::Rejection rejection;
    rejection.writes.push_back(
        WriteOperation{WriteOperation::Kind::Set, QStringLiteral("groups/g/expenses/e"), {}});
    try {
        monitor.reapply(rejection);
        FAIL() << "reapply without a store succeeded";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.code(), QStringLiteral("unauthenticated"));
    }
}

}  // namespace
}  // namespace quorvel
