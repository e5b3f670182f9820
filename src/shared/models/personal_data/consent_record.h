#pragma once

#include "shared/platform/clock.h"
#include "shared/store/value.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace quorvel {

// explicit is a C++ keyword, hence the trailing underscore; the stored name is "explicit".
enum class ConsentBasis { explicit_, legitimateInterest, contract, legalObligation };

QString consentBasisName(ConsentBasis basis);
// Absent or unknown names read as explicit.
ConsentBasis consentBasisFromName(const std::optional<QString>& name);

// On what ground the person's data is kept, and since when.
struct ConsentRecord {
    ConsentBasis basis = ConsentBasis::explicit_;
    QDateTime date;
    std::optional<QString> notes;
    std::optional<QDateTime> withdrawnAt;

    // An absent date reads as the clock's current time.
    static ConsentRecord fromJson(const ValueMap& json, const Clock& clock = *Clock::system());
    ValueMap toJson() const;

    bool operator==(const ConsentRecord&) const = default;
};

}  // namespace quorvel
