#include "shared/store/document_database.h"

#include <QStringList>

#include <sodium.h>

namespace quorvel {

namespace {

bool overPathLimit(const QString& path) {
    // At most three bytes for each UTF-16 unit: most paths need no count.
    if (path.size() * 3 <= kMaxPathBytes) return false;
    return QStringView(path).toUtf8().size() > kMaxPathBytes;
}

QStringList splitPath(const QString& path) {
    if (path.isEmpty()) throw StoreError(QStringLiteral("invalid-argument"), QStringLiteral("Empty path"));
    // A text parameter would end at U+0000 and an unpaired surrogate become U+FFFD: two ids would be one.
    if (path.contains(QChar(0)) || !path.isValidUtf16()) {
        throw StoreError(QStringLiteral("invalid-argument"),
                         QStringLiteral("A path may not hold U+0000 or unpaired surrogates"));
    }
    if (overPathLimit(path)) {
        throw StoreError(QStringLiteral("invalid-argument"),
                         QStringLiteral("A path has at most %1 bytes").arg(kMaxPathBytes));
    }
    QStringList segments = path.split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        if (segment.isEmpty()) {
            throw StoreError(QStringLiteral("invalid-argument"),
                             QStringLiteral("Path \"%1\" has an empty segment").arg(path));
        }
    }
    return segments;
}

// Guards a single name before it is joined to a path. The even/odd count alone would not catch a
// slash: the id "a/b/c" under "groups" gives "groups/a/b/c", four segments and so a valid document
// path.
void requireSegment(const QString& segment, const char* what) {
    if (segment.isEmpty() || segment.contains(QLatin1Char('/'))) {
        throw StoreError(QStringLiteral("invalid-argument"),
                         QStringLiteral("Invalid %1 \"%2\"").arg(QLatin1String(what), segment));
    }
}

}  // namespace

void validateCollectionPath(const QString& path) {
    if (splitPath(path).size() % 2 != 1) {
        throw StoreError(QStringLiteral("invalid-argument"),
                         QStringLiteral("\"%1\" is a document path, not a collection path").arg(path));
    }
}

void validateDocumentPath(const QString& path) {
    if (splitPath(path).size() % 2 != 0) {
        throw StoreError(QStringLiteral("invalid-argument"),
                         QStringLiteral("\"%1\" is a collection path, not a document path").arg(path));
    }
}

QStringList splitFieldPath(const QString& fieldPath) {
    // Checked before splitting: a path of many thousand names would build a document nested as deep.
    if (fieldPath.size() > kMaxFieldPathLength) {
        throw StoreError(QStringLiteral("invalid-argument"),
                         QStringLiteral("A field path has at most %1 characters; this one has %2")
                             .arg(kMaxFieldPathLength)
                             .arg(fieldPath.size()));
    }
    if (fieldPath.count(QLatin1Char('.')) >= kMaxFieldPathSegments) {
        throw StoreError(QStringLiteral("invalid-argument"),
                         QStringLiteral("A field path has at most %1 names").arg(kMaxFieldPathSegments));
    }
    QStringList segments = fieldPath.split(QLatin1Char('.'));
    for (const QString& segment : segments) {
        if (segment.isEmpty()) {
            throw StoreError(QStringLiteral("invalid-argument"),
                             QStringLiteral("Field path \"%1\" has an empty segment").arg(fieldPath));
        }
    }
    return segments;
}

// The result refers into this snapshot's data, or to a shared null, so it must not outlive the
// snapshot. A stored null and an absent field look the same to the caller.
const Value& DocumentSnapshot::get(const QString& fieldPath) const {
    static const Value null;
    const Value* current = nullptr;
    const ValueMap* map = &data_;
    for (const QString& segment : fieldPath.split(QLatin1Char('.'))) {
        if (!map) return null;
        current = map->find(segment);
        if (!current) return null;
        // A value that is not a map may only end the path. With a = 5, "a" returns 5, but "a.b"
        // finds no map on its second turn and returns null.
        map = current->isMap() ? &current->toMap() : nullptr;
    }
    return current ? *current : null;
}

