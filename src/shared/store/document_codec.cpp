#include "shared/store/document_codec.h"

#include "shared/store/store_error.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

namespace {

// Format: a version byte, then the top-level map. A map or list is a varint count followed by its entries;
// a map entry is its key (varint length + UTF-8) followed by a tagged value.
constexpr char kFormatVersion = 1;
// The reader takes the deeper documents that earlier versions wrote; the writer keeps to kMaxValueDepth.
constexpr int kMaxDepth = 100;

// These numbers are part of the stored bytes: changing one makes existing documents unreadable or
// gives their values another meaning. A new tag needs a case in Writer::value(), Reader::value()
// and Reader::skip().
enum Tag : unsigned char {
    TagNull = 0,
    TagFalse = 1,
    TagTrue = 2,
    TagInteger = 3,
    TagDouble = 4,
    TagString = 5,
    TagTimestamp = 6,
    TagList = 7,
    TagMap = 8,
};

// Folds the sign into the lowest bit so that small negative numbers stay short as varints: 0, -1,
// 1, -2 become 0, 1, 2, 3. Without it -1 would have all 64 bits set and take ten bytes. v >> 63 is
// all ones for a negative number and zero otherwise.
quint64 zigzag(qint64 v) { return (static_cast<quint64>(v) << 1) ^ static_cast<quint64>(v >> 63); }
// The low bit chooses the mask, 0 or -1: for 3, 1 ^ -1 gives -2.
qint64 unzigzag(quint64 v) { return static_cast<qint64>(v >> 1) ^ -static_cast<qint64>(v & 1); }

class Writer {
  public:
    void byte(unsigned char b) { out_.append(static_cast<char>(b)); }
    void varint(quint64 v) {
        while (v >= 0x80) {
            byte(static_cast<unsigned char>(v | 0x80));
            v >>= 7;
        }
        byte(static_cast<unsigned char>(v));
    }
    void string(const QString& s) {
        const QByteArray utf8 = s.toUtf8();
        varint(static_cast<quint64>(utf8.size()));
        out_.append(utf8);
    }
    // Depths count as the reader counts them.
    void value(const Value& v, int depth) {
        if (depth > kMaxValueDepth) {
            throw StoreError(
                QStringLiteral("invalid-argument"),
                QStringLiteral("A document nests at most %1 levels deep").arg(kMaxValueDepth + 1));
        }
        switch (v.kind()) {
            case Value::Kind::Null:
                byte(TagNull);
                return;
            case Value::Kind::Bool:
                byte(v.toBool() ? TagTrue : TagFalse);
                return;
            case Value::Kind::Integer:
                byte(TagInteger);
                varint(zigzag(v.toInt()));
                return;
            case Value::Kind::Double: {
                byte(TagDouble);
                const double d = v.toDouble();
                char raw[8];
                std::memcpy(raw, &d, 8);
                out_.append(raw, 8);
                return;
            }
            case Value::Kind::String:
                byte(TagString);
                string(v.toString());
                return;
            case Value::Kind::Timestamp:
                byte(TagTimestamp);
                varint(zigzag(v.toTimestamp()->micros));
                return;
            case Value::Kind::List:
                if (v.toList().size() > DocumentCodec::kMaxListItems) {
                    throw StoreError(QStringLiteral("invalid-argument"),
                                     QStringLiteral("A list holds at most %1 items; this one has %2")
                                         .arg(DocumentCodec::kMaxListItems)
                                         .arg(v.toList().size()));
                }
                byte(TagList);
                varint(v.toList().size());
                for (const Value& element : v.toList()) value(element, depth + 1);
                return;
            case Value::Kind::Map:
                byte(TagMap);
                map(v.toMap(), depth + 1);
                return;
            default:
                throw StoreError(QStringLiteral("invalid-argument"),
                                 QStringLiteral("%1 cannot be stored").arg(v.debugString()));
        }
    }
    void map(const ValueMap& m, int depth) {
        fields_ += m.size();
        if (fields_ > DocumentCodec::kMaxFields) {
            throw StoreError(
                QStringLiteral("invalid-argument"),
                QStringLiteral("A document holds at most %1 fields").arg(DocumentCodec::kMaxFields));
        }
        varint(m.size());
        for (const auto& [key, v] : m) {
            string(key);
            value(v, depth);
        }
    }
    QByteArray take() {
        if (out_.size() > DocumentCodec::kMaxBytes) {
            throw StoreError(
                QStringLiteral("invalid-argument"),
                QStringLiteral("A document takes at most %1 bytes").arg(DocumentCodec::kMaxBytes));
        }
        return std::move(out_);
    }

