/*
 * Serves reads and listeners straight from the ledger's document database, and turns each commit
 * into one server batch. Reads pass their arguments on unchanged, while commits go through the
 * ledger so that the written documents get scope numbers. A rejection comes back as a JSON body
 * and leaves here as a StoreError.
 */
#include "ledger_documents.h"

#include "shared/store/document_mutation.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace quorvel::server {

LedgerDocuments::LedgerDocuments(std::shared_ptr<SyncLedgerBase> ledger) : ledger_(std::move(ledger)) {}

DocumentSnapshot LedgerDocuments::getDocument(const QString& path, Source source) {
    return ledger_->documents().getDocument(path, source);
}

QuerySnapshot LedgerDocuments::runQuery(const QuerySpec& query, Source source) {
    return ledger_->documents().runQuery(query, source);
}

std::size_t LedgerDocuments::readCollectionTree(const QString& collectionPath, const PartReader& startPart,
                                                const PartDone& partDone) {
    return ledger_->documents().readCollectionTree(collectionPath, startPart, partDone);
}

std::size_t LedgerDocuments::readCollection(const QString& collectionPath, const RowReader& read) {
    return ledger_->documents().readCollection(collectionPath, read);
}

void LedgerDocuments::commit(const std::vector<WriteOperation>& writes) {
    // The whole list is checked before the ledger sees any of it. An empty list ends here and
    // draws no scope number.
    for (const WriteOperation& write : writes) DocumentMutation::validate(write);
    if (writes.empty()) return;
    SyncLedgerBase::Batch batch;
    // clientId stays empty, which is what makes BatchRun skip the mutation id comparison and the
    // access rules.
    batch.mutationId = 1;  // a batch of the server itself keeps no client's ids
    batch.writes = writes;
    const SyncLedgerBase::BatchResult result = ledger_->commit(batch);
    // Any other status comes with the rejected body, whose error object holds the code and message
    // read here.
    if (result.httpStatus == 200) return;
    const QJsonObject error =
        QJsonDocument::fromJson(result.body).object().value(QStringLiteral("error")).toObject();
    throw StoreError(error.value(QStringLiteral("code")).toString(),
                     error.value(QStringLiteral("message")).toString());
}

ListenerRegistration LedgerDocuments::listenDocument(const QString& path, QObject* context,
                                                     DocumentListener onChange, ListenErrorHandler onError) {
    return ledger_->documents().listenDocument(path, context, std::move(onChange), std::move(onError));
}

ListenerRegistration LedgerDocuments::listenQuery(const QuerySpec& query, QObject* context,
                                                  QueryListener onChange, ListenErrorHandler onError) {
    return ledger_->documents().listenQuery(query, context, std::move(onChange), std::move(onError));
}

}  // namespace quorvel::server
