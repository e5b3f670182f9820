/*
 * Shows one of three pages: a spinner while the country is being detected, a prompt when no policy
 * is selected, or the details of the selected policy. The constructor builds all three, draws once
 * and then starts detection, whose result arrives in onLocation() and falls back on the locale
 * region when no country was located. What is on show and what detection found are stored
 * separately, so that the user can pick another country and still go back. Changes of state are
 * followed by render(), which redraws from the fields, and a new policy is then reported to the
 * owner through a hook.
 */
#include "features/tip/tipping_policy_banner_widget.h"

#include "features/quick_tools/quick_tool_colors.h"
#include "features/quick_tools/quick_tool_icons.h"
#include "features/tip/country_picker_dialog.h"
#include "features/tip/tip_calculator_screen.h"
#include "shared/services/location_service.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/outside_click_dismissal.h"
#include "shared/view_components/progress_spinner.h"
#include "shared/view_components/run_async.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quorvel {

namespace {

QuickToolIcon customIcon(TippingCustom custom) {
    switch (custom) {
        case TippingCustom::expected:
            return QuickToolIcon::thumbUp;
        case TippingCustom::optional:
            return QuickToolIcon::help;
        case TippingCustom::notCustomary:
            return QuickToolIcon::block;
    }
    // Covers a value outside the enumerators, with the same neutral icon as an optional tip.
    return QuickToolIcon::help;
}

QuickToolIcon serviceIcon(ServiceType type) {
    switch (type) {
        case ServiceType::restaurant:
            return QuickToolIcon::restaurant;
        case ServiceType::bar:
            return QuickToolIcon::bar;
        case ServiceType::taxi:
            return QuickToolIcon::taxi;
        case ServiceType::hairdresser:
            return QuickToolIcon::hairdresser;
        case ServiceType::delivery:
            return QuickToolIcon::delivery;
    }
    return QuickToolIcon::restaurant;
}

QString customNote(TippingCustom custom) {
    switch (custom) {
        case TippingCustom::expected:
            return QStringLiteral("Not tipping may be seen as dissatisfaction with service");
        case TippingCustom::optional:
            return QStringLiteral("No tip is normal; tipping simply signals appreciation");
        case TippingCustom::notCustomary:
            return QStringLiteral("Tipping may cause confusion or discomfort");
    }
    return {};
}

}  // namespace

// Turns withdrawn country codes into their current successors, so that an old locale region still
// finds a country. Keys are upper case because onLocation() upper-cases the region before the
// look-up.
const QHash<QString, QString>& TippingPolicyBannerWidget::legacyCountryCodes() {
    static const QHash<QString, QString> codes{
        {QStringLiteral("BU"), QStringLiteral("MM")}, {QStringLiteral("DD"), QStringLiteral("DE")},
        {QStringLiteral("FX"), QStringLiteral("FR")}, {QStringLiteral("TP"), QStringLiteral("TL")},
        {QStringLiteral("YD"), QStringLiteral("YE")}, {QStringLiteral("ZR"), QStringLiteral("CD")},
    };
    return codes;
}

