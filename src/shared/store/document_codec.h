#pragma once

#include "shared/store/value.h"

#include <QByteArray>
#include <QLatin1StringView>

#include <initializer_list>
#include <vector>

namespace quorvel {

// The top-level fields a record reads, named once; a field's place in the list is its index. Readers that
// need only these fields take them straight from the stored bytes, without building the whole map.
class FieldSelection {
  public:
    // Field names are ASCII.
    FieldSelection(std::initializer_list<QLatin1StringView> names);

    std::size_t size() const { return names_.size(); }
    const QString& name(std::size_t index) const { return names_[index]; }
    // The index of a stored UTF-8 name, -1 when the name is not selected. The search starts at `from`: a
    // document's fields usually come in the order of the one before it.
    int indexOf(const char* utf8, qsizetype size, std::size_t from = 0) const;

  private:
    std::vector<QString> names_;
    std::vector<QByteArray> utf8_;
};

// The selected fields of one document: each one's value, and whether the document has it at all (a stored
// null is present). Reused from document to document, so a bulk read allocates nothing per document here.
class PickedFields {
  public:
    explicit PickedFields(const FieldSelection& selection);
    // The same fields of a decoded map.
    static PickedFields fromMap(const ValueMap& data, const FieldSelection& selection);

    // The field's value; null when the document lacks it.
    const Value& operator[](std::size_t index) const { return present_[index] ? values_[index] : absent_; }
    // The field's value moved out, for a reader that is done with it (has() still tells it was there).
    Value&& take(std::size_t index) {
        if (!present_[index]) {
            absent_ = Value();
            return std::move(absent_);
        }
        return std::move(values_[index]);
    }
    bool has(std::size_t index) const { return present_[index]; }
    void set(std::size_t index, Value value);
    // Forgets every field. The values stay until overwritten: releasing them one by one cost as much as
    // reading them.
    void clear();

  private:
    std::vector<Value> values_;  // a field's, when present
    std::vector<char> present_;
    Value absent_;  // null, for a field the document lacks
};

// A field of picked fields for a record's reader: copied from fields it is only lent, moved out of fields it
// is given to keep.
inline const Value& fieldOf(const PickedFields& fields, std::size_t index) { return fields[index]; }
inline Value&& fieldOf(PickedFields&& fields, std::size_t index) { return fields.take(index); }

// The stored form of a document's field map: a compact binary encoding that keeps integer vs double,
// microsecond timestamps and key order. Only plain values are encoded; special values never reach the file.
class DocumentCodec {
  public:
    // The most a document holds, far past any real group's: what one write may cost stays bounded.
    static constexpr std::size_t kMaxFields = 20000;     // in all of its maps together
    static constexpr std::size_t kMaxListItems = 20000;  // in any one list
    static constexpr qsizetype kMaxBytes = 1 << 20;      // encoded

    // Throws StoreError("invalid-argument") for a document nested deeper than kMaxValueDepth, so that nothing
    // is stored that a reader would refuse, and for one past the limits above.
    static QByteArray encode(const ValueMap& data);
    // Throws StoreError("data-loss") when the bytes are not a well-formed encoding.
    static ValueMap decode(const char* bytes, qsizetype size);
    static ValueMap decode(const QByteArray& bytes) { return decode(bytes.constData(), bytes.size()); }
    // Only the selected top-level fields, into `out` (cleared first). The rest is checked but not built, so a
    // document decode() refuses is refused here too, with the same StoreError("data-loss"). Where a name is
    // stored twice the later value counts, as in decode().
    static void pick(const char* bytes, qsizetype size, const FieldSelection& selection, PickedFields& out);
};

}  // namespace quorvel
