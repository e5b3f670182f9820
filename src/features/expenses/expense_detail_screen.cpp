/*
 * Shows one stored expense as a themed, scrolling list and leads on to its edit form. The
 * constructor builds a stack of three pages (spinner, message, list) and starts the read at once;
 * items and splits are fetched on worker threads, and the result fills the model or puts an error
 * in the message label. The page on top of the stack is the only loading state there is, and
 * isLoading and errorMessage read it from there. A private delegate paints the model's finished
 * texts at fixed row heights. When the edit form reports a change, the page closes itself with the
 * same result.
 */
#include "features/expenses/expense_detail_screen.h"

#include "features/expenses/expense_detail_model.h"
#include "features/expenses/firestore_expense_item_repository.h"
#include "features/expenses/firestore_expense_split_repository.h"
#include "shared/platform/worker_pools.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/progress_spinner.h"
#include "shared/view_components/run_async.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <future>
#include <thread>

namespace quorvel {

namespace {

using RowKind = ExpenseDetailModel::RowKind;

constexpr int kSideMargin = 16;
constexpr int kMaxContentWidth = 760;

QFont sized(const QFont& base, int pixels, int weight = QFont::Normal) {
    QFont font(base);
    font.setPixelSize(pixels);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// The edit action's pencil, drawn on the 24 x 24 grid of the program's icons so that it takes any colour.
QIcon pencilIcon(const QColor& color) {
    // The pixmap holds 48 x 48 real pixels, but with its ratio set to 2 the painter still works in
    // 24 x 24 units, so the path stays sharp on dense screens. The ratio must be set before the
    // painter is opened on the pixmap.
    constexpr qreal ratio = 2.0;
    QPixmap pixmap(QSize(24, 24) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath body;
    body.moveTo(4, 20);
    body.lineTo(4.8, 15.6);
    body.lineTo(15.6, 4.8);
    body.lineTo(19.2, 8.4);
    body.lineTo(8.4, 19.2);
    body.closeSubpath();
    p.drawPath(body);
    p.drawLine(QPointF(13.2, 7.2), QPointF(16.8, 10.8));
    return QIcon(pixmap);
}

// Draws the rows of ExpenseDetailModel in the look of the current theme.
class ExpenseDetailDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Heights are fixed by row kind and go together with the offsets in paint: change one and the
    // other has to follow, or text is cut or runs into the next row.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int width = option.rect.width();
        switch (kindOf(index)) {
            case RowKind::total:
                return {width, 48};
            case RowKind::rate:
                return {width, 24};
            case RowKind::heading:
                return {width, 52};
            case RowKind::item:
                return {width, 34};
            case RowKind::shareLine:
                return {width, 22};
            case RowKind::split:
                // The taller row makes room for the converted amount under the original one:
                // paint's two bands end 46 pixels down, which fits in 52 but not in 44.
                return {width, index.data(ExpenseDetailModel::DetailRole).toString().isEmpty() ? 44 : 52};
        }
        return {width, 24};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const AppTheme& theme = AppThemes::current();
        const QColor text = theme.colors.onSurface;
        const QColor grey = theme.colors.onSurfaceVariant;
        const QRect area = option.rect.adjusted(kSideMargin, 0, -kSideMargin, 0);
        const QString primary = index.data(ExpenseDetailModel::PrimaryRole).toString();
        const QString secondary = index.data(ExpenseDetailModel::SecondaryRole).toString();
        const QFont base = option.font;

        // The view uses one painter for all its rows, so pen, font and hints are put back at the
        // end; every case must leave by break to reach the restore.
        painter->save();
        painter->setRenderHint(QPainter::TextAntialiasing);
        switch (kindOf(index)) {
            case RowKind::total:
                drawRun(painter, area, sized(base, 20, QFont::Bold), primary, text, secondary, grey);
                break;
            case RowKind::rate:
                drawText(painter, area, sized(base, 12), primary, grey, Qt::AlignLeft | Qt::AlignVCenter);
                break;
            case RowKind::heading: {
                // In a row 52 high the title gets the 28 pixels from 14 to 41. The divider lies at
                // 47, because QRect::bottom() is the last pixel inside (51) and 4 is taken off,
                // which leaves 4 empty pixels below the line.
                const QRect title = area.adjusted(0, 14, 0, -10);
                drawText(painter, title, sized(base, 16, QFont::DemiBold), primary, text,
                         Qt::AlignLeft | Qt::AlignVCenter);
                painter->fillRect(QRect(area.left(), area.bottom() - 4, area.width(), 1), theme.divider);
                break;
            }
            case RowKind::item:
                drawRun(painter, area, sized(base, 14, QFont::Bold), primary, text, secondary, grey);
                break;
            case RowKind::shareLine:
                drawText(painter, area.adjusted(16, 0, 0, 0), sized(base, 13), primary, grey,
                         Qt::AlignLeft | Qt::AlignVCenter);
                break;
            case RowKind::split: {
                const QString detail = index.data(ExpenseDetailModel::DetailRole).toString();
                const QFont amountFont = sized(base, 14, QFont::Bold);
                // The amount takes the width it needs, but at most half the row, so that a long
                // number cannot push the name out. In a list 760 wide the area is 728, so the
                // amount gets 364 at most and the name ends 12 pixels before it.
                const int amountWidth =
                    std::min(area.width() / 2, QFontMetrics(amountFont).horizontalAdvance(secondary) + 2);
                const QRect nameArea = area.adjusted(0, 0, -amountWidth - 12, 0);
                drawText(painter, nameArea, sized(base, 14), primary, text, Qt::AlignLeft | Qt::AlignVCenter);
                if (detail.isEmpty()) {
                    drawText(painter, area, amountFont, secondary, text, Qt::AlignRight | Qt::AlignVCenter);
                } else {
                    // The two bands meet without overlapping: the amount covers 6 to 27 and the
                    // converted amount 28 to 45. The name is centred on the whole row.
                    const QRect upper(area.left(), area.top() + 6, area.width(), 22);
                    const QRect lower(area.left(), area.top() + 28, area.width(), 18);
                    drawText(painter, upper, amountFont, secondary, text, Qt::AlignRight | Qt::AlignVCenter);
                    drawText(painter, lower, sized(base, 12), detail, grey,
                             Qt::AlignRight | Qt::AlignVCenter);
                }
                break;
            }
        }
        painter->restore();
    }

  private:
    // The kind travels through the model as an int, so this cast relies on data() having written
    // it from the same enum.
    static RowKind kindOf(const QModelIndex& index) {
        return static_cast<RowKind>(index.data(ExpenseDetailModel::KindRole).toInt());
    }

    static void drawText(QPainter* painter, const QRect& rect, const QFont& font, const QString& text,
                         const QColor& color, Qt::Alignment alignment) {
        painter->setFont(font);
        painter->setPen(color);
        painter->drawText(rect, static_cast<int>(alignment),
                          QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width()));
    }

