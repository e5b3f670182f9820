/*
 * Draws the converter page from state_, which holds the pair, the rate and the panel to show, and
 * does database and network work in worker pools. Opening builds the widgets, starts a backfill
 * and loads the user's values; their arrival opens the state and begins the first look-up.
 * Swapping or choosing a currency changes state_, updates the pickers, calls resolve and saves the
 * pair. Each look-up carries a generation number, so the state can turn away a late answer.
 * refresh redraws the panels and ends in refreshResult, which typing an amount calls directly.
 */
#include "features/currency/currency_converter_screen.h"

#include "features/currency/currency_converter_logic.h"
#include "features/currency/currency_converter_state.h"
#include "features/currency/currency_picker_dialog.h"
#include "features/currency/currency_picker_widget.h"
#include "features/quick_tools/quick_tool_colors.h"
#include "features/quick_tools/quick_tool_icons.h"
#include "shared/models/currency.h"
#include "shared/models/money.h"
#include "shared/platform/worker_pools.h"
#include "shared/services/user_repository.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/number_field_message.h"
#include "shared/view_components/progress_spinner.h"
#include "shared/view_components/run_async.h"
#include "shared/view_components/snack_bar_messenger.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <cmath>

namespace quorvel {

namespace {

constexpr int kMaxColumnWidth = 560;
// Used both as the object name and for the card's style sheet; the two have to agree for the style
// to find the card.
constexpr const char* kManualCardName = "ManualRateCard";

// One backfill at a time for the whole program: reopening the converter while one runs starts no second.
std::atomic<bool> backfillRunning{false};

QFrame* card(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setProperty("role", "card");
    return frame;
}

// A null role leaves the property unset; the parent owns the label.
QLabel* label(const QString& text, const char* role, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    if (role) l->setProperty("role", role);
    return l;
}

QString symbolOf(const QString& code) { return CurrencyConverterState::symbolOf(code); }

}  // namespace

// The layout has to come first, because refresh and the answer to loadUserValues work on its
// widgets. The refresh here draws the state as it stands before the user's values arrive; the
// first look-up waits for onUserValues.
CurrencyConverterScreen::CurrencyConverterScreen(AppServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), allCodes_(CurrencyConverterLogic::catalogueCodes()) {
    setObjectName(QStringLiteral("CurrencyConverterScreen"));
    buildLayout();
    startBackfill();
    loadUserValues();
    refresh();
}

CurrencyConverterScreen::~CurrencyConverterScreen() = default;

QThreadPool* CurrencyConverterScreen::workerPool() {
    return WorkerPools::pool(QStringLiteral("currencyConverter"), 2);
}

// A pool of its own, so a long backfill takes no thread from the look-ups and saves in
// workerPool().
QThreadPool* CurrencyConverterScreen::backfillPool() {
    return WorkerPools::pool(QStringLiteral("currencyConverterBackfill"), 1);
}

// Worked out on each call from the current filter, lists and pair, so nothing has to be kept up to
// date when one of them changes.
QStringList CurrencyConverterScreen::activeCodes() const {
    return CurrencyConverterLogic::activeCodes(myCurrenciesOnly_, myCodes_, allCodes_, state_.from(),
                                               state_.to());
}

// --- layout ---------------------------------------------------------------------------------------------

void CurrencyConverterScreen::buildLayout() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new AppHeader(QStringLiteral("Currency Converter"), {}, {}, true, this);
    column->addWidget(header_);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);  // a click beside the fields leaves focus on a control
    auto* page = new QWidget();
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(16, 16, 16, 24);
    auto* body = new QWidget(page);
    // The body fills a narrow page and stops at the maximum on a wide one, centred: a page 1000
    // wide leaves 968 inside its margins, so 204 stay free on each side of the 560.
    body->setMaximumWidth(kMaxColumnWidth);
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    centring->addWidget(body, 1);
    scroll->setWidget(page);
    column->addWidget(scroll, 1);

    // 1. Which list the currency fields offer.
    auto* chips = new QHBoxLayout();
    chips->setSpacing(8);
    myChip_ = new QPushButton(QStringLiteral("My Currencies"), body);
    allChip_ = new QPushButton(QStringLiteral("All Currencies"), body);
    auto* chipGroup = new QButtonGroup(this);
    chipGroup->setExclusive(true);
    for (QPushButton* chip : {myChip_, allChip_}) {
        chip->setProperty("role", "chip");
        chip->setCheckable(true);
        chip->setAutoExclusive(true);  // one choice: a screen reader offers the chips as radio buttons
        chip->setCursor(Qt::PointingHandCursor);
        chipGroup->addButton(chip);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    // Checked before the signals are connected, so building the page does not run the handlers.
    myChip_->setChecked(true);
    // Toggled, not clicked: a screen reader's toggle chooses as a click does.
    connect(myChip_, &QPushButton::toggled, this, [this](bool on) {
        if (on) setMyCurrenciesOnly(true);
    });
    connect(allChip_, &QPushButton::toggled, this, [this](bool on) {
        if (on) setMyCurrenciesOnly(false);
    });
    rows->addLayout(chips);

    // 2. Amount and "From".
    auto offered = [this] { return activeCodes(); };
    QFrame* fromCard = card(body);
    auto* fromColumn = new QVBoxLayout(fromCard);
    fromColumn->setContentsMargins(16, 14, 16, 16);
    fromColumn->setSpacing(8);
    fromColumn->addWidget(label(QStringLiteral("Amount"), "sectionCaption", fromCard));
    amount_ = new QLineEdit(fromCard);
    amount_->setObjectName(QStringLiteral("ConverterAmount"));
    amount_->setPlaceholderText(QStringLiteral("0.00"));
    amount_->setAccessibleName(QStringLiteral("Amount"));
    amount_->setMaxLength(24);  // a refused figure is said under the field, not blocked as it is typed
    amount_->setMinimumHeight(44);
    QFont amountFont = amount_->font();
    amountFont.setPixelSize(20);
    amount_->setFont(amountFont);
    // The symbol sits inside the field, before the digits.
    auto* prefixRow = new QHBoxLayout(amount_);
    prefixRow->setContentsMargins(12, 0, 0, 0);
    amountSymbol_ = new QLabel(amount_);
    amountSymbol_->setFont(amountFont);
    // A click on the symbol goes through to the field and puts the cursor there.
    amountSymbol_->setAttribute(Qt::WA_TransparentForMouseEvents);
    prefixRow->addWidget(amountSymbol_);
    prefixRow->addStretch(1);
    // textChanged also covers text set by the program, so the result follows the field however it
    // changes. No look-up is needed, since the rate does not depend on the amount.
    connect(amount_, &QLineEdit::textChanged, this, [this] { refreshResult(); });
    fromColumn->addWidget(amount_);
    fromColumn->addWidget(new NumberFieldMessage(amount_, NumberKind::amount, fromCard));
    // Both pickers receive a function rather than a list, so the codes can be worked out when they
    // are needed.
    fromPicker_ = new CurrencyPickerWidget(QStringLiteral("From"), offered, fromCard);
    connect(fromPicker_, &CurrencyPickerWidget::codeChosen, this, &CurrencyConverterScreen::chooseFrom);
    fromColumn->addWidget(fromPicker_);
    rows->addWidget(fromCard);

    // 3. Swap.
    swap_ = new QToolButton(body);
    swap_->setObjectName(QStringLiteral("SwapCurrencies"));
    swap_->setToolTip(QStringLiteral("Swap currencies"));
    swap_->setAccessibleName(QStringLiteral("Swap currencies"));
    swap_->setIconSize(QSize(24, 24));
    swap_->setFixedSize(44, 44);
    swap_->setCursor(Qt::PointingHandCursor);
    connect(swap_, &QToolButton::clicked, this, &CurrencyConverterScreen::swapCurrencies);
    rows->addWidget(swap_, 0, Qt::AlignHCenter);

    // 4. "To".
    QFrame* toCard = card(body);
    auto* toColumn = new QVBoxLayout(toCard);
    toColumn->setContentsMargins(16, 16, 16, 16);
    toPicker_ = new CurrencyPickerWidget(QStringLiteral("To"), offered, toCard);
    connect(toPicker_, &CurrencyPickerWidget::codeChosen, this, &CurrencyConverterScreen::chooseTo);
    toColumn->addWidget(toPicker_);
    rows->addWidget(toCard);

    // 5. The panels by state.
    spinnerRow_ = new QWidget(body);
    auto* spinnerLayout = new QHBoxLayout(spinnerRow_);
    spinnerLayout->setContentsMargins(0, 16, 0, 16);
    spinner_ = new ProgressSpinner(32, spinnerRow_);
    spinner_->setAccessibleName(QStringLiteral("Loading"));
    spinnerLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    // On a slow network the wait says what it is for; the fetch gives up after its ten seconds.
    waiting_ = new QLabel(spinnerRow_);
    waiting_->setObjectName(QStringLiteral("ConverterWaiting"));
    waiting_->setProperty("role", "muted");
    spinnerLayout->addWidget(waiting_, 0, Qt::AlignVCenter);
    // Spinner and text together in the middle.
    spinnerLayout->insertStretch(0, 1);
    spinnerLayout->addStretch(1);
    rows->addWidget(spinnerRow_);
    // Both cards are built once and stay in the layout; refresh switches between them by
    // visibility alone.
    rows->addWidget(buildManualCard(body));
    rows->addWidget(buildResultCard(body));

    differentRate_ = new QPushButton(QStringLiteral("Use a different rate"), body);
    differentRate_->setProperty("variant", "outlined");
    differentRate_->setCursor(Qt::PointingHandCursor);
    connect(differentRate_, &QPushButton::clicked, this, &CurrencyConverterScreen::requestOverride);
    rows->addWidget(differentRate_);
    refresh_ = new QPushButton(QStringLiteral("Refresh rate"), body);
    refresh_->setProperty("variant", "text");
    refresh_->setCursor(Qt::PointingHandCursor);
    refresh_->setToolTip(QStringLiteral("Refresh rate (F5)"));
    // The true argument asks the rate service to refresh; opening the screen or changing the pair
    // uses the plain look-up.
    connect(refresh_, &QPushButton::clicked, this, [this] { resolve(true); });
    rows->addWidget(refresh_, 0, Qt::AlignHCenter);
    // The shortcut works while focus is on this screen or one of its children. It tests the
    // button's visibility so that F5 does nothing while a look-up runs or an override is open,
    // when the button is hidden.
    auto* f5 = new QShortcut(QKeySequence::Refresh, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, this, [this] {
        if (refresh_->isVisible()) resolve(true);
    });
    rows->addStretch(1);

    // Follows the order on the page, with the swap button between the two pickers.
    setTabOrder(myChip_, allChip_);
    setTabOrder(allChip_, amount_);
    setTabOrder(amount_, fromPicker_);
    setTabOrder(fromPicker_, swap_);
    setTabOrder(swap_, toPicker_);
    fromPicker_->setCode(state_.from());
    toPicker_->setCode(state_.to());
    // Has to come last: it sets styles and icons on widgets from all the sections above, the cards
    // included.
    refreshColours();
}

