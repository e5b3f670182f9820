/*
 * Checks how expenses, splits and items are written to and read from the database form and the
 * JSON export form. Writing is strict, with key order and omitted keys compared exactly. Reading
 * is lenient: a missing, mistyped or unknown value becomes a default and raises no error. Where a
 * date is required but unusable, the clock passed to the reader supplies it, which is why the
 * tests use a manual one. JsonText sits beneath the export form and is tested last on its own.
 */
#include "shared/models/expense.h"
#include "shared/models/expense_item.h"
#include "shared/models/expense_split.h"
#include "shared/models/json_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvel {
namespace {

// Local time, noon unless told otherwise. Tests that compare exact date text use UTC instead, so
// that they don't depend on the machine's time zone.
QDateTime at(int year, int month, int day, int hour = 12, int minute = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

// Keys come out in the order they were inserted, which lets the tests compare order as well as
// presence.
std::vector<QString> keysOf(const ValueMap& map) { return map.keys(); }

// Fills in every optional field and sets the private flag, so that nothing is left out when it is
// stored. Tests then clear fields one by one to see their keys disappear.
Expense fullExpense() {
    Expense expense;
    expense.id = QStringLiteral("exp1");
    expense.houseId = QStringLiteral("g1");
    expense.title = QStringLiteral("Groceries");
    expense.totalAmount = 42.5;
    expense.paidBy = QStringLiteral("alice");
    expense.expenseDate = at(2025, 3, 4, 18, 30);
    expense.roundingPolicy = RoundingPolicy::specificUser;
    expense.currencyCode = QStringLiteral("EUR");
    expense.exchangeRate = 1.17;
    expense.category = QStringLiteral("FOOD_GROCERIES");
    expense.recurrence = RecurrenceRule::monthly;
    expense.nextDueDate = at(2025, 4, 4);
    expense.isPrivate = true;
    expense.notes = QStringLiteral("weekly shop");
    return expense;
}

TEST(ExpenseRecordTest, StoredFormRoundTripsEveryField) {
    ManualClock clock;
    Expense original = fullExpense();
    // The id is not among the stored keys; it comes back only through the first argument.
    Expense read = Expense::fromFirestore(QStringLiteral("exp1"), original.toFirestore(), clock);
    EXPECT_EQ(read, original);
}

TEST(ExpenseRecordTest, StoredFormKeepsKeyOrderAndOmitsAbsentOptionals) {
    std::vector<QString> full{"houseId",        "title",        "totalAmount",  "paidBy",   "expenseDate",
                              "roundingPolicy", "currencyCode", "exchangeRate", "category", "recurrence",
                              "nextDueDate",    "isPrivate",    "notes",        "createdAt"};
    EXPECT_EQ(keysOf(fullExpense().toFirestore()), full);

    // Clearing the three optionals and the private flag removes four keys, from 14 down to 10. A
    // false isPrivate is left out rather than stored, which fits the reader's default of false.
    Expense plain = fullExpense();
    plain.exchangeRate.reset();
    plain.nextDueDate.reset();
    plain.isPrivate = false;
    plain.notes.reset();
    ValueMap stored = plain.toFirestore();
    std::vector<QString> minimal{"houseId",        "title",        "totalAmount", "paidBy",     "expenseDate",
                                 "roundingPolicy", "currencyCode", "category",    "recurrence", "createdAt"};
    EXPECT_EQ(keysOf(stored), minimal);
    // A marker that leaves the time to the server, not a time taken from this machine's clock.
    EXPECT_EQ(stored.value("createdAt").kind(), Value::Kind::ServerTimestamp);
    EXPECT_EQ(stored.value("roundingPolicy"), Value("specificUser"));
    EXPECT_EQ(stored.value("recurrence"), Value("monthly"));
    EXPECT_EQ(stored.value("expenseDate"), Value(Timestamp::fromDateTime(at(2025, 3, 4, 18, 30))));
}

TEST(ExpenseRecordTest, EmptyDocumentReadsDefaults) {
    // Set to a recognisable moment, because a missing expenseDate is replaced by the clock's
    // current time. A missing nextDueDate simply stays empty.
    ManualClock clock(Timestamp::fromDateTime(at(2026, 1, 2, 3, 4)));
    Expense read = Expense::fromFirestore(QStringLiteral("e"), ValueMap{}, clock);
    EXPECT_EQ(read.id, "e");
    EXPECT_EQ(read.houseId, "");
    EXPECT_EQ(read.title, "");
    EXPECT_EQ(read.totalAmount, 0.0);
    EXPECT_EQ(read.paidBy, "");
    EXPECT_EQ(read.expenseDate, at(2026, 1, 2, 3, 4));
    EXPECT_EQ(read.roundingPolicy, RoundingPolicy::payer);
    EXPECT_EQ(read.currencyCode, "GBP");
    EXPECT_FALSE(read.exchangeRate);
    EXPECT_EQ(read.recurrence, RecurrenceRule::none);
    EXPECT_FALSE(read.nextDueDate);
    EXPECT_FALSE(read.isPrivate);
    EXPECT_FALSE(read.notes);
}

TEST(ExpenseRecordTest, MistypedFieldsReadAsDefaults) {
    ManualClock clock(Timestamp::fromDateTime(at(2026, 1, 2)));
    // Each value has the wrong type for its key, some of them temptingly close: "12.50" is not
    // parsed into an amount and "true" does not count as true. The due date holds a valid ISO date
    // as text and is still dropped, although the same kind of text is accepted for expenseDate.
    ValueMap data{
        {"houseId", 7},
        {"title", ValueList{Value("x")}},
        {"totalAmount", "12.50"},
        {"paidBy", true},
        {"expenseDate", 1234},
        {"roundingPolicy", 3},
        {"currencyCode", ValueMap{{"code", "EUR"}}},
        {"exchangeRate", "1.2"},
        {"recurrence", 2.5},
        {"nextDueDate", "2025-01-01"},
        {"isPrivate", "true"},
        {"notes", 99},
    };
    Expense read = Expense::fromFirestore(QStringLiteral("e"), data, clock);
    EXPECT_EQ(read.houseId, "");
    EXPECT_EQ(read.title, "");
    EXPECT_EQ(read.totalAmount, 0.0);
    EXPECT_EQ(read.paidBy, "");
    EXPECT_EQ(read.expenseDate, at(2026, 1, 2));
    EXPECT_EQ(read.roundingPolicy, RoundingPolicy::payer);
    EXPECT_EQ(read.currencyCode, "GBP");
    EXPECT_FALSE(read.exchangeRate);
    EXPECT_EQ(read.recurrence, RecurrenceRule::none);
    EXPECT_FALSE(read.nextDueDate) << "only a timestamp is a next due date";
    EXPECT_FALSE(read.isPrivate);
    EXPECT_FALSE(read.notes);
}

// A whole amount can arrive as an integer. It must be widened and not treated as mistyped, or 30
// would read as 0.
TEST(ExpenseRecordTest, IntegerAmountsReadAsDouble) {
    ManualClock clock;
    Expense read = Expense::fromFirestore("e", ValueMap{{"totalAmount", 30}, {"exchangeRate", 2}}, clock);
    EXPECT_EQ(read.totalAmount, 30.0);
    EXPECT_EQ(read.exchangeRate, 2.0);
}

TEST(ExpenseRecordTest, IsoTextDatesAreParsed) {
    ManualClock clock;
    struct Case {
        const char* text;
        QDateTime expected;
    };
    // Text with a zone is converted: 10:00 at +02:00 is 08:00 UTC, with its milliseconds kept.
    // Text without a zone counts as local time, and a bare date as midnight. Both the T and the
    // space separator work.
    const Case cases[] = {
        {"2024-03-05T10:00:00Z", QDateTime(QDate(2024, 3, 5), QTime(10, 0), Qt::UTC)},
        {"2024-03-05T10:00:00.250+02:00", QDateTime(QDate(2024, 3, 5), QTime(8, 0, 0, 250), Qt::UTC)},
        {"2024-03-05", QDateTime(QDate(2024, 3, 5), QTime(0, 0))},
        {"2024-03-05 10:15:00", QDateTime(QDate(2024, 3, 5), QTime(10, 15))},
    };
    for (const Case& c : cases) {
        Expense read = Expense::fromFirestore("e", ValueMap{{"expenseDate", c.text}}, clock);
        EXPECT_EQ(read.expenseDate, c.expected) << c.text;
    }
    // Text that is no date at all falls back to the clock, as an absent date does.
    Expense garbage = Expense::fromFirestore("e", ValueMap{{"expenseDate", "next tuesday"}}, clock);
    EXPECT_EQ(garbage.expenseDate, clock.nowDateTime());
}

TEST(ExpenseRecordTest, UnknownEnumerationNamesReadAsFallbacks) {
    ManualClock clock;
    // Both names are well-formed text but unknown, so the fallback applies to the value and not
    // just to its type.
    Expense read = Expense::fromFirestore(
        "e", ValueMap{{"recurrence", "fortnightly"}, {"roundingPolicy", "lastUser"}}, clock);
    EXPECT_EQ(read.recurrence, RecurrenceRule::none);
    EXPECT_EQ(read.roundingPolicy, RoundingPolicy::payer);
    // Every rule must survive the way to its name and back. A new rule has to be added to this
    // list to be covered.
    for (RecurrenceRule rule :
         {RecurrenceRule::none, RecurrenceRule::weekly, RecurrenceRule::monthly, RecurrenceRule::yearly}) {
        EXPECT_EQ(recurrenceRuleFromName(recurrenceRuleName(rule)), rule);
    }
    EXPECT_EQ(roundingPolicyFromName("firstUser"), RoundingPolicy::firstUser);
}

TEST(ExpenseRecordTest, StoredCategoriesAreMigratedOnReading) {
    ManualClock clock;
    struct Case {
        Value stored;
        const char* expected;
    };
    // Only known older words are replaced, and only on an exact match. Other text, whether a
    // current code or something unknown, passes through unchanged, so nothing a user stored is
    // lost. The fallback is just for values that are absent or not text.
    const Case cases[] = {
        {Value(), "OTHER_MISC"},                    // absent
        {Value(42), "OTHER_MISC"},                  // not text: as absent
        {Value("accommodation"), "HOUSING_RENT"},   // an older word
        {Value("Accommodation"), "Accommodation"},  // words compare case-sensitively
        {Value("FOOD_TAKEAWAY"), "FOOD_TAKEAWAY"},
        {Value("something new"), "something new"},
    };
    for (const Case& c : cases) {
        ValueMap data;
        // A null Value in the table stands for an absent key, so it is not inserted.
        if (!c.stored.isNull()) data.insert("category", c.stored);
        EXPECT_EQ(Expense::fromFirestore("e", data, clock).category, c.expected)
            << c.stored.debugString().toStdString();
    }
}

TEST(ExpenseRecordTest, TimestampsOutsideTheDatabaseRangeReadAsNoDate) {
    ManualClock clock;
    // The extremes of a 64-bit count of microseconds lie some 292,000 years either side of 1970,
    // far beyond the years 1 to 9999 the database can hold. A required date then becomes the
    // clock's time and an optional one becomes none.
    ValueMap data{{"expenseDate", Timestamp::fromMicros(std::numeric_limits<qint64>::min())},
                  {"nextDueDate", Timestamp::fromMicros(std::numeric_limits<qint64>::max())}};
    Expense read = Expense::fromFirestore("e", data, clock);
    EXPECT_EQ(read.expenseDate, clock.nowDateTime());
    EXPECT_FALSE(read.nextDueDate);
    // What was read must be storable again. Had an out-of-range date been let through, this write
    // is where it would surface.
    EXPECT_NO_THROW(read.toFirestore());
    // The last day of the year 9999 is still inside the range and must be kept, so the cut-off
    // isn't set too early.
    EXPECT_EQ(Expense::fromFirestore(
                  "e",
                  ValueMap{{"nextDueDate",
                            Timestamp::fromDateTime(QDateTime(QDate(9999, 12, 31), QTime(0, 0), Qt::UTC))}},
                  clock)
                  .nextDueDate,
              QDateTime(QDate(9999, 12, 31), QTime(0, 0), Qt::UTC));
}

TEST(ExpenseRecordTest, NullNextDueDateReadsAsNone) {
    ManualClock clock;
    // A key that is present but null counts the same as a missing key.
    Expense read = Expense::fromFirestore("e", ValueMap{{"nextDueDate", nullptr}}, clock);
    EXPECT_FALSE(read.nextDueDate);
}

TEST(ExpenseRecordTest, ExportFormHasSnakeCaseKeysInOrder) {
    Expense expense = fullExpense();
    // Replaced by a UTC time so that the expected text is the same in every time zone. The text
    // always carries three digits of milliseconds, even for a whole second.
    expense.expenseDate = QDateTime(QDate(2025, 3, 4), QTime(18, 30), Qt::UTC);
    expense.totalAmount = 42.5;
    EXPECT_EQ(
        expense.toJsonText(),
        QByteArray(R"({"id":"exp1","house_id":"g1","title":"Groceries","total_amount":42.5,)"
                   R"("paid_by":"alice","expense_date":"2025-03-04T18:30:00.000Z","currency_code":"EUR",)"
                   R"("notes":"weekly shop"})"));
    expense.notes.reset();
    // An absent note drops its key; it is not exported as null.
    EXPECT_FALSE(expense.toJson().contains("notes"));

    ManualClock clock;
    auto parsed = JsonText::read(fullExpense().toJsonText());
    ASSERT_TRUE(parsed);
    Expense back = Expense::fromJson(*parsed, clock);
    // Compared field by field because the export holds only part of the record. Rounding policy,
    // category, recurrence, exchange rate and the private flag are not in it, so the whole record
    // could not compare equal.
    EXPECT_EQ(back.id, "exp1");
    EXPECT_EQ(back.title, "Groceries");
    EXPECT_EQ(back.totalAmount, 42.5);
    // The original is local time. QDateTime compares moments, so this holds whatever time zone the
    // parsed value is expressed in.
    EXPECT_EQ(back.expenseDate, fullExpense().expenseDate);
    EXPECT_EQ(back.notes, fullExpense().notes);
}

TEST(ExpenseSplitRecordTest, RoundTripsAndReadsDefaults) {
    // The fields are id, expenseItemId, userId and shareAmount, in that order. The stored form
    // leaves out the id, while the export includes it.
    ExpenseSplit split{"s1", "exp1", "bob", 10.25};
    EXPECT_EQ(keysOf(split.toFirestore()), (std::vector<QString>{"expenseItemId", "userId", "shareAmount"}));
    EXPECT_EQ(ExpenseSplit::fromFirestore("s1", split.toFirestore()), split);

    // The number 5 is not accepted as a user id and the text "3" not as an amount. The integer 4
    // in the next check is, since whole numbers widen to double.
    ExpenseSplit odd = ExpenseSplit::fromFirestore("s2", ValueMap{{"userId", 5}, {"shareAmount", "3"}});
    EXPECT_EQ(odd, (ExpenseSplit{"s2", "", "", 0.0}));
    EXPECT_EQ(ExpenseSplit::fromFirestore("s3", ValueMap{{"shareAmount", 4}}).shareAmount, 4.0);

    EXPECT_EQ(split.toJsonText(),
              QByteArray(R"({"id":"s1","expense_item_id":"exp1","user_id":"bob","share_amount":10.25})"));
    EXPECT_EQ(ExpenseSplit::fromJson(split.toJson()), split);
}

TEST(ExpenseItemRecordTest, RoundTripsWithParentIdAndReadsDefaults) {
    ExpenseItem item{"i1", "exp1", "Milk", 1.2};
    // The parent id is passed in when reading from the database. The export form carries it as
    // expense_id, so fromJson below needs no second argument.
    EXPECT_EQ(ExpenseItem::fromFirestore("i1", "exp1", item.toFirestore()), item);
    EXPECT_EQ(ExpenseItem::fromFirestore("i2", "exp9", ValueMap{{"name", 1}, {"amount", ValueList{}}}),
              (ExpenseItem{"i2", "exp9", "", 0.0}));
    EXPECT_EQ(item.toJsonText(), QByteArray(R"({"id":"i1","expense_id":"exp1","name":"Milk","amount":1.2})"));
    EXPECT_EQ(ExpenseItem::fromJson(item.toJson()), item);
}

TEST(JsonTextTest, EscapesTextAndKeepsOrder) {
    // The keys are deliberately out of alphabetical order, at both levels, so a writer or reader
    // that sorts them would fail. The quote, backslash and line break must be escaped, while é
    // stays as plain UTF-8.
    ValueMap map{{"z", "quote \" and \\ and \n"},
                 {"a", ValueList{Value(1), Value(nullptr), Value(true)}},
                 {"m", ValueMap{{"y", 2.5}, {"b", "é"}}}};
    QByteArray text = JsonText::write(map);
    EXPECT_EQ(text, QByteArray(R"({"z":"quote \" and \\ and \n","a":[1,null,true],"m":{"y":2.5,"b":"é"}})"));
    auto back = JsonText::read(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, map);
    // Only an object is accepted at the top level, so a valid JSON array is refused just like
    // broken text. Both give an empty result, which callers have to check before use.
    EXPECT_FALSE(JsonText::read("[1,2]"));
    EXPECT_FALSE(JsonText::read("{broken"));
}

}  // namespace
}  // namespace quorvel
