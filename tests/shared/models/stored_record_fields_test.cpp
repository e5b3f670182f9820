// Expenses and splits read straight from their stored bytes, picking only the fields they use, must come out
// exactly as when read from the decoded map, whatever the document holds.
#include "shared/models/expense.h"
#include "shared/models/expense_split.h"
#include "shared/store/document_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

// One stored document and the name it goes by in the test's name and in failure output.
struct StoredExpenseCase {
    const char* name;
    ValueMap data;
};

void PrintTo(const StoredExpenseCase& c, std::ostream* out) { *out << c.name; }

std::ostream& operator<<(std::ostream& out, const StoredExpenseCase& c) { return out << c.name; }

// Built from a local date and time. The tests turn it back with toDateTime(), so it must survive
// that round trip unchanged.
const Timestamp kWhen = Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 4), QTime(18, 30)));

// A document with texts, doubles, a bool, timestamps and a list, so the codec meets several value
// types in one pass. The cases below start from it and swap a single value.
ValueMap fullStored() {
    return ValueMap{{"houseId", "g1"},         {"title", "Groceries"}, {"totalAmount", 42.5},
                    {"paidBy", "alice"},       {"expenseDate", kWhen}, {"roundingPolicy", "specificUser"},
                    {"currencyCode", "EUR"},   {"exchangeRate", 1.17}, {"category", "FOOD_GROCERIES"},
                    {"recurrence", "monthly"}, {"nextDueDate", kWhen}, {"isPrivate", true},
                    {"notes", "weekly shop"},  {"createdAt", kWhen},   {"extra", ValueList{1, "x"}}};
}

// Takes the path under test: encode, pick, then build the expense without a decoded map.
// PickedFields is made from the same storedFields() that pick gets, so both agree on the fields.
// The bytes stay alive until the expense is built, because pick receives only a pointer and a
// size.
Expense readStored(const ValueMap& data, const Clock& clock) {
    const QByteArray bytes = DocumentCodec::encode(data);
    PickedFields fields(Expense::storedFields());
    DocumentCodec::pick(bytes.constData(), bytes.size(), Expense::storedFields(), fields);
    return Expense::fromFields(QStringLiteral("e1"), fields, clock);
}

class StoredExpenseFields : public ::testing::TestWithParam<StoredExpenseCase> {};

// Compares the two readers for one document. The clock stands still because an expense without a
// usable date is dated now; with a moving clock the two results could differ for that reason
// alone. Its date differs from kWhen, so a default cannot pass for the stored date.
TEST_P(StoredExpenseFields, ReadLikeTheDecodedDocument) {
    ManualClock clock;
    clock.set(Timestamp::fromDateTime(QDateTime(QDate(2026, 1, 2), QTime(9, 0))));
    const ValueMap& data = GetParam().data;
    // The map goes through encode and decode too, so both sides start from what the codec really
    // stores.
    const Expense fromMap = Expense::fromFirestore(QStringLiteral("e1"),
                                                   DocumentCodec::decode(DocumentCodec::encode(data)), clock);
    EXPECT_EQ(readStored(data, clock), fromMap);
    // The same when the reader takes the picked texts over, also with fields reused after another document.
    const QByteArray bytes = DocumentCodec::encode(data);
    // A well-filled document goes first, so that a value left behind by it would show up, most
    // clearly in the "empty" case, where nothing overwrites it.
    const QByteArray other = DocumentCodec::encode(fullStored());
    PickedFields fields(Expense::storedFields());
    DocumentCodec::pick(other.constData(), other.size(), Expense::storedFields(), fields);
    (void)Expense::fromFields(QStringLiteral("e0"), std::move(fields), clock);
    // Picks into the object that was just moved from. It has to behave like a new one, with
    // neither old texts nor old presence left over.
    DocumentCodec::pick(bytes.constData(), bytes.size(), Expense::storedFields(), fields);
    EXPECT_EQ(Expense::fromFields(QStringLiteral("e1"), std::move(fields), clock), fromMap);
}

// Takes the map by value, so the caller's copy stays as it was. The cases pass keys that
// fullStored() already holds and so rely on insert replacing the old value.
ValueMap with(ValueMap data, const QString& key, Value value) {
    data.insert(key, std::move(value));
    return data;
}

// These cases ask only that both readers agree, not which value comes out; the tests below fix
// some of the values. The names become part of the test names, so they must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredExpenseFields,
    ::testing::Values(
        StoredExpenseCase{"every_field", fullStored()}, StoredExpenseCase{"empty", ValueMap{}},
        StoredExpenseCase{"text_amount", with(fullStored(), "totalAmount", "12.50")},
        StoredExpenseCase{"integer_amount", with(fullStored(), "totalAmount", 12)},
        StoredExpenseCase{"iso_text_date", with(fullStored(), "expenseDate", "2024-03-05T10:00:00Z")},
        StoredExpenseCase{"null_date", with(fullStored(), "expenseDate", Value())},
        StoredExpenseCase{"number_currency", with(fullStored(), "currencyCode", 7)},
        StoredExpenseCase{"legacy_category", with(fullStored(), "category", "food")},
        StoredExpenseCase{"list_category", with(fullStored(), "category", ValueList{"FOOD"})},
        StoredExpenseCase{"text_private", with(fullStored(), "isPrivate", "true")},
        StoredExpenseCase{"map_notes", with(fullStored(), "notes", ValueMap{{"a", 1}})},
        StoredExpenseCase{"unknown_recurrence", with(fullStored(), "recurrence", "fortnightly")},
        StoredExpenseCase{"integer_rate", with(fullStored(), "exchangeRate", 2)}),
    [](const ::testing::TestParamInfo<StoredExpenseCase>& info) { return std::string(info.param.name); });