QWidget* CurrencyConverterScreen::buildManualCard(QWidget* parent) {
    manualCard_ = new QFrame(parent);
    // The card has no "card" role like the others; its frame comes from the style sheet that
    // refreshColours sets under this name.
    manualCard_->setObjectName(QString::fromLatin1(kManualCardName));
    auto* column = new QVBoxLayout(manualCard_);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(10);
    auto* headingRow = new QHBoxLayout();
    headingRow->setSpacing(8);
    manualIcon_ = new QLabel(manualCard_);
    headingRow->addWidget(manualIcon_);
    manualHeading_ = label(QStringLiteral("Enter exchange rate manually"), "titleMedium", manualCard_);
    headingRow->addWidget(manualHeading_, 1);
    column->addLayout(headingRow);
    manualExplanation_ = label(QString(), "body", manualCard_);
    manualExplanation_->setWordWrap(true);
    column->addWidget(manualExplanation_);
    manualNote_ = label(QString(), "caption", manualCard_);
    manualNote_->setWordWrap(true);
    QFont italic = manualNote_->font();
    italic.setItalic(true);
    manualNote_->setFont(italic);
    column->addWidget(manualNote_);
    manualFieldLabel_ = label(QString(), "fieldLabel", manualCard_);
    column->addWidget(manualFieldLabel_);
    manualRate_ = new QLineEdit(manualCard_);
    manualRate_->setObjectName(QStringLiteral("ManualRateField"));
    manualRate_->setPlaceholderText(QStringLiteral("e.g. 1.25"));
    manualRate_->setMaxLength(24);
    manualRate_->setMinimumHeight(40);
    // Enter in the field and the button below lead to the same method, so both apply the same
    // checks.
    connect(manualRate_, &QLineEdit::returnPressed, this, &CurrencyConverterScreen::applyManualRate);
    column->addWidget(manualRate_);
    column->addWidget(new NumberFieldMessage(manualRate_, NumberKind::rate, manualCard_));
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    manualCancel_ = new QPushButton(QStringLiteral("Cancel"), manualCard_);
    manualCancel_->setProperty("variant", "text");
    manualCancel_->setCursor(Qt::PointingHandCursor);
    connect(manualCancel_, &QPushButton::clicked, this, &CurrencyConverterScreen::cancelOverride);
    buttons->addWidget(manualCancel_);
    useRate_ = new QPushButton(QStringLiteral("Use this rate"), manualCard_);
    useRate_->setCursor(Qt::PointingHandCursor);
    connect(useRate_, &QPushButton::clicked, this, &CurrencyConverterScreen::applyManualRate);
    buttons->addWidget(useRate_);
    column->addLayout(buttons);
    return manualCard_;
}

