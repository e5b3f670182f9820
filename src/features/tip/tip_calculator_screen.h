/*
 * Declares a widget that keeps the state of one tip calculation, owns the form around it and gives
 * callers read access to both. The state lies in plain fields that start out usable: both
 * currencies are GBP, the rate is 1.0 and the tip is 10 per cent for one person. The tip choice is
 * spread over a preset value and two flags, so these have to be changed together. Rate look-ups
 * end with a signal, which lets a caller wait for the result instead of polling.
 */
#pragma once

#include "features/tip/tip_calculation.h"
#include "features/tip/tipping_policy.h"
#include "shared/services/app_services.h"

#include <QWidget>

#include <cstdint>

#include <optional>

// The class uses these types through pointers, so forward declarations are enough here. Code that
// calls methods on what the accessors return has to include the matching Qt headers itself.
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QThreadPool;
class QToolButton;

namespace quorvel {

class AppHeader;
class LocationService;
class TippingPolicyBannerWidget;

struct TipCalculatorOptions {
    LocationService* location = nullptr;  // the program's shared service when null
    std::optional<QString> localeRegion;  // the device's region when none
};

// Tip, total and each person's share of a bill, with tax, rounding and the tipping custom of the country the
// user is in; a bill in a foreign currency is also shown in the home currency.
class TipCalculatorScreen : public QWidget {
    Q_OBJECT
  public:
    using Options = TipCalculatorOptions;

    explicit TipCalculatorScreen(AppServices services, Options options = {}, QWidget* parent = nullptr);
    ~TipCalculatorScreen() override;

    // Static, so that code without a screen object can queue work on it: the policy banner passes
    // this pool to runAsyncOn() for its country look-up.
    static QThreadPool* workerPool();

    // One results row as shown.
    struct ResultRow {
        QString label;
        QString value;
        QString was;        // empty when none
        QString secondary;  // "≈ …", empty when none
        bool emphasised = false;
    };

    QString billCurrency() const { return billCurrency_; }
    QString homeCurrency() const { return homeCurrency_; }
    // A value of 1.0 is also the starting value, so check rateAvailable() before treating it as a
    // fetched rate.
    double rate() const { return rate_; }
    bool rateAvailable() const { return rateAvailable_; }
    bool isRateLoading() const { return rateLoading_; }
    bool policyApplied() const { return policyApplied_; }
    bool noTip() const { return noTip_; }
    bool customSelected() const { return customSelected_; }
    std::optional<double> preset() const { return preset_; }
    int people() const { return people_; }
    TipRoundingMode rounding() const { return rounding_; }
    TipCalculation calculation() const;
    QList<ResultRow> resultRows() const;

    AppHeader* header() const { return header_; }
    TippingPolicyBannerWidget* banner() const { return banner_; }
    QLineEdit* billField() const { return bill_; }
    QCheckBox* preTaxSwitch() const { return preTax_; }
    QLineEdit* taxField() const { return tax_; }
    QPushButton* noTipChip() const { return noTipChip_; }
    QPushButton* presetChip(double percent) const;
    QPushButton* customChip() const { return customChip_; }
    QLineEdit* customField() const { return custom_; }
    QCheckBox* serviceSwitch() const { return service_; }
    QLabel* serviceNotice() const { return serviceNotice_; }
    QToolButton* minusButton() const { return minus_; }
    QToolButton* plusButton() const { return plus_; }
    QLabel* peopleLabel() const { return peopleLabel_; }
    QPushButton* roundingChip(TipRoundingMode mode) const;
    QWidget* resultsCard() const { return results_; }

    void selectNoTip();
    void selectPreset(double percent);
    void selectCustom();
    void setRounding(TipRoundingMode mode);
    // The argument has the form that TipPolicy::suggestedTipPercent() returns: 0.0 stands for no
    // tip, an empty value for no known percentage.
    void applyTip(std::optional<double> percent);
    // The policy can be empty: the banner's hook of this name passes none when a located country
    // has no policy.
    void onPolicyChanged(const std::optional<TipPolicy>& policy);

  signals:
    // A rate look-up has ended, with or without a rate.
    void rateSettled();

  private:
    void buildLayout();
    void loadHomeCurrency();
    void fetchLocationCurrency();
    void fetchExchangeRate(const QString& currency);
    void setBillCurrency(const QString& code);
    void refresh();
    QString fmt(double x) const;
    QString secondary(double x) const;

    AppServices services_;
    LocationService* location_;
    // Each currency is held as a code and a symbol in separate fields, so a change of currency has
    // to update both or amounts show the wrong sign.
    QString homeCurrency_ = QStringLiteral("GBP");
    QString billCurrency_ = QStringLiteral("GBP");
    QString homeSymbol_ = QStringLiteral("£");
    QString billSymbol_ = QStringLiteral("£");
    bool policyApplied_ = false;
    double rate_ = 1.0;
    bool rateLoading_ = false;
    bool rateAvailable_ = false;
    std::uint64_t rateGeneration_ = 0;
    // This value, customSelected_ and noTip_ describe a single choice; at the start the preset
    // holds and both flags are off.
    std::optional<double> preset_ = 10.0;
    bool customSelected_ = false;
    bool noTip_ = false;
    int people_ = 1;
    TipRoundingMode rounding_ = TipRoundingMode::none;

    // Null by default, so an accessor called before the form is built returns null instead of an
    // indeterminate pointer.
    AppHeader* header_ = nullptr;
    TippingPolicyBannerWidget* banner_ = nullptr;
    QLineEdit* bill_ = nullptr;
    QLabel* billPrefix_ = nullptr;
    QCheckBox* preTax_ = nullptr;
    QWidget* taxRow_ = nullptr;
    QLineEdit* tax_ = nullptr;
    QPushButton* noTipChip_ = nullptr;
    QList<QPushButton*> presetChips_;
    QPushButton* customChip_ = nullptr;
    QLineEdit* custom_ = nullptr;
    QCheckBox* service_ = nullptr;
    QLabel* serviceNotice_ = nullptr;
    QToolButton* minus_ = nullptr;
    QToolButton* plus_ = nullptr;
    QLabel* peopleLabel_ = nullptr;
    QList<QPushButton*> roundingChips_;
    QWidget* results_ = nullptr;
    QGridLayout* resultGrid_ = nullptr;
};

}  // namespace quorvel
