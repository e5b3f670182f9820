/*
 * Builds a page that lists currency cards with daily rates, loads their data on a worker pool and
 * shows one of six states in a stacked body. Control runs from load() to loadRates() to render():
 * the first reads the currency codes, the second fetches the rates, and the third picks the page
 * from data_, loadError_, timedOutNow_ and the filter text. Each load takes a new generation
 * number, and answers or deadlines that carry an older one are dropped. The cards are painted by a
 * delegate that takes row values through model roles and the list of days straight from the model.
 */
#include "features/quick_tools/exchange_rate_history_screen.h"

#include "features/quick_tools/quick_tool_icons.h"
#include "features/quick_tools/rate_history_model.h"
#include "shared/platform/worker_pools.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/clear_button.h"
#include "shared/view_components/load_state_stack.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/progress_spinner.h"
#include "shared/view_components/run_async.h"
#include "shared/view_components/search_field_icon.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// These sizes are shared by sizeHint, paint and helpEvent, so a change here moves the drawn cells
// and the tooltip hit test together.
constexpr int kCellWidth = 84;
constexpr int kCellHeight = 74;
constexpr int kCellGap = 8;
constexpr int kCardPadding = 14;
constexpr int kTitleHeight = 30;
constexpr int kCardGap = 10;

// A currency card: symbol, code, name (cut with an ellipsis) and a star for the user's own; below it the day
// cells, newest first, the newest marked "Latest" and highlighted.
class CurrencyCardDelegate : public QStyledItemDelegate {
  public:
    CurrencyCardDelegate(const RateHistoryModel* model, QObject* parent)
        : QStyledItemDelegate(parent), model_(model) {}

