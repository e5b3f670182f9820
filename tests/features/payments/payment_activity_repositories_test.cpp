/*
 * Runs the payment and activity repositories against the fixture's store and reads the results
 * back. Each test builds its own repository over the shared db_ and clock_, writes a few records,
 * then checks order, separation by group and what a listener receives. For the failure case the
 * same store is wrapped in a FaultyDatabase, so the error passes through the real repository code.
 */
#include "features/payments/firestore_payment_repository.h"
#include "shared/services/activity_repository.h"
#include "support/faulty_database.h"
#include "support/record_store_fixture.h"
#include "support/wait_until.h"

namespace quorvel {
namespace {

QDateTime day(int d) { return QDateTime(QDate(2025, 8, d), QTime(10, 0)); }

class PaymentActivityRepositoriesTest : public RecordStoreFixture {
  protected:
    Payment payment(const QString& from, const QString& to, double amount, int dayOfMonth) {
        Payment p;
        p.houseId = "g1";
        p.fromUserId = from;
        p.toUserId = to;
        p.amount = amount;
        p.date = day(dayOfMonth);
        return p;
    }
};

TEST_F(PaymentActivityRepositoriesTest, PaymentsComeNewestFirstAndCanBeDeleted) {
    FirestorePaymentRepository repository(db_, clock_);
    repository.addPayment("g1", payment("bob", "alice", 5, 2));
    repository.addPayment("g1", payment("carol", "alice", 7, 9));
    // A payment in another group, dated between the two in g1: if groups mixed, the size check
    // below would see three.
    repository.addPayment("g2", payment("x", "y", 1, 3));
    std::vector<Payment> read = repository.getPayments("g1", Source::ServerOnly);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].fromUserId, "carol");
    EXPECT_EQ(read[1].fromUserId, "bob");
    EXPECT_EQ(read[1].amount, 5.0);
    // No allocations were set, so the stored document must lack the key altogether rather than
    // hold an empty map.
    EXPECT_FALSE(db_->doc("groups/g1/payments/" + read[0].id).get().data().contains("allocations"));

    repository.deletePayment("g1", read[0].id);
    std::vector<Payment> left = repository.getPayments("g1");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].fromUserId, "bob");
}

TEST_F(PaymentActivityRepositoriesTest, FailedPaymentWriteReachesTheCaller) {
    auto failing = std::make_shared<FaultyDatabase>(db_);
    FirestorePaymentRepository repository(failing, clock_);
    failing->failNextCommits(1);
    EXPECT_THROW(repository.addPayment("g1", payment("bob", "alice", 5, 2)), StoreError);
    EXPECT_TRUE(repository.getPayments("g1").empty());
}

TEST_F(PaymentActivityRepositoriesTest, PaymentStreamFollowsChanges) {
    FirestorePaymentRepository repository(db_, clock_);
    QObject context;
    std::vector<Payment> latest;
    int deliveries = 0;
    // The callback writes to latest and deliveries by reference, so both are declared before the
    // registration and outlive it.
    ListenerRegistration registration =
        repository.streamPayments("g1", &context, [&](const std::vector<Payment>& list) {
            latest = list;
            ++deliveries;
        });
    // Waiting for the first delivery makes sure the listener is running, so the one-payment list
    // below comes from a change.
    ASSERT_TRUE(waitUntil([&] { return deliveries > 0; }));
    repository.addPayment("g1", payment("bob", "alice", 5, 2));
    ASSERT_TRUE(waitUntil([&] { return latest.size() == 1; }));
    EXPECT_EQ(latest[0].toUserId, "alice");
}

TEST_F(PaymentActivityRepositoriesTest, RecentActivitiesAreTheTwentyNewest) {
    ActivityRepository repository(db_, "g1", clock_);
    for (int i = 0; i < 25; ++i) {
        // Entries are a minute apart, from 00:00 to 00:24. The activity sets no timestamp itself,
        // so the clock decides the order: the newest twenty run from entry 24 down to entry 5.
        clock_->set(QDateTime(QDate(2025, 1, 1), QTime(0, 0)).addSecs(60 * i));
        GroupActivity activity;
        activity.type = ActivityType::expenseAdded;
        activity.actorId = "alice";
        activity.description = QStringLiteral("entry %1").arg(i);
        repository.addActivity(activity);
    }
    // Written at the same clock time as entry 24, so it would show among the newest if g2 leaked
    // into g1.
    ActivityRepository(db_, "g2", clock_).addActivity(GroupActivity{});
    std::vector<GroupActivity> recent = repository.getRecentActivities();
    ASSERT_EQ(recent.size(), 20u);
    EXPECT_EQ(recent.front().description, "entry 24");
    EXPECT_EQ(recent.back().description, "entry 5");
    EXPECT_EQ(recent.front().timestamp, QDateTime(QDate(2025, 1, 1), QTime(0, 24)));
}

}  // namespace
}  // namespace quorvel
