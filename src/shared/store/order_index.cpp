#include "shared/store/order_index.h"

#include "shared/store/document_codec.h"
#include "shared/store/document_database.h"
#include "shared/store/query_matcher.h"
#include "shared/store/sqlite_connection.h"

#include <QDebug>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace quorvel {

namespace {

// Type bytes in the order compareValues() puts the types in.
enum KeyType : char {
    KeyNull = 0x10,
    KeyBool = 0x20,
    KeyNumber = 0x30,
    KeyTimestamp = 0x40,
    KeyString = 0x50,
    KeyList = 0x60,
    KeyMap = 0x70,
};

// Enough to tell nearly every pair of strings apart; longer ones are settled by their values.
constexpr qsizetype kStringKeyBytes = 64;

void appendBigEndian(QByteArray& key, quint64 bits) {
    for (int shift = 56; shift >= 0; shift -= 8) key.append(static_cast<char>((bits >> shift) & 0xFF));
}

// Bits of a double that compare as unsigned integers the way the numbers compare. NaN sorts first, as in
// compareValues(); -0 and +0 are one number there, so they share a key.
quint64 orderedBits(double d) {
    if (std::isnan(d)) return 0;
    if (d == 0) d = 0;
    quint64 bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    return (bits & (quint64{1} << 63)) ? ~bits : bits | (quint64{1} << 63);
}

}  // namespace

QByteArray OrderIndex::sortKey(const Value& value) {
    QByteArray key;
    switch (value.kind()) {
        case Value::Kind::Null:
            key.append(KeyNull);
            break;
        case Value::Kind::Bool:
            key.append(KeyBool);
            key.append(value.toBool() ? '\1' : '\0');
            break;
        case Value::Kind::Integer:
        case Value::Kind::Double:
            key.append(KeyNumber);
            appendBigEndian(key, orderedBits(value.toDouble()));
            break;
        case Value::Kind::Timestamp:
            key.append(KeyTimestamp);
            appendBigEndian(key, static_cast<quint64>(value.toTimestamp()->micros) ^ (quint64{1} << 63));
            break;
        case Value::Kind::String:
            // UTF-8 bytes compare in code point order, and so does a cut-off start of them.
            key.append(KeyString);
            key.append(value.toString().toUtf8().left(kStringKeyBytes));
            break;
        case Value::Kind::List:
            key.append(KeyList);
            break;
        case Value::Kind::Map:
            key.append(KeyMap);
            break;
        default:
            break;  // special values are never stored
    }
    return key;
}

bool OrderIndex::hasSortKey(const Value& value, QByteArrayView key) {
    // Numbers and timestamps, the usual order fields, are checked in place; the rest by making the key.
    const auto bigEndianIs = [&](char type, quint64 bits) {
        if (key.size() != 9 || key[0] != type) return false;
        for (int i = 0; i < 8; ++i) {
            if (static_cast<unsigned char>(key[1 + i]) != ((bits >> (56 - 8 * i)) & 0xFF)) return false;
        }
        return true;
    };
    switch (value.kind()) {
        case Value::Kind::Timestamp:
            return bigEndianIs(KeyTimestamp,
                               static_cast<quint64>(value.toTimestamp()->micros) ^ (quint64{1} << 63));
        case Value::Kind::Integer:
        case Value::Kind::Double:
            return bigEndianIs(KeyNumber, orderedBits(value.toDouble()));
        default:
            return QByteArrayView(sortKey(value)) == key;
    }
}

QByteArray OrderIndex::sortKeyOf(const ValueMap& data, const QStringList& fieldSegments) {
    const Value* field = QueryMatcher::lookup(data, fieldSegments);
    return field ? sortKey(*field) : QByteArray();
}

bool OrderIndex::isKept(SqliteConnection& connection, const QString& collectionId, const QString& field) {
    SqliteStatement statement =
        connection.prepare("SELECT 1 FROM order_fields WHERE collection_id=?1 AND field=?2");
    statement.bind(1, collectionId).bind(2, field);
    return statement.step();
}

