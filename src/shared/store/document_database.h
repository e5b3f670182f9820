#pragma once

#include "shared/store/store_error.h"
#include "shared/store/value.h"

#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class DocumentDatabase;

// Where a one-shot read may come from. The embedded store always reads its file; a remote backend honours it.
enum class Source {
    ServerWithCacheFallback,
    ServerOnly,
};

class DocumentSnapshot {
  public:
    DocumentSnapshot() = default;
    DocumentSnapshot(QString path, bool exists, ValueMap data)
        : path_(std::move(path)), exists_(exists), data_(std::move(data)) {}

    QString id() const { return path_.section(QLatin1Char('/'), -1); }
    const QString& path() const { return path_; }
    bool exists() const { return exists_; }
    const ValueMap& data() const { return data_; }
    // A field by dotted path ("memberRates.abc.value"); null when absent.
    const Value& get(const QString& fieldPath) const;

    bool operator==(const DocumentSnapshot& other) const {
        return path_ == other.path_ && exists_ == other.exists_ && data_ == other.data_;
    }

  private:
    QString path_;
    bool exists_ = false;
    ValueMap data_;
};

struct QuerySnapshot {
    std::vector<DocumentSnapshot> docs;

    bool empty() const { return docs.empty(); }
    std::size_t size() const { return docs.size(); }
    bool operator==(const QuerySnapshot& other) const = default;
};

struct FieldFilter {
    enum class Op { Equal, ArrayContains, GreaterOrEqual, LessThan };
    QString field;  // dotted path
    Op op = Op::Equal;
    Value value;
    bool operator==(const FieldFilter& other) const = default;
};

// What a query asks for: the documents of one collection (by its full path) or of every collection with
// one name (a collection-group query), narrowed by filters, optionally ordered and limited.
struct QuerySpec {
    QString collectionPath;  // full path of the collection; for a group query, the collection id
    bool collectionGroup = false;
    // A collection-group query limited to the collections below this document path.
    std::optional<QString> withinDocument;
    // A collection-group query limited to the collections below the documents of this collection path.
    std::optional<QString> withinCollection;
    std::vector<FieldFilter> filters;
    std::optional<QString> orderByDescending;
    std::optional<int> limit;
};

// One write of a batch.
struct WriteOperation {
    enum class Kind { Set, SetMerge, Update, Delete };
    Kind kind = Kind::Set;
    QString documentPath;
    ValueMap data;  // Update: keys are dotted field paths
};

// Stops its listener when destroyed or when remove() is called; after that no delivery reaches it.
class ListenerRegistration {
  public:
    ListenerRegistration() = default;
    explicit ListenerRegistration(std::function<void()> remover) : remover_(std::move(remover)) {}
    ListenerRegistration(ListenerRegistration&& other) noexcept
        : remover_(std::exchange(other.remover_, {})) {}
    ListenerRegistration& operator=(ListenerRegistration&& other) noexcept {
        if (this != &other) {
            remove();
            remover_ = std::exchange(other.remover_, {});
        }
        return *this;
    }
    ListenerRegistration(const ListenerRegistration&) = delete;
    ListenerRegistration& operator=(const ListenerRegistration&) = delete;
    ~ListenerRegistration() { remove(); }

    void remove() {
        if (auto remover = std::exchange(remover_, {})) remover();
    }
    bool active() const { return static_cast<bool>(remover_); }

  private:
    std::function<void()> remover_;
};

using DocumentListener = std::function<void(const DocumentSnapshot&)>;
using QueryListener = std::function<void(const QuerySnapshot&)>;
// Called instead of a delivery when the listener's read fails.
using ListenErrorHandler = std::function<void(const StoreError&)>;

class DocumentReference;
class CollectionReference;
class Query;
class WriteBatch;

// The document database the program keeps all shared data in. Every operation is synchronous, thread-safe
// and throws StoreError on failure; a write returns only once it is durable.
class DocumentDatabase : public std::enable_shared_from_this<DocumentDatabase> {
  public:
    virtual ~DocumentDatabase() = default;

    CollectionReference collection(const QString& path);
    DocumentReference doc(const QString& path);
    Query collectionGroup(const QString& collectionId);
    WriteBatch batch();

    // A fresh 20-character id of [A-Za-z0-9] from a CSPRNG.
    static QString generateId();

    virtual DocumentSnapshot getDocument(const QString& path, Source source) = 0;
    virtual QuerySnapshot runQuery(const QuerySpec& query, Source source) = 0;
    // Commits every operation in one transaction: all of it or none of it.
    virtual void commit(const std::vector<WriteOperation>& writes) = 0;

    // Live reads. The first delivery carries the current result; every committed change that alters the
    // result delivers again, including changes from another process on the same file. Deliveries are queued
    // to `context`'s thread and stop when `context` is destroyed or the registration ends.
    virtual ListenerRegistration listenDocument(const QString& path, QObject* context,
                                                DocumentListener onChange,
                                                ListenErrorHandler onError = {}) = 0;
    virtual ListenerRegistration listenQuery(const QuerySpec& query, QObject* context, QueryListener onChange,
                                             ListenErrorHandler onError = {}) = 0;

