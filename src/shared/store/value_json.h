#pragma once

#include "shared/store/value.h"

#include <QJsonObject>
#include <QJsonValue>

namespace quorvel {

// The wire form of document values between the program and its server: every value is a one-key object
// naming its type ({"integerValue":"12"}, {"mapValue":{...}}), so integers keep all 64 bits, doubles stay
// doubles and timestamps keep their microseconds. Write-only special values have their own keys.
class ValueJson {
  public:
    static QJsonValue encode(const Value& value);
    static QJsonObject encodeMap(const ValueMap& map);
    // Throw StoreError("invalid-argument") on anything that is not a well-formed encoding; special values
    // only where `allowSpecial` (in writes).
    static Value decode(const QJsonValue& json, bool allowSpecial = false);
    static ValueMap decodeMap(const QJsonObject& json, bool allowSpecial = false);
};

}  // namespace quorvel
