#pragma once

#include "shared/store/value.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quorvel {

// JSON text of the records' export forms. QJsonObject sorts its keys, so the writer walks the ValueMap itself
// to keep the key order the records give.
class JsonText {
  public:
    // Compact JSON of the map in its insertion order. Timestamps are written as ISO-8601 text; special write
    // values as null; non-finite numbers as null.
    static QByteArray write(const ValueMap& map);
    // A JSON object as a ValueMap (whole numbers become integers); none when the text is not a JSON object.
    static std::optional<ValueMap> read(const QByteArray& text);
};

}  // namespace quorvel