QWidget* CurrencyConverterScreen::buildResultCard(QWidget* parent) {
    resultCard_ = card(parent);
    resultCard_->setObjectName(QStringLiteral("ConverterResultCard"));
    auto* column = new QVBoxLayout(resultCard_);
    column->setContentsMargins(20, 16, 20, 18);
    column->setSpacing(6);
    // changeEvent and refreshResult test this pointer to tell whether the page is built far enough
    // to be drawn.
    badge_ = new QLabel(resultCard_);
    badge_->setObjectName(QStringLiteral("RateQualityBadge"));
    column->addWidget(badge_, 0, Qt::AlignLeft);
    column->addSpacing(4);
    fromAmount_ = label(QString(), "body", resultCard_);
    // Lets the user mark the amount with the mouse and copy it; the converted amount below allows
    // the same.
    fromAmount_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(fromAmount_);
    converted_ = new QLabel(resultCard_);
    converted_->setObjectName(QStringLiteral("ConvertedAmount"));
    converted_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont big = converted_->font();
    big.setPixelSize(30);
    big.setBold(true);
    converted_->setFont(big);
    column->addWidget(converted_);
    rateLine_ = label(QString(), "body", resultCard_);
    column->addWidget(rateLine_);
    rateDateLine_ = label(QString(), "caption", resultCard_);
    column->addWidget(rateDateLine_);
    staleNote_ = new QLabel(resultCard_);
    staleNote_->setObjectName(QStringLiteral("StaleRateNote"));
    staleNote_->setWordWrap(true);
    column->addWidget(staleNote_);
    return resultCard_;
}

void CurrencyConverterScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Colours written into style sheets and icons do not follow the palette by themselves. The
    // pointer is tested because a palette change can arrive before the cards exist.
    if (event->type() == QEvent::PaletteChange && badge_) refreshColours();
}

// A press gets here when no child has taken it. Focus is cleared just for widgets inside this
// screen, so a field elsewhere in the window keeps its own.
void CurrencyConverterScreen::mousePressEvent(QMouseEvent* event) {
    // A click on the page away from a field ends typing there.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    QWidget::mousePressEvent(event);
}

void CurrencyConverterScreen::refreshColours() {
    const bool dark = QuickToolColors::isDark(palette());
    // The frame and the warning icon use this amber in light and dark alike; the text tones below
    // depend on the palette.
    const QColor amberFrame(0xF59E0B);
    manualCard_->setStyleSheet(QuickToolColors::panelStyle(QString::fromLatin1(kManualCardName), amberFrame));
    const QColor amberText = QuickToolColors::tone(QuickToolTone::amber, dark);
    manualIcon_->setPixmap(QuickToolIcons::pixmap(QuickToolIcon::warning, amberFrame, 22));
    manualHeading_->setStyleSheet(QStringLiteral("color: %1;").arg(amberText.name()));
    staleNote_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;")
                                  .arg(QuickToolColors::tone(QuickToolTone::orange, dark).name()));
    const AppTheme& theme = AppThemes::current();
    swap_->setIcon(QuickToolIcons::icon(QuickToolIcon::swapVertical, theme.colors.primary, 24));
    differentRate_->setIcon(QuickToolIcons::icon(QuickToolIcon::edit, theme.colors.primary, 18));
    refresh_->setIcon(QuickToolIcons::icon(QuickToolIcon::refresh, theme.colors.primary, 18));
    // The badge's colour depends on the dark setting too, and it is set together with the result.
    refreshResult();
}