  private:
    QByteArray out_;
    std::size_t fields_ = 0;
};

// Whether two short byte strings (names, cached values) are equal: a call to memcmp costs more than the
// compare itself at these sizes.
inline bool sameBytes(const char* a, const char* b, std::size_t size) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 x;
        quint64 y;
        // memcpy because neither pointer need be aligned for a quint64. For 11 bytes this loop
        // compares eight and the next one the last three.
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) return false;
    }
    for (; i < size; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Field names, and many short values (member ids, currency codes, categories, the expense id every split
// repeats), recur from document to document: each thread keeps the ones it met last, so that such a string
// costs neither a conversion nor an allocation. Names and values have caches of their own, so that unique
// values (titles, ids) do not push the names out.
struct StringSlot {
    // -1 marks a slot not filled yet; 0 would make an empty string match it.
    qsizetype size = -1;
    char bytes[32];
    QString text;
};
// A hash of at most 32 bytes, eight at a time: the byte-by-byte kind cost as much as the rest of a read.
inline quint64 slotOf(const char* bytes, qsizetype size) {
    // The size seeds the hash because the last word is padded with zeros: "a" and "a" followed by
    // a zero byte give the same word but different seeds.
    quint64 hash = static_cast<quint64>(size) * 0x9E3779B97F4A7C15ull;
    auto mix = [&hash](quint64 word) {
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 32;
    };
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, bytes + i, 8);
        mix(word);
    }
    if (i < size) {
        quint64 word = 0;
        std::memcpy(&word, bytes + i, static_cast<std::size_t>(size - i));
        mix(word);
    }
    // Folds higher bits into the low ones, the only ones the caches use to choose a set.
    return hash ^ (hash >> 29);
}

// Two slots a set, the one used less recently giving way: a string that recurs (a member id) stays while the
// unique ones (ids, titles) that fall in its set take turns in the other slot.
template <std::size_t Sets>
struct StringCache {
    StringSlot entries[Sets][2];
    unsigned char older[Sets] = {};  // which slot of the set was used less recently

    QString get(const char* bytes, qsizetype size) {
        // Longer strings do not fit a slot and are converted afresh on each call.
        if (size > static_cast<qsizetype>(sizeof(StringSlot::bytes))) return QString::fromUtf8(bytes, size);
        // The mask stands in for a modulo, which holds only while Sets is a power of two.
        const std::size_t set = slotOf(bytes, size) & (Sets - 1);
        for (unsigned char way = 0; way < 2; ++way) {
            StringSlot& slot = entries[set][way];
            if (slot.size == size && sameBytes(slot.bytes, bytes, static_cast<std::size_t>(size))) {
                // A hit on slot 0 makes slot 1 the next to be replaced, and the other way round.
                older[set] = static_cast<unsigned char>(1 - way);
                return slot.text;
            }
        }
        const unsigned char way = older[set];
        StringSlot& slot = entries[set][way];
        slot.size = size;
        std::memcpy(slot.bytes, bytes, static_cast<std::size_t>(size));
        slot.text = QString::fromUtf8(bytes, size);
        older[set] = static_cast<unsigned char>(1 - way);
        return slot.text;
    }
};
// Room for 256 names and 1024 values on each thread; being thread_local, they need no lock.
thread_local StringCache<128> keyCache;
thread_local StringCache<512> valueCache;

[[noreturn]] void corrupt(const char* why) {
    throw StoreError(QStringLiteral("data-loss"),
                     QStringLiteral("Stored document is damaged: %1").arg(QLatin1String(why)));
}

// Keeps p_ at or before end_. It does not own the bytes, which must outlive it.
class Reader {
  public:
    Reader(const char* data, qsizetype size)
        : p_(reinterpret_cast<const unsigned char*>(data)), end_(p_ + size) {}