QString DocumentDatabase::generateId() {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static const bool sodiumReady = sodium_init() >= 0;
    Q_UNUSED(sodiumReady);
    // One call for a buffer of random bytes, not one per character; bytes of 248 and up are skipped so
    // that every character stays equally likely (248 = 4 * 62).
    QString id(20, Qt::Uninitialized);
    unsigned char random[64];
    // Starting at the end makes the first turn fill the buffer. A refill follows only when fewer
    // than 20 of the 64 bytes were usable.
    std::size_t used = sizeof random;
    for (int i = 0; i < 20;) {
        if (used == sizeof random) {
            randombytes_buf(random, sizeof random);
            used = 0;
        }
        const unsigned char byte = random[used++];
        // The position advances only on an accepted byte. Byte 61 gives '9', 62 wraps to 'A', and
        // 247, the last one accepted, gives '9' again.
        if (byte < 248) id[i++] = QLatin1Char(alphabet[byte % 62]);
    }
    return id;
}

CollectionReference DocumentDatabase::collection(const QString& path) {
    // shared_from_this() throws std::bad_weak_ptr unless a shared_ptr already owns the database.
    return CollectionReference(shared_from_this(), path);
}

DocumentReference DocumentDatabase::doc(const QString& path) {
    return DocumentReference(shared_from_this(), path);
}

Query DocumentDatabase::collectionGroup(const QString& collectionId) {
    requireSegment(collectionId, "collection id");
    QuerySpec spec;
    spec.collectionPath = collectionId;
    spec.collectionGroup = true;
    return Query(shared_from_this(), std::move(spec));
}

WriteBatch DocumentDatabase::batch() { return WriteBatch(shared_from_this()); }

// Each where call appends a filter, so repeated calls add up; ordering, limit and the within calls
// replace their earlier value.
Query Query::whereEqualTo(const QString& field, Value value) const {
    Query q = *this;
    q.spec_.filters.push_back({field, FieldFilter::Op::Equal, std::move(value)});
    return q;
}

Query Query::whereArrayContains(const QString& field, Value value) const {
    Query q = *this;
    q.spec_.filters.push_back({field, FieldFilter::Op::ArrayContains, std::move(value)});
    return q;
}

Query Query::whereGreaterOrEqual(const QString& field, Value value) const {
    Query q = *this;
    q.spec_.filters.push_back({field, FieldFilter::Op::GreaterOrEqual, std::move(value)});
    return q;
}

Query Query::whereLessThan(const QString& field, Value value) const {
    Query q = *this;
    q.spec_.filters.push_back({field, FieldFilter::Op::LessThan, std::move(value)});
    return q;
}

Query Query::whereStartsWith(const QString& field, const QString& prefix) const {
    // For "ab" this adds two filters on the same field, from "ab" inclusive to "ab" + U+F8FF
    // exclusive.
    return whereGreaterOrEqual(field, prefix).whereLessThan(field, prefix + QChar(0xF8FF));
}

Query Query::orderByDescending(const QString& field) const {
    Query q = *this;
    q.spec_.orderByDescending = field;
    return q;
}

Query Query::limit(int count) const {
    Query q = *this;
    q.spec_.limit = count;
    return q;
}

Query Query::withinDocument(const QString& documentPath) const {
    // A plain query already names its one collection by full path, so narrowing applies only to a
    // group query.
    if (!spec_.collectionGroup) {
        throw StoreError(QStringLiteral("invalid-argument"),
                         QStringLiteral("Only a collection-group query can be limited to a document"));
    }
    validateDocumentPath(documentPath);
    Query q = *this;
    q.spec_.withinDocument = documentPath;
    return q;
}