// --- opening --------------------------------------------------------------------------------------------

void CurrencyConverterScreen::startBackfill() {
    // The worker holds its own shared pointer and touches no member of the screen, so the screen
    // may close while the backfill runs.
    std::shared_ptr<ExchangeRateService> rates = services_.rates;
    // exchange sets the flag and returns its old value in one step, so two callers cannot both see
    // false. The service is tested first: otherwise a missing one would set the flag with no task
    // to clear it.
    if (!rates || backfillRunning.exchange(true)) return;
    backfillPool()->start([rates] {
        rates->backfillRates();
        backfillRunning = false;
    });
}

void CurrencyConverterScreen::loadUserValues() {
    // The worker gets a copy of the services and reads no member of the screen from its thread.
    AppServices services = services_;
    runAsyncOn(
        workerPool(), this,
        [services] {
            UserValues values;
            // Without a database or a signed-in service the default values are returned, and the
            // screen opens with them in the usual way.
            if (!services.database || !services.auth) return values;
            // Created inside the task, so the repository is used on the worker thread alone.
            UserRepository users(services.database, services.auth, services.clock);
            values.home = users.getDefaultCurrency();
            values.enabled = users.getEnabledCurrencies();
            values.manualRates = users.getManualRates();
            values.codes = users.getConverterCodes();
            return values;
        },
        [this](const UserValues& values) { onUserValues(values); },
        // The reads fall back on their own; should anything still fail, the screen opens with the defaults.
        [this](const std::exception_ptr&) { onUserValues(UserValues{}); });
}

// Runs after a failed load as well, with default values, so a first look-up follows in either
// case. The state is opened before the pickers are set, because they show the pair it settles on.
void CurrencyConverterScreen::onUserValues(const UserValues& values) {
    myCodes_ = values.enabled;
    state_.open(values.home, values.manualRates, values.codes);
    fromPicker_->setCode(state_.from());
    toPicker_->setCode(state_.to());
    opened_ = true;
    resolve();
}

// --- rate look-up ---------------------------------------------------------------------------------------

void CurrencyConverterScreen::resolve(bool askAgain) {
    // The state decides whether anything has to be fetched. Starting the look-up before refresh
    // lets the spinner appear at once.
    const std::optional<std::uint64_t> generation = state_.startLookup(services_.clock->nowDateTime());
    refresh();
    // No number means there is nothing to fetch. The signal is still sent, so a listener need not
    // know whether a fetch took place.
    if (!generation) {
        emit lookupFinished();
        return;
    }
    std::shared_ptr<ExchangeRateService> rates = services_.rates;
    // The pair is copied because the user may change it while the worker is running; the task
    // keeps asking for the pair it was started with.
    const QString from = state_.from();
    const QString to = state_.to();
    runAsyncOn(
        workerPool(), this,
        [rates, from, to, askAgain]() -> std::optional<BestRate> {
            // A missing service, an exception and a look-up without a result all reach onBestRate
            // as an empty value, so there is one path for "no rate".
            if (!rates) return std::nullopt;
            return askAgain ? rates->refreshBestRate(from, to) : rates->getBestRate(from, to);
        },
        [this, generation = *generation](const std::optional<BestRate>& best) {
            onBestRate(generation, best);
        },
        [this, generation = *generation](const std::exception_ptr&) {
            onBestRate(generation, std::nullopt);
        });
}

void CurrencyConverterScreen::onBestRate(std::uint64_t generation, const std::optional<BestRate>& best) {
    // If the user changes the pair while a look-up runs, its answer comes back with the earlier
    // number and the state can refuse it. A refused answer changes nothing on screen and sends no
    // signal.
    if (!state_.takeLookup(generation, best)) return;
    // The manual field is filled before refresh can bring up its card. When a rate has arrived the
    // field is left as it is.
    if (!best) showOfferedRate();
    refresh();
    emit lookupFinished();
}

// Clearing matters as much as filling: without an offered rate, a figure left from an earlier pair
// would stand under the new pair's label.
void CurrencyConverterScreen::showOfferedRate() {
    if (const std::optional<double> offered = state_.offeredRate()) {
        manualRate_->setText(CurrencyConverterState::sixDecimals(*offered));
    } else {
        manualRate_->clear();
    }
}

