#include "shared/store/document_rows.h"

#include "shared/store/document_codec.h"
#include "shared/store/query_matcher.h"
#include "shared/store/sqlite_connection.h"

#include <QDebug>

#include <algorithm>
#include <thread>
#include <vector>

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

namespace {

// Results at least this large are decoded on several threads: decoding, not SQLite, is most of a big read.
constexpr std::size_t kParallelDecodeRows = 4096;
constexpr std::size_t kRowsPerThread = 2048;

struct StoredRow {
    QString path;
    QByteArray bytes;
};

// The document of a row when it decodes and matches; a row that cannot be decoded is logged and left out.
std::optional<DocumentSnapshot> decodeRow(const StoredRow& row, const QueryMatcher& matcher) {
    ValueMap data;
    try {
        data = DocumentCodec::decode(row.bytes.constData(), row.bytes.size());
    } catch (const StoreError& error) {
        qWarning().noquote() << "SqliteDocumentStore: skipping" << row.path << error.message();
        return std::nullopt;
    }
    if (!matcher.matches(data)) return std::nullopt;
    return DocumentSnapshot(row.path, true, std::move(data));
}

// Decodes every row, in order, spreading large results over the machine's cores.
std::vector<DocumentSnapshot> decodeRows(const std::vector<StoredRow>& rows, const QueryMatcher& matcher) {
    std::vector<std::optional<DocumentSnapshot>> decoded(rows.size());
    auto decodeRange = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) decoded[i] = decodeRow(rows[i], matcher);
    };
    const std::size_t threads =
        rows.size() < kParallelDecodeRows
            ? 1
            : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, rows.size() / kRowsPerThread);
    if (threads <= 1) {
        decodeRange(0, rows.size());
    } else {
        const std::size_t chunk = (rows.size() + threads - 1) / threads;
        std::vector<std::thread> helpers;
        for (std::size_t t = 1; t < threads; ++t) {
            helpers.emplace_back(decodeRange, t * chunk, std::min(rows.size(), (t + 1) * chunk));
        }
        decodeRange(0, std::min(rows.size(), chunk));
        for (std::thread& helper : helpers) helper.join();
    }
    std::vector<DocumentSnapshot> docs;
    docs.reserve(rows.size());
    for (std::optional<DocumentSnapshot>& doc : decoded) {
        if (doc) docs.push_back(std::move(*doc));
    }
    return docs;
}

}  // namespace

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
    if (spec.limit && !spec.orderByDescending) {
        // A limited read in path order decodes row by row, so that it stops as soon as it has enough.
        while (!matcher.stopsAtLimit(result.docs.size()) && statement.step()) {
            qsizetype size = 0;
            const char* bytes = statement.columnBlob(1, size);
            StoredRow row{statement.columnText(0), QByteArray::fromRawData(bytes, size)};
            if (std::optional<DocumentSnapshot> doc = decodeRow(row, matcher)) result.docs.push_back(std::move(*doc));
        }
    } else {
        std::vector<StoredRow> rows;
        while (statement.step()) {
            qsizetype size = 0;
            const char* bytes = statement.columnBlob(1, size);
            rows.push_back({statement.columnText(0), QByteArray(bytes, size)});
        }
        result.docs = decodeRows(rows, matcher);
    }
    matcher.finish(result.docs);
    return result;
}

}  // namespace quorvel