TippingPolicyBannerWidget::TippingPolicyBannerWidget(LocationService* location, QString localeRegion,
                                                     Hooks hooks, QWidget* parent)
    : QFrame(parent), location_(location), localeRegion_(std::move(localeRegion)), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("TippingPolicyBanner"));
    setProperty("role", "card");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    pages_ = new QStackedWidget(this);
    column->addWidget(pages_);

    detectingPage_ = new QWidget(pages_);
    auto* detectingRow = new QHBoxLayout(detectingPage_);
    detectingRow->setContentsMargins(0, 0, 0, 0);
    detectingRow->addWidget(new ProgressSpinner(18, detectingPage_));
    detectingRow->addWidget(new QLabel(QStringLiteral("Detecting your location…"), detectingPage_), 1);
    auto* select = new QPushButton(QStringLiteral("Select"), detectingPage_);
    select->setProperty("variant", "text");
    connect(select, &QPushButton::clicked, this, [this] { pickCountry(); });
    detectingRow->addWidget(select);
    pages_->addWidget(detectingPage_);

    prompt_ = new QPushButton(pages_);
    prompt_->setObjectName(QStringLiteral("SelectCountryPrompt"));
    prompt_->setProperty("variant", "text");
    // The button has no text of its own, since its wording sits in child labels, so assistive
    // tools need this name to announce it.
    prompt_->setAccessibleName(QStringLiteral("Select your country"));
    prompt_->setMinimumHeight(52);
    auto* promptRow = new QHBoxLayout(prompt_);
    promptRow->setContentsMargins(4, 4, 4, 4);
    auto* globe = new QLabel(prompt_);
    globe->setPixmap(QuickToolIcons::pixmap(QuickToolIcon::globe, AppThemes::current().colors.primary, 24));
    promptRow->addWidget(globe);
    auto* promptTexts = new QVBoxLayout();
    promptTexts->setSpacing(0);
    auto* promptTitle = new QLabel(QStringLiteral("Select your country"), prompt_);
    promptTitle->setProperty("role", "titleMedium");
    promptTexts->addWidget(promptTitle);
    auto* promptLine = new QLabel(QStringLiteral("See the local tipping custom"), prompt_);
    promptLine->setProperty("role", "caption");
    promptTexts->addWidget(promptLine);
    promptRow->addLayout(promptTexts, 1);
    auto* arrow = new QLabel(prompt_);
    arrow->setPixmap(
        QuickToolIcons::pixmap(QuickToolIcon::arrowForward, AppThemes::current().colors.primary, 20));
    promptRow->addWidget(arrow);
    // Lets mouse events pass through the labels, so that pressing or hovering anywhere on the
    // prompt acts on the button.
    for (QLabel* l : {globe, promptTitle, promptLine, arrow})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    prompt_->setStyleSheet(
        QStringLiteral("QPushButton#SelectCountryPrompt { text-align: left; min-height: 48px; }"));
    connect(prompt_, &QPushButton::clicked, this, [this] { pickCountry(); });
    pages_->addWidget(prompt_);

    policyPage_ = new QWidget(pages_);
    auto* policy = new QVBoxLayout(policyPage_);
    policy->setContentsMargins(0, 0, 0, 0);
    policy->setSpacing(8);
    auto* head = new QHBoxLayout();
    head->setSpacing(10);
    icon_ = new QLabel(policyPage_);
    head->addWidget(icon_, 0, Qt::AlignTop);
    auto* headTexts = new QVBoxLayout();
    headTexts->setSpacing(2);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    title_ = new QLabel(policyPage_);
    title_->setProperty("role", "titleMedium");
    titleRow->addWidget(title_);
    badge_ = new QLabel(policyPage_);
    titleRow->addWidget(badge_);
    titleRow->addStretch(1);
    headTexts->addLayout(titleRow);
    rateLine_ = new QLabel(policyPage_);
    rateLine_->setProperty("role", "caption");
    headTexts->addWidget(rateLine_);
    head->addLayout(headTexts, 1);
    change_ = new QPushButton(QStringLiteral("Change"), policyPage_);
    change_->setProperty("variant", "text");
    connect(change_, &QPushButton::clicked, this, [this] { pickCountry(); });
    head->addWidget(change_, 0, Qt::AlignTop);
    policy->addLayout(head);

    services_ = new QWidget(policyPage_);
    auto* serviceColumn = new QVBoxLayout(services_);
    serviceColumn->setContentsMargins(0, 0, 0, 0);
    serviceColumn->setSpacing(6);
    auto* chips = new QHBoxLayout();
    chips->setSpacing(6);
    // Chips are appended in the order of kAllServiceTypes, which is also the order of the
    // enumerator values. serviceChip() relies on this: taxi has the value 2 and its chip is at
    // index 2. A new service type must keep both orders alike.
    for (ServiceType type : kAllServiceTypes) {
        auto* chip = new QPushButton(serviceTypeLabel(type), services_);
        chip->setProperty("role", "chip");
        // A click toggles a checkable button by itself, which would switch off the active chip.
        // The redraw in selectService() sets the state again from service_, so one chip stays
        // checked.
        chip->setCheckable(true);
        chip->setIconSize(QSize(16, 16));
        connect(chip, &QPushButton::clicked, this, [this, type] { selectService(type); });
        serviceChips_.append(chip);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    serviceColumn->addLayout(chips);
    serviceLine_ = new QLabel(services_);
    serviceLine_->setProperty("role", "body");
    serviceColumn->addWidget(serviceLine_);
    policy->addWidget(services_);

    note_ = new QLabel(policyPage_);
    note_->setProperty("role", "caption");
    note_->setWordWrap(true);
    policy->addWidget(note_);
    auto* actions = new QHBoxLayout();
    apply_ = new QPushButton(policyPage_);
    apply_->setProperty("variant", "tonal");
    // The percentage is worked out at the moment of the click from the current selection, so the
    // connection stays right when the policy changes. It can be empty only if the policy changed
    // to one without a percentage, and the button is hidden then.
    connect(apply_, &QPushButton::clicked, this, [this] {
        if (selected_ && hooks_.onApplyTip) hooks_.onApplyTip(selected_->suggestedTipPercent());
    });
    actions->addWidget(apply_);
    reset_ = new QPushButton(policyPage_);
    reset_->setProperty("variant", "text");
    connect(reset_, &QPushButton::clicked, this, &TippingPolicyBannerWidget::resetToHome);
    actions->addWidget(reset_);
    actions->addStretch(1);
    policy->addLayout(actions);
    pages_->addWidget(policyPage_);

    // All pages must exist by now, since render() writes to their widgets.
    render();
    // Comes last because without a location service it calls onLocation() straight away. The
    // policy hook can then run before this constructor has returned, so the owner's hook must not
    // depend on a pointer to the banner that is yet to be assigned.
    detectCountry();
}