// --- user actions ---------------------------------------------------------------------------------------

void CurrencyConverterScreen::applyManualRate() {
    // The returned text is the reason for a refusal; an empty result means the rate is now in the
    // state. A refusal stops here, before anything is saved or redrawn.
    if (const std::optional<QString> refused = state_.useManualRate(manualRate_->text())) {
        // There may be no messenger for this widget, and then the refusal passes without a
        // message.
        if (SnackBarMessenger* messenger = SnackBarMessenger::of(this)) messenger->show(*refused, 4);
        return;
    }
    if (services_.database && services_.auth) {
        AppServices services = services_;
        // Key and value are taken now, on the interface thread, so a later change of pair cannot
        // file this rate under another key.
        const QString key = CurrencyConverterLogic::rateKey(state_.from(), state_.to());
        // The optional may be read without a test because useManualRate has just accepted a rate.
        const double value = *state_.rate();
        // Saving is a side task: its end and its failure are both ignored, and the rate is in use
        // on screen either way.
        runAsyncOn(
            workerPool(), this,
            [services, key, value] {
                UserRepository(services.database, services.auth, services.clock).saveManualRate(key, value);
            },
            [] {}, [](const std::exception_ptr&) {});
    }
    refresh();
}

// The state changes first, since the offered rate and the visible panel are both read from it.
// Focus comes after refresh has shown the card, and selecting the text lets a typed figure replace
// the offered one.
void CurrencyConverterScreen::requestOverride() {
    state_.requestOverride();
    showOfferedRate();
    refresh();
    manualRate_->setFocus();
    manualRate_->selectAll();
}

// Starts no look-up; refresh draws whichever panel the state returns to.
void CurrencyConverterScreen::cancelOverride() {
    state_.cancelOverride();
    refresh();
}

// Both pickers are set because both codes have changed. The new direction then goes through
// resolve like any other pair.
void CurrencyConverterScreen::swapCurrencies() {
    state_.swap();
    fromPicker_->setCode(state_.from());
    toPicker_->setCode(state_.to());
    resolve();
    savePair();
}

// The state is changed before resolve and savePair, as both read the pair from it and not from the
// argument.
void CurrencyConverterScreen::chooseFrom(const QString& code) {
    state_.setFrom(code);
    fromPicker_->setCode(code);
    resolve();
    savePair();
}

void CurrencyConverterScreen::chooseTo(const QString& code) {
    state_.setTo(code);
    toPicker_->setCode(code);
    resolve();
    savePair();
}

// Runs from the chips' toggled signals and sets the chips in turn. That ends by itself, because
// setChecked sends no signal when the value stays the same and the handlers ignore "off". The pair
// is unchanged, so no look-up follows.
void CurrencyConverterScreen::setMyCurrenciesOnly(bool on) {
    myCurrenciesOnly_ = on;
    myChip_->setChecked(on);
    allChip_->setChecked(!on);
}

// Without a database or auth service the choice lasts for this screen alone. The codes are copied
// before the task starts, and a failed save is ignored, as the pair on screen does not depend on
// it.
void CurrencyConverterScreen::savePair() {
    if (!services_.database || !services_.auth) return;
    AppServices services = services_;
    const QString from = state_.from();
    const QString to = state_.to();
    runAsyncOn(
        workerPool(), this,
        [services, from, to] {
            UserRepository(services.database, services.auth, services.clock).saveConverterCodes(from, to);
        },
        [] {}, [](const std::exception_ptr&) {});
}

// --- display --------------------------------------------------------------------------------------------

QString CurrencyConverterScreen::waitingText(const QString& from, const QString& to) {
    // The two-argument form fills both places in one pass, so a code's own text is not searched
    // for place markers.
    return QStringLiteral("Fetching the %1 \u2192 %2 rate\u2026").arg(from, to);
}