    // Every row gets the same size, because only the number of days enters into it. Seven days
    // give a width of 28 + 7 * 84 + 6 * 8 = 664 and a height of 28 + 30 + 6 + 74 + 10 = 148. With
    // no days, std::max keeps the gap term at 0 instead of -8.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        const int days = static_cast<int>(model_->days().size());
        return QSize(2 * kCardPadding + days * kCellWidth + std::max(0, days - 1) * kCellGap,
                     2 * kCardPadding + kTitleHeight + 6 + kCellHeight + kCardGap);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const AppTheme& theme = AppThemes::current();
        const ColorScheme& c = theme.colors;
        // The view hands the same painter to row after row, so the pen, brush, fonts and render
        // hint set here are undone by the restore at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts a one-pixel border on pixel centres, so antialiasing doesn't
        // smear it over two. The bottom also gives up kCardGap, which leaves the space between
        // this card and the next.
        QRectF card = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -kCardGap - 0.5);
        p->setPen(theme.cardBorderWidth > 0 ? QPen(theme.cardBorder, theme.cardBorderWidth)
                                            : QPen(c.outlineVariant, 1));
        p->setBrush(theme.cardBackground);
        p->drawRoundedRect(card, theme.cardRadius, theme.cardRadius);

        // Title row.
        const int left = option.rect.left() + kCardPadding;
        const int top = option.rect.top() + kCardPadding;
        const int right = option.rect.right() - kCardPadding;
        QFont bold = option.font;
        bold.setBold(true);
        bold.setPixelSize(16);
        QFont regular = option.font;
        regular.setPixelSize(14);
        const QString symbol = index.data(RateHistoryModel::SymbolRole).toString();
        const QString code = index.data(RateHistoryModel::CodeRole).toString();
        // x is a running cursor for the title row: symbol, code and name are placed one after the
        // other, each of the first two followed by 10 pixels of space.
        int x = left;
        p->setPen(c.primary);
        p->setFont(bold);
        // Without a symbol the cursor stays at the left edge and the code starts the row.
        if (!symbol.isEmpty()) {
            const int w = QFontMetrics(bold).horizontalAdvance(symbol) + 10;
            p->drawText(QRect(x, top, w, kTitleHeight), Qt::AlignVCenter | Qt::AlignLeft, symbol);
            x += w;
        }
        p->setPen(c.onSurface);
        const int codeWidth = QFontMetrics(bold).horizontalAdvance(code) + 10;
        p->drawText(QRect(x, top, codeWidth, kTitleHeight), Qt::AlignVCenter | Qt::AlignLeft, code);
        x += codeWidth;
        const bool mine = index.data(RateHistoryModel::MineRole).toBool();
        // The star is 20 pixels wide and drawn against the right edge, so reserving 26 keeps 6
        // pixels between it and a long name.
        const int starSpace = mine ? 26 : 0;
        p->setFont(regular);
        p->setPen(c.onSurfaceVariant);
        // In a narrow row the symbol and code can use up the width; the clamp then gives the name
        // a width of 0 rather than a negative one.
        const QRect nameRect(x, top, std::max(0, right - x - starSpace), kTitleHeight);
        p->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(regular).elidedText(index.data(RateHistoryModel::NameRole).toString(),
                                                     Qt::ElideRight, nameRect.width()));
        if (mine) {
            // The pixmap is requested for the device's pixel ratio, so that the star stays sharp
            // on high-density screens.
            p->drawPixmap(QRect(right - 20, top + (kTitleHeight - 20) / 2, 20, 20),
                          QuickToolIcons::pixmap(QuickToolIcon::star, AppThemes::current().highlight, 20,
                                                 p->device()->devicePixelRatioF()));
        }

        // Day cells.
        const QStringList texts = index.data(RateHistoryModel::CellTextsRole).toStringList();
        const QVariantList has = index.data(RateHistoryModel::HasRatesRole).toList();
        const QVariantList carriedDays = index.data(RateHistoryModel::CarriedRole).toList();
        const QList<QDate>& days = model_->days();
        QFont small = option.font;
        small.setPixelSize(11);
        QFont rateFont = option.font;
        rateFont.setPixelSize(13);
        rateFont.setBold(true);
        const int cellsTop = top + kTitleHeight + 6;
        for (int i = 0; i < days.size(); ++i) {
            // Cells start every 84 + 8 = 92 pixels, so the third one (i = 2) begins 184 pixels
            // right of the first. helpEvent divides by the same step to get back to the index.
            const QRectF cell(left + i * (kCellWidth + kCellGap), cellsTop, kCellWidth, kCellHeight);
            const bool latest = i == 0;
            p->setPen(latest ? QPen(c.primary, 1.5) : QPen(c.outlineVariant, 1));
            p->setBrush(latest ? c.primaryContainer : c.surfaceContainerLow);
            p->drawRoundedRect(cell.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            const QColor ink = latest ? c.onPrimaryContainer : c.onSurface;
            QRectF line = cell.adjusted(4, 4, -4, 0);
            p->setFont(small);
            if (latest) {
                QFont latestFont = small;
                latestFont.setBold(true);
                p->setFont(latestFont);
                p->setPen(c.primary);
                p->drawText(QRectF(line.left(), line.top(), line.width(), 14), Qt::AlignCenter,
                            QStringLiteral("Latest"));
                p->setFont(small);
            }
            p->setPen(latest ? ink : c.onSurfaceVariant);
            // The newest cell starts its date at 17, under the "Latest" line that spans 4 to 18,
            // and the others start at 10. At 30 pixels high the date ends at 47 at the latest,
            // above the rate, which begins at 74 - 24 = 50.
            const QRectF labelRect(line.left(), cell.top() + (latest ? 17 : 10), line.width(), 30);
            p->drawText(labelRect, Qt::AlignHCenter | Qt::AlignTop, RateHistoryData::dayLabel(days.at(i)));
            const bool value = i < has.size() && has.at(i).toBool();
            const bool carried = i < carriedDays.size() && carriedDays.at(i).toBool();
            QColor rateInk = ink;
            // A day without a rate keeps its cell and text but is drawn at 40 % opacity.
            if (!value) rateInk.setAlphaF(0.4);
            p->setPen(rateInk);
            // A rate repeated from an earlier day: slanted and starred, as the legend above the list says.
            QFont cellFont = rateFont;
            // cellFont is a fresh copy in each pass, so the slant of one cell doesn't carry over
            // to the next.
            cellFont.setItalic(carried);
            p->setFont(cellFont);
            // The star is added before the text is cut to the cell's 76 usable pixels, so a very
            // long rate can lose it to the ellipsis while the slant remains.
            const QString text = (i < texts.size() ? texts.at(i) : QStringLiteral("—")) +
                                 (carried ? QStringLiteral("*") : QString());
            p->drawText(
                QRectF(line.left(), cell.bottom() - 24, line.width(), 20), Qt::AlignCenter,
                QFontMetrics(cellFont).elidedText(text, Qt::ElideRight, static_cast<int>(line.width())));
        }
        p->restore();
    }

    // Cells are painted, not widgets, so the tooltip has to work out from the pointer's position
    // which day is meant. Only the horizontal position counts: the title row above a cell answers
    // for that cell too.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        // The cell under the pointer explains a carried-forward rate.
        const int x = event->pos().x() - option.rect.left() - kCardPadding;
        // x = 200 gives 200 / 92 = 2, the third day, and the gap after a cell counts as part of
        // it. Negative x needs its own case, because integer division rounds towards zero and -5 /
        // 92 would name the newest day.
        const int day = x >= 0 ? x / (kCellWidth + kCellGap) : -1;
        const QString note = model_->carriedNote(index.row(), day);
        // An empty note means there is nothing to explain; hiding the tooltip removes one left
        // from a neighbouring cell. The days().at(day) call below relies on a non-empty note being
        // given only for a valid day.
        if (note.isEmpty()) {
            QToolTip::hideText();
            return true;
        }
        QToolTip::showText(event->globalPos(),
                           QStringLiteral("No rate was published for ") +
                               RateHistoryData::dayLabel(model_->days().at(day))
                                   .replace(QLatin1Char('\n'), QLatin1Char(' ')) +
                               QStringLiteral(": ") + note + QLatin1Char('.'),
                           view);
        // Returning true marks the event as handled, so the view doesn't look further for a
        // tooltip.
        return true;
    }

  private:
    // Not owned. The model must stay alive as long as the list can paint or ask for a tooltip.
    const RateHistoryModel* model_;
};

}  // namespace

