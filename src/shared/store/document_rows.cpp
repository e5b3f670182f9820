#include "shared/store/document_rows.h"

#include "shared/store/document_codec.h"
#include "shared/store/order_index.h"
#include "shared/store/query_matcher.h"
#include "shared/store/sqlite_connection.h"

#include <QDebug>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace quorvel {

std::optional<ValueMap> DocumentRows::load(SqliteConnection& connection, const QString& path) {
    SqliteStatement statement = connection.prepare("SELECT data FROM documents WHERE parent=?1 AND id=?2");
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    statement.bind(1, path.left(slash)).bind(2, path.mid(slash + 1));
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

// prefix followed by a UTF-8 id, made with one allocation: ids are nearly always ASCII, which needs no
// conversion of its own.
QString joinPath(const QString& prefix, const char* id, qsizetype size) {
    bool ascii = true;
    for (qsizetype i = 0; i < size && ascii; ++i) ascii = static_cast<unsigned char>(id[i]) < 0x80;
    if (!ascii) return prefix + QString::fromUtf8(id, size);
    QString path;
    path.reserve(prefix.size() + size);
    path.append(prefix);
    path.append(QLatin1StringView(id, size));
    return path;
}

// A row read but not yet decoded: its bytes lie in the read's one buffer, so that a large read makes one
// allocation for all of them rather than one per row.
struct StoredRow {
    QString path;
    qsizetype offset = 0;
    qsizetype size = 0;
};

// The document of a row when it decodes and matches; a row that cannot be decoded is logged and left out.
std::optional<DocumentSnapshot> decodeRow(QString path, const char* bytes, qsizetype size,
                                          const QueryMatcher& matcher) {
    ValueMap data;
    try {
        data = DocumentCodec::decode(bytes, size);
    } catch (const StoreError& error) {
        qWarning().noquote() << "SqliteDocumentStore: skipping" << path << error.message();
        return std::nullopt;
    }
    if (!matcher.matches(data)) return std::nullopt;
    return DocumentSnapshot(std::move(path), true, std::move(data));
}

// Decodes every row, in order, spreading large results over the machine's cores.
std::vector<DocumentSnapshot> decodeRows(std::vector<StoredRow>& rows, const QByteArray& buffer,
                                         const QueryMatcher& matcher) {
    std::vector<std::optional<DocumentSnapshot>> decoded(rows.size());
    auto decodeRange = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            decoded[i] = decodeRow(std::move(rows[i].path), buffer.constData() + rows[i].offset, rows[i].size,
                                   matcher);
        }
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

// Paths sort in code point order, as strings do in queries.
bool pathLess(const QString& a, const QString& b) { return compareValues(Value(a), Value(b)) < 0; }

// Reads an ordered, limited query on one collection through the order index: rows come newest key first,
// and reading stops once `limit` documents matched and the key changes. Nullopt when the index cannot be
// trusted, so that the caller reads the long way: it holds rows cleared by a change outside the store
// (cleared is then set), or a key disagrees with its document.
std::optional<QuerySnapshot> readThroughOrderIndex(SqliteConnection& connection, const QuerySpec& spec,
                                                   const QueryMatcher& matcher, bool& cleared) {
    const QStringList orderSegments = splitFieldPath(*spec.orderByDescending);
    const std::size_t limit = static_cast<std::size_t>(*spec.limit);
    // Each row carries whether any row of the collection is cleared; SQLite works that out once.
    SqliteStatement statement = connection.prepare(
        "SELECT k.id, k.key, k.data, EXISTS(SELECT 1 FROM order_keys AS c INDEXED BY order_keys_cleared "
        "WHERE c.parent=?1 AND c.field=?2 AND c.data IS NULL) "
        "FROM order_keys AS k WHERE k.parent=?1 AND k.field=?2 ORDER BY k.key DESC, k.id DESC");
    statement.bind(1, spec.collectionPath).bind(2, *spec.orderByDescending);
    const QString prefix = spec.collectionPath + QLatin1Char('/');
    std::vector<DocumentSnapshot> docs;
    std::vector<const Value*> orderValues;  // each doc's order field, for the check below
    QByteArray lastKey;
    while (statement.step()) {
        qsizetype keySize = 0;
        const char* keyBytes = statement.columnBlob(1, keySize);
        const QByteArray key = QByteArray::fromRawData(keyBytes, keySize);
        // Equal keys may still differ in value (a cut-off string), so all of the last key are read.
        if (docs.size() >= limit && key != lastKey) break;
        if (statement.columnInt(3) != 0) {
            cleared = true;
            return std::nullopt;
        }
        qsizetype size = 0;
        const char* bytes = statement.columnBlob(2, size);
        qsizetype idSize = 0;
        const char* idBytes = statement.columnBlob(0, idSize);
        const QString path = joinPath(prefix, idBytes, idSize);
        ValueMap data;
        try {
            data = DocumentCodec::decode(bytes, size);
        } catch (const StoreError& error) {
            qWarning().noquote() << "SqliteDocumentStore: skipping" << path << error.message();
            continue;
        }
        const Value* orderValue = QueryMatcher::lookup(data, orderSegments);
        if (!orderValue || !OrderIndex::hasSortKey(*orderValue, QByteArrayView(keyBytes, keySize)))
            return std::nullopt;
        if (!matcher.matchesFilters(data)) continue;
        docs.emplace_back(path, true, std::move(data));
        // A moved map keeps its entries where they were, so the pointer into them stays good.
        orderValues.push_back(orderValue);
        if (docs.size() == limit) lastKey = QByteArray(keyBytes, keySize);
    }
    // Rows came newest key first and, within a key, by id descending: the final order, except where equal
    // keys hold different values (cut-off strings). A stable sort by value settles those and keeps the rest;
    // equal values stay by id descending, which within one collection is path descending.
    bool inOrder = true;
    for (std::size_t i = 1; i < orderValues.size() && inOrder; ++i)
        inOrder = compareValues(*orderValues[i - 1], *orderValues[i]) >= 0;
    if (!inOrder) {
        auto newer = [&](const DocumentSnapshot& a, const DocumentSnapshot& b) {
            return compareValues(*QueryMatcher::lookup(a.data(), orderSegments),
                                 *QueryMatcher::lookup(b.data(), orderSegments)) > 0;
        };
        std::stable_sort(docs.begin(), docs.end(), newer);
    }
    if (docs.size() > limit) docs.resize(limit);
    QuerySnapshot result;
    result.docs = std::move(docs);
    return result;
}

}  // namespace

