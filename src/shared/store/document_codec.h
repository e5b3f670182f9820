#pragma once

#include "shared/store/value.h"

#include <QByteArray>

namespace quorvel {

// The stored form of a document's field map: a compact binary encoding that keeps integer vs double,
// microsecond timestamps and key order. Only plain values are encoded; special values never reach the file.
class DocumentCodec {
public:
    static QByteArray encode(const ValueMap& data);
    // Throws StoreError("data-loss") when the bytes are not a well-formed encoding.
    static ValueMap decode(const char* bytes, qsizetype size);
    static ValueMap decode(const QByteArray& bytes) { return decode(bytes.constData(), bytes.size()); }
};

}  // namespace quorvel