ExchangeRateHistoryScreen::ExchangeRateHistoryScreen(AppServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("ExchangeRateHistoryScreen"));
    // The layout must come first, since load() writes to the waiting caption and calls render().
    // That first load starts here with the default deadline, so setLoadDeadline() affects only the
    // loads after it.
    buildLayout();
    load();
}

ExchangeRateHistoryScreen::~ExchangeRateHistoryScreen() = default;

QThreadPool* ExchangeRateHistoryScreen::workerPool() {
    // A retry runs beside a load that still waits on a slow network.
    return WorkerPools::pool(QStringLiteral("exchangeRateHistory"), 4);
}

// Derives the state from the page actually shown instead of keeping a second copy of it. Any page
// not tested for counts as the list, so a new page in the stack needs its own line here.
ExchangeRateHistoryScreen::Content ExchangeRateHistoryScreen::content() const {
    if (body_->isLoading()) return Content::loading;
    if (body_->isShowingError()) return Content::error;
    QWidget* page = body_->currentWidget();
    if (page == timedOutPage_) return Content::timedOut;
    if (page == emptyPage_) return Content::noCurrencies;
    if (page == noMatch_) return Content::noMatch;
    return Content::list;
}

void ExchangeRateHistoryScreen::buildLayout() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Opened on top of another page: without a way back the user would be stuck here.
    header_ = new AppHeader(QStringLiteral("Exchange Rate History"), {}, {}, true, this);
    column->addWidget(header_);

    auto* controls = new QWidget(this);
    auto* controlColumn = new QVBoxLayout(controls);
    controlColumn->setContentsMargins(16, 12, 16, 8);
    controlColumn->setSpacing(10);
    auto* segments = new QHBoxLayout();
    segments->setSpacing(8);
    mySegment_ = new QPushButton(QStringLiteral("My Currencies"), controls);
    allSegment_ = new QPushButton(QStringLiteral("All Currencies"), controls);
    auto* group = new QButtonGroup(this);
    for (QPushButton* segment : {mySegment_, allSegment_}) {
        segment->setProperty("role", "chip");
        segment->setCheckable(true);
        segment->setAutoExclusive(true);  // one choice: a screen reader offers the segments as radio buttons
        segment->setCursor(Qt::PointingHandCursor);
        segment->setIconSize(QSize(16, 16));
        group->addButton(segment);
        segments->addWidget(segment);
    }
    segments->addStretch(1);
    // Checked before the signals are connected: otherwise this would call setShowAll() while the
    // filter and the body are still null.
    mySegment_->setChecked(true);
    // Toggled, not clicked: a screen reader's toggle chooses as a click does.
    connect(mySegment_, &QPushButton::toggled, this, [this](bool on) {
        // A switch makes both buttons emit toggled, one with false and one with true. Reacting
        // only to true lets the newly chosen segment alone start the load.
        if (on) setShowAll(false);
    });
    connect(allSegment_, &QPushButton::toggled, this, [this](bool on) {
        if (on) setShowAll(true);
    });
    controlColumn->addLayout(segments);

    filter_ = new QLineEdit(controls);
    filter_->setPlaceholderText(QStringLiteral("Filter currencies…"));
    filter_->setAccessibleName(QStringLiteral("Filter currencies"));
    enableClearButton(filter_, QStringLiteral("Clear filter"));  // the cross shows only while there is text
    filter_->setMinimumHeight(40);
    // Typing filters the data already held and starts no new load. While a load is running,
    // render() simply shows the waiting or timed-out page again.
    connect(filter_, &QLineEdit::textChanged, this, [this] { render(); });
    controlColumn->addWidget(filter_);
    column->addWidget(controls);

    // The spinner a third of the way down, where the list's first rows will be.
    body_ = new LoadStateStack(this, 2);
    body_->spinner()->setAccessibleName(QStringLiteral("Loading"));
    // This label belongs to the body's loading page and isn't created here. Its text is also the
    // source of the timed-out notice, which onTimedOut() builds from it.
    waiting_ = body_->loadingCaption();
    waiting_->setObjectName(QStringLiteral("RateHistoryWaiting"));

    timedOutPage_ = new QWidget(body_);
    auto* timedOutLayout = new QVBoxLayout(timedOutPage_);
    timedOutLayout->setContentsMargins(32, 24, 32, 24);
    timedOutLayout->setSpacing(12);
    // Stretches of 1 above and 2 below split the spare height one to two, so with 300 spare pixels
    // the notice starts about 100 down. The empty page uses the same split.
    timedOutLayout->addStretch(1);
    timedOut_ = new QLabel(timedOutPage_);
    timedOut_->setObjectName(QStringLiteral("RateHistoryTimedOut"));
    timedOut_->setAlignment(Qt::AlignCenter);
    timedOut_->setWordWrap(true);
    timedOutLayout->addWidget(timedOut_);
    retry_ = new QPushButton(QStringLiteral("Retry"), timedOutPage_);
    retry_->setObjectName(QStringLiteral("RateHistoryRetry"));
    retry_->setCursor(Qt::PointingHandCursor);
    retry_->setMinimumHeight(40);
    retry_->setMinimumWidth(120);
    connect(retry_, &QPushButton::clicked, this, [this] { load(); });
    timedOutLayout->addWidget(retry_, 0, Qt::AlignHCenter);
    timedOutLayout->addStretch(2);
    body_->addWidget(timedOutPage_);

    error_ = body_->errorMessage();
    error_->setProperty("danger", true);
    error_->setContentsMargins(24, 24, 24, 24);

    emptyPage_ = new QWidget(body_);
    auto* emptyLayout = new QVBoxLayout(emptyPage_);
    emptyLayout->setContentsMargins(32, 24, 32, 24);
    emptyLayout->setSpacing(12);
    emptyLayout->addStretch(1);
    emptyIcon_ = new QLabel(emptyPage_);
    emptyLayout->addWidget(emptyIcon_, 0, Qt::AlignHCenter);
    emptyTitle_ = new QLabel(QStringLiteral("No currencies configured"), emptyPage_);
    emptyTitle_->setProperty("role", "titleMedium");
    emptyTitle_->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyTitle_);
    emptyText_ =
        new QLabel(QStringLiteral("Exchange rates are shown for currencies you have enabled in your profile. "
                                  "Add your home currency and any foreign currencies you work with to see "
                                  "daily Bank of England rates here."),
                   emptyPage_);
    emptyText_->setProperty("role", "muted");
    emptyText_->setWordWrap(true);
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyText_->setMinimumWidth(360);
    emptyText_->setMaximumWidth(520);
    auto* textRow = new QHBoxLayout();
    textRow->addStretch(1);
    // The stretches 1, 4 and 1 give the text about two thirds of the row, kept between 360 and 520
    // pixels so that its lines stay readable.
    textRow->addWidget(emptyText_, 4);
    textRow->addStretch(1);
    emptyLayout->addLayout(textRow);
    openProfile_ = new QPushButton(QStringLiteral("Choose My Currencies in Profile"), emptyPage_);
    openProfile_->setObjectName(QStringLiteral("RateHistoryOpenProfile"));
    openProfile_->setCursor(Qt::PointingHandCursor);
    openProfile_->setMinimumHeight(40);
    openProfile_->hide();  // until the profile can be opened from here
    connect(openProfile_, &QPushButton::clicked, this, &ExchangeRateHistoryScreen::openProfile);
    emptyLayout->addSpacing(8);
    emptyLayout->addWidget(openProfile_, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(2);
    body_->addWidget(emptyPage_);

    noMatch_ = new QLabel(body_);
    noMatch_->setProperty("role", "muted");
    noMatch_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    noMatch_->setWordWrap(true);
    noMatch_->setContentsMargins(24, 32, 24, 24);
    body_->addWidget(noMatch_);

    listPage_ = new QWidget(body_);
    auto* listLayout = new QVBoxLayout(listPage_);
    listLayout->setContentsMargins(16, 4, 16, 0);
    listLayout->setSpacing(8);
    listHeading_ = new QLabel(listPage_);
    listHeading_->setProperty("role", "caption");
    listLayout->addWidget(listHeading_);
    carriedLegend_ = new QLabel(
        QStringLiteral("* No rate was published that day: the latest earlier one is shown."), listPage_);
    carriedLegend_->setObjectName(QStringLiteral("RateHistoryCarriedLegend"));
    carriedLegend_->setProperty("role", "caption");
    carriedLegend_->setWordWrap(true);
    carriedLegend_->hide();
    listLayout->addWidget(carriedLegend_);
    model_ = new RateHistoryModel(this);
    list_ = new QListView(listPage_);
    list_->setObjectName(QStringLiteral("RateHistoryList"));
    list_->setAccessibleName(QStringLiteral("Exchange rates"));
    list_->setModel(model_);
    // A view doesn't take ownership of its delegate, so the list is passed as parent to have it
    // deleted along with the list.
    list_->setItemDelegate(new CurrencyCardDelegate(model_, list_));
    // Valid only because sizeHint doesn't depend on the row: the view measures one item and uses
    // that size for all.
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    // Cards are 148 pixels high, so scrolling item by item would jump a whole card at a time.
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    listLayout->addWidget(list_, 1);
    body_->addWidget(listPage_);
    column->addWidget(body_, 1);
    // Comes last because it touches the segments, the empty page's icon, the filter and the list,
    // which must all exist by then.
    refreshIcons();
}

void ExchangeRateHistoryScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The widget pointers start as null, so a palette change that arrives before the icon label is
    // created is passed over.
    if (event->type() == QEvent::PaletteChange && emptyIcon_) refreshIcons();
}

void ExchangeRateHistoryScreen::refreshIcons() {
    const AppTheme& theme = AppThemes::current();
    mySegment_->setIcon(QuickToolIcons::icon(QuickToolIcon::star, theme.colors.primary, 16));
    allSegment_->setIcon(QuickToolIcons::icon(QuickToolIcon::globe, theme.colors.primary, 16));
    emptyIcon_->setPixmap(AppIcons::pixmap(AppIcon::currencyExchange, theme.colors.outline, 72));
    const QIcon icon = AppIcons::icon(AppIcon::search, theme.colors.onSurfaceVariant, 18);
    setSearchIcon(filter_, icon);
    // The delegate reads the theme's colours each time it paints, so a repaint is enough to
    // recolour the cards.
    list_->viewport()->update();
}

void ExchangeRateHistoryScreen::setProfileScreen(std::function<QWidget*()> build) {
    profileScreen_ = std::move(build);
    // An empty function hides the button again, so the button is offered only when there is a
    // screen to open.
    openProfile_->setVisible(static_cast<bool>(profileScreen_));
}