// States the results outright, since a mistake shared by both readers would pass the comparison
// above.
TEST(StoredExpenseFieldsValues, MistypedFieldsReadAsTheirDefaults) {
    ManualClock clock;
    const QDateTime now(QDate(2026, 1, 2), QTime(9, 0));
    clock.set(Timestamp::fromDateTime(now));
    // No value is converted across types: the text "12" gives 0.0 rather than 12, and the integer
    // 1 does not count as true. An unusable date becomes the clock's now, an unusable currency
    // becomes GBP, and optional fields stay unset.
    ValueMap data{
        {"title", 5},     {"totalAmount", "12"}, {"expenseDate", true},  {"currencyCode", ValueList{}},
        {"isPrivate", 1}, {"notes", 3},          {"exchangeRate", "1.1"}};
    const Expense expense = readStored(data, clock);
    EXPECT_EQ(expense.id, QStringLiteral("e1"));
    EXPECT_TRUE(expense.title.isEmpty());
    EXPECT_EQ(expense.totalAmount, 0.0);
    EXPECT_EQ(expense.expenseDate, now);
    EXPECT_EQ(expense.currencyCode, QStringLiteral("GBP"));
    EXPECT_FALSE(expense.isPrivate);
    EXPECT_FALSE(expense.notes.has_value());
    EXPECT_FALSE(expense.exchangeRate.has_value());

    // The counterpart with well-typed values, so a reader that returned nothing but defaults would
    // fail.
    const Expense full = readStored(fullStored(), clock);
    EXPECT_EQ(full.title, QStringLiteral("Groceries"));
    EXPECT_EQ(full.totalAmount, 42.5);
    EXPECT_EQ(full.expenseDate, kWhen.toDateTime());
    EXPECT_EQ(full.recurrence, RecurrenceRule::monthly);
    EXPECT_EQ(full.exchangeRate, std::optional<double>(1.17));
    EXPECT_TRUE(full.isPrivate);
}

// Ties the constant to the field it selects in storedFields(). If the fields are reordered without
// adjusting the constant, this fails.
TEST(StoredExpenseFieldsValues, TheListOrderFieldIsTheStoredExpenseDate) {
    EXPECT_EQ(Expense::storedFields().name(Expense::kExpenseDateField), QStringLiteral("expenseDate"));
}

// The documents cover a complete split, mistyped values beside a nested map, a missing id with an
// integer amount, and an empty map.
TEST(StoredSplitFields, ReadLikeTheDecodedDocument) {
    for (const ValueMap& data :
         {ValueMap{{"expenseItemId", "e1"}, {"userId", "bob"}, {"shareAmount", 12.25}},
          ValueMap{{"expenseItemId", 4}, {"shareAmount", "3"}, {"other", ValueMap{{"x", 1}}}},
          ValueMap{{"userId", "cy"}, {"shareAmount", 7}}, ValueMap{}}) {
        const QByteArray bytes = DocumentCodec::encode(data);
        PickedFields fields(ExpenseSplit::storedFields());
        DocumentCodec::pick(bytes.constData(), bytes.size(), ExpenseSplit::storedFields(), fields);
        const ExpenseSplit fromMap =
            ExpenseSplit::fromFirestore(QStringLiteral("s1"), DocumentCodec::decode(bytes));
        // The plain read must come before the moving one, which may take the texts out of fields.
        EXPECT_EQ(ExpenseSplit::fromFields(QStringLiteral("s1"), fields), fromMap);
        EXPECT_EQ(ExpenseSplit::fromFields(QStringLiteral("s1"), std::move(fields)), fromMap);
    }
    // Checks the values themselves, not just agreement: the integer 7 is accepted as an amount and
    // reads as 7.0.
    const QByteArray bytes =
        DocumentCodec::encode(ValueMap{{"expenseItemId", "e1"}, {"userId", "bob"}, {"shareAmount", 7}});
    PickedFields fields(ExpenseSplit::storedFields());
    DocumentCodec::pick(bytes.constData(), bytes.size(), ExpenseSplit::storedFields(), fields);
    const ExpenseSplit split = ExpenseSplit::fromFields(QStringLiteral("s1"), fields);
    EXPECT_EQ(split, (ExpenseSplit{QStringLiteral("s1"), QStringLiteral("e1"), QStringLiteral("bob"), 7.0}));
}

}  // namespace
}  // namespace quorvel
