#pragma once

#include "shared/store/value.h"

#include <QString>

#include <optional>

namespace quorvel {

struct PostalAddress {
    std::optional<QString> line1;
    std::optional<QString> line2;
    std::optional<QString> city;
    std::optional<QString> county;
    std::optional<QString> postcode;
    std::optional<QString> country;

    static PostalAddress fromJson(const ValueMap& json);
    // Only the parts that are present.
    ValueMap toJson() const;
    // All six parts absent.
    bool isEmpty() const;

    bool operator==(const PostalAddress&) const = default;
};

}  // namespace quorvel