void ExchangeRateHistoryScreen::openProfile() {
    Navigator* navigator = Navigator::of(this);
    if (!navigator || !profileScreen_) return;
    // The callback runs when the profile closes, and this screen may have been destroyed by then;
    // the guarded pointer turns null in that case and the reload is skipped.
    QPointer<ExchangeRateHistoryScreen> self(this);
    // Back from the profile, the history shows what was chosen there.
    navigator->push(profileScreen_(), [self](bool) {
        if (self) self->load();
    });
}

void ExchangeRateHistoryScreen::setShowAll(bool on) {
    showAll_ = on;
    mySegment_->setChecked(!on);
    allSegment_->setChecked(on);
    // Clearing a non-empty filter triggers render() with the old data, so it is done before load()
    // resets that data and shows the waiting page.
    filter_->clear();
    load();
}

void ExchangeRateHistoryScreen::load() {
    // The number is captured by the timer and the callbacks below. After a retry it has moved on,
    // so a slow answer to the earlier load no longer matches and can't overwrite the newer one.
    const std::uint64_t generation = ++generation_;
    data_.reset();
    loadError_.reset();
    timedOutNow_ = false;
    // An earlier load may have left a more specific text here, and a timeout during the first step
    // would quote it.
    waiting_->setText(QStringLiteral("Fetching rates\u2026"));
    render();
    // The timer isn't stopped when the load finishes; onTimedOut() ignores it if there is a result
    // or a newer load. Passing this as context keeps it from firing after the screen is destroyed.
    QTimer::singleShot(deadline_, this, [this, generation] { onTimedOut(generation); });
    // The worker lambdas capture copies of the services and the flag, not this, so they don't read
    // the widget's members from another thread.
    AppServices services = services_;
    const bool showAll = showAll_;
    const auto failed = [this, generation](const std::exception_ptr& error) {
        if (generation != generation_) return;
        loadError_ = errorText(error);
        render();
        emit loaded();
    };
    // First the currencies (a local read), so that the page can say what it waits for; then the rates.
    runAsyncOn(
        workerPool(), this, [services, showAll] { return RateHistoryData::loadCodes(services, showAll); },
        [this, generation](const RateHistoryData& codes) { loadRates(generation, codes); }, failed);
}