QPushButton* TippingPolicyBannerWidget::serviceChip(ServiceType type) const {
    // QList::value() gives a null pointer for an index outside the list, where operator[] would be
    // undefined.
    return serviceChips_.value(static_cast<int>(type));
}

void TippingPolicyBannerWidget::detectCountry() {
    if (!location_) {
        onLocation(std::nullopt);
        return;
    }
    // The local copy lets the job capture the service pointer alone, so the worker thread does not
    // touch the widget. The service has to live until the job has finished.
    LocationService* location = location_;
    runAsyncOn(
        TipCalculatorScreen::workerPool(), this,
        [location]() -> std::optional<QString> {
            // A look-up that finds nothing becomes an empty optional, the same value that the
            // error callback passes on, so both cases take the locale fallback.
            const std::optional<LocationData> found = location->fetch();
            return found ? std::optional<QString>(found->countryName) : std::nullopt;
        },
        [this](const std::optional<QString>& country) { onLocation(country); },
        [this](const std::exception_ptr&) { onLocation(std::nullopt); });
}

// A located name settles the matter even if it has no policy: the selection is then emptied, the
// prompt appears and the hook receives none. The locale region is tried only when no name was
// located. If that leads to no policy either, the prompt is shown and the hook is not called.
void TippingPolicyBannerWidget::onLocation(const std::optional<QString>& countryName) {
    if (countryName) {
        const std::optional<TipPolicy> policy = findPolicyByName(*countryName);
        selected_ = policy;
        // Kept apart from selected_, so that a later choice by the user leaves the detected policy
        // in place for resetToHome().
        home_ = policy;
        // Has to be cleared before render(), which shows the spinner page for as long as it is
        // set.
        detecting_ = false;
        render();
        if (hooks_.onPolicyChanged) hooks_.onPolicyChanged(policy);
        return;
    }
    QString region = localeRegion_.toUpper();
    // A code without a successor falls back on itself. "tp" is first made "TP" and then "TL",
    // while "fr" becomes "FR" and stays so.
    region = legacyCountryCodes().value(region, region).toUpper();
    const auto country = kCountryByIso2().constFind(region);
    if (country != kCountryByIso2().constEnd()) {
        // The two tables are joined by country name, and the aliases in findPolicyByName() bridge
        // the spellings that differ.
        if (const std::optional<TipPolicy> policy = findPolicyByName(country->name)) {
            selected_ = policy;
            home_ = policy;
            detecting_ = false;
            render();
            if (hooks_.onPolicyChanged) hooks_.onPolicyChanged(policy);
            return;
        }
    }
    detecting_ = false;
    render();
}

CountryPickerDialog* TippingPolicyBannerWidget::pickCountry() {
    // Repeated clicks get the dialog that is already open instead of a second one. The dialog
    // deletes itself on close, so picker_ must be null again by then for this test to hold.
    if (picker_) return picker_;
    auto* dialog = new CountryPickerDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    picker_ = dialog;
    // The dialog belongs to the window and may outlive the banner; with the banner as context
    // object, Qt drops the connection when the banner is destroyed. Accepting without a choice
    // changes nothing.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        if (dialog->chosen()) choosePolicy(dialog->chosen());
    });
    OutsideClickDismissal::open(dialog);
    return dialog;
}