QStringList OrderIndex::fieldsOf(SqliteConnection& connection, const QString& collectionId) {
    SqliteStatement statement = connection.prepare("SELECT field FROM order_fields WHERE collection_id=?1");
    statement.bind(1, collectionId);
    QStringList fields;
    while (statement.step()) fields.append(statement.columnText(0));
    return fields;
}

void OrderIndex::keep(SqliteConnection& connection, const QString& collectionId, const QString& field) {
    if (isKept(connection, collectionId, field)) return;
    const QStringList segments = splitFieldPath(field);
    connection.prepare("INSERT INTO order_fields(collection_id, field) VALUES(?1, ?2)")
        .bind(1, collectionId)
        .bind(2, field)
        .run();
    SqliteStatement rows =
        connection.prepare("SELECT parent, id, data FROM documents WHERE collection_id=?1");
    rows.bind(1, collectionId);
    while (rows.step()) {
        qsizetype size = 0;
        const char* bytes = rows.columnBlob(2, size);
        ValueMap data;
        try {
            data = DocumentCodec::decode(bytes, size);
        } catch (const StoreError& error) {
            // A damaged document has no key; its own reads report it.
            qWarning().noquote() << "SqliteDocumentStore: not indexing"
                                 << rows.columnText(0) + QLatin1Char('/') + rows.columnText(1)
                                 << error.message();
            continue;
        }
        const QByteArray key = sortKeyOf(data, segments);
        if (key.isNull()) continue;
        connection.prepare("INSERT INTO order_keys(parent, field, key, id, data) VALUES(?1, ?2, ?3, ?4, ?5)")
            .bind(1, rows.columnText(0))
            .bind(2, field)
            .bind(3, key)
            .bind(4, rows.columnText(1))
            .bind(5, QByteArray(bytes, size))
            .run();
    }
}

void OrderIndex::mend(SqliteConnection& connection, const QString& parent, const QString& field) {
    const QStringList segments = splitFieldPath(field);
    std::vector<QString> ids;
    {
        SqliteStatement cleared = connection.prepare(
            "SELECT id FROM order_keys INDEXED BY order_keys_cleared WHERE parent=?1 AND field=?2 AND data "
            "IS NULL");
        cleared.bind(1, parent).bind(2, field);
        while (cleared.step()) ids.push_back(cleared.columnText(0));
    }
    for (const QString& id : ids) {
        SqliteStatement document = connection.prepare("SELECT data FROM documents WHERE parent=?1 AND id=?2");
        document.bind(1, parent).bind(2, id);
        std::optional<ValueMap> data;
        QByteArray encoded;
        if (document.step()) {
            qsizetype size = 0;
            const char* bytes = document.columnBlob(0, size);
            encoded = QByteArray(bytes, size);
            try {
                data = DocumentCodec::decode(bytes, size);
            } catch (const StoreError&) {
                // A damaged document gets no key, as when the field was first indexed; its own reads report
                // it.
            }
        }
        update(connection, parent, id, {field}, data ? &*data : nullptr, encoded);
    }
}

void OrderIndex::update(SqliteConnection& connection, const QString& parent, const QString& id,
                        const QStringList& fields, const ValueMap* data, const QByteArray& encoded) {
    for (const QString& field : fields) {
        // Rows are kept by key, so a changed key is a row removed and another added.
        connection.prepare("DELETE FROM order_keys WHERE parent=?1 AND id=?2 AND field=?3")
            .bind(1, parent)
            .bind(2, id)
            .bind(3, field)
            .run();
        const QByteArray key = data ? sortKeyOf(*data, splitFieldPath(field)) : QByteArray();
        if (key.isNull()) continue;
        connection.prepare("INSERT INTO order_keys(parent, field, key, id, data) VALUES(?1, ?2, ?3, ?4, ?5)")
            .bind(1, parent)
            .bind(2, field)
            .bind(3, key)
            .bind(4, id)
            .bind(5, encoded)
            .run();
    }
}

}  // namespace quorvel
