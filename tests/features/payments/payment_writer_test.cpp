/*
 * Checks that recording or deleting a payment changes the payment and the activity log together or
 * not at all. Tests first add a rent expense through the expense writer, so that a payment has a
 * share to settle, then call the writer and read both collections back. Writes meant to succeed go
 * through db_; those meant to fail go through faulty_, which wraps the same store, so reads
 * through db_ show what was really kept.
 */
#include "features/payments/payment_writer.h"

#include "features/expenses/expense_writer.h"
#include "features/payments/firestore_payment_repository.h"
#include "shared/models/money.h"
#include "shared/services/activity_repository.h"
#include "shared/store/store_error.h"
#include "support/faulty_database.h"
#include "support/record_store_fixture.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quorvel {
namespace {

class PaymentWriterTest : public RecordStoreFixture {
  protected:
    void SetUp() override {
        // The base set-up has to come first, because the wrapper below is built over db_.
        RecordStoreFixture::SetUp();
        faulty_ = std::make_shared<FaultyDatabase>(db_);
    }

    // Bob paid a 25.00 rent shared equally with Ann, in pounds.
    QString addRent() {
        Expense rent;
        rent.houseId = QStringLiteral("g1");
        rent.title = QStringLiteral("Rent");
        rent.totalAmount = 25;
        rent.paidBy = QStringLiteral("bob");
        rent.currencyCode = QStringLiteral("GBP");
        rent.expenseDate = clock_->nowDateTime();
        ExpenseSplit ann;
        ann.userId = QStringLiteral("ann");
        ann.shareAmount = 12.5;
        ExpenseSplit bob;
        bob.userId = QStringLiteral("bob");
        bob.shareAmount = 12.5;
        GroupActivity activity;
        activity.type = ActivityType::expenseAdded;
        return ExpenseWriter(db_, clock_).addExpense(QStringLiteral("g1"), rent, {ann, bob}, activity);
    }

    // Payment and display currency are both pounds, so no conversion affects the expected amounts.
    static PaymentRecord annPaysBob(double amount) {
        PaymentRecord record;
        record.settlement = Settlement{QStringLiteral("ann"), QStringLiteral("bob"), amount};
        record.currencyCode = QStringLiteral("GBP");
        record.currencySymbol = QStringLiteral("£");
        record.fromName = QStringLiteral("Ann");
        record.toName = QStringLiteral("Bob");
        record.conversion.displayCurrency = QStringLiteral("GBP");
        return record;
    }

    // Reads with a new repository each time and asks for the server's copy, so the result does not
    // depend on anything the writer holds.
    std::vector<Payment> payments() const {
        return FirestorePaymentRepository(db_, clock_).getPayments(QStringLiteral("g1"), Source::ServerOnly);
    }
    // The log without the expense's own entry.
    std::vector<GroupActivity> paymentLog() const {
        // Skips the entry written by addRent, so the sizes checked in the tests count payment
        // entries alone.
        std::vector<GroupActivity> log;
        for (const GroupActivity& entry :
             ActivityRepository(db_, QStringLiteral("g1"), clock_).getRecentActivities())
            if (entry.type != ActivityType::expenseAdded) log.push_back(entry);
        return log;
    }

    std::shared_ptr<FaultyDatabase> faulty_;
};

TEST_F(PaymentWriterTest, RecordsThePaymentSettlingTheSharesWithItsLogLine) {
    const QString rent = addRent();
    // Moved after the rent was added, so the date checked below must come from the clock at the
    // time of recording.
    clock_->set(QDateTime(QDate(2025, 3, 4), QTime(9, 30), Qt::UTC));
    // The actor "cy" is neither payer nor receiver, which shows that the log takes the actor from
    // the argument and not from the settlement.
    const Payment recorded = PaymentWriter(db_, clock_)
                                 .recordPayment(QStringLiteral("g1"), annPaysBob(12.5), QStringLiteral("cy"));

    const std::vector<Payment> stored = payments();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, recorded.id);
    EXPECT_FALSE(recorded.id.isEmpty());
    EXPECT_EQ(stored[0].houseId, QStringLiteral("g1"));
    EXPECT_EQ(stored[0].fromUserId, QStringLiteral("ann"));
    EXPECT_EQ(stored[0].toUserId, QStringLiteral("bob"));
    EXPECT_DOUBLE_EQ(stored[0].amount, 12.5);
    EXPECT_EQ(stored[0].currencyCode, std::optional<QString>(QStringLiteral("GBP")));
    EXPECT_EQ(stored[0].date, QDateTime(QDate(2025, 3, 4), QTime(9, 30), Qt::UTC));
    // The payment equals Ann's share, so all 12.50 goes to the rent. The record passed in carried
    // no allocations; the writer worked them out.
    EXPECT_EQ(stored[0].allocations, (QMap<QString, double>{{rent, 12.5}}));

    const std::vector<GroupActivity> log = paymentLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].type, ActivityType::paymentAdded);
    EXPECT_EQ(log[0].actorId, QStringLiteral("cy"));
    EXPECT_EQ(log[0].description, QStringLiteral("Ann paid Bob £12.50"));
    // An entry for a new payment carries no payment id, unlike the entry for a deleted one.
    EXPECT_FALSE(log[0].paymentId.has_value());
    EXPECT_FALSE(log[0].isPrivate);
}