    // A dark run of text directly followed by a grey one on the same line, as in "Total: $10.00 (£7.90)".
    static void drawRun(QPainter* painter, const QRect& rect, const QFont& font, const QString& first,
                        const QColor& firstColor, const QString& second, const QColor& secondColor) {
        // The first run is served first and may fill the whole width; the second gets what is left
        // and is shortened or dropped. If 120 of 728 pixels are used, 608 remain for the grey
        // text. Measuring shownFirst and not first keeps the second run right behind what was
        // really drawn.
        const QFontMetrics metrics(font);
        const QString shownFirst = metrics.elidedText(first, Qt::ElideRight, rect.width());
        painter->setFont(font);
        painter->setPen(firstColor);
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, shownFirst);
        if (second.isEmpty()) return;
        const int used = metrics.horizontalAdvance(shownFirst);
        const QRect rest = rect.adjusted(used, 0, 0, 0);
        if (rest.width() <= 0) return;
        painter->setPen(secondColor);
        painter->drawText(rest, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(second, Qt::ElideRight, rest.width()));
    }
};

}  // namespace

ExpenseDetailScreen::ExpenseDetailScreen(QString groupId, Expense expense, QMap<QString, QString> names,
                                         std::vector<User> members, QString homeCurrency,
                                         QMap<QString, double> groupRates, AppServices services,
                                         QWidget* parent)
    : QWidget(parent),
      groupId_(std::move(groupId)),
      expense_(std::move(expense)),
      members_(std::move(members)),
      homeCurrency_(std::move(homeCurrency)),
      services_(std::move(services)) {
    // The parameters were moved into the members above, so from here on the members are read;
    // names and groupRates have no member and go straight into the model.
    setWindowTitle(expense_.title);
    model_ = new ExpenseDetailModel(expense_, std::move(names), homeCurrency_, std::move(groupRates), this);

    edit_ = new QToolButton(this);
    edit_->setToolTip(QStringLiteral("Edit expense"));
    edit_->setAccessibleName(QStringLiteral("Edit expense"));
    edit_->setIconSize(QSize(24, 24));
    edit_->setCursor(Qt::PointingHandCursor);
    connect(edit_, &QToolButton::clicked, this, &ExpenseDetailScreen::openEditForm);
    header_ = new AppHeader(expense_.title, {}, {edit_}, true, this);
    edit_->hide();  // until a form can be built

    // The stack's pages are created once and then only switched; load picks the one on top.
    body_ = new QStackedWidget(this);

    loading_ = new QWidget(body_);
    auto* loadingLayout = new QVBoxLayout(loading_);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new ProgressSpinner(36, loading_), 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);
    body_->addWidget(loading_);

    message_ = new QLabel(body_);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_->setContentsMargins(24, 24, 24, 24);
    body_->addWidget(message_);

    auto* page = new QWidget(body_);
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(0, 8, 0, 16);
    list_ = new QListView(page);
    list_->setModel(model_);
    // A view does not take ownership of its delegate, so the list is made its parent and deletes
    // it.
    list_->setItemDelegate(new ExpenseDetailDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows differ in height from 22 to 52 pixels; with uniform sizes the view would use the first
    // row's height for all of them.
    list_->setUniformItemSizes(false);
    list_->setMaximumWidth(kMaxContentWidth);
    list_->setAccessibleName(QStringLiteral("Expense details"));
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    centring->addWidget(list_, 1);
    body_->addWidget(page);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_);
    column->addWidget(body_, 1);

    // Both calls come last: refreshIcons needs the button, and load switches between pages that
    // must already be in the stack.
    refreshIcons();
    load();
}

