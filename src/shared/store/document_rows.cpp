#include "shared/store/document_rows.h"

#include "shared/store/document_codec.h"
#include "shared/store/query_matcher.h"
#include "shared/store/sqlite_connection.h"

#include <QDebug>

namespace quorvel {

std::optional<ValueMap> DocumentRows::load(SqliteConnection& connection, const QString& path) {
    SqliteStatement statement = connection.prepare("SELECT data FROM documents WHERE path=?1");
    statement.bind(1, path);
    if (!statement.step()) return std::nullopt;
    qsizetype size = 0;
    const char* bytes = statement.columnBlob(0, size);
    try {
        return DocumentCodec::decode(bytes, size);
    } catch (const StoreError& error) {
        throw StoreError(error.code(), QStringLiteral("%1 (%2)").arg(error.message(), path));
    }
}

DocumentSnapshot DocumentRows::readDocument(SqliteConnection& connection, const QString& path) {
    std::optional<ValueMap> data = load(connection, path);
    return data ? DocumentSnapshot(path, true, std::move(*data)) : DocumentSnapshot(path, false, {});
}

QuerySnapshot DocumentRows::readQuery(SqliteConnection& connection, const QuerySpec& spec) {
    const QueryMatcher matcher(spec);
    // Without filters or order the limit can go to SQLite itself.
    const bool plain = spec.filters.empty() && !spec.orderByDescending;
    SqliteStatement statement =
        !spec.collectionGroup ? connection.prepare("SELECT path, data FROM documents WHERE parent=?1 ORDER BY path LIMIT ?2")
        : spec.withinDocument
            // Paths below "a/b" lie between "a/b/" and "a/b0" ('0' follows '/').
            ? connection.prepare("SELECT path, data FROM documents WHERE collection_id=?1 AND path>?3 AND path<?4 "
                                 "ORDER BY path LIMIT ?2")
            : connection.prepare("SELECT path, data FROM documents WHERE collection_id=?1 ORDER BY path LIMIT ?2");
    statement.bind(1, spec.collectionPath).bind(2, plain && spec.limit ? qint64{*spec.limit} : qint64{-1});
    if (spec.collectionGroup && spec.withinDocument) {
        statement.bind(3, *spec.withinDocument + QLatin1Char('/')).bind(4, *spec.withinDocument + QLatin1Char('0'));
    }
    QuerySnapshot result;
    while (!matcher.stopsAtLimit(result.docs.size()) && statement.step()) {
        qsizetype size = 0;
        const char* bytes = statement.columnBlob(1, size);
        ValueMap data;
        try {
            data = DocumentCodec::decode(bytes, size);
        } catch (const StoreError& error) {
            qWarning().noquote() << "SqliteDocumentStore: skipping" << statement.columnText(0) << error.message();
            continue;
        }
        if (matcher.matches(data)) result.docs.emplace_back(statement.columnText(0), true, std::move(data));
    }
    matcher.finish(result.docs);
    return result;
}

}  // namespace quorvel
