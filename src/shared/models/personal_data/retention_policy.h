#pragma once

#include "shared/store/value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace quorvel {

enum class RetentionBasis { ongoing, untilDate, inactivityMonths };

QString retentionBasisName(RetentionBasis basis);
// Absent or unknown names read as ongoing.
RetentionBasis retentionBasisFromName(const std::optional<QString>& name);

// How long the person's data is kept.
struct RetentionPolicy {
    RetentionBasis basis = RetentionBasis::ongoing;
    std::optional<QDateTime> retentionUntil;
    std::optional<qint64> inactivityMonths;
    std::optional<QString> legalBasis;

    static RetentionPolicy fromJson(const ValueMap& json);
    ValueMap toJson() const;

    bool operator==(const RetentionPolicy&) const = default;
};

}  // namespace quorvel