// Second step of a load, reached with the codes of the first. It changes widgets and the unlocked
// members, so it must run on the GUI thread.
void ExchangeRateHistoryScreen::loadRates(std::uint64_t generation, const RateHistoryData& codes) {
    if (generation != generation_) return;  // a newer load replaced this one
    if (codes.shownCodes.isEmpty()) {
        // With no currency to show there is nothing to fetch. Storing the codes as the result
        // makes render() choose the empty page, and the load counts as finished.
        data_ = codes;
        render();
        emit loaded();
        return;
    }
    // Only the caption changes. If the deadline has already passed, the timed-out page stays up
    // until the rates or an error arrive.
    waiting_->setText(codes.waitingText());
    AppServices services = services_;
    runAsyncOn(
        workerPool(), this, [services, codes] { return RateHistoryData::loadRates(services, codes); },
        [this, generation](const RateHistoryData& data) {
            if (generation != generation_) return;
            // Also after the deadline: rates that come late replace the notice.
            data_ = data;
            timedOutNow_ = false;
            render();
            emit loaded();
        },
        [this, generation](const std::exception_ptr& error) {
            // A late failure of the current load is accepted too: render() looks at loadError_
            // first, so the error replaces the timed-out notice.
            if (generation != generation_) return;
            loadError_ = errorText(error);
            render();
            emit loaded();
        });
}

