/*
 * Runs the tip calculator page: it gathers the choices, has TipCalculation work out the figures
 * and shows them, with a second amount in the home currency when a rate is known. Each handler
 * changes the state members first and then calls refresh(), which sets the chips, labels and
 * result rows from that state. The home currency, the currency of the current location and the
 * exchange rate are looked up on a worker pool and may answer late, so their callbacks check
 * whether the answer still applies. Once the banner has reported a policy, it decides the bill
 * currency.
 */
#include "features/tip/tip_calculator_screen.h"

#include "features/tip/tipping_policy_banner_widget.h"
#include "shared/models/currency.h"
#include "shared/models/money.h"
#include "shared/platform/worker_pools.h"
#include "shared/services/location_service.h"
#include "shared/services/user_repository.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/number_field_message.h"
#include "shared/view_components/progress_spinner.h"
#include "shared/view_components/run_async.h"
#include "shared/view_components/tab_order.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Compared with == in presetChip(), applyTip() and refresh(). That works because these values are
// exact in binary and the chips are built from this same array, in this order.
constexpr double kPresets[] = {10, 12.5, 15, 20};
// Must keep the order of the TipRoundingMode enumerators: roundingChip() uses the enum value as an
// index into chips made in this order. The texts in refresh() follow the same order.
constexpr TipRoundingMode kRoundingModes[] = {TipRoundingMode::none, TipRoundingMode::tipUp,
                                              TipRoundingMode::tipDown, TipRoundingMode::totalNearest,
                                              TipRoundingMode::totalUp};

QString symbolOf(const QString& code) {
    const Currency currency = currencyFromCodeOrDefault(code);
    // The look-up falls back to a default currency for a code it does not know. Comparing the
    // codes keeps such a bill from showing the default's symbol; it shows its own code and a space
    // instead.
    return currency.code == code ? currency.symbol : code + QLatin1Char(' ');
}

// Returns the frame and hands its layout back through column, so that buildLayout() can reuse one
// variable for card after card. The frame owns the layout.
QFrame* card(QWidget* parent, QVBoxLayout** column) {
    auto* frame = new QFrame(parent);
    frame->setProperty("role", "card");
    *column = new QVBoxLayout(frame);
    (*column)->setContentsMargins(16, 14, 16, 16);
    (*column)->setSpacing(10);
    return frame;
}

QLabel* caption(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setProperty("role", "sectionCaption");
    return l;
}

QPushButton* chip(const QString& text, QWidget* parent) {
    auto* c = new QPushButton(text, parent);
    c->setProperty("role", "chip");
    c->setCheckable(true);
    // A row of chips is one choice (each row has a card of its own): a screen reader offers radio buttons,
    // and the chosen one cannot be unticked into a look that says nothing is chosen.
    c->setAutoExclusive(true);
    c->setCursor(Qt::PointingHandCursor);
    return c;
}

QLineEdit* numberField(const QString& placeholder, const QString& accessibleName, QWidget* parent) {
    auto* f = new QLineEdit(parent);
    f->setPlaceholderText(placeholder);
    f->setAccessibleName(accessibleName);
    f->setMaxLength(24);  // a refused figure is said under the field, not blocked as it is typed
    f->setMinimumHeight(40);
    return f;
}

QString deviceRegion() {
    const QString name = QLocale::system().name();  // "en_GB"
    const qsizetype split = name.indexOf(QLatin1Char('_'));
    // "en_GB" splits at 2 and gives "GB". A name without an underscore, such as "C", gives an
    // empty region.
    return split < 0 ? QString() : name.mid(split + 1, 2);
}

}  // namespace