ExpenseDetailScreen::~ExpenseDetailScreen() = default;

void ExpenseDetailScreen::useConversion(const CurrencyConversion& conversion) {
    model_->useConversion(conversion);
}

QThreadPool* ExpenseDetailScreen::workerPool() {
    // hardware_concurrency may return 0 when the number is unknown; the lower bound of 2 covers
    // that and single-core machines.
    return WorkerPools::pool(QStringLiteral("expenseDetail"),
                             std::max(2, static_cast<int>(std::thread::hardware_concurrency())));
}

void ExpenseDetailScreen::setEditScreenFactory(EditScreenFactory factory) {
    editFactory_ = std::move(factory);
    // An empty factory converts to false, so passing one hides the button again.
    edit_->setVisible(static_cast<bool>(editFactory_));
}

QString ExpenseDetailScreen::errorMessage() const {
    // The label also serves the plain "No data" notice, so its "danger" property tells the two
    // apart: only a failed read sets it to true, and the notice gives an empty result here.
    return body_->currentWidget() == message_ && message_->property("danger").toBool() ? message_->text()
                                                                                       : QString();
}

bool ExpenseDetailScreen::isLoading() const { return body_->currentWidget() == loading_; }

void ExpenseDetailScreen::load() {
    // An expense without an id or a missing database ends here with the notice, before a thread is
    // started; the model then stays without rows.
    if (expense_.id.isEmpty() || !services_.database) {
        // Nothing stored to read.
        message_->setText(QStringLiteral("No data"));
        message_->setProperty("danger", false);
        body_->setCurrentWidget(message_);
        return;
    }
    body_->setCurrentWidget(loading_);
    struct Content {
        std::vector<ExpenseItem> items;
        std::vector<ExpenseSplit> splits;
    };
    // The work runs off the UI thread, so it captures copies of the database handle and the ids
    // and leaves the page's members and widgets alone. Only the two callbacks, which receive the
    // content or the exception, touch the page.
    runAsyncOn(
        workerPool(), this,
        [db = services_.database, groupId = groupId_, expenseId = expense_.id] {
            // The two reads are independent: run them side by side.
            std::future<std::vector<ExpenseItem>> items =
                std::async(std::launch::async, [db, groupId, expenseId] {
                    return FirestoreExpenseItemRepository(db).getItemsForExpense(groupId, expenseId);
                });
            // This read uses the pool thread while the other has a thread of its own. If it
            // throws, the future's destructor still waits for the item read to end, so the error
            // shows only after both are done.
            std::vector<ExpenseSplit> splits =
                FirestoreExpenseSplitRepository(db).getSplitsForExpense(groupId, expenseId);
            // get() waits for the items and rethrows what their read threw, so a failure of either
            // read ends in the error callback and no half-filled page is shown.
            return Content{items.get(), std::move(splits)};
        },
        [this](Content content) {
            model_->setContent(std::move(content.items), std::move(content.splits));
            // The stack holds the page around the list and not the list itself, hence the parent.
            body_->setCurrentWidget(list_->parentWidget());
        },
        [this](const std::exception_ptr& error) {
            message_->setText(QStringLiteral("Error loading expense:\n") + quorvel::errorText(error));
            message_->setProperty("danger", true);
            // Style sheet rules that depend on a property are not evaluated again when it changes;
            // taking the style off and putting it back applies the new "danger" value.
            message_->style()->unpolish(message_);
            message_->style()->polish(message_);
            body_->setCurrentWidget(message_);
        });
}

void ExpenseDetailScreen::openEditForm() {
    if (!editFactory_) return;
    QWidget* form = editFactory_(groupId_, expense_, members_, homeCurrency_);
    Navigator* navigator = Navigator::of(this);
    // Until it is pushed, the form belongs to this function, so it is deleted when there is no
    // navigator to show it; deleting a null form does nothing.
    if (!form || !navigator) {
        delete form;
        return;
    }
    // The callback runs when the form closes, and this page may be gone by then; the QPointer
    // turns null in that case, where a captured this would dangle.
    QPointer<ExpenseDetailScreen> self(this);
    navigator->push(form, [self](bool changed) {
        // A save or a delete on the form: this page shows a stale or removed expense, so it closes as well.
        if (!changed || !self) return;
        if (Navigator* nav = Navigator::of(self)) nav->popScreen(self, true);
    });
}

void ExpenseDetailScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The pencil is a pixmap in a fixed colour, so a theme change needs a new one. The list rows
    // need nothing here, as the delegate reads the current theme at each paint.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refreshIcons();
}

void ExpenseDetailScreen::refreshIcons() {
    // The check covers a style or palette event that arrives before the constructor has made the
    // button.
    if (edit_) edit_->setIcon(pencilIcon(AppThemes::current().headerForeground));
}

}  // namespace quorvel
