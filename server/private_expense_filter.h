#pragma once

#include "sync_ledger.h"

#include <QString>

#include <map>
#include <optional>

namespace quorvel::server {

// A private expense, and everything below it (its splits and items), reaches only the members who may see it:
// the group's admins, its payer and the members it has a split for. The window applies the same rule; here it
// keeps the documents off the other members' machines.
class PrivateExpenseFilter {
  public:
    explicit PrivateExpenseFilter(SyncLedgerBase& ledger) : ledger_(ledger) {}

    // False only for a private expense, or a document below one, that the user may not see.
    bool maySee(const QString& uid, const QString& documentPath);

    // Turns what the user may not see into deletion markers (dropped where his copy of the scope starts
    // afresh), and adds the private expenses he came to see without them changing (a split of his, a new
    // admin role).
    void apply(const QString& uid, const SyncLedgerBase::Cursor& from, SyncLedgerBase::PullResult& result);

  private:
    struct ExpenseKey {
        QString groupId;
        QString expenseId;
        QString path() const { return QStringLiteral("groups/%1/expenses/%2").arg(groupId, expenseId); }
        bool operator<(const ExpenseKey& other) const {
            return std::tie(groupId, expenseId) < std::tie(other.groupId, other.expenseId);
        }
    };

    static std::optional<ExpenseKey> expenseOf(const QString& documentPath);
    bool isAdmin(const QString& uid, const QString& groupId);
    bool visible(const QString& uid, const ExpenseKey& expense);
    // The expense and the live documents below it.
    QStringList subtreeOf(const ExpenseKey& expense);

    SyncLedgerBase& ledger_;
    std::map<QString, bool> admin_;  // by group, for one call
};

}  // namespace quorvel::server
