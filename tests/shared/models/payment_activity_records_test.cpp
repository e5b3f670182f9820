/*
 * Checks how payments, group activity entries and app notifications turn into stored field maps
 * and back. The round-trip tests fill a record, pin the order of the keys it writes, then read the
 * map back and compare whole records. Other tests hand the readers absent, null or mistyped fields
 * and expect defaults instead of errors. Where a date falls back to the present, a ManualClock set
 * to a known moment supplies it, so the fallback can be told apart from a stored date.
 */
#include "shared/models/app_notification.h"
#include "shared/models/group_activity.h"
#include "shared/models/payment.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// No time zone is given, so Qt treats the result as local time. Clocks and expected values are
// both built here, which keeps the comparisons independent of the machine's zone.
QDateTime at(int year, int month, int day, int hour = 12) {
    return QDateTime(QDate(year, month, day), QTime(hour, 0));
}

TEST(PaymentRecordTest, RoundTripsWithKeysInOrder) {
    ManualClock clock;
    Payment payment;
    payment.id = "p1";
    payment.houseId = "g1";
    payment.fromUserId = "bob";
    payment.toUserId = "alice";
    payment.amount = 15.5;
    payment.date = at(2025, 5, 6);
    payment.allocations = {{"exp1", 10.0}, {"exp2", 5.5}};
    payment.paymentMethod = "bank transfer";
    ValueMap stored = payment.toFirestore();
    // The id is not among the stored keys; the reader gets it as a separate argument, which is why
    // "p1" is passed again below.
    EXPECT_EQ(stored.keys(), (std::vector<QString>{"houseId", "fromUserId", "toUserId", "amount", "date",
                                                   "allocations", "paymentMethod"}));
    EXPECT_EQ(Payment::fromFirestore("p1", stored, clock), payment);
}

TEST(PaymentRecordTest, EmptyAllocationsAreNotStoredAndAbsentOnesReadEmpty) {
    // The clock is set to a date unlike the payment's, so a date of 3 February 2026 can only have
    // come from the fallback.
    ManualClock clock(Timestamp::fromDateTime(at(2026, 2, 3)));
    Payment payment;
    payment.date = at(2025, 1, 1);
    ValueMap stored = payment.toFirestore();
    EXPECT_FALSE(stored.contains("allocations"));
    EXPECT_FALSE(stored.contains("paymentMethod"));

    Payment read = Payment::fromFirestore("p", ValueMap{}, clock);
    EXPECT_TRUE(read.allocations.isEmpty());
    EXPECT_EQ(read.amount, 0.0);
    EXPECT_EQ(read.fromUserId, "");
    EXPECT_EQ(read.date, at(2026, 2, 3));
    EXPECT_FALSE(read.paymentMethod);
}

TEST(PaymentRecordTest, MistypedFieldsReadAsDefaultsAndIsoDatesParse) {
    ManualClock clock(Timestamp::fromDateTime(at(2026, 2, 3)));
    // Numeric text is not converted: "20" reads as 0.0, not 20. A list where a map belongs gives
    // no allocations, and a date of true falls back to the clock.
    Payment read = Payment::fromFirestore(
        "p",
        ValueMap{{"amount", "20"}, {"allocations", ValueList{Value(1)}}, {"toUserId", 3}, {"date", true}},
        clock);
    EXPECT_EQ(read.amount, 0.0);
    EXPECT_TRUE(read.allocations.isEmpty());
    EXPECT_EQ(read.toUserId, "");
    EXPECT_EQ(read.date, at(2026, 2, 3));

    // A bad entry costs only itself: e2 holds text and is dropped, while e1 keeps its 4, widened
    // from integer to double. The ISO text keeps its UTC meaning.
    Payment mixed = Payment::fromFirestore("p",
                                           ValueMap{{"amount", 20},
                                                    {"allocations", ValueMap{{"e1", 4}, {"e2", "x"}}},
                                                    {"date", "2024-07-01T09:00:00Z"}},
                                           clock);
    EXPECT_EQ(mixed.amount, 20.0);
    EXPECT_EQ(mixed.allocations, (QMap<QString, double>{{"e1", 4.0}}));
    EXPECT_EQ(mixed.date, QDateTime(QDate(2024, 7, 1), QTime(9, 0), Qt::UTC));
}

