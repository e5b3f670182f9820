/*
 * Reads and writes a postal address whose six parts are each optional. The keys are repeated in
 * fromJson and toJson, so a renamed part has to change in both.
 */
#include "shared/models/personal_data/postal_address.h"

#include "shared/models/field_readers.h"

namespace quorvel {

PostalAddress PostalAddress::fromJson(const ValueMap& json) {
    PostalAddress address;
    address.line1 = fields::optionalString(json, QStringLiteral("line1"));
    address.line2 = fields::optionalString(json, QStringLiteral("line2"));
    address.city = fields::optionalString(json, QStringLiteral("city"));
    address.county = fields::optionalString(json, QStringLiteral("county"));
    address.postcode = fields::optionalString(json, QStringLiteral("postcode"));
    address.country = fields::optionalString(json, QStringLiteral("country"));
    return address;
}

ValueMap PostalAddress::toJson() const {
    ValueMap map;
    // An absent part leaves no key, so an address with only a city gives a map with the single key
    // "city".
    auto put = [&map](const char* key, const std::optional<QString>& part) {
        if (part) map.insert(QString::fromLatin1(key), *part);
    };
    put("line1", line1);
    put("line2", line2);
    put("city", city);
    put("county", county);
    put("postcode", postcode);
    put("country", country);
    return map;
}

// Tests presence, not content: a part holding an empty text counts as present.
bool PostalAddress::isEmpty() const { return !line1 && !line2 && !city && !county && !postcode && !country; }

}  // namespace quorvel
