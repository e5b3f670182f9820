/*
 * Decides for one user which expense documents may leave the server, and rewrites a finished pull
 * to match. apply first collects the expenses to examine, from the changed documents and from
 * groups whose own document changed, and then settles each as shown or hidden. Hidden paths become
 * deletion markers or drop out, while shown expenses are completed with whatever the pull lacked.
 * Both public methods clear the admin cache before use, because it is keyed by group alone and its
 * answers hold for one user only.
 */
#include "private_expense_filter.h"

#include "shared/models/group.h"
#include "shared/store/access_rules.h"

#include <set>

namespace quorvel::server {

namespace {

const QString kIsPrivate = QStringLiteral("isPrivate");
// The collections below an expense.
const char* const kBelowExpense[] = {"splits", "items"};

// The documents of a collection; none where its path is too long to hold any.
template <typename MakeQuery>
std::vector<DocumentSnapshot> documentsOf(const MakeQuery& makeQuery) {
    // The query is built inside the try as well, through the callback, so a path refused while
    // building it gives an empty list just like one refused by get().
    try {
        return makeQuery().get().docs;
    } catch (const StoreError& error) {
        if (error.code() != QLatin1String("invalid-argument")) throw;
        return {};
    }
}

}  // namespace

std::optional<PrivateExpenseFilter::ExpenseKey> PrivateExpenseFilter::expenseOf(const QString& documentPath) {
    const QStringList segments = documentPath.split(QLatin1Char('/'));
    // "groups/g1/expenses/e1" and "groups/g1/expenses/e1/splits/s1" both give g1 and e1.
    // "groups/g1/expenses" has three segments and gives nothing.
    if (segments.size() < 4 || segments[0] != QLatin1String("groups") ||
        segments[2] != QLatin1String("expenses"))
        return std::nullopt;
    return ExpenseKey{segments[1], segments[3]};
}

bool PrivateExpenseFilter::isAdmin(const QString& uid, const QString& groupId) {
    const auto known = admin_.find(groupId);
    if (known != admin_.end()) return known->second;
    const std::optional<ValueMap> group = ledger_.readDocument(QStringLiteral("groups/") + groupId, nullptr);
    bool admin = false;
    if (group) {
        // Read as the group page reads them.
        admin = Group::adminsOf(*group).contains(uid);
    }
    // A missing group is remembered as false too, so it is read once per call.
    admin_[groupId] = admin;
    return admin;
}

bool PrivateExpenseFilter::visible(const QString& uid, const ExpenseKey& expense) {
    // The checks go from cheap to costly: the payer is in the document just read, the admin answer
    // may be cached, and the splits need a query. An expense without the isPrivate field counts as
    // not private.
    const std::optional<ValueMap> data = ledger_.readDocument(expense.path(), nullptr);
    // A deleted expense holds nothing to hide; its markers go to everyone.
    if (!data || !data->value(kIsPrivate).toBool()) return true;
    if (data->value(QStringLiteral("paidBy")).toString() == uid) return true;
    if (isAdmin(uid, expense.groupId)) return true;
    return !documentsOf([&] {
                return ledger_.documents()
                    .collection(expense.path() + QStringLiteral("/splits"))
                    .whereEqualTo(QStringLiteral("userId"), uid)
                    .limit(1);
            }).empty();
}

QStringList PrivateExpenseFilter::subtreeOf(const ExpenseKey& expense) {
    // The expense's own path is listed even when its document no longer exists.
    QStringList paths{expense.path()};
    for (const char* collection : kBelowExpense) {
        for (const DocumentSnapshot& below : documentsOf([&] {
                 return ledger_.documents().collection(expense.path() + QLatin1Char('/') +
                                                       QLatin1String(collection));
             }))
            paths << below.path();
    }
    return paths;
}

bool PrivateExpenseFilter::maySee(const QString& uid, const QString& documentPath) {
    admin_.clear();
    const std::optional<ExpenseKey> expense = expenseOf(documentPath);
    // Anything that is not an expense or below one is visible as far as this filter goes.
    return !expense || visible(uid, *expense);
}

void PrivateExpenseFilter::apply(const QString& uid, const SyncLedgerBase::Cursor& from,
                                 SyncLedgerBase::PullResult& result) {
    admin_.clear();
    // Expenses with changes in this pull, and groups whose document changed (admins may have changed).
    std::set<ExpenseKey> touched;
    std::set<QString> changedGroups;
    std::set<QString> delivered;
    for (const SyncLedgerBase::PulledDocument& document : result.documents) {
        delivered.insert(document.path);
        if (const auto expense = expenseOf(document.path)) touched.insert(*expense);
        const QStringList segments = document.path.split(QLatin1Char('/'));
        // Exactly two segments means the group document itself, not something below it.
        if (segments.size() == 2 && segments[0] == QLatin1String("groups")) changedGroups.insert(segments[1]);
    }
    for (const QString& groupId : changedGroups) {
        // Only private expenses are fetched, since a change of admins cannot alter who sees the
        // others.
        for (const DocumentSnapshot& expense : documentsOf([&] {
                 return ledger_.documents()
                     .collection(QStringLiteral("groups/%1/expenses").arg(groupId))
                     .whereEqualTo(kIsPrivate, true);
             }))
            touched.insert(ExpenseKey{groupId, expense.id()});
    }
    if (touched.empty()) return;

    // Whether the user's copy of a scope may hold documents to take back.
    const auto continued = [&](const QString& scope) {
        // True only for a scope the client's cursor already had and this pull neither added nor
        // reset.
        return from.scopes.count(scope) && !result.added.contains(scope) && !result.reset.contains(scope);
    };
    std::set<QString> hidden;
    std::vector<SyncLedgerBase::PulledDocument> extra;
    // A set, so an expense with three changed splits is settled once.
    for (const ExpenseKey& expense : touched) {
        const QString scope = AccessRules::groupScope(expense.groupId);
        const bool mayHold = continued(scope);
        const bool shown = visible(uid, expense);
        const QStringList subtree = subtreeOf(expense);
        for (const QString& path : subtree) {
            if (!shown) {
                hidden.insert(path);
                // The user may hold this path from an earlier pull although it did not change now.
                // The marker has no stamp of its own and takes the scope's number from the pull's
                // cursor.
                if (mayHold && !delivered.count(path))
                    extra.push_back(SyncLedgerBase::PulledDocument{path, scope, result.cursor.scopes[scope],
                                                                   std::nullopt});
                continue;
            }
            // Seen now, perhaps for the first time: the whole expense, not only what changed.
            if (delivered.count(path)) continue;
            qint64 seq = 0;
            std::optional<ValueMap> data = ledger_.readDocument(path, &seq);
            // Read after the pull, so a document deleted since subtreeOf listed it is left out.
            // The others carry their own stamp, not the cursor's number.
            if (data) extra.push_back(SyncLedgerBase::PulledDocument{path, scope, seq, std::move(data)});
        }
        if (!shown) {
            // Documents of the pull below the expense that are gone by now are hidden too.
            for (const SyncLedgerBase::PulledDocument& document : result.documents) {
                if (const auto of = expenseOf(document.path); of && of->path() == expense.path())
                    hidden.insert(document.path);
            }
        }
    }
    std::vector<SyncLedgerBase::PulledDocument> kept;
    kept.reserve(result.documents.size() + extra.size());
    for (SyncLedgerBase::PulledDocument& document : result.documents) {
        if (hidden.count(document.path)) {
            // With a fresh copy there is nothing to take back, so the document is dropped.
            // Otherwise only its data goes, and path and stamp stay as a deletion marker.
            if (!continued(document.scope)) continue;
            document.data.reset();
        }
        kept.push_back(std::move(document));
    }
    // The additions follow the pull's own documents, so the final list is not ordered by stamp.
    for (SyncLedgerBase::PulledDocument& document : extra) kept.push_back(std::move(document));
    result.documents = std::move(kept);
}

}  // namespace quorvel::server