QuerySnapshot DocumentRows::readQuery(SqliteConnection& connection, const QuerySpec& spec, bool orderKept,
                                      bool* needsMending) {
    return readQuery(connection, spec, QueryMatcher(spec), orderKept, needsMending);
}

QuerySnapshot DocumentRows::readQuery(SqliteConnection& connection, const QuerySpec& spec,
                                      const QueryMatcher& matcher, bool orderKept, bool* needsMending) {
    if (!spec.collectionGroup && spec.orderByDescending && spec.limit &&
        (orderKept ||
         OrderIndex::isKept(connection,
                            spec.collectionPath.mid(spec.collectionPath.lastIndexOf(QLatin1Char('/')) + 1),
                            *spec.orderByDescending))) {
        bool cleared = false;
        if (std::optional<QuerySnapshot> result = readThroughOrderIndex(connection, spec, matcher, cleared))
            return *result;
        if (needsMending) *needsMending = cleared;
        if (!cleared) {
            qWarning().noquote() << "SqliteDocumentStore: order index of" << spec.collectionPath
                                 << "is out of step; reading all";
        }
    }
    // Without filters or order the limit can go to SQLite itself.
    const bool plain = spec.filters.empty() && !spec.orderByDescending;
    // Rows come in (parent, id) order. For one collection that is path order; across collections it is too,
    // unless a name holds a character below "/" or a collection sits below one of the same name, which the
    // reading below notices and sorts out.
    SqliteStatement statement =
        !spec.collectionGroup
            ? connection.prepare(
                  "SELECT parent, id, data FROM documents WHERE parent=?1 ORDER BY id LIMIT ?2")
        : spec.withinDocument || spec.withinCollection
            // Collections below "a/b" have parents between "a/b/" and "a/b0" ('0' follows '/'). They are next
            // to each other in the file, so one pass over them beats a look-up per row through the collection
            // index.
            ? connection.prepare(
                  "SELECT parent, id, data FROM documents WHERE +collection_id=?1 AND parent>?3 "
                  "AND parent<?4 ORDER BY parent, id LIMIT ?2")
            : connection.prepare(
                  "SELECT parent, id, data FROM documents WHERE collection_id=?1 ORDER BY parent, id "
                  "LIMIT ?2");
    // A limit may go to SQLite only where rows surely come in path order.
    const bool limitInSql = plain && spec.limit && !spec.collectionGroup;
    statement.bind(1, spec.collectionPath).bind(2, limitInSql ? qint64{*spec.limit} : qint64{-1});
    if (spec.collectionGroup && (spec.withinDocument || spec.withinCollection)) {
        // Both narrowings at once read where their ranges overlap.
        QString low, high;
        for (const std::optional<QString>& below : {spec.withinDocument, spec.withinCollection}) {
            if (!below) continue;
            const QString from = *below + QLatin1Char('/');
            const QString to = *below + QLatin1Char('0');
            if (low.isNull() || pathLess(low, from)) low = from;
            if (high.isNull() || pathLess(to, high)) high = to;
        }
        statement.bind(3, low).bind(4, high);
    }
    QuerySnapshot result;
    if (spec.limit && !spec.orderByDescending && !spec.collectionGroup) {
        // A limited read of one collection decodes row by row, so that it stops as soon as it has enough.
        const QString prefix = spec.collectionPath + QLatin1Char('/');
        while (!matcher.stopsAtLimit(result.docs.size()) && statement.step()) {
            qsizetype size = 0;
            const char* bytes = statement.columnBlob(2, size);
            qsizetype idSize = 0;
            const char* idBytes = statement.columnBlob(1, idSize);
            if (std::optional<DocumentSnapshot> doc =
                    decodeRow(joinPath(prefix, idBytes, idSize), bytes, size, matcher)) {
                result.docs.push_back(std::move(*doc));
            }
        }
        matcher.finish(result.docs);
        return result;
    }
    std::vector<StoredRow> rows;
    QByteArray buffer;
    bool inOrder = true;
    QByteArray lastParentBytes;
    QString parent = spec.collectionGroup ? QString() : spec.collectionPath + QLatin1Char('/');
    while (statement.step()) {
        qsizetype size = 0;
        const char* bytes = statement.columnBlob(2, size);
        qsizetype idSize = 0;
        const char* idBytes = statement.columnBlob(1, idSize);
        bool parentChanged = false;
        if (spec.collectionGroup) {
            qsizetype parentSize = 0;
            const char* parentBytes = statement.columnBlob(0, parentSize);
            // Parents repeat from row to row; each is converted once.
            if (parentSize != lastParentBytes.size() ||
                std::memcmp(parentBytes, lastParentBytes.constData(), parentSize) != 0) {
                lastParentBytes = QByteArray(parentBytes, parentSize);
                parent = QString::fromUtf8(lastParentBytes) + QLatin1Char('/');
                parentChanged = true;
            }
        }
        StoredRow row{joinPath(parent, idBytes, idSize), buffer.size(), size};
        buffer.append(bytes, size);
        // Within one parent ids ascend; only where the parent changes can path order break.
        if (parentChanged && inOrder && !rows.empty() && pathLess(row.path, rows.back().path))
            inOrder = false;
        rows.push_back(std::move(row));
    }
    if (!inOrder) {
        std::stable_sort(rows.begin(), rows.end(),
                         [](const StoredRow& a, const StoredRow& b) { return pathLess(a.path, b.path); });
    }
    result.docs = decodeRows(rows, buffer, matcher);
    matcher.finish(result.docs);
    return result;
}

}  // namespace quorvel