TEST_F(PaymentWriterTest, ALogLineInDirhamsIsStoredWithoutDisplayMarks) {
    addRent();
    PaymentRecord record = annPaysBob(12);
    // Only the symbol changes; the currency code stays GBP. The test is about the text of the
    // line, where a right-to-left symbol stands next to digits.
    record.currencySymbol = QStringLiteral("د.إ");
    PaymentWriter(db_, clock_).recordPayment(QStringLiteral("g1"), record, QStringLiteral("cy"));

    const std::vector<GroupActivity> log = paymentLog();
    ASSERT_EQ(log.size(), 1u);
    // Other programs read the line: it holds the symbol and the number as typed, nothing invisible.
    EXPECT_EQ(log[0].description, QStringLiteral("Ann paid Bob د.إ12.00"));
    EXPECT_DOUBLE_EQ(payments().at(0).amount, 12.0);
    // Shown in the log, the amount is isolated so that "Ann paid Bob" keeps its place.
    EXPECT_EQ(Money::isolateAmounts(log[0].description),
              QStringLiteral("Ann paid Bob ") + Money::text(QStringLiteral("د.إ"), 12));
}

TEST_F(PaymentWriterTest, DeletesThePaymentWithALogLineNamingIt) {
    addRent();
    const Payment recorded = PaymentWriter(db_, clock_)
                                 .recordPayment(QStringLiteral("g1"), annPaysBob(7.5), QStringLiteral("ann"));
    PaymentWriter(db_, clock_).deletePayment(QStringLiteral("g1"), recorded, QStringLiteral("bob"));

    EXPECT_TRUE(payments().empty());
    const std::vector<GroupActivity> log = paymentLog();
    ASSERT_EQ(log.size(), 2u);
    // The test does not move the clock between the two writes, so the entry is looked up by type
    // rather than by position.
    const auto deleted = std::find_if(log.begin(), log.end(), [](const GroupActivity& a) {
        return a.type == ActivityType::paymentDeleted;
    });
    ASSERT_NE(deleted, log.end());
    EXPECT_EQ(deleted->actorId, QStringLiteral("bob"));
    // The line gives the bare amount, with neither symbol nor names; the payment id checked next
    // ties it to the payment.
    EXPECT_EQ(deleted->description, QStringLiteral("Removed a payment of 7.50"));
    EXPECT_EQ(deleted->paymentId, std::optional<QString>(recorded.id));
}

// Who the log names when nobody is signed in: the one who paid.
struct ActorCase {
    const char* name;
    bool deleting;
};

void PrintTo(const ActorCase& c, std::ostream* out) { *out << c.name; }

// Adds the parameter through WithParamInterface, since PaymentWriterTest already brings in the
// GoogleTest base class and its set-up and helpers are needed here.
class PaymentWriterActorTest : public PaymentWriterTest, public ::testing::WithParamInterface<ActorCase> {};

TEST_P(PaymentWriterActorTest, NobodySignedInIsLoggedAsThePayer) {
    addRent();
    PaymentWriter writer(db_, clock_);
    // The empty actor id stands for nobody signed in, and the payer "ann" is expected in its
    // place.
    const Payment recorded = writer.recordPayment(QStringLiteral("g1"), annPaysBob(5), QString());
    if (GetParam().deleting) writer.deletePayment(QStringLiteral("g1"), recorded, QString());
    const std::vector<GroupActivity> log = paymentLog();
    ASSERT_FALSE(log.empty());
    // When deleting, the log holds two entries, and both must name the payer, although the
    // deletion is a separate call.
    for (const GroupActivity& entry : log) EXPECT_EQ(entry.actorId, QStringLiteral("ann"));
}

INSTANTIATE_TEST_SUITE_P(Writes, PaymentWriterActorTest,
                         ::testing::Values(ActorCase{"recording", false}, ActorCase{"deleting", true}));

TEST_F(PaymentWriterTest, AFailedRecordWritesNeitherPaymentNorLogLine) {
    addRent();
    // Armed after addRent, which writes through db_. Just one commit fails, so if payment and log
    // line were committed separately, one of them would still be stored and a check below would
    // fail.
    faulty_->failNextCommits(1);
    EXPECT_THROW(PaymentWriter(faulty_, clock_)
                     .recordPayment(QStringLiteral("g1"), annPaysBob(12.5), QStringLiteral("ann")),
                 StoreError);
    EXPECT_TRUE(payments().empty());
    EXPECT_TRUE(paymentLog().empty());
}

TEST_F(PaymentWriterTest, AFailedDeleteKeepsThePaymentAndLogsNothing) {
    addRent();
    // Recorded through db_, so the payment and its entry are in place before the failure is armed
    // for the delete.
    const Payment recorded =
        PaymentWriter(db_, clock_)
            .recordPayment(QStringLiteral("g1"), annPaysBob(12.5), QStringLiteral("ann"));
    faulty_->failNextCommits(1);
    EXPECT_THROW(
        PaymentWriter(faulty_, clock_).deletePayment(QStringLiteral("g1"), recorded, QStringLiteral("ann")),
        StoreError);
    ASSERT_EQ(payments().size(), 1u);
    EXPECT_EQ(payments()[0].id, recorded.id);
    const std::vector<GroupActivity> log = paymentLog();
    // The one entry left is from the recording; a second would mean the deletion was logged
    // although the payment is still there.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].type, ActivityType::paymentAdded);
}

TEST_F(PaymentWriterTest, AReadFailureWhileAllocatingRecordsNothing) {
    addRent();
    // Recording reads the earlier payments to find what is still open. Here that query fails while
    // commits still work, so the writer must stop: treating the failure as "no earlier payments"
    // would store a payment with allocations based on missing data.
    faulty_->failQueriesOf(QStringLiteral("/payments"));
    EXPECT_THROW(PaymentWriter(faulty_, clock_)
                     .recordPayment(QStringLiteral("g1"), annPaysBob(12.5), QStringLiteral("ann")),
                 StoreError);
    EXPECT_TRUE(payments().empty());
    EXPECT_TRUE(paymentLog().empty());
}

}  // namespace
}  // namespace quorvel