    // Bulk reads for a page that decodes many documents at once straight from their stored form
    // (DocumentCodec reads the bytes). Every backend answers them; a file backend reads its rows without
    // copying them.
    //
    // One stored document of a bulk read: its parent path and id (UTF-8) and its stored bytes. Valid only
    // during the call it is handed to.
    struct StoredRow {
        QByteArrayView parent;
        QByteArrayView id;
        const char* bytes = nullptr;
        qsizetype size = 0;
    };
    // Reads the rows of one part of a bulk read, in order.
    using RowReader = std::function<void(const StoredRow& row)>;
    // Called once for each part (0, 1, ...), on the thread that reads it, before the part's rows.
    using PartReader = std::function<RowReader(std::size_t part)>;
    // Called once for each part read to its end, on the thread that read it, after the part's last row.
    using PartDone = std::function<void(std::size_t part)>;
    // The documents of one collection and of every collection below its documents (a group's expenses and
    // their splits), in (parent, id) order split into parts: the collection's own documents come first
    // (numbered 0), what lies below them after (1 and on). Joined in part order, the parts give every row
    // once, in order. A backend may read two parts at the same time on different threads, so `startPart` must
    // be thread-safe and each part's results kept apart. The first exception a reader throws ends the read
    // and is rethrown. Returns how many parts there were.
    virtual std::size_t readCollectionTree(const QString& collectionPath, const PartReader& startPart,
                                           const PartDone& partDone = {}) = 0;
    // The documents of one collection, in id order, handed to `read` one by one on the calling thread. The
    // first exception `read` throws ends the read and is rethrown. Returns how many rows were read.
    virtual std::size_t readCollection(const QString& collectionPath, const RowReader& read) = 0;
};

class Query {
  public:
    Query(std::shared_ptr<DocumentDatabase> db, QuerySpec spec)
        : db_(std::move(db)), spec_(std::move(spec)) {}

    Query whereEqualTo(const QString& field, Value value) const;
    Query whereArrayContains(const QString& field, Value value) const;
    Query whereGreaterOrEqual(const QString& field, Value value) const;
    Query whereLessThan(const QString& field, Value value) const;
    // Strings starting with prefix: >= prefix and < prefix + U+F8FF.
    Query whereStartsWith(const QString& field, const QString& prefix) const;
    Query orderByDescending(const QString& field) const;
    Query limit(int count) const;
    // Narrows a collection-group query to the collections below one document ("groups/abc").
    Query withinDocument(const QString& documentPath) const;
    // Narrows a collection-group query to the collections below the documents of one collection
    // ("groups/abc/expenses" for the splits of a group's expenses, not those of its other collections).
    Query withinCollection(const QString& collectionPath) const;

    QuerySnapshot get(Source source = Source::ServerWithCacheFallback) const;
    ListenerRegistration listen(QObject* context, QueryListener onChange,
                                ListenErrorHandler onError = {}) const;

    const QuerySpec& spec() const { return spec_; }
    const std::shared_ptr<DocumentDatabase>& database() const { return db_; }

  protected:
    std::shared_ptr<DocumentDatabase> db_;
    QuerySpec spec_;
};

class CollectionReference : public Query {
  public:
    CollectionReference(std::shared_ptr<DocumentDatabase> db, QString path);

    QString id() const { return path().section(QLatin1Char('/'), -1); }
    const QString& path() const { return spec_.collectionPath; }
    DocumentReference doc(const QString& id) const;
    // A reference with a new generated id; nothing is written yet.
    DocumentReference doc() const;
    // Writes data under a new id and returns that id.
    QString add(const ValueMap& data) const;
};

class DocumentReference {
  public:
    DocumentReference(std::shared_ptr<DocumentDatabase> db, QString path);

    QString id() const { return path_.section(QLatin1Char('/'), -1); }
    const QString& path() const { return path_; }
    CollectionReference parent() const;
    CollectionReference collection(const QString& name) const;

    DocumentSnapshot get(Source source = Source::ServerWithCacheFallback) const;
    void set(const ValueMap& data) const;
    void set(const ValueMap& data, bool merge) const;
    // Changes the named fields (dotted paths reach into maps); throws "not-found" when the document is
    // absent.
    void update(const ValueMap& fields) const;
    // Deletes the document; its subcollections stay.
    void remove() const;
    ListenerRegistration listen(QObject* context, DocumentListener onChange,
                                ListenErrorHandler onError = {}) const;

    bool operator==(const DocumentReference& other) const { return path_ == other.path_; }

  private:
    std::shared_ptr<DocumentDatabase> db_;
    QString path_;
};

// Writes collected and committed together, all or nothing. Never split into parts.
class WriteBatch {
  public:
    explicit WriteBatch(std::shared_ptr<DocumentDatabase> db) : db_(std::move(db)) {}

    WriteBatch& set(const DocumentReference& ref, const ValueMap& data, bool merge = false);
    WriteBatch& update(const DocumentReference& ref, const ValueMap& fields);
    WriteBatch& remove(const DocumentReference& ref);
    std::size_t size() const { return writes_.size(); }
    void commit();

  private:
    std::shared_ptr<DocumentDatabase> db_;
    std::vector<WriteOperation> writes_;
};

// Path rules shared by every backend: segments are non-empty and contain no "/"; a collection path has an
// odd number of segments, a document path an even number. A path is valid Unicode without U+0000 and at most
// kMaxPathBytes long in UTF-8, so that every backend keeps it exactly as given and can index it. Throw
// StoreError("invalid-argument") otherwise.
constexpr qsizetype kMaxPathBytes = 1024;
void validateCollectionPath(const QString& path);
void validateDocumentPath(const QString& path);
// Dotted field paths: non-empty segments, at most kMaxFieldPathSegments of them (the deepest level a stored
// document may have) and kMaxFieldPathLength characters in all.
constexpr int kMaxFieldPathSegments = kMaxValueDepth + 1;
constexpr qsizetype kMaxFieldPathLength = 1500;
QStringList splitFieldPath(const QString& fieldPath);

}  // namespace quorvel
