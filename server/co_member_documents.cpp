/*
 * Adds to a pull the user document of each other person in the caller's groups, and names the
 * readers to notify when a scope changes. Both look for scopes beginning with "g:" and ask the
 * ledger who reads them. apply() takes the groups from the result's cursor, so that cursor must be
 * filled in before the call.
 */
#include "co_member_documents.h"

#include "shared/store/access_rules.h"

namespace quorvel::server {

QStringList CoMemberDocuments::coMembersOf(const QString& uid, const SyncLedgerBase::PullResult& result) {
    QStringList members;
    for (const auto& [scope, seq] : result.cursor.scopes) {
        if (!scope.startsWith(QLatin1String("g:"))) continue;
        for (const QString& reader : ledger_.readersOf(scope)) {
            if (reader != uid && !members.contains(reader)) members << reader;
        }
    }
    return members;
}

QStringList CoMemberDocuments::readersToPoke(const QString& scope) {
    QStringList readers = ledger_.readersOf(scope);
    if (!scope.startsWith(QLatin1String("u:"))) return readers;
    for (const QString& own : ledger_.scopesOf(scope.mid(2))) {
        if (!own.startsWith(QLatin1String("g:"))) continue;
        for (const QString& member : ledger_.readersOf(own)) {
            if (!readers.contains(member)) readers << member;
        }
    }
    return readers;
}

void CoMemberDocuments::apply(const QString& uid, const SyncLedgerBase::Cursor& from,
                              SyncLedgerBase::PullResult& result) {
    const bool otherEpoch = !from.epoch.isEmpty() && from.epoch != result.cursor.epoch;
    for (const QString& member : coMembersOf(uid, result)) {
        const QString scope = AccessRules::userScope(member);
        // The scope is still shared, so it must not also be reported as gone.
        result.removed.removeAll(scope);
        const QString path = QStringLiteral("users/") + member;
        qint64 seq = 0;
        std::optional<ValueMap> data = ledger_.readDocument(path, &seq);
        const auto known = from.scopes.find(scope);
        bool fresh = true;
        // Within one epoch and with a stored stamp of 8, a cursor at 5 gets the document, one at 8
        // nothing, and one at 9 a reset, as the stamp has gone backwards.
        if (known == from.scopes.end())
            result.added << scope;
        else if (otherEpoch || known->second > seq)
            result.reset << scope;
        else
            fresh = false;
        // A client starting the scope afresh has nothing to delete.
        if (fresh ? data.has_value() : seq > known->second)
            result.documents.push_back(SyncLedgerBase::PulledDocument{path, scope, seq, std::move(data)});
        result.cursor.scopes[scope] = seq;
    }
}

}  // namespace quorvel::server