// The hook runs after the redraw, so the banner is up to date when the owner reacts, and it runs
// even if the same policy is chosen again. The detected home policy is left alone.
void TippingPolicyBannerWidget::choosePolicy(const std::optional<TipPolicy>& policy) {
    selected_ = policy;
    render();
    if (hooks_.onPolicyChanged) hooks_.onPolicyChanged(policy);
}

// The reset button is shown only while home_ holds a policy. Called with an empty home_, this
// would clear the selection.
void TippingPolicyBannerWidget::resetToHome() { choosePolicy(home_); }

// Calls no hook, because the kind of service changes the banner's wording but not the suggested
// percentage.
void TippingPolicyBannerWidget::selectService(ServiceType type) {
    service_ = type;
    render();
}

void TippingPolicyBannerWidget::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // Icons and the badge have their colours fixed when they are drawn, so a new palette needs a
    // redraw. An event can arrive before the constructor has created the pages, hence the second
    // test.
    if (event->type() == QEvent::PaletteChange && pages_) render();
}

// Detection takes precedence over a selection, and the prompt appears only when neither applies.
// The policy widgets are left untouched in those two cases, so their contents may be out of date
// while hidden.
void TippingPolicyBannerWidget::render() {
    // The banner is as tall as the form on show, not as the tallest form.
    auto showPage = [this](QWidget* page) {
        pages_->setCurrentWidget(page);
        page->adjustSize();
        pages_->setFixedHeight(page->sizeHint().height());
    };
    if (detecting_) {
        showPage(detectingPage_);
        return;
    }
    if (!selected_) {
        showPage(prompt_);
        return;
    }
    const TipPolicy& p = *selected_;
    const bool dark = QuickToolColors::isDark(palette());
    QColor colour = tippingCustomColour(p.custom);
    // On a dark palette the not-customary colour gives way to a grey tone; the other two customs
    // keep theirs in both modes.
    if (dark && p.custom == TippingCustom::notCustomary)
        colour = QuickToolColors::tone(QuickToolTone::grey, true);
    icon_->setPixmap(QuickToolIcons::pixmap(customIcon(p.custom), colour, 28));
    title_->setText(QStringLiteral("Tipping in ") + p.country);
    badge_->setText(tippingCustomLabel(p.custom));
    badge_->setStyleSheet(QuickToolColors::badgeStyle(colour));
    rateLine_->setText(p.typicalTip == QLatin1String("N/A")
                           ? QStringLiteral("Tipping is not customary here")
                           : QStringLiteral("Typical rate: ") + p.typicalTip);
    // Where tipping is not customary, serviceRate() gives the same answer for every service, so
    // the chips would tell the user nothing.
    services_->setVisible(p.custom != TippingCustom::notCustomary);
    const QColor primary = AppThemes::current().colors.primary;
    for (ServiceType type : kAllServiceTypes) {
        QPushButton* chip = serviceChip(type);
        chip->setChecked(type == service_);
        chip->setIcon(QuickToolIcons::icon(serviceIcon(type), primary, 16));
    }
    serviceLine_->setText(serviceTypeLabel(service_) + QStringLiteral(": ") + p.serviceRate(service_));
    note_->setText(customNote(p.custom));
    // Empty when the text yields no percentage, as with "Service charge", and the button is then
    // hidden. "5–10%" gives "5%", so the button offers the lower end of the range.
    const std::optional<QString> label = p.suggestedTipLabel();
    apply_->setVisible(label.has_value());
    if (label) apply_->setText(QStringLiteral("Apply ") + *label + QStringLiteral(" for ") + p.country);
    // Compared by country name, so choosing the home country by hand hides the button as well.
    // Without a detected policy there is nothing to go back to.
    const bool canReset = home_ && home_->country != p.country;
    reset_->setVisible(canReset);
    if (canReset) reset_->setText(QStringLiteral("Reset to ") + home_->country);
    // Must follow the changes above, because showPage() fixes the height from the page's size
    // hint, which depends on the texts and on which widgets are visible.
    showPage(policyPage_);
}

}  // namespace quorvel