void ExchangeRateHistoryScreen::onTimedOut(std::uint64_t generation) {
    // The deadline matters only while the load that set it is the newest and has neither data nor
    // an error.
    if (generation != generation_ || data_ || loadError_) return;
    timedOutNow_ = true;
    const qint64 seconds =
        std::max<qint64>(1, std::chrono::duration_cast<std::chrono::seconds>(deadline_).count());
    // "Fetching GBP → EUR history took longer than 10 seconds. …": what it waited for, and what to do.
    timedOut_->setText(waiting_->text().chopped(1) +
                       QStringLiteral(" took longer than %1 %2. Check your internet connection and retry.")
                           .arg(seconds)
                           .arg(seconds == 1 ? QStringLiteral("second") : QStringLiteral("seconds")));
    render();
}

// Chooses the page from the current state and can be called at any time. The order of the tests
// sets the priority: error, then waiting or timed out, then no currencies, then no match, then the
// list.
void ExchangeRateHistoryScreen::render() {
    if (loadError_) {
        body_->showError(QStringLiteral("Error loading rates:\n") + *loadError_);
        return;
    }
    if (!data_) {
        if (timedOutNow_) {
            body_->setCurrentWidget(timedOutPage_);
        } else {
            body_->showLoading();
        }
        return;
    }
    if (data_->shownCodes.isEmpty()) {
        body_->setCurrentWidget(emptyPage_);
        return;
    }
    const QString filter = filter_->text();
    const QStringList visible = data_->filtered(filter);
    // The model isn't updated on this path, so it keeps the rows of the last list shown while the
    // no-match page is up.
    if (visible.isEmpty()) {
        noMatch_->setText(QStringLiteral("No currencies match \"") + filter + QStringLiteral("\"."));
        body_->setCurrentWidget(noMatch_);
        return;
    }
    // With GBP as the home currency this reads "1 GBP = …", which tells the direction of every
    // rate in the cards below.
    listHeading_->setText(QStringLiteral("1 ") + data_->homeCurrency +
                          QStringLiteral(" = …  •  Bank of England end-of-day rates"));
    model_->setContent(*data_, visible);
    // Asked after setContent(), so that the legend goes with the rows just set and not with the
    // previous ones.
    carriedLegend_->setVisible(model_->anyCarriedForward());
    body_->setCurrentWidget(listPage_);
}

}  // namespace quorvel
