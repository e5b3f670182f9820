#pragma once

#include "features/currency/currency_converter_state.h"
#include "shared/services/app_services.h"
#include "shared/services/exchange_rate_service.h"

#include <QDateTime>
#include <QMap>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QThreadPool;
class QToolButton;

namespace quorvel {

class AppHeader;
class CurrencyPickerWidget;
class ProgressSpinner;

// Converts an amount between two currencies with the best rate the rate service has, shows how good that rate
// is, and lets the user enter a rate of their own when none is available or they prefer another. User-entered
// rates are remembered per pair in the user's document, and so is the last pair.
class CurrencyConverterScreen : public QWidget {
    Q_OBJECT
  public:
    explicit CurrencyConverterScreen(AppServices services, QWidget* parent = nullptr);
    ~CurrencyConverterScreen() override;

    // Look-ups and the user's values run here; the 14-day backfill runs on a pool of its own so that it never
    // holds up a look-up.
    static QThreadPool* workerPool();
    static QThreadPool* backfillPool();

    // State as the user sees it.
    QString fromCode() const { return state_.from(); }
    // What the spinner waits for: "Fetching the GBP → EUR rate…".
    static QString waitingText(const QString& from, const QString& to);
    QLabel* waitingLabel() const { return waiting_; }
    QString toCode() const { return state_.to(); }
    std::optional<double> rate() const { return state_.rate(); }
    std::optional<QDateTime> rateDate() const { return state_.rateDate(); }
    // None while a user-entered rate is in use.
    std::optional<RateQuality> quality() const { return state_.quality(); }
    bool isLoading() const { return state_.isLoading(); }
    bool fetchFailed() const { return state_.fetchFailed(); }
    bool overrideRequested() const { return state_.overrideRequested(); }
    std::optional<double> savedRate() const { return state_.savedRate(); }
    std::optional<QString> savedRateHint() const { return state_.savedRateHint(); }
    const QMap<QString, double>& manualRates() const { return state_.manualRates(); }
    bool myCurrenciesOnly() const { return myCurrenciesOnly_; }
    // The codes both currency fields offer now.
    QStringList activeCodes() const;
    // The user's values have arrived and the first look-up has started.
    bool isOpened() const { return opened_; }

    AppHeader* header() const { return header_; }
    QPushButton* myCurrenciesChip() const { return myChip_; }
    QPushButton* allCurrenciesChip() const { return allChip_; }
    QLineEdit* amountField() const { return amount_; }
    QLabel* amountSymbol() const { return amountSymbol_; }
    CurrencyPickerWidget* fromPicker() const { return fromPicker_; }
    CurrencyPickerWidget* toPicker() const { return toPicker_; }
    QToolButton* swapButton() const { return swap_; }
    ProgressSpinner* spinner() const { return spinner_; }
    QFrame* manualRateCard() const { return manualCard_; }
    QLabel* manualExplanationLabel() const { return manualExplanation_; }
    QLabel* manualNoteLabel() const { return manualNote_; }
    QLabel* manualFieldLabel() const { return manualFieldLabel_; }
    QLineEdit* manualRateField() const { return manualRate_; }
    QPushButton* manualCancelButton() const { return manualCancel_; }
    QPushButton* useRateButton() const { return useRate_; }
    QFrame* resultCard() const { return resultCard_; }
    QLabel* badgeLabel() const { return badge_; }
    QLabel* fromAmountLabel() const { return fromAmount_; }
    QLabel* convertedLabel() const { return converted_; }
    QLabel* rateLineLabel() const { return rateLine_; }
    QLabel* rateDateLabel() const { return rateDateLine_; }
    QLabel* staleNoteLabel() const { return staleNote_; }
    QPushButton* differentRateButton() const { return differentRate_; }
    QPushButton* refreshButton() const { return refresh_; }

    // The screen's actions, as its buttons run them. "Refresh rate" passes askAgain: it always asks the
    // services, even for days the cache marks as having no data.
    void resolve(bool askAgain = false);
    void applyManualRate();
    void requestOverride();
    void cancelOverride();
    void swapCurrencies();
    void chooseFrom(const QString& code);
    void chooseTo(const QString& code);
    void setMyCurrenciesOnly(bool on);

  signals:
    // A rate look-up (or the same-code shortcut) has set its result.
    void lookupFinished();

  protected:
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    struct UserValues {
        QString home = QStringLiteral("GBP");
        QStringList enabled;
        QMap<QString, double> manualRates;
        std::pair<QString, QString> codes;
    };

    void buildLayout();
    QWidget* buildManualCard(QWidget* parent);
    QWidget* buildResultCard(QWidget* parent);
    void startBackfill();
    void loadUserValues();
    void onUserValues(const UserValues& values);
    void onBestRate(std::uint64_t generation, const std::optional<BestRate>& best);
    // The manual field shows the rate the state offers, or nothing.
    void showOfferedRate();
    void savePair();
    void refresh();
    void refreshResult();
    void refreshColours();

    AppServices services_;
    QLabel* waiting_ = nullptr;
    CurrencyConverterState state_;
    bool opened_ = false;
    QStringList allCodes_;
    QStringList myCodes_;
    bool myCurrenciesOnly_ = true;

    AppHeader* header_ = nullptr;
    QPushButton* myChip_ = nullptr;
    QPushButton* allChip_ = nullptr;
    QLineEdit* amount_ = nullptr;
    QLabel* amountSymbol_ = nullptr;
    CurrencyPickerWidget* fromPicker_ = nullptr;
    CurrencyPickerWidget* toPicker_ = nullptr;
    QToolButton* swap_ = nullptr;
    QWidget* spinnerRow_ = nullptr;
    ProgressSpinner* spinner_ = nullptr;
    QFrame* manualCard_ = nullptr;
    QLabel* manualIcon_ = nullptr;
    QLabel* manualHeading_ = nullptr;
    QLabel* manualExplanation_ = nullptr;
    QLabel* manualNote_ = nullptr;
    QLabel* manualFieldLabel_ = nullptr;
    QLineEdit* manualRate_ = nullptr;
    QPushButton* manualCancel_ = nullptr;
    QPushButton* useRate_ = nullptr;
    QFrame* resultCard_ = nullptr;
    QLabel* badge_ = nullptr;
    QLabel* fromAmount_ = nullptr;
    QLabel* converted_ = nullptr;
    QLabel* rateLine_ = nullptr;
    QLabel* rateDateLine_ = nullptr;
    QLabel* staleNote_ = nullptr;
    QPushButton* differentRate_ = nullptr;
    QPushButton* refresh_ = nullptr;
};

}  // namespace quorvel
