// Every record written through a real store file and read back.
#include "shared/models/app_notification.h"
#include "shared/models/expense.h"
#include "shared/models/expense_item.h"
#include "shared/models/expense_split.h"
#include "shared/models/group_activity.h"
#include "shared/models/payment.h"
#include "shared/models/user.h"
#include "support/record_store_fixture.h"

namespace quorvel {
namespace {

// Local time, like the clock settings in these tests, so stored commit times can be compared with
// it directly.
QDateTime at(int year, int month, int day, int hour = 12, int minute = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

// Adds nothing of its own; the store, its clock_ and storeAndRead come from the shared fixture.
class RecordsOnStoreTest : public RecordStoreFixture {};

TEST_F(RecordsOnStoreTest, ExpenseRoundTripsWithServerCreationTime) {
    Expense expense;
    expense.houseId = "g1";
    expense.title = "Rent";
    expense.totalAmount = 1200;
    expense.paidBy = "alice";
    expense.expenseDate = at(2025, 6, 1, 9, 15);
    expense.roundingPolicy = RoundingPolicy::firstUser;
    expense.currencyCode = "EUR";
    expense.exchangeRate = 0.85;
    expense.category = "HOUSING_RENT";
    expense.recurrence = RecurrenceRule::yearly;
    expense.nextDueDate = at(2026, 6, 1);
    expense.isPrivate = true;
    expense.notes = "June";
    // The clock must be set before the write, because the commit takes its time from it. The day
    // differs from expenseDate, so a mix-up of the two would show.
    clock_->set(at(2025, 6, 2));
    ValueMap stored = storeAndRead("groups/g1/expenses/e1", expense.toFirestore());
    EXPECT_EQ(stored.value("createdAt"), Value(Timestamp::fromDateTime(at(2025, 6, 2)))) << "commit time";
    Expense read = Expense::fromFirestore("e1", stored, *clock_);
    // The id comes from the document's path and not from its fields. It is set only now, so that
    // the expected record matches what the reader was told.
    expense.id = "e1";
    EXPECT_EQ(read, expense);
}

TEST_F(RecordsOnStoreTest, StoredExpenseQuirksReadAsDocumented) {
    // A far-off present makes an unwanted fallback visible: had the ISO text failed to parse,
    // expenseDate would come out in 2030.
    clock_->set(at(2030, 1, 1));
    // Each field is wrong or unusual in its own way. Text for an amount reads as 0, an unknown
    // recurrence as none, and the number 1 does not count as true. The currency is left out
    // altogether and reads as GBP.
    ValueMap stored = storeAndRead("groups/g1/expenses/e2", ValueMap{{"expenseDate", "2024-02-29T08:00:00Z"},
                                                                     {"totalAmount", "12"},
                                                                     {"nextDueDate", nullptr},
                                                                     {"recurrence", "daily"},
                                                                     {"isPrivate", 1}});
    Expense read = Expense::fromFirestore("e2", stored, *clock_);
    EXPECT_EQ(read.expenseDate, QDateTime(QDate(2024, 2, 29), QTime(8, 0), Qt::UTC));
    EXPECT_EQ(read.totalAmount, 0.0);
    EXPECT_FALSE(read.nextDueDate);
    EXPECT_EQ(read.recurrence, RecurrenceRule::none);
    EXPECT_FALSE(read.isPrivate);
    EXPECT_EQ(read.currencyCode, "GBP");
}

TEST_F(RecordsOnStoreTest, SplitAndItemRoundTrip) {
    // The split's reader is given only the id and the fields, so the link to e1 has to come back
    // from a stored field.
    ExpenseSplit split{"", "e1", "bob", 33.33};
    ExpenseSplit readSplit = ExpenseSplit::fromFirestore(
        "s1", storeAndRead("groups/g/expenses/e1/splits/s1", split.toFirestore()));
    split.id = "s1";
    EXPECT_EQ(readSplit, split);

    // The item's reader, by contrast, takes both its own id and the expense's as arguments.
    ExpenseItem item{"i1", "e1", "Wine", 18.0};
    EXPECT_EQ(ExpenseItem::fromFirestore("i1", "e1",
                                         storeAndRead("groups/g/expenses/e1/items/i1", item.toFirestore())),
              item);
}

TEST_F(RecordsOnStoreTest, PaymentRoundTripsAndEmptyAllocationsStayUnstored) {
    Payment payment;
    payment.houseId = "g";
    payment.fromUserId = "bob";
    payment.toUserId = "alice";
    payment.amount = 20;
    payment.date = at(2025, 1, 3);
    ValueMap stored = storeAndRead("groups/g/payments/p1", payment.toFirestore());
    EXPECT_FALSE(stored.contains("allocations"));
    payment.id = "p1";
    EXPECT_EQ(Payment::fromFirestore("p1", stored, *clock_), payment);

    // The same document is written a second time, now with both optional fields set, so their
    // stored form is covered as well as their absence.
    payment.allocations = {{"e1", 12.5}};
    payment.paymentMethod = "cash";
    EXPECT_EQ(
        Payment::fromFirestore("p1", storeAndRead("groups/g/payments/p1", payment.toFirestore()), *clock_),
        payment);
}

TEST_F(RecordsOnStoreTest, ActivityTakesTheCommitTime) {
    GroupActivity activity;
    activity.type = ActivityType::paymentAdded;
    activity.actorId = "bob";
    activity.description = "Bob paid Alice £5.00";
    activity.paymentId = "p1";
    activity.timestamp = at(1999, 1, 1);  // not stored: the server's time is
    // The chosen time has to be in place before the write. It is far from the 1999 value above, so
    // the comparison fails if the record's own timestamp was stored.
    clock_->set(at(2025, 7, 7, 7, 7));
    GroupActivity read =
        GroupActivity::fromFirestore(storeAndRead("groups/g/activity/a1", activity.toFirestore()), *clock_);
    // The expected record takes the commit time, after which the whole entry can be compared at
    // once.
    activity.timestamp = at(2025, 7, 7, 7, 7);
    EXPECT_EQ(read, activity);
}

TEST_F(RecordsOnStoreTest, NotificationRoundTrips) {
    AppNotification notification;
    notification.id = "n1";
    notification.type = "payment";
    notification.title = "Paid";
    notification.body = "Bob paid you";
    notification.isDeleted = true;
    notification.deletedAt = at(2025, 2, 2);
    // A map inside the data map shows that nested values survive the store file, not just the top
    // level.
    notification.data = ValueMap{{"groupId", "g"}, {"nested", ValueMap{{"n", 1}}}};
    clock_->set(at(2025, 2, 1));
    AppNotification read =
        AppNotification::fromJson("n1", storeAndRead("users/u/notifications/n1", notification.toJson()));
    // Set only after the write. Given earlier, the date would have been stored as it stands and
    // the commit time would not be tested.
    notification.createdAt = at(2025, 2, 1);  // written as the server's time
    EXPECT_EQ(read, notification);
}

TEST_F(RecordsOnStoreTest, UserRoundTripsWithPersonalData) {
    User user;
    user.id = "u1";
    user.email = "Ann@Example.com";
    user.displayName = "Ann";
    // The address is filled by position, so reordering the members of PostalAddress would silently
    // move these values to other fields.
    user.homeAddress = PostalAddress{"1 Main St", "Flat 2", "Bath", "Somerset", "BA1", "UK"};
    user.messagingHandles = {{MessagingPlatform::viber, "ann"}};
    user.socialHandles = {{SocialPlatform::tiktok, "@ann"}};
    // 29 February is given without a birth year and must come back as it is, with no check against
    // a particular year.
    user.birthdayDay = 29;
    user.birthdayMonth = 2;
    user.preferredContactMethod = PreferredContactMethod::email;
    user.doNotContact.all = true;
    user.visibility.notes = true;
    user.profileSharing = ProfileSharing::minimal;
    // The two trailing empty optionals must read back as unset, not as some default date or text.
    user.consent = ConsentRecord{ConsentBasis::legalObligation, at(2024, 5, 5), std::nullopt, std::nullopt};
    user.retention = RetentionPolicy{RetentionBasis::untilDate, at(2031, 1, 1), std::nullopt, std::nullopt};
    user.defaultCurrency = "CHF";
    // Custom currencies are held as plain maps, so their keys have to come through the store
    // unchanged.
    user.customCurrencies = {ValueMap{{"code", "ZZZ"}, {"symbol", "z"}, {"name", "Zed"}}};
    user.splitDefaults = {{"meal", "equal"}};
    user.invitedToGroups = {"g1"};
    user.isPending = true;
    user.nwAssets = 10.25;
    user.inviteSentAt = at(2025, 3, 3);
    ValueMap stored = storeAndRead("users/u1", user.toJson());
    // The writer derives this lower-case form from the email. The comparison below shows that the
    // email itself keeps its capitals.
    EXPECT_EQ(stored.value("emailNormalised"), Value("ann@example.com"));
    EXPECT_EQ(User::fromJson("u1", stored, *clock_), user);
}

}  // namespace
}  // namespace quorvel
