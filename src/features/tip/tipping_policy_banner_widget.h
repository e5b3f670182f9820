#pragma once

#include "features/tip/country_picker_dialog.h"
#include "features/tip/tipping_policy.h"

#include <QFrame>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QThreadPool;

namespace quorvel {

class LocationService;

// The tipping custom of the country the user is in: detecting, then either a prompt to select a country or
// the policy with its typical rate, per-service hints, a note and the actions "Apply …" and "Reset to …".
class TippingPolicyBannerWidget : public QFrame {
    Q_OBJECT
  public:
    struct Hooks {
        std::function<void(const std::optional<TipPolicy>&)> onPolicyChanged;
        std::function<void(std::optional<double>)> onApplyTip;
    };

    // localeRegion: the device's region code, the fallback when the location service finds nothing.
    TippingPolicyBannerWidget(LocationService* location, QString localeRegion, Hooks hooks,
                              QWidget* parent = nullptr);

    // Withdrawn region codes and their successors.
    static const QHash<QString, QString>& legacyCountryCodes();

    bool isDetecting() const { return detecting_; }
    const std::optional<TipPolicy>& selectedPolicy() const { return selected_; }
    const std::optional<TipPolicy>& homePolicy() const { return home_; }
    ServiceType selectedService() const { return service_; }

    QLabel* titleLabel() const { return title_; }
    QLabel* badgeLabel() const { return badge_; }
    QLabel* rateLabel() const { return rateLine_; }
    QLabel* serviceLabel() const { return serviceLine_; }
    QLabel* noteLabel() const { return note_; }
    QPushButton* applyButton() const { return apply_; }
    QPushButton* resetButton() const { return reset_; }
    QPushButton* changeButton() const { return change_; }
    QPushButton* selectPrompt() const { return prompt_; }
    QPushButton* serviceChip(ServiceType type) const;
    CountryPickerDialog* openedPicker() const { return picker_; }

    // Opens the country dialog; a chosen policy becomes the selected one.
    CountryPickerDialog* pickCountry();
    void resetToHome();
    void selectService(ServiceType type);
    // Sets the selected policy as the user's choice does.
    void choosePolicy(const std::optional<TipPolicy>& policy);

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void detectCountry();
    void onLocation(const std::optional<QString>& countryName);
    void render();

    LocationService* location_;
    QString localeRegion_;
    Hooks hooks_;
    bool detecting_ = true;
    std::optional<TipPolicy> selected_;
    std::optional<TipPolicy> home_;
    ServiceType service_ = ServiceType::restaurant;

    QStackedWidget* pages_;
    QWidget* detectingPage_;
    QPushButton* prompt_;
    QWidget* policyPage_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* badge_;
    QLabel* rateLine_;
    QPushButton* change_;
    QWidget* services_;
    QList<QPushButton*> serviceChips_;
    QLabel* serviceLine_;
    QLabel* note_;
    QPushButton* apply_;
    QPushButton* reset_;
    QPointer<CountryPickerDialog> picker_;
};

}  // namespace quorvel