TipCalculatorScreen::TipCalculatorScreen(AppServices services, Options options, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      location_(options.location ? options.location : &LocationService::shared()) {
    setObjectName(QStringLiteral("TipCalculatorScreen"));
    // Comes before the banner and the look-ups, since their callbacks end in refresh(), which uses
    // the widgets made here.
    buildLayout();
    TippingPolicyBannerWidget::Hooks hooks;
    hooks.onPolicyChanged = [this](const std::optional<TipPolicy>& policy) { onPolicyChanged(policy); };
    hooks.onApplyTip = [this](std::optional<double> percent) { applyTip(percent); };
    // A region given in the options, even an empty one, takes the place of the system's.
    banner_ = new TippingPolicyBannerWidget(location_, options.localeRegion.value_or(deviceRegion()),
                                            std::move(hooks), this);
    QWidget* column = findChild<QWidget*>(QStringLiteral("TipColumn"));
    static_cast<QVBoxLayout*>(column->layout())->insertWidget(0, banner_);
    // Made after the cards but shown above them: Tab and a screen reader reach it first.
    chainTabOrder(tabbableInLayoutOrder(column->layout()));
    orderChildrenAsLaidOut(column);
    loadHomeCurrency();
    fetchLocationCurrency();
    // Draws the page at once from the initial state; the look-ups started above refresh it again
    // when they answer.
    refresh();
}

TipCalculatorScreen::~TipCalculatorScreen() = default;

QThreadPool* TipCalculatorScreen::workerPool() {
    return WorkerPools::pool(QStringLiteral("tipCalculator"), 3);
}

QPushButton* TipCalculatorScreen::presetChip(double percent) const {
    for (int i = 0; i < 4; ++i) {
        // Exact comparison: 12.5 finds its chip, while 18 has none and gives nullptr.
        if (kPresets[i] == percent) return presetChips_.value(i);
    }
    return nullptr;
}

QPushButton* TipCalculatorScreen::roundingChip(TipRoundingMode mode) const {
    // value() gives nullptr instead of failing when the index is out of range, as it would be
    // before the chips are built.
    return roundingChips_.value(static_cast<int>(mode));
}

void TipCalculatorScreen::buildLayout() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Opened on top of another page: without a way back the user would be stuck here.
    header_ = new AppHeader(QStringLiteral("Tip Calculator & Quick Split"), {}, {}, true, this);
    outer->addWidget(header_);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);  // a click beside the fields leaves focus on a control
    // Made without a parent; the scroll area takes ownership in setWidget() below.
    auto* page = new QWidget();
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(16, 12, 16, 24);
    auto* body = new QWidget(page);
    body->setObjectName(QStringLiteral("TipColumn"));
    body->setMaximumWidth(600);
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    centring->addWidget(body, 1);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);

    // Bill.
    QVBoxLayout* col = nullptr;
    QFrame* billCard = card(body, &col);
    col->addWidget(caption(QStringLiteral("Bill amount"), billCard));
    bill_ = numberField(QStringLiteral("0.00"), QStringLiteral("Bill amount"), billCard);
    QFont big = bill_->font();
    big.setPixelSize(20);
    bill_->setFont(big);
    bill_->setMinimumHeight(44);
    // The currency symbol is a label laid over the left end of the field, not part of its text, so
    // the parser never sees it. refresh() sets the text margin that keeps typed digits clear of
    // it.
    auto* prefixRow = new QHBoxLayout(bill_);
    prefixRow->setContentsMargins(12, 0, 0, 0);
    billPrefix_ = new QLabel(bill_);
    billPrefix_->setFont(big);
    // A click on the symbol goes through to the field and puts the cursor there.
    billPrefix_->setAttribute(Qt::WA_TransparentForMouseEvents);
    prefixRow->addWidget(billPrefix_);
    prefixRow->addStretch(1);
    col->addWidget(bill_);
    // The same kind as compute() parses the bill with, so that the message and the result judge
    // the text alike. The tax and custom tip fields pair up in the same way.
    col->addWidget(new NumberFieldMessage(bill_, NumberKind::amount, billCard));
    preTax_ = new QCheckBox(QStringLiteral("Bill is pre-tax amount"), billCard);
    col->addWidget(preTax_);
    auto* preTaxNote = new QLabel(QStringLiteral("Calculate tip on pre-tax; tax shown separately"), billCard);
    preTaxNote->setProperty("role", "caption");
    col->addWidget(preTaxNote);
    taxRow_ = new QWidget(billCard);
    auto* taxColumn = new QVBoxLayout(taxRow_);
    taxColumn->setContentsMargins(0, 0, 0, 0);
    auto* taxLayout = new QHBoxLayout();
    taxColumn->addLayout(taxLayout);
    tax_ = numberField(QStringLiteral("e.g. 20"), QStringLiteral("Tax percentage"), taxRow_);
    taxLayout->addWidget(tax_, 1);
    taxLayout->addWidget(new QLabel(QStringLiteral("% tax"), taxRow_));
    taxColumn->addWidget(new NumberFieldMessage(tax_, NumberKind::percentage, taxRow_));
    taxRow_->hide();
    col->addWidget(taxRow_);
    rows->addWidget(billCard);
    connect(bill_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(tax_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(preTax_, &QCheckBox::toggled, this, [this](bool on) {
        taxRow_->setVisible(on);
        // The calculation ignores the tax once the box is unticked; clearing it means that ticking
        // the box again starts with an empty field.
        if (!on) tax_->clear();
        refresh();
    });

    // Tip.
    QFrame* tipCard = card(body, &col);
    col->addWidget(caption(QStringLiteral("Tip percentage"), tipCard));
    auto* chips = new QHBoxLayout();
    chips->setSpacing(6);
    noTipChip_ = chip(QStringLiteral("No tip"), tipCard);
    // Toggled, not clicked: a screen reader's toggle chooses as a click does. Each reacts only to a new
    // choice, so that the screen setting the chips from its state does not choose again.
    connect(noTipChip_, &QPushButton::toggled, this, [this](bool on) {
        if (on && !noTip_) selectNoTip();
    });
    chips->addWidget(noTipChip_);
    for (double percent : kPresets) {
        QPushButton* c = chip(formatPercent(percent) + QLatin1Char('%'), tipCard);
        connect(c, &QPushButton::toggled, this, [this, percent](bool on) {
            // selectPreset() sets the state before refresh() ticks the chip, so the toggle that
            // causes finds preset_ equal to percent and stops here. Without this test the chip and
            // refresh() would call each other once more for every choice.
            if (on && (noTip_ || customSelected_ || preset_ != percent)) selectPreset(percent);
        });
        presetChips_.append(c);
        chips->addWidget(c);
    }
    customChip_ = chip(QStringLiteral("Custom"), tipCard);
    connect(customChip_, &QPushButton::toggled, this, [this](bool on) {
        if (on && !customSelected_) selectCustom();
    });
    chips->addWidget(customChip_);
    chips->addStretch(1);
    col->addLayout(chips);
    auto* customRow = new QWidget(tipCard);
    customRow->setObjectName(QStringLiteral("CustomTipRow"));
    auto* customColumn = new QVBoxLayout(customRow);
    customColumn->setContentsMargins(0, 0, 0, 0);
    auto* customLayout = new QHBoxLayout();
    customColumn->addLayout(customLayout);
    custom_ = numberField(QStringLiteral("e.g. 18"), QStringLiteral("Custom tip percentage"), customRow);
    customLayout->addWidget(custom_, 1);
    customLayout->addWidget(new QLabel(QStringLiteral("%"), customRow));
    customColumn->addWidget(new NumberFieldMessage(custom_, NumberKind::percentage, customRow));
    customRow->hide();
    col->addWidget(customRow);
    connect(custom_, &QLineEdit::textChanged, this, [this] { refresh(); });
    auto* divider = new QFrame(tipCard);
    divider->setProperty("role", "divider");
    col->addWidget(divider);
    service_ = new QCheckBox(QStringLiteral("Service charge already included?"), tipCard);
    col->addWidget(service_);
    serviceNotice_ =
        new QLabel(QStringLiteral("A service charge is already included in your bill — no extra tip is "
                                  "needed. To tip on top, use Custom above."),
                   tipCard);
    serviceNotice_->setWordWrap(true);
    serviceNotice_->setProperty("role", "caption");
    serviceNotice_->hide();
    col->addWidget(serviceNotice_);
    connect(service_, &QCheckBox::toggled, this, [this](bool on) {
        // Ticking moves the choice to "No tip", since the charge takes the tip's place. Unticking
        // does not bring the earlier percentage back: "No tip" stays chosen until the user picks
        // another.
        if (on) {
            noTip_ = true;
            customSelected_ = false;
            preset_.reset();
        }
        serviceNotice_->setVisible(on);
        refresh();
    });
    rows->addWidget(tipCard);

    // People.
    QFrame* peopleCard = card(body, &col);
    auto* peopleRow = new QHBoxLayout();
    peopleRow->addWidget(caption(QStringLiteral("Number of people"), peopleCard), 1);
    minus_ = new QToolButton(peopleCard);
    minus_->setText(QStringLiteral("−"));
    minus_->setToolTip(QStringLiteral("Fewer people"));
    minus_->setAccessibleName(QStringLiteral("Fewer people"));
    plus_ = new QToolButton(peopleCard);
    plus_->setText(QStringLiteral("+"));
    plus_->setToolTip(QStringLiteral("More people"));
    plus_->setAccessibleName(QStringLiteral("More people"));
    peopleLabel_ = new QLabel(peopleCard);
    peopleLabel_->setProperty("role", "titleMedium");
    peopleLabel_->setMinimumWidth(32);
    peopleLabel_->setAlignment(Qt::AlignCenter);
    for (QToolButton* b : {minus_, plus_}) b->setFixedSize(36, 36);
    peopleRow->addWidget(minus_);
    peopleRow->addWidget(peopleLabel_);
    peopleRow->addWidget(plus_);
    col->addLayout(peopleRow);
    connect(minus_, &QToolButton::clicked, this, [this] {
        // refresh() disables the button at one person; the test keeps people_ at 1 or more
        // whatever triggers the click.
        if (people_ > 1) --people_;
        refresh();
    });
    connect(plus_, &QToolButton::clicked, this, [this] {
        ++people_;
        refresh();
    });
    rows->addWidget(peopleCard);

    // Rounding.
    QFrame* roundingCard = card(body, &col);
    col->addWidget(caption(QStringLiteral("Rounding"), roundingCard));
    auto* roundingRow = new QHBoxLayout();
    roundingRow->setSpacing(6);
    for (TipRoundingMode mode : kRoundingModes) {
        // Made without text, because the last label contains the currency symbol and changes with
        // the bill currency. refresh() fills them all in.
        QPushButton* c = chip(QString(), roundingCard);
        connect(c, &QPushButton::toggled, this, [this, mode](bool on) {
            if (on && rounding_ != mode) setRounding(mode);
        });
        roundingChips_.append(c);
        roundingRow->addWidget(c);
    }
    roundingRow->addStretch(1);
    col->addLayout(roundingRow);
    rows->addWidget(roundingCard);

    // Results.
    QFrame* resultCard = card(body, &col);
    resultCard->setObjectName(QStringLiteral("TipResults"));
    results_ = resultCard;
    resultGrid_ = new QGridLayout();
    resultGrid_->setHorizontalSpacing(12);
    resultGrid_->setVerticalSpacing(8);
    col->addLayout(resultGrid_);
    // Starts faded, as there is no bill yet. The card owns the effect, and refresh() gets it back
    // through graphicsEffect() to animate it.
    auto* effect = new QGraphicsOpacityEffect(resultCard);
    effect->setOpacity(0.3);
    resultCard->setGraphicsEffect(effect);
    rows->addWidget(resultCard);
    rows->addStretch(1);
}

// --- asynchronous inputs --------------------------------------------------------------------------------

void TipCalculatorScreen::loadHomeCurrency() {
    // Without a database or a sign-in service the home currency stays at its initial value. A
    // failed look-up leaves it alone too, as the error callback does nothing.
    if (!services_.database || !services_.auth) return;
    // The worker gets its own copy and so reads no member of the screen from another thread.
    AppServices services = services_;
    runAsyncOn(
        workerPool(), this,
        [services] {
            return UserRepository(services.database, services.auth, services.clock).getDefaultCurrency();
        },
        [this](const QString& home) {
            const bool changed = home != homeCurrency_;
            homeCurrency_ = home;
            homeSymbol_ = symbolOf(home);
            // A policy already reported by the banner outranks the home currency, so a late answer
            // must not replace its currency.
            if (!policyApplied_) setBillCurrency(home);
            // A rate asked for before the home currency was known converts into the wrong currency.
            if (changed && billCurrency_ != homeCurrency_) {
                // Drops the old rate before the new request, so that secondary() shows no
                // converted amounts until a rate into the right currency arrives.
                rate_ = 1.0;
                rateAvailable_ = false;
                rateLoading_ = true;
                fetchExchangeRate(billCurrency_);
            }
            refresh();
        },
        [](const std::exception_ptr&) {});
}

void TipCalculatorScreen::fetchLocationCurrency() {
    // Copied to a local so that the worker captures the service and not the screen.
    LocationService* location = location_;
    runAsyncOn(
        workerPool(), this, [location] { return location->fetch(); },
        [this](const std::optional<LocationData>& found) {
            // Where the user is only suggests a currency. It is ignored once the banner has
            // reported a policy, or when the place has no known currency.
            if (policyApplied_ || !found || found->currencyCode.isEmpty()) return;
            setBillCurrency(found->currencyCode);
            if (billCurrency_ != homeCurrency_) fetchExchangeRate(billCurrency_);
            refresh();
        },
        [](const std::exception_ptr&) {});
}

void TipCalculatorScreen::onPolicyChanged(const std::optional<TipPolicy>& policy) {
    // Set even when the policy is empty: from here on a late home or location answer no longer
    // changes the bill currency.
    policyApplied_ = true;
    std::optional<QString> code = policy ? currencyCodeForCountry(policy->country) : std::nullopt;
    // No policy, or a country without a known currency code, falls back to the home currency,
    // which needs no rate.
    const QString currency = code.value_or(homeCurrency_);
    setBillCurrency(currency);
    rate_ = 1.0;
    rateAvailable_ = false;
    rateLoading_ = currency != homeCurrency_;
    // Makes any look-up still running out of date. fetchExchangeRate() would do so itself, but it
    // is not called when the bill is in the home currency.
    ++rateGeneration_;
    refresh();
    if (currency != homeCurrency_) fetchExchangeRate(currency);
}

void TipCalculatorScreen::fetchExchangeRate(const QString& currency) {
    // The shared pointer held by the worker keeps the service alive until the look-up ends, even
    // if the screen is gone by then.
    std::shared_ptr<ExchangeRateService> rates = services_.rates;
    const QString home = homeCurrency_;
    // Only the answer for the bill currency now shown may convert it: an older look-up for a currency the
    // user has since left would show every amount at the wrong rate.
    const std::uint64_t generation = ++rateGeneration_;
    // Success and failure both end here; a failure passes nullopt. Then the loading line goes
    // away, rateAvailable_ stays as it was and the page shows the bill currency alone.
    auto settle = [this, generation, currency](const std::optional<BestRate>& best) {
        // The number alone is not enough, because setBillCurrency() does not raise it. If the home
        // currency arrives while a rate for the location's currency is being fetched, the bill can
        // change currency with no new request; the second test drops that answer.
        if (generation != rateGeneration_ || currency != billCurrency_) return;
        rateLoading_ = false;
        if (best) {
            rate_ = best->rate;
            rateAvailable_ = true;
        }
        refresh();
        emit rateSettled();
    };
    runAsyncOn(
        workerPool(), this,
        [rates, currency, home]() -> std::optional<BestRate> {
            return rates ? rates->getBestRate(currency, home) : std::nullopt;
        },
        settle, [settle](const std::exception_ptr&) { settle(std::nullopt); });
}

void TipCalculatorScreen::setBillCurrency(const QString& code) {
    // Code and symbol change together here. It does not redraw, so callers must call refresh()
    // afterwards.
    billCurrency_ = code;
    billSymbol_ = symbolOf(code);
}

// --- choices --------------------------------------------------------------------------------------------

void TipCalculatorScreen::selectNoTip() {
    // noTip_, customSelected_ and preset_ describe one choice between them. Each select function
    // sets its own and clears the other two, so that refresh() ticks a single chip.
    noTip_ = true;
    customSelected_ = false;
    preset_.reset();
    refresh();
}

void TipCalculatorScreen::selectPreset(double percent) {
    noTip_ = false;
    customSelected_ = false;
    preset_ = percent;
    refresh();
}

void TipCalculatorScreen::selectCustom() {
    noTip_ = false;
    customSelected_ = true;
    preset_.reset();
    refresh();
    // After refresh(), which makes the row of this field visible. Text typed there earlier is kept
    // and counts again at once.
    custom_->setFocus();
}

void TipCalculatorScreen::setRounding(TipRoundingMode mode) {
    rounding_ = mode;
    refresh();
}

void TipCalculatorScreen::applyTip(std::optional<double> percent) {
    // No suggested percentage leaves the user's choice alone. Otherwise 0 becomes "No tip", 12.5
    // ticks its preset chip, and 18, which has no chip, goes into the custom field.
    if (!percent) return;
    if (*percent == 0) {
        selectNoTip();
        return;
    }
    for (double p : kPresets) {
        if (p == *percent) {
            selectPreset(p);
            return;
        }
    }
    // State first, text second: setText() triggers refresh() through textChanged, which must
    // already find the custom choice. The explicit refresh() below is still needed, because
    // textChanged is not sent when the field already holds the same text.
    noTip_ = false;
    preset_.reset();
    customSelected_ = true;
    custom_->setText(formatPercent(*percent));
    refresh();
}

// --- display --------------------------------------------------------------------------------------------

TipCalculation TipCalculatorScreen::calculation() const {
    // Worked out afresh from the fields and members at each call. No result is stored, so none can
    // go stale.
    TipCalculation::Input in;
    in.billText = bill_->text();
    in.preTax = preTax_->isChecked();
    in.taxText = tax_->text();
    in.noTip = noTip_;
    in.serviceIncluded = service_->isChecked();
    in.customSelected = customSelected_;
    in.customText = custom_->text();
    in.preset = preset_;
    in.people = people_;
    in.rounding = rounding_;
    return TipCalculation::compute(in);
}

QString TipCalculatorScreen::fmt(double x) const { return Money::text(billSymbol_, x); }

QString TipCalculatorScreen::secondary(double x) const {
    // Empty when there is nothing to convert or no rate yet, and refresh() then leaves the line
    // out. rate_ turns bill currency into home currency: 50 at a rate of 1.1 shows 55.
    if (!rateAvailable_ || billCurrency_ == homeCurrency_) return {};
    return QStringLiteral("≈ ") + Money::text(homeSymbol_, x * rate_);
}

QList<TipCalculatorScreen::ResultRow> TipCalculatorScreen::resultRows() const {
    const TipCalculation r = calculation();
    const bool serviceIncluded = service_->isChecked();
    // Ticking the service charge also sets noTip_, but the tip row then stays, to say that the
    // charge is included. It is hidden just for a plain "No tip".
    const bool showTip = !(noTip_ && !serviceIncluded);
    auto was = [this](const std::optional<double>& value) {
        return value ? QStringLiteral("was ") + fmt(*value) : QString();
    };
    QList<ResultRow> rows;
    if (preTax_->isChecked() && r.tax > 0) {
        rows.append({QStringLiteral("Tax (") + formatPercent(r.taxRate) + QStringLiteral("%)"),
                     fmt(r.tax),
                     {},
                     secondary(r.tax),
                     false});
    }
    if (showTip) {
        rows.append({TipCalculation::tipLabel(r.tipPercent, serviceIncluded, preTax_->isChecked(), r.tax),
                     fmt(r.tip), was(r.tipWas), secondary(r.tip), false});
    }
    rows.append({showTip ? QStringLiteral("Total") : QStringLiteral("Total (no tip)"), fmt(r.total),
                 was(r.totalWas), secondary(r.total), true});
    if (people_ > 1) {
        if (showTip) {
            rows.append({QStringLiteral("Tip per person"), fmt(r.tipPerPerson), was(r.tipPerPersonWas),
                         secondary(r.tipPerPerson), false});
        }
        rows.append({QStringLiteral("Total per person"), fmt(r.totalPerPerson), was(r.totalPerPersonWas),
                     secondary(r.totalPerPerson), true});
    }
    return rows;
}

void TipCalculatorScreen::refresh() {
    billPrefix_->setText(billSymbol_);
    bill_->setTextMargins(billPrefix_->sizeHint().width() + 6, 0, 0, 0);
    // Qt ignores setChecked(false) on the ticked chip of an exclusive row; that chip is released
    // when another one is ticked. So the calls below work in any order, as long as the state ticks
    // exactly one chip.
    noTipChip_->setChecked(noTip_);
    for (int i = 0; i < presetChips_.size(); ++i) {
        // preset_ is empty for "No tip" and "Custom", and an empty optional equals no number.
        presetChips_[i]->setChecked(!noTip_ && !customSelected_ && preset_ == kPresets[i]);
    }
    customChip_->setChecked(customSelected_);
    findChild<QWidget*>(QStringLiteral("CustomTipRow"))->setVisible(customSelected_);
    peopleLabel_->setText(QString::number(people_));
    minus_->setEnabled(people_ >= 2);
    // One text for each entry of kRoundingModes, in the same order, as the loop below reads them
    // by index.
    const QStringList roundingTexts{QStringLiteral("None"), QStringLiteral("Tip up"),
                                    QStringLiteral("Tip down"), QStringLiteral("Total to nearest"),
                                    QStringLiteral("Total up to ") + billSymbol_ + QStringLiteral("1")};
    for (int i = 0; i < roundingChips_.size(); ++i) {
        roundingChips_[i]->setText(roundingTexts.at(i));
        roundingChips_[i]->setChecked(kRoundingModes[i] == rounding_);
    }

    // Results: rebuilt whole, they are a handful of rows.
    while (QLayoutItem* item = resultGrid_->takeAt(0)) {
        // Deleting the layout item alone would leave its widget as a child of the card, still
        // drawn under the new rows.
        delete item->widget();
        delete item;
    }
    // Counts grid rows apart from the index into rows, since the loading line and the divider take
    // up grid rows of their own.
    int row = 0;
    if (rateLoading_) {
        auto* loading = new QWidget(results_);
        auto* l = new QHBoxLayout(loading);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(new ProgressSpinner(14, loading));
        l->addWidget(new QLabel(QStringLiteral("Fetching exchange rate…"), loading), 1);
        resultGrid_->addWidget(loading, row++, 0, 1, 2);
    }
    const QList<ResultRow> rows = resultRows();
    const bool anyPerPerson = people_ > 1;
    for (int i = 0; i < rows.size(); ++i) {
        const ResultRow& r = rows.at(i);
        // Puts a single divider above the figures per person: before "Tip per person", or before
        // "Total per person" when the tip row is left out. The labels are compared as text, so
        // they must stay equal to those in resultRows(). The test for i == 0 keeps at(i - 1)
        // inside the list.
        if (anyPerPerson && (r.label == QLatin1String("Tip per person") ||
                             (r.label == QLatin1String("Total per person") &&
                              (i == 0 || rows.at(i - 1).label != QLatin1String("Tip per person"))))) {
            auto* divider = new QFrame(results_);
            divider->setProperty("role", "divider");
            resultGrid_->addWidget(divider, row++, 0, 1, 2);
        }
        auto* label = new QLabel(r.label, results_);
        label->setObjectName(QStringLiteral("ResultLabel"));
        // Amount, struck-out unrounded figure and converted amount share one grid cell, so the
        // label beside them needs a single row.
        auto* values = new QWidget(results_);
        auto* valueColumn = new QVBoxLayout(values);
        valueColumn->setContentsMargins(0, 0, 0, 0);
        valueColumn->setSpacing(0);
        auto* value = new QLabel(r.value, values);
        value->setObjectName(QStringLiteral("ResultValue"));
        value->setAlignment(Qt::AlignRight);
        if (r.emphasised) {
            QFont f = value->font();
            f.setPixelSize(20);
            f.setBold(true);
            value->setFont(f);
            QFont lf = label->font();
            lf.setPixelSize(16);
            lf.setBold(true);
            label->setFont(lf);
        }
        valueColumn->addWidget(value);
        if (!r.was.isEmpty()) {
            auto* was = new QLabel(r.was, values);
            was->setObjectName(QStringLiteral("ResultWas"));
            QFont f = was->font();
            f.setStrikeOut(true);
            f.setPixelSize(12);
            was->setFont(f);
            was->setProperty("role", "muted");
            was->setAlignment(Qt::AlignRight);
            valueColumn->addWidget(was);
        }
        if (!r.secondary.isEmpty()) {
            auto* approx = new QLabel(r.secondary, values);
            approx->setObjectName(QStringLiteral("ResultSecondary"));
            approx->setProperty("role", "caption");
            approx->setAlignment(Qt::AlignRight);
            valueColumn->addWidget(approx);
        }
        resultGrid_->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignTop);
        // The row number goes up just here, after the label has used it, so that both land on the
        // same grid row.
        resultGrid_->addWidget(values, row++, 1, Qt::AlignRight | Qt::AlignTop);
    }
    resultGrid_->setColumnStretch(0, 1);

    // Full strength once there is a bill, faded otherwise.
    auto* effect = static_cast<QGraphicsOpacityEffect*>(results_->graphicsEffect());
    // An empty or refused bill text counts as 0 and so fades the card.
    const double target = calculation().bill > 0 ? 1.0 : 0.3;
    // refresh() runs at every keystroke; without the comparison each one would start another
    // animation, even with the card already at its target.
    if (effect && !qFuzzyCompare(effect->opacity(), target)) {
        // With no start value set, the fade begins at the current opacity. It deletes itself when
        // finished, or goes with the effect, its parent, if the screen closes first.
        auto* fade = new QPropertyAnimation(effect, "opacity", effect);
        fade->setDuration(200);
        fade->setEndValue(target);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

}  // namespace quorvel
