#pragma once

#include "shared/services/exchange_rate_service.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>

namespace quorvel {

// The converter's rate state apart from its widgets: the pair, the rate in use and how good it is, whether a
// look-up runs or failed, the user's own rates and the one the manual panel offers. The screen runs the
// look-ups and shows what this holds; every rule of when a rate is taken, kept or offered lives here.
class CurrencyConverterState {
  public:
    // Which panel the screen shows under the fields.
    enum class Panel { waiting, manual, result, none };

    // The pair the converter opens on: the last one used, else the home currency on both sides; a pair of
    // one code twice becomes home → USD (home → EUR for dollars).
    void open(const QString& home, const QMap<QString, double>& manualRates,
              const std::pair<QString, QString>& lastCodes);

    void setFrom(const QString& code) { from_ = code; }
    void setTo(const QString& code) { to_ = code; }
    void swap() { std::swap(from_, to_); }

    // Starts a look-up of the current pair; none when none is needed (one code twice: rate 1, live, now).
    std::optional<std::uint64_t> startLookup(const QDateTime& now);
    // The answer of look-up `generation` (none: no rate could be had). False, changing nothing, when a newer
    // look-up or a rate of the user's has come since. Without a rate the manual panel opens with the user's
    // saved rate for the pair, else one derived from his saved rate of the reverse pair.
    bool takeLookup(std::uint64_t generation, const std::optional<BestRate>& best);

    // The user's own rate for the pair, typed in the manual panel: why it is refused, or none once it is in
    // use (also stored among the manual rates; a look-up still running no longer changes it).
    std::optional<QString> useManualRate(const QString& typed);
    // The user asks for a rate of his own although one was found.
    void requestOverride();
    void cancelOverride() { overrideRequested_ = false; }

    const QString& from() const { return from_; }
    const QString& to() const { return to_; }
    Panel panel() const;
    std::optional<double> rate() const { return rate_; }
    std::optional<QDateTime> rateDate() const { return rateDate_; }
    // None while a rate of the user's is in use.
    std::optional<RateQuality> quality() const { return quality_; }
    bool isLoading() const { return loading_; }
    bool fetchFailed() const { return fetchFailed_; }
    bool overrideRequested() const { return overrideRequested_; }
    std::optional<double> savedRate() const { return savedRate_; }
    std::optional<QString> savedRateHint() const { return savedRateHint_; }
    const QMap<QString, double>& manualRates() const { return manualRates_; }
    // What the manual rate field is to show; none for an empty field.
    std::optional<double> offeredRate() const { return offeredRate_; }
    // The note over the manual field: the last rate used for the pair, or where the offered one came from.
    QString manualNote() const;
    // "Live rate", "Cached rate", "Offline — last known rate" or "Manual rate".
    QString qualityText() const;

    // Six decimals, as the manual panel shows rates.
    static QString sixDecimals(double value);
    // The symbol amounts of the code are written with: its catalogue symbol, else the code and a space.
    static QString symbolOf(const QString& code);

  private:
    QString from_ = QStringLiteral("GBP");
    QString to_ = QStringLiteral("USD");
    std::optional<double> rate_;
    std::optional<QDateTime> rateDate_;
    std::optional<RateQuality> quality_;
    bool fetchFailed_ = false;
    bool overrideRequested_ = false;
    std::optional<double> savedRate_;
    std::optional<QString> savedRateHint_;
    std::optional<double> offeredRate_;
    QMap<QString, double> manualRates_;
    bool loading_ = true;  // until the user's values have arrived
    // Only the newest look-up may set the rate: an older one finishing later belongs to a pair no longer
    // shown.
    std::uint64_t generation_ = 0;
};

}  // namespace quorvel
