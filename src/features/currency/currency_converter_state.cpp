/*
 * Holds the currency pair and decides which rate applies to it, where that rate came from and
 * which panel shows. A look-up starts with startLookup, which hands out a generation number, and
 * ends with takeLookup, which accepts the answer only if that number is still the newest. When no
 * rate arrives, takeLookup prepares an offer from the user's saved rates, and useManualRate puts a
 * typed rate in use and stores it under the pair's key.
 */
#include "features/currency/currency_converter_state.h"

#include "features/currency/currency_converter_logic.h"
#include "shared/models/currency.h"
#include "shared/models/money.h"
#include "shared/models/typed_number.h"

namespace quorvel {

QString CurrencyConverterState::sixDecimals(double value) { return QString::number(value, 'f', 6); }

QString CurrencyConverterState::symbolOf(const QString& code) {
    const Currency currency = currencyFromCodeOrDefault(code);
    // A different code coming back means the catalogue gave its default, whose symbol would
    // mislabel the amount.
    return currency.code == code ? currency.symbol : code + QLatin1Char(' ');
}

void CurrencyConverterState::open(const QString& home, const QMap<QString, double>& manualRates,
                                  const std::pair<QString, QString>& lastCodes) {
    QString from = lastCodes.first.isEmpty() ? home : lastCodes.first;
    QString to = lastCodes.second.isEmpty() ? home : lastCodes.second;
    if (from == to) to = from == QLatin1String("USD") ? QStringLiteral("EUR") : QStringLiteral("USD");
    manualRates_ = manualRates;
    from_ = from;
    to_ = to;
}

std::optional<std::uint64_t> CurrencyConverterState::startLookup(const QDateTime& now) {
    // Counted up even when both codes match, so an answer still on its way for the previous pair
    // is dropped.
    const std::uint64_t generation = ++generation_;
    if (from_ == to_) {
        rate_ = 1.0;
        rateDate_ = now;
        quality_ = RateQuality::live;
        fetchFailed_ = false;
        loading_ = false;
        return std::nullopt;
    }
    loading_ = true;
    rate_.reset();
    rateDate_.reset();
    quality_.reset();
    fetchFailed_ = false;
    overrideRequested_ = false;
    return generation;
}

bool CurrencyConverterState::takeLookup(std::uint64_t generation, const std::optional<BestRate>& best) {
    if (generation != generation_) return false;
    loading_ = false;
    if (best) {
        rate_ = best->rate;
        rateDate_ = best->rateDate;
        quality_ = best->quality;
        fetchFailed_ = false;
        return true;
    }
    // The offer is rebuilt from nothing, since the old values may belong to another pair.
    const QString key = CurrencyConverterLogic::rateKey(from_, to_);
    savedRate_.reset();
    savedRateHint_.reset();
    offeredRate_.reset();
    if (manualRates_.contains(key)) {
        savedRate_ = manualRates_.value(key);
        offeredRate_ = savedRate_;
    } else {
        // Zero stands for no saved reverse rate, and the test below also keeps it out of the
        // division. For GBP to EUR with 0.8 saved for EUR to GBP, the offer is 1 / 0.8 = 1.25.
        const double reverse = manualRates_.value(CurrencyConverterLogic::rateKey(to_, from_), 0.0);
        if (reverse > 0) {
            offeredRate_ = 1.0 / reverse;
            savedRateHint_ = QStringLiteral("Calculated from saved rate: 1 ") + to_ + QStringLiteral(" = ") +
                             Money::withSymbol(symbolOf(from_), sixDecimals(reverse));
        }
    }
    fetchFailed_ = true;
    return true;
}

std::optional<QString> CurrencyConverterState::useManualRate(const QString& typed) {
    const TypedNumber number = TypedNumber::parse(typed, NumberKind::rate);
    const double value = number.value;
    // Written as a negation so that NaN is refused too.
    if (!number.isValid() || !(value > 0)) return QStringLiteral("Please enter a valid positive rate.");
    manualRates_.insert(CurrencyConverterLogic::rateKey(from_, to_), value);
    ++generation_;  // a look-up still running must not replace the rate the user chose
    rate_ = value;
    rateDate_.reset();
    // An empty quality marks the rate as the user's own; qualityText relies on it.
    quality_.reset();
    savedRate_ = value;
    fetchFailed_ = false;
    overrideRequested_ = false;
    loading_ = false;
    return std::nullopt;
}

void CurrencyConverterState::requestOverride() {
    const QString key = CurrencyConverterLogic::rateKey(from_, to_);
    savedRate_ = manualRates_.contains(key) ? std::optional<double>(manualRates_.value(key)) : std::nullopt;
    savedRateHint_.reset();
    // rate_ itself stays untouched, so cancelling brings the found rate back without a new
    // look-up.
    offeredRate_ = savedRate_ ? savedRate_ : rate_;
    overrideRequested_ = true;
}

CurrencyConverterState::Panel CurrencyConverterState::panel() const {
    // The order matters: a running look-up hides the other panels, and an override hides a rate
    // that is still set.
    if (loading_) return Panel::waiting;
    if (fetchFailed_ || overrideRequested_) return Panel::manual;
    return rate_ ? Panel::result : Panel::none;
}

QString CurrencyConverterState::manualNote() const {
    if (savedRate_) {
        return QStringLiteral("Last used: 1 ") + from_ + QStringLiteral(" = ") + to_ + QLatin1Char(' ') +
               sixDecimals(*savedRate_);
    }
    return savedRateHint_.value_or(QString());
}

QString CurrencyConverterState::qualityText() const {
    if (!quality_) return QStringLiteral("Manual rate");
    switch (*quality_) {
        case RateQuality::live:
            return QStringLiteral("Live rate");
        case RateQuality::cached:
            return QStringLiteral("Cached rate");
        case RateQuality::stale:
            return QStringLiteral("Offline — last known rate");
    }
    return QStringLiteral("Manual rate");
}

}  // namespace quorvel