    bool atEnd() const { return p_ == end_; }
    unsigned char byte() {
        if (p_ == end_) corrupt("truncated");
        return *p_++;
    }
    quint64 varint() {
        quint64 result = 0;
        // Ten bytes at most, with shifts 0 to 63; a tenth that still announces another is refused.
        // AC 02 gives 44 + (2 << 7) = 300.
        for (int shift = 0; shift < 64; shift += 7) {
            const unsigned char b = byte();
            result |= static_cast<quint64>(b & 0x7F) << shift;
            if (!(b & 0x80)) return result;
        }
        corrupt("bad number");
    }
    // A count of items each taking at least one byte, so a damaged count cannot ask for a huge allocation.
    std::size_t count() {
        const quint64 n = varint();
        if (n > static_cast<quint64>(end_ - p_)) corrupt("bad count");
        return static_cast<std::size_t>(n);
    }
    QString string() {
        const quint64 n = varint();
        // Compares with the bytes left instead of computing p_ + n, which a damaged length could
        // carry far past the buffer.
        if (n > static_cast<quint64>(end_ - p_)) corrupt("bad string length");
        QString s = valueCache.get(reinterpret_cast<const char*>(p_), static_cast<qsizetype>(n));
        p_ += n;
        return s;
    }
    QString key() {
        const quint64 n = varint();
        if (n > static_cast<quint64>(end_ - p_)) corrupt("bad string length");
        QString s = keyCache.get(reinterpret_cast<const char*>(p_), static_cast<qsizetype>(n));
        p_ += n;
        return s;
    }
    Value value(int depth) {
        if (depth > kMaxDepth) corrupt("nested too deep");
        switch (byte()) {
            case TagNull:
                return Value();
            case TagFalse:
                return Value(false);
            case TagTrue:
                return Value(true);
            case TagInteger:
                return Value(unzigzag(varint()));
            case TagDouble: {
                if (end_ - p_ < 8) corrupt("truncated");
                double d;
                std::memcpy(&d, p_, 8);
                p_ += 8;
                return Value(d);
            }
            case TagString:
                return Value(string());
            case TagTimestamp:
                return Value(Timestamp::fromMicros(unzigzag(varint())));
            case TagList: {
                const std::size_t n = count();
                ValueList list;
                list.reserve(n);
                for (std::size_t i = 0; i < n; ++i) list.push_back(value(depth + 1));
                return Value(std::move(list));
            }
            case TagMap:
                return Value(map(depth + 1));
            default:
                corrupt("unknown value tag");
        }
    }
    // Steps over one tagged value with the checks value() makes, building nothing.
    void skip(int depth) {
        if (depth > kMaxDepth) corrupt("nested too deep");
        switch (byte()) {
            case TagNull:
            case TagFalse:
            case TagTrue:
                return;
            case TagInteger:
            case TagTimestamp:
                varint();
                return;
            case TagDouble:
                if (end_ - p_ < 8) corrupt("truncated");
                p_ += 8;
                return;
            case TagString: {
                const quint64 n = varint();
                if (n > static_cast<quint64>(end_ - p_)) corrupt("bad string length");
                p_ += n;
                return;
            }
            case TagList: {
                const std::size_t n = count();
                for (std::size_t i = 0; i < n; ++i) skip(depth + 1);
                return;
            }
            case TagMap:
                skipMap(depth + 1);
                return;
            default:
                corrupt("unknown value tag");
        }
    }
    // Takes the depth of the map's values, as map() does, so skipped and decoded data meet the
    // same nesting limit.
    void skipMap(int depth) {
        const std::size_t n = count();
        for (std::size_t i = 0; i < n; ++i) {
            const quint64 size = varint();
            if (size > static_cast<quint64>(end_ - p_)) corrupt("bad string length");
            p_ += size;
            skip(depth);
        }
    }
    void pick(const FieldSelection& selection, PickedFields& out) {
        const std::size_t n = count();
        // Fields that come in the selection's order are found at the first compare. With a, b, c
        // selected and a, x, c stored, a moves this to 1, x is looked for in vain and leaves it
        // there, and c is found on the second try.
        std::size_t next = 0;  // where the field after the last one found would be
        for (std::size_t i = 0; i < n; ++i) {
            const quint64 size = varint();
            if (size > static_cast<quint64>(end_ - p_)) corrupt("bad string length");
            const int index =
                selection.indexOf(reinterpret_cast<const char*>(p_), static_cast<qsizetype>(size), next);
            p_ += size;
            if (index < 0) {
                // Depth 0, as for a top-level value in decode().
                skip(0);
            } else {
                // If a name occurs twice in the bytes, the later value replaces the earlier one.
                out.set(static_cast<std::size_t>(index), value(0));
                next = static_cast<std::size_t>(index) + 1;
            }
        }
    }
    ValueMap map(int depth) {
        const std::size_t n = count();
        ValueMap m;
        m.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Read in a statement of its own: as arguments of one call, key() and value() could
            // run in either order, and the key's bytes come first.
            QString name = key();
            m.insert(name, value(depth));
        }
        return m;
    }

  private:
    const unsigned char* p_;
    const unsigned char* end_;
};

}  // namespace

