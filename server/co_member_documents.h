#pragma once

#include "sync_ledger.h"

#include <QString>

namespace quorvel::server {

// The user documents ("users/{id}") of everyone who shares a group with the caller, added to his pull so his
// program knows every member offline. Each rides in its owner's scope ("u:{id}") but alone: nothing below it
// leaves its owner. The cursor keeps the document's own stamp for that scope; a member who no longer shares a
// group with him is reported as a removed scope. Only clients that ask (`members=1`) get them.
class CoMemberDocuments {
  public:
    explicit CoMemberDocuments(SyncLedgerBase& ledger) : ledger_(ledger) {}

    void apply(const QString& uid, const SyncLedgerBase::Cursor& from, SyncLedgerBase::PullResult& result);
    // Who is poked when the scope changes: its readers and, for a user's own scope, everyone sharing a group
    // with him (his document may have changed).
    QStringList readersToPoke(const QString& scope);

  private:
    QStringList coMembersOf(const QString& uid, const SyncLedgerBase::PullResult& result);

    SyncLedgerBase& ledger_;
};

}  // namespace quorvel::server
