/*
 * Converts an expense between the struct, its stored document and its export form. Stored reads
 * all end in one template, which finds values by position, so the Field enum and the list in
 * storedFields() must stay in step. Only the whole-document read also fills in the split setup,
 * because that comes from keys outside the list. The export form carries fewer fields, so an
 * expense read back from it has defaults for the others.
 */
#include "shared/models/expense.h"

#include "shared/models/field_readers.h"
#include "shared/models/json_text.h"
#include "shared/models/spending_category.h"
#include "shared/store/document_codec.h"

namespace quorvel {

namespace {

// Each value is a position in storedFields(). Adding or moving an entry in one place only makes a
// field read its neighbour's value, which the lenient readers turn into a default without any
// error.
enum Field : std::size_t {
    HouseId,
    Title,
    TotalAmount,
    PaidBy,
    ExpenseDate,
    RoundingPolicyField,
    CurrencyCode,
    ExchangeRate,
    Category,
    Recurrence,
    NextDueDate,
    IsPrivate,
    Notes,
    ExchangeRateCurrency,
};
// Counting from HouseId as 0, ExpenseDate is 4, the index the header publishes; an entry put
// before it stops the build here.
static_assert(ExpenseDate == Expense::kExpenseDateField);

// Fields is deduced as a const reference for fields the caller keeps and as a plain type for
// fields given away, so one body serves both overloads of fromFields.
template <typename Fields>
Expense readFields(const QString& id, Fields&& data, const Clock& clock) {
    // Each field is read once, so the texts of fields given to keep can be moved out one by one.
    const auto field = [&data](Field index) -> decltype(auto) {
        // decltype(auto) keeps the kind of reference fieldOf returns, which then picks the copying
        // or the moving string reader; plain auto would make a new value each time.
        return fieldOf(std::forward<Fields>(data), index);
    };
    Expense expense;
    expense.id = id;
    expense.houseId = fields::string(field(HouseId));
    expense.title = fields::string(field(Title));
    expense.totalAmount = fields::number(field(TotalAmount));
    expense.paidBy = fields::string(field(PaidBy));
    expense.expenseDate = fields::dateOrNow(field(ExpenseDate), clock);
    // An absent name arrives as an empty text, so the default comes from roundingPolicyFromName
    // and not from the member's initialiser. The recurrence below works the same way.
    expense.roundingPolicy = roundingPolicyFromName(fields::string(field(RoundingPolicyField)));
    // GBP stands in only for a missing or mistyped code; a stored empty text is kept as it is.
    expense.currencyCode = fields::string(field(CurrencyCode), QStringLiteral("GBP"));
    expense.exchangeRate = fields::optionalNumber(field(ExchangeRate));
    expense.category = migratedCategoryId(fields::optionalString(field(Category)));
    expense.recurrence = recurrenceRuleFromName(fields::string(field(Recurrence)));
    // Unlike the expense date, this accepts no ISO text and has no fallback to the clock: anything
    // but a timestamp leaves it unset.
    expense.nextDueDate = fields::optionalTimestamp(field(NextDueDate));
    expense.isPrivate = fields::boolean(field(IsPrivate));
    expense.notes = fields::optionalString(field(Notes));
    expense.exchangeRateCurrency = fields::optionalString(field(ExchangeRateCurrency));
    return expense;
}

}  // namespace

const FieldSelection& Expense::storedFields() {
    // In the order of Field.
    static const FieldSelection selection{
        QLatin1StringView("houseId"),      QLatin1StringView("title"),
        QLatin1StringView("totalAmount"),  QLatin1StringView("paidBy"),
        QLatin1StringView("expenseDate"),  QLatin1StringView("roundingPolicy"),
        QLatin1StringView("currencyCode"), QLatin1StringView("exchangeRate"),
        QLatin1StringView("category"),     QLatin1StringView("recurrence"),
        QLatin1StringView("nextDueDate"),  QLatin1StringView("isPrivate"),
        QLatin1StringView("notes"),        QLatin1StringView("exchangeRateCurrency"),
    };
    return selection;
}

Expense Expense::fromFirestore(const QString& id, const ValueMap& data, const Clock& clock) {
    Expense expense = fromFields(id, PickedFields::fromMap(data, storedFields()), clock);
    // Since fromFields leaves splitSetup unset, its result compares unequal to this one when the
    // document records a split, and writing it out gives a map without the split fields.
    expense.splitSetup = ExpenseSplitSetup::fromExpenseData(data);
    return expense;
}

Expense Expense::fromFields(const QString& id, const PickedFields& data, const Clock& clock) {
    return readFields(id, data, clock);
}

Expense Expense::fromFields(const QString& id, PickedFields&& data, const Clock& clock) {
    // A named parameter is an lvalue, so without std::move the template would copy the texts after
    // all.
    return readFields(id, std::move(data), clock);
}

// Unset optionals are left out instead of being written as null, and a false isPrivate is left out
// because absence reads back as false. The map alone therefore cannot tell an update to clear a
// field.
ValueMap Expense::toFirestore() const {
    ValueMap map;
    map.insert(QStringLiteral("houseId"), houseId);
    map.insert(QStringLiteral("title"), title);
    map.insert(QStringLiteral("totalAmount"), totalAmount);
    map.insert(QStringLiteral("paidBy"), paidBy);
    map.insert(QStringLiteral("expenseDate"), Timestamp::fromDateTime(expenseDate));
    map.insert(QStringLiteral("roundingPolicy"), roundingPolicyName(roundingPolicy));
    map.insert(QStringLiteral("currencyCode"), currencyCode);
    if (exchangeRate) map.insert(QStringLiteral("exchangeRate"), *exchangeRate);
    if (exchangeRateCurrency) map.insert(QStringLiteral("exchangeRateCurrency"), *exchangeRateCurrency);
    map.insert(QStringLiteral("category"), category);
    map.insert(QStringLiteral("recurrence"), recurrenceRuleName(recurrence));
    if (nextDueDate) map.insert(QStringLiteral("nextDueDate"), Timestamp::fromDateTime(*nextDueDate));
    if (isPrivate) map.insert(QStringLiteral("isPrivate"), true);
    if (notes) map.insert(QStringLiteral("notes"), *notes);
    if (splitSetup) splitSetup->writeTo(map);
    // The server fills this in. The struct holds no creation time, so each call asks for a new
    // one.
    map.insert(QStringLiteral("createdAt"), Value::serverTimestamp());
    return map;
}

ValueMap Expense::toJson() const {
    ValueMap map;
    map.insert(QStringLiteral("id"), id);
    map.insert(QStringLiteral("house_id"), houseId);
    map.insert(QStringLiteral("title"), title);
    map.insert(QStringLiteral("total_amount"), totalAmount);
    map.insert(QStringLiteral("paid_by"), paidBy);
    map.insert(QStringLiteral("expense_date"), fields::isoDateTimeText(expenseDate));
    map.insert(QStringLiteral("currency_code"), currencyCode);
    if (notes) map.insert(QStringLiteral("notes"), *notes);
    return map;
}

QByteArray Expense::toJsonText() const { return JsonText::write(toJson()); }

Expense Expense::fromJson(const ValueMap& json, const Clock& clock) {
    Expense expense;
    expense.id = fields::string(json, QStringLiteral("id"));
    expense.houseId = fields::string(json, QStringLiteral("house_id"));
    expense.title = fields::string(json, QStringLiteral("title"));
    expense.totalAmount = fields::number(json, QStringLiteral("total_amount"));
    expense.paidBy = fields::string(json, QStringLiteral("paid_by"));
    expense.expenseDate = fields::dateOrNow(json, QStringLiteral("expense_date"), clock);
    expense.currencyCode = fields::string(json, QStringLiteral("currency_code"), QStringLiteral("GBP"));
    // The export form has no category, so this gives the same one as a stored document without it.
    expense.category = migratedCategoryId(std::nullopt);
    expense.notes = fields::optionalString(json, QStringLiteral("notes"));
    return expense;
}

}  // namespace quorvel