// names_ and utf8_ run in parallel, so one index serves both. The Latin-1 bytes are kept
// unconverted to be compared with stored UTF-8, so names have to be ASCII, where the two encodings
// agree.
FieldSelection::FieldSelection(std::initializer_list<QLatin1StringView> names) {
    names_.reserve(names.size());
    utf8_.reserve(names.size());
    for (QLatin1StringView name : names) {
        names_.push_back(QString(name));
        utf8_.emplace_back(name.data(), name.size());
    }
}

// Tries each name once, starting at `from` and wrapping round: with three names and from 2 the
// order is 2, 0, 1. A `from` past the end starts at 0, and an empty selection gives -1.
int FieldSelection::indexOf(const char* utf8, qsizetype size, std::size_t from) const {
    const std::size_t count = utf8_.size();
    std::size_t i = from < count ? from : 0;
    for (std::size_t step = 0; step < count; ++step, ++i) {
        if (i == count) i = 0;
        const QByteArray& name = utf8_[i];
        if (name.size() == size && sameBytes(name.constData(), utf8, static_cast<std::size_t>(size))) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

PickedFields::PickedFields(const FieldSelection& selection)
    : values_(selection.size()), present_(selection.size(), 0) {}

PickedFields PickedFields::fromMap(const ValueMap& data, const FieldSelection& selection) {
    PickedFields picked(selection);
    for (std::size_t i = 0; i < selection.size(); ++i) {
        // A field that holds null is still marked present, unlike one that is missing.
        if (const Value* value = data.find(selection.name(i))) picked.set(i, *value);
    }
    return picked;
}

// The index is not checked: it must come from a selection of the size this object was built with.
void PickedFields::set(std::size_t index, Value value) {
    values_[index] = std::move(value);
    present_[index] = 1;
}

// Resets only the marks, so one object can be refilled document after document without new
// vectors. Old values stay in values_ until overwritten, so present_ must be asked first.
void PickedFields::clear() { std::fill(present_.begin(), present_.end(), 0); }

QByteArray DocumentCodec::encode(const ValueMap& data) {
    Writer writer;
    writer.byte(kFormatVersion);
    writer.map(data, 0);
    return writer.take();
}

ValueMap DocumentCodec::decode(const char* bytes, qsizetype size) {
    Reader reader(bytes, size);
    if (reader.byte() != kFormatVersion) corrupt("unknown format");
    ValueMap data = reader.map(0);
    // The map must end exactly where the bytes do; anything left over counts as damage.
    if (!reader.atEnd()) corrupt("trailing bytes");
    return data;
}

// Walks the document to its end even once every selected field is found, so that damage further on
// is still noticed. When it throws, `out` may hold the fields read up to then and must not be used
// as a result.
void DocumentCodec::pick(const char* bytes, qsizetype size, const FieldSelection& selection,
                         PickedFields& out) {
    out.clear();
    Reader reader(bytes, size);
    if (reader.byte() != kFormatVersion) corrupt("unknown format");
    reader.pick(selection, out);
    if (!reader.atEnd()) corrupt("trailing bytes");
}

}  // namespace quorvel