// Reads the state and writes the widgets without changing the state, so it may be called after any
// change and as often as needed.
void CurrencyConverterScreen::refresh() {
    using Panel = CurrencyConverterState::Panel;
    const QString& from = state_.from();
    const QString& to = state_.to();
    const Panel panel = state_.panel();
    const bool manual = panel == Panel::manual;
    const bool result = panel == Panel::result;
    spinnerRow_->setVisible(state_.isLoading());
    waiting_->setText(waitingText(from, to));
    manualCard_->setVisible(manual);
    resultCard_->setVisible(result);
    differentRate_->setVisible(result);
    // Also visible beside the manual card when that card opened for want of a rate, so the user
    // can try the service again. A requested override hides the button, as does a running look-up.
    refresh_->setVisible(!state_.isLoading() && !state_.overrideRequested());
    amountSymbol_->setText(symbolOf(from));
    // The symbol is set first because its width decides the margin: a symbol 14 wide gives 20.
    // Without this, the digits would run under the symbol.
    amount_->setTextMargins(amountSymbol_->sizeHint().width() + 6, 0, 0, 0);

    if (manual) {
        manualExplanation_->setText(CurrencyConverterLogic::manualExplanation(
            state_.overrideRequested(), ExchangeRateService::isSupportedPair(from, to), from, to));
        const QString note = state_.manualNote();
        manualNote_->setText(note);
        manualNote_->setVisible(!note.isEmpty());
        // One text, such as "1 GBP = ? USD", serves as the caption and the accessible name, so a
        // screen reader hears which way the rate goes.
        const QString fieldLabel = QStringLiteral("1 ") + from + QStringLiteral(" = ? ") + to;
        manualFieldLabel_->setText(fieldLabel);
        manualRate_->setAccessibleName(fieldLabel);
        // Cancel takes back a requested override, so it is not offered when the card opened
        // without a request.
        manualCancel_->setVisible(state_.overrideRequested());
    }
    refreshResult();
}

// Rewrites the result card from the state and the typed amount. Without a rate it leaves the old
// texts alone. It can run before the card exists, hence the test of badge_.
void CurrencyConverterScreen::refreshResult() {
    const std::optional<double> rate = state_.rate();
    if (!badge_ || !rate) return;
    const bool dark = QuickToolColors::isDark(palette());
    // Purple remains when the state has a rate but gives no quality for it.
    QuickToolTone tone = QuickToolTone::purple;
    if (const std::optional<RateQuality> quality = state_.quality()) {
        switch (*quality) {
            case RateQuality::live:
                tone = QuickToolTone::green;
                break;
            case RateQuality::cached:
                tone = QuickToolTone::blue;
                break;
            case RateQuality::stale:
                tone = QuickToolTone::orange;
                break;
        }
    }
    badge_->setText(state_.qualityText());
    badge_->setStyleSheet(QuickToolColors::badgeStyle(QuickToolColors::tone(tone, dark)));

    // Text that is empty or refused reads as 0 and gives no converted value, so both amount lines
    // are hidden while the rate line stays. With 100 typed and a rate of 1.25, the second line
    // shows 125 in the target currency.
    const double amount = CurrencyConverterLogic::inputAmount(amount_->text());
    const std::optional<double> converted = CurrencyConverterLogic::converted(amount, rate);
    fromAmount_->setVisible(converted.has_value());
    converted_->setVisible(converted.has_value());
    if (converted) {
        fromAmount_->setText(Money::text(symbolOf(state_.from()), amount));
        converted_->setText(QStringLiteral("=  ") + Money::text(symbolOf(state_.to()), *converted));
    }
    // Shows the price of a single unit whatever the amount, so it is useful before anything is
    // typed.
    rateLine_->setText(QStringLiteral("1 ") + state_.from() + QStringLiteral(" = ") +
                       Money::withSymbol(symbolOf(state_.to()), formatRate(*rate)));
    const std::optional<QDateTime> rateDate = state_.rateDate();
    // Not every rate has a date; the line is hidden then rather than left with the previous rate's
    // date.
    rateDateLine_->setVisible(rateDate.has_value());
    if (rateDate)
        rateDateLine_->setText(QStringLiteral("Rate from ") + CurrencyConverterLogic::fmtDate(*rateDate));
    // An empty quality compares as unequal to stale, so a rate without a quality shows no note and
    // needs no test of its own.
    const bool stale = state_.quality() == RateQuality::stale;
    staleNote_->setVisible(stale);
    staleNote_->setText(stale ? QStringLiteral("Could not fetch a fresh rate — showing the most recent\n"
                                               "rate stored on this device. Tap Refresh when online.")
                              : QString());
}

}  // namespace quorvel
