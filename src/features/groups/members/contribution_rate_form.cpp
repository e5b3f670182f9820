/*
 * Turns a stored rate into editable text and choices, and back into a rate. value() decides
 * whether the text is usable, and both outcome() and rate() build on it.
 */
#include "features/groups/members/contribution_rate_form.h"

#include <QLocale>

#include <cmath>

namespace quorvel {

ContributionRateForm ContributionRateForm::fromRate(const std::optional<MemberRate>& rate) {
    ContributionRateForm form;
    if (!rate) return form;
    form.isFullShare = false;
    form.type = rate->type;
    form.valueText = decimalText(rate->value);
    form.overflowMode = rate->overflowMode;
    form.overflowUid = rate->overflowUid;
    return form;
}

// Whole numbers gain a decimal: 50 becomes "50.0", while 12.5 stays "12.5". Exponent forms and
// non-finite values return early, since ".0" would spoil them.
QString ContributionRateForm::decimalText(double value) {
    if (!std::isfinite(value)) return QString::number(value);
    QString text = QLocale::c().toString(value, 'g', QLocale::FloatingPointShortest);
    if (text.contains(QLatin1Char('e'))) return text;
    if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text;
}

std::optional<double> ContributionRateForm::value() const {
    const TypedNumber typed = TypedNumber::parse(valueText, valueKind());
    if (!typed.isValid() || typed.value <= 0) return std::nullopt;
    return typed.value;
}

ContributionRateForm::Outcome ContributionRateForm::outcome() const {
    if (isFullShare) return Outcome::clear;
    return value() ? Outcome::set : Outcome::nothing;
}

// An unusable value becomes 0.0 here, so check outcome() for set first. The overflow member comes
// from the argument, not from overflowUid, which may not match the list.
MemberRate ContributionRateForm::rate(const QString& userId,
                                      const std::optional<QString>& overflowShown) const {
    MemberRate rate;
    rate.userId = userId;
    rate.type = type;
    rate.value = value().value_or(0.0);
    rate.overflowMode = overflowMode;
    if (overflowMode == kOverflowModeSpecific) rate.overflowUid = overflowShown;
    return rate;
}

}  // namespace quorvel
