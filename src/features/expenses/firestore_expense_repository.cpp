/*
 * Turns a group's expense documents into models and back. One-off and live reads both decode
 * through Expense::fromFirestore with the clock held here, and the store does the sorting. Changes
 * to an existing expense go through field maps built by static functions that touch no store, so a
 * caller with its own batch can write the same fields.
 */
#include "features/expenses/firestore_expense_repository.h"

namespace quorvel {

namespace {

// A document's id, the last segment of its path, cut out directly: DocumentSnapshot::id() splits the whole
// path.
QString idOf(const DocumentSnapshot& doc) {
    // For "groups/g1/expenses/e7" the last slash is at 18, so the cut starts at 19 and gives "e7".
    // Without a slash, -1 + 1 = 0 keeps the whole text.
    return doc.path().mid(doc.path().lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

// A null clock is replaced by the system clock, because the decoding methods dereference clock_
// without a check.
FirestoreExpenseRepository::FirestoreExpenseRepository(std::shared_ptr<DocumentDatabase> db,
                                                       std::shared_ptr<Clock> clock)
    : db_(std::move(db)), clock_(clock ? std::move(clock) : Clock::system()) {}

QString FirestoreExpenseRepository::expensesPath(const QString& groupId) {
    return QStringLiteral("groups/") + groupId + QStringLiteral("/expenses");
}

std::vector<Expense> FirestoreExpenseRepository::toExpenses(const QuerySnapshot& snapshot) const {
    std::vector<Expense> expenses;
    expenses.reserve(snapshot.size());
    for (const DocumentSnapshot& doc : snapshot.docs)
        expenses.push_back(Expense::fromFirestore(idOf(doc), doc.data(), *clock_));
    return expenses;
}

std::vector<Expense> FirestoreExpenseRepository::getExpenses(const QString& groupId) const {
    return toExpenses(
        db_->collection(expensesPath(groupId)).orderByDescending(QStringLiteral("expenseDate")).get());
}

std::optional<Expense> FirestoreExpenseRepository::getExpense(const QString& groupId,
                                                              const QString& expenseId) const {
    const DocumentSnapshot doc = db_->collection(expensesPath(groupId)).doc(expenseId).get();
    if (!doc.exists()) return std::nullopt;
    return Expense::fromFirestore(doc.id(), doc.data(), *clock_);
}

ListenerRegistration FirestoreExpenseRepository::streamExpenses(
    const QString& groupId, QObject* context, std::function<void(const std::vector<Expense>&)> onChange,
    ListenErrorHandler onError) const {
    // The callback holds its own share of the clock instead of this object, so deliveries keep
    // working after the repository is gone.
    auto clock = clock_;
    return db_->collection(expensesPath(groupId))
        .orderByDescending(QStringLiteral("expenseDate"))
        .listen(
            context,
            [clock, onChange = std::move(onChange)](const QuerySnapshot& snapshot) {
                std::vector<Expense> expenses;
                expenses.reserve(snapshot.size());
                for (const DocumentSnapshot& doc : snapshot.docs) {
                    expenses.push_back(Expense::fromFirestore(idOf(doc), doc.data(), *clock));
                }
                onChange(expenses);
            },
            std::move(onError));
}

QString FirestoreExpenseRepository::addExpense(const QString& groupId, const Expense& expense) const {
    return db_->collection(expensesPath(groupId)).add(expense.toFirestore());
}

ValueMap FirestoreExpenseRepository::updateFields(const Expense& expense) {
    ValueMap fields = expense.toFirestore();
    // An update leaves fields it does not name alone, so dropping the key here is what preserves
    // the stored creation time.
    fields.remove(QStringLiteral("createdAt"));
    for (const char* optional :
         {"exchangeRate", "exchangeRateCurrency", "nextDueDate", "isPrivate", "notes"}) {
        const QString key = QString::fromLatin1(optional);
        // For the same reason a cleared field has to be named: if toFirestore() leaves out
        // "notes", the old text would survive without this marker. Keys that are present keep
        // their value.
        if (!fields.contains(key)) fields.insert(key, Value::deleteField());
    }
    // A new split setup replaces the stored one whole; without one, what is stored stays.
    if (expense.splitSetup) {
        for (const QString& key : ExpenseSplitSetup::storedKeys()) {
            // Keys the new setup does not write are marked for deletion, so leftovers of an
            // earlier setup cannot mix with it.
            if (!fields.contains(key)) fields.insert(key, Value::deleteField());
        }
    }
    return fields;
}

void FirestoreExpenseRepository::updateExpense(const QString& groupId, const Expense& expense) const {
    db_->collection(expensesPath(groupId)).doc(expense.id).update(updateFields(expense));
}

void FirestoreExpenseRepository::deleteExpense(const QString& groupId, const QString& expenseId) const {
    db_->collection(expensesPath(groupId)).doc(expenseId).remove();
}

ValueMap FirestoreExpenseRepository::nextDueDateFields(const std::optional<QDateTime>& date) {
    // Two plain inserts rather than a conditional Value: GCC's optimiser cannot follow the variant through
    // the ternary's temporaries and warns of a value that may be uninitialised.
    ValueMap fields;
    if (date) {
        fields.insert(QStringLiteral("nextDueDate"), Timestamp::fromDateTime(*date));
    } else {
        // Here the field stays in the document with a null value, whereas updateFields() marks a
        // missing date for deletion.
        fields.insert(QStringLiteral("nextDueDate"), nullptr);
    }
    return fields;
}

void FirestoreExpenseRepository::updateNextDueDate(const QString& groupId, const QString& expenseId,
                                                   const std::optional<QDateTime>& date) const {
    // The map names a single field, so a change made meanwhile to another field of the expense is
    // not overwritten.
    db_->collection(expensesPath(groupId)).doc(expenseId).update(nextDueDateFields(date));
}

}  // namespace quorvel