Query Query::withinCollection(const QString& collectionPath) const {
    if (!spec_.collectionGroup) {
        throw StoreError(QStringLiteral("invalid-argument"),
                         QStringLiteral("Only a collection-group query can be limited to a collection"));
    }
    validateCollectionPath(collectionPath);
    Query q = *this;
    q.spec_.withinCollection = collectionPath;
    return q;
}

QuerySnapshot Query::get(Source source) const { return db_->runQuery(spec_, source); }

ListenerRegistration Query::listen(QObject* context, QueryListener onChange,
                                   ListenErrorHandler onError) const {
    return db_->listenQuery(spec_, context, std::move(onChange), std::move(onError));
}

CollectionReference::CollectionReference(std::shared_ptr<DocumentDatabase> db, QString path)
    : Query(std::move(db), QuerySpec{}) {
    // Checked before the move, which would leave the path empty.
    validateCollectionPath(path);
    spec_.collectionPath = std::move(path);
}

DocumentReference CollectionReference::doc(const QString& id) const {
    requireSegment(id, "document id");
    return DocumentReference(db_, path() + QLatin1Char('/') + id);
}

DocumentReference CollectionReference::doc() const { return doc(DocumentDatabase::generateId()); }

QString CollectionReference::add(const ValueMap& data) const {
    // Held in a variable because each doc() call makes a new id; the one written must be the one
    // returned.
    DocumentReference ref = doc();
    ref.set(data);
    return ref.id();
}

DocumentReference::DocumentReference(std::shared_ptr<DocumentDatabase> db, QString path)
    : db_(std::move(db)), path_(std::move(path)) {
    // Checks the member, because the parameter has already been moved from.
    validateDocumentPath(path_);
}

CollectionReference DocumentReference::parent() const {
    // Drops the last segment: "groups/abc/expenses/x" gives "groups/abc/expenses". An even count
    // less one is odd, so the collection check passes.
    return CollectionReference(db_, path_.section(QLatin1Char('/'), 0, -2));
}

CollectionReference DocumentReference::collection(const QString& name) const {
    requireSegment(name, "collection id");
    return CollectionReference(db_, path_ + QLatin1Char('/') + name);
}

DocumentSnapshot DocumentReference::get(Source source) const { return db_->getDocument(path_, source); }

void DocumentReference::set(const ValueMap& data) const { set(data, false); }

void DocumentReference::set(const ValueMap& data, bool merge) const {
    db_->commit(
        {WriteOperation{merge ? WriteOperation::Kind::SetMerge : WriteOperation::Kind::Set, path_, data}});
}

void DocumentReference::update(const ValueMap& fields) const {
    db_->commit({WriteOperation{WriteOperation::Kind::Update, path_, fields}});
}

void DocumentReference::remove() const {
    db_->commit({WriteOperation{WriteOperation::Kind::Delete, path_, {}}});
}

ListenerRegistration DocumentReference::listen(QObject* context, DocumentListener onChange,
                                               ListenErrorHandler onError) const {
    return db_->listenDocument(path_, context, std::move(onChange), std::move(onError));
}

WriteBatch& WriteBatch::set(const DocumentReference& ref, const ValueMap& data, bool merge) {
    // Only the path is taken from the reference. The write goes to the batch's own database, so
    // the reference should belong to the same one.
    writes_.push_back({merge ? WriteOperation::Kind::SetMerge : WriteOperation::Kind::Set, ref.path(), data});
    return *this;
}

WriteBatch& WriteBatch::update(const DocumentReference& ref, const ValueMap& fields) {
    writes_.push_back({WriteOperation::Kind::Update, ref.path(), fields});
    return *this;
}

WriteBatch& WriteBatch::remove(const DocumentReference& ref) {
    writes_.push_back({WriteOperation::Kind::Delete, ref.path(), {}});
    return *this;
}

void WriteBatch::commit() {
    if (writes_.empty()) return;
    db_->commit(writes_);
    // Reached only when commit() did not throw, so a failed batch keeps its writes and can be
    // committed again. After success the batch is empty and reusable.
    writes_.clear();
}

}  // namespace quorvel