TEST(GroupActivityRecordTest, WritesServerTimeAndOptionalFieldsOnlyWhenSet) {
    GroupActivity activity;
    activity.type = ActivityType::paymentDeleted;
    activity.actorId = "alice";
    activity.description = "Removed a payment of 5.00";
    // This date must not reach the stored map. The writer puts a server-time marker there,
    // whatever the record holds.
    activity.timestamp = at(2020, 1, 1);
    ValueMap stored = activity.toFirestore();
    EXPECT_EQ(stored.keys(), (std::vector<QString>{"type", "actorId", "description", "timestamp"}));
    EXPECT_EQ(stored.value("type"), Value("paymentDeleted"));
    EXPECT_EQ(stored.value("timestamp").kind(), Value::Kind::ServerTimestamp);

    // Optional keys follow the fixed four, and isPrivate appears only when true.
    activity.expenseId = "e1";
    activity.paymentId = "p1";
    activity.isPrivate = true;
    EXPECT_EQ(activity.toFirestore().keys(),
              (std::vector<QString>{"type", "actorId", "description", "timestamp", "expenseId", "paymentId",
                                    "isPrivate"}));
}

TEST(GroupActivityRecordTest, ReadsStoredValuesAndFallbacks) {
    ManualClock clock(Timestamp::fromDateTime(at(2026, 3, 1)));
    ValueMap stored{{"type", "expenseEdited"},
                    {"actorId", "bob"},
                    {"description", "Edited \"Tea\""},
                    {"timestamp", Timestamp::fromDateTime(at(2025, 1, 1))},
                    {"expenseId", "e1"},
                    {"isPrivate", true}};
    GroupActivity read = GroupActivity::fromFirestore(stored, clock);
    EXPECT_EQ(read.type, ActivityType::expenseEdited);
    EXPECT_EQ(read.actorId, "bob");
    EXPECT_EQ(read.timestamp, at(2025, 1, 1));
    EXPECT_EQ(read.expenseId, "e1");
    EXPECT_FALSE(read.paymentId);
    EXPECT_TRUE(read.isPrivate);

    // An unknown type name reads as expenseAdded, and a null timestamp takes the clock's time.
    GroupActivity pending =
        GroupActivity::fromFirestore(ValueMap{{"type", "somethingNew"}, {"timestamp", nullptr}}, clock);
    EXPECT_EQ(pending.type, ActivityType::expenseAdded);
    EXPECT_EQ(pending.timestamp, at(2026, 3, 1));
    EXPECT_EQ(pending.description, "");
    EXPECT_FALSE(pending.isPrivate);

    // The list is kept by hand, so a new activity type is covered only once it is added here too.
    for (ActivityType type :
         {ActivityType::expenseAdded, ActivityType::expenseEdited, ActivityType::expenseDeleted,
          ActivityType::paymentAdded, ActivityType::paymentDeleted}) {
        EXPECT_EQ(activityTypeFromName(activityTypeName(type)), type);
    }
}

TEST(AppNotificationRecordTest, RoundTripsAndWritesServerTimeWhenUndated) {
    AppNotification notification;
    notification.id = "n1";
    notification.type = "groupInvite";
    notification.title = "Invited";
    notification.body = "You were added to Flat";
    notification.isArchived = true;
    notification.archivedAt = at(2025, 2, 2);
    notification.createdAt = at(2025, 2, 1);
    notification.data = ValueMap{{"groupId", "g1"}, {"count", 2}};
    ValueMap stored = notification.toJson();
    // The false flag isRead is written all the same, whereas deletedAt, which is unset, gets no
    // key.
    EXPECT_EQ(stored.keys(), (std::vector<QString>{"type", "title", "body", "isRead", "isArchived",
                                                   "isDeleted", "archivedAt", "createdAt", "data"}));
    EXPECT_EQ(AppNotification::fromJson("n1", stored), notification);

    AppNotification undated;
    EXPECT_EQ(undated.toJson().value("createdAt").kind(), Value::Kind::ServerTimestamp);
}

TEST(AppNotificationRecordTest, MistypedFieldsReadAsDefaults) {
    // Unlike a payment's date, createdAt does not accept ISO text. This reader takes no clock, so
    // the field stays unset instead of becoming the present.
    AppNotification read = AppNotification::fromJson(
        "n", ValueMap{{"title", 5}, {"isRead", "yes"}, {"createdAt", "2024-01-01"}, {"data", ValueList{}}});
    EXPECT_EQ(read.title, "");
    EXPECT_FALSE(read.isRead);
    EXPECT_FALSE(read.createdAt);
    EXPECT_TRUE(read.data.empty());
}

}  // namespace
}  // namespace quorvel
