#pragma once

#include "shared/models/expense.h"
#include "shared/platform/clock.h"
#include "shared/store/document_database.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// Reads and writes a group's expenses ("groups"/{groupId}/"expenses"). Synchronous; run it off the UI thread.
// Store errors reach the caller.
class FirestoreExpenseRepository {
  public:
    explicit FirestoreExpenseRepository(std::shared_ptr<DocumentDatabase> db,
                                        std::shared_ptr<Clock> clock = Clock::system());

    // Newest expense date first.
    std::vector<Expense> getExpenses(const QString& groupId) const;
    // One expense as stored now; none when it does not exist.
    std::optional<Expense> getExpense(const QString& groupId, const QString& expenseId) const;
    // The same query live; every delivery is the whole list.
    ListenerRegistration streamExpenses(const QString& groupId, QObject* context,
                                        std::function<void(const std::vector<Expense>&)> onChange,
                                        ListenErrorHandler onError = {}) const;
    // Stores the expense under a new id and returns it.
    QString addExpense(const QString& groupId, const Expense& expense) const;
    // Rewrites the expense's fields but keeps its creation time. Optional fields the expense no longer has
    // are removed from the document, so that clearing them (notes, a rate, privacy) takes effect.
    void updateExpense(const QString& groupId, const Expense& expense) const;
    // The expense document only; its splits and items are removed by their repositories first.
    void deleteExpense(const QString& groupId, const QString& expenseId) const;
    // Stores the date, or null when there is none.
    void updateNextDueDate(const QString& groupId, const QString& expenseId,
                           const std::optional<QDateTime>& date) const;

    static QString expensesPath(const QString& groupId);
    // The fields an update writes: the stored form without "createdAt", and a delete marker for every
    // optional field the expense no longer has.
    static ValueMap updateFields(const Expense& expense);
    // The field an update of the next due date writes: the date, or null when there is none.
    static ValueMap nextDueDateFields(const std::optional<QDateTime>& date);

    // For callers that write an expense together with other documents in one batch.
    const std::shared_ptr<DocumentDatabase>& database() const { return db_; }

  private:
    std::vector<Expense> toExpenses(const QuerySnapshot& snapshot) const;

    std::shared_ptr<DocumentDatabase> db_;
    std::shared_ptr<Clock> clock_;
};

}  // namespace quorvel
