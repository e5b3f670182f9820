/*
 * Shows a group's expenses as a list as tall as its rows, so that the page around it scrolls.
 * setRows() gives the model a shared view and a vector of indices into its expenses; the model
 * turns each expense into texts under custom roles, and the delegate paints them, asking the list
 * for the expense itself where it needs more. All rows have one height, worked out anew by
 * setRows(). Clicks, keys and menu requests leave as signals that carry the list row, not the
 * index into the view.
 */
#include "features/groups/detail/group_detail_expense_list_widget.h"

#include "features/groups/detail/group_detail_icons.h"
#include "shared/models/currency.h"
#include "shared/models/money.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"

#include <QContextMenuEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QStyledItemDelegate>

#include <optional>
#include <variant>

namespace quorvel {

namespace {

// setRows() adds these line heights up for the row height and paint() steps down the row by the
// same ones, so a line added to one has to be added to the other.
constexpr int kPadV = 10;
constexpr int kTitlePx = 15;
constexpr int kLinePx = 12;
constexpr int kRatePx = 11;
constexpr int kTitleLine = 21;
constexpr int kLine = 17;
constexpr int kRateLine = 15;
constexpr int kBadgeSize = 40;

struct CategoryLook {
    quint32 color;
    std::variant<AppIcon, DetailIcon> icon;
};

const QHash<QString, CategoryLook>& categoryLooks() {
    static const QHash<QString, CategoryLook> looks{
        {QStringLiteral("HOUSING"), {0xFF3F51B5, AppIcon::home}},
        {QStringLiteral("UTILITIES"), {0xFF795548, DetailIcon::bolt}},
        {QStringLiteral("FOOD"), {0xFFFF9800, AppIcon::restaurant}},
        {QStringLiteral("TRANSPORT"), {0xFF2196F3, DetailIcon::car}},
        {QStringLiteral("SHOPPING"), {0xFF009688, DetailIcon::shoppingBag}},
        {QStringLiteral("ENTERTAINMENT"), {0xFFE91E63, DetailIcon::ticket}},
        {QStringLiteral("SUBSCRIPTIONS"), {0xFF673AB7, DetailIcon::subscriptions}},
        {QStringLiteral("TRAVEL"), {0xFF00BCD4, AppIcon::flight}},
        {QStringLiteral("FAMILY"), {0xFFF48FB1, DetailIcon::family}},
        {QStringLiteral("HEALTH"), {0xFFF44336, DetailIcon::medical}},
        {QStringLiteral("PETS"), {0xFFA1887F, DetailIcon::paw}},
        {QStringLiteral("FINANCIAL"), {0xFF607D8B, DetailIcon::bank}},
        {QStringLiteral("OTHER"), {0xFF9E9E9E, DetailIcon::label}},
    };
    return looks;
}

QPixmap categoryPixmap(const QString& category, const QColor& color, int size) {
    const QString key = QStringLiteral("gdcat:%1:%2:%3").arg(category, color.name()).arg(size);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    auto it = categoryLooks().constFind(category);
    // A category missing from the table gets the label icon, and colorForCategory() gives it the
    // matching grey, so it looks the same as OTHER.
    const std::variant<AppIcon, DetailIcon> icon =
        it == categoryLooks().cend() ? std::variant<AppIcon, DetailIcon>(DetailIcon::label) : it->icon;
    QPixmap pixmap = std::holds_alternative<AppIcon>(icon)
                         ? AppIcons::pixmap(std::get<AppIcon>(icon), color, size)
                         : DetailIcons::pixmap(std::get<DetailIcon>(icon), color, size);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// Icons drawn once per colour and size, not on every paint.
QPixmap cachedIcon(AppIcon icon, const QColor& color, int size) {
    const QString key = QStringLiteral("gdicon:%1:%2:%3")
                            .arg(static_cast<int>(icon))
                            .arg(color.name(QColor::HexArgb))
                            .arg(size);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    cached = AppIcons::pixmap(icon, color, size);
    QPixmapCache::insert(key, cached);
    return cached;
}

QColor green() { return AppThemes::current().positive; }

// Sized in pixels, not points, because the text has to fit line heights that are fixed in pixels.
QFont pixelFont(const QFont& base, int px, int weight = QFont::Normal) {
    QFont font(base);
    font.setPixelSize(px);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

}  // namespace

// --- model
// -------------------------------------------------------------------------------------------------------

class GroupDetailExpenseList::Model : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;

    // The indices in rows refer to this view's expenses and rowAt() uses them unchecked, so both
    // are replaced inside one reset and each index must be in range.
    void setRows(std::shared_ptr<const GroupDetailView> view, std::vector<int> rows) {
        beginResetModel();
        view_ = std::move(view);
        rows_ = std::move(rows);
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }

    // Goes from list row to expense in two steps: with rows_ = {4, 0, 7}, row 2 is
    // view_->expenses[7]. The reference points into the shared view, so it should not be kept past
    // the next setRows().
    const GroupDetailExpenseRow& rowAt(int row) const {
        return view_->expenses[static_cast<size_t>(rows_[static_cast<size_t>(row)])];
    }
    // One expense in another currency is enough, since all rows share one height. Before the first
    // setRows() there is no view and the answer is false.
    bool anyForeign() const {
        if (!view_) return false;
        for (int index : rows_) {
            if (view_->expenses[static_cast<size_t>(index)].expense.currencyCode != view_->displayCurrency)
                return true;
        }
        return false;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
        const GroupDetailExpenseRow& row = rowAt(index.row());
        const Expense& expense = row.expense;
        const bool foreign = expense.currencyCode != view_->displayCurrency;
        switch (role) {
            case TitleRole:
                return expense.title;
            case SubtitleRole: {
                // The time is made local before the date is taken: 23:30 UTC on 4 May reads as 5
                // May at UTC+1. The fixed English locale keeps month names in the language of the
                // surrounding text.
                static const QLocale english(QLocale::English, QLocale::UnitedStates);
                return english.toString(expense.expenseDate.toLocalTime().date(),
                                        QStringLiteral("d MMM yyyy")) +
                       QStringLiteral("  ·  Paid by ") + row.payerName;
            }
            case AmountRole:
                return Money::text(symbolOf(expense.currencyCode), expense.totalAmount);
            // The rate is display-currency units per unit of the expense's currency: 20 at a rate
            // of 1.5 converts to 30. The leading space is the gap to the amount, as paint() draws
            // the two end to end.
            case ConvertedRole:
                return foreign ? QStringLiteral(" (") +
                                     Money::text(view_->displaySymbol, expense.totalAmount * row.rate) +
                                     QLatin1Char(')')
                               : QString();
            case RateRole:
                return foreign ? QStringLiteral("1 ") + expense.currencyCode + QStringLiteral(" = ") +
                                     Money::withSymbol(view_->displaySymbol, formatRate(row.rate))
                               : QString();
            case ShareRole:
                // No share gives an empty text, on which paint() leaves the whole column out. A
                // foreign share appears only converted, while the amount appears in both
                // currencies.
                if (!row.myShare) return QString();
                return foreign ? Money::text(view_->displaySymbol, *row.myShare * row.rate)
                               : Money::text(symbolOf(expense.currencyCode), *row.myShare);
            case BadgeRole:
                switch (row.badge) {
                    case GroupDetailExpenseRow::Badge::paid:
                        return QStringLiteral("PAID");
                    case GroupDetailExpenseRow::Badge::partPaid:
                        return QStringLiteral("PART PAID");
                    case GroupDetailExpenseRow::Badge::none:
                        return QString();
                }
                return QString();
            case PrivateRole:
                return expense.isPrivate;
            case CategoryColorRole:
                return GroupDetailExpenseList::colorForCategory(expense.category);
            case ExpenseRowRole:
                return rows_[static_cast<size_t>(index.row())];
            // Assembled from the other roles, so a screen reader gets the painted wording; share,
            // badge and privacy are added only where they apply, and the rate is left out.
            case Qt::AccessibleTextRole: {
                QStringList parts{expense.title, data(index, SubtitleRole).toString(),
                                  data(index, AmountRole).toString() + data(index, ConvertedRole).toString()};
                if (row.myShare) parts << QStringLiteral("your share ") + data(index, ShareRole).toString();
                if (row.badge != GroupDetailExpenseRow::Badge::none)
                    parts << data(index, BadgeRole).toString();
                if (expense.isPrivate) parts << QStringLiteral("private");
                return parts.join(QStringLiteral(", "));
            }
            default:
                return {};
        }
    }

  private:
    // Remembers the symbol per code, because data() needs it whenever a row is painted. The lookup
    // takes nothing but the code, so entries are kept across setRows().
    QString symbolOf(const QString& code) const {
        auto it = symbols_.constFind(code);
        if (it != symbols_.cend()) return *it;
        const QString symbol = currencyFromCodeOrDefault(code).symbol;
        symbols_.insert(code, symbol);
        return symbol;
    }

    std::shared_ptr<const GroupDetailView> view_;
    std::vector<int> rows_;
    mutable QHash<QString, QString> symbols_;
};

// --- delegate
// ----------------------------------------------------------------------------------------------------

class GroupDetailExpenseList::Delegate : public QStyledItemDelegate {
  public:
    Delegate(GroupDetailExpenseList* list) : QStyledItemDelegate(list), list_(list) {}

    // The height is the same for every row whatever its content; setUniformItemSizes() and
    // updateHeight() both rely on that.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(320, list_->rowHeight());
    }

    // The fonts of a row, built once per base font rather than on every paint.
    struct Fonts {
        QFont base, title, line, amount, rate, share, caption, badge;
        QFontMetrics titleMetrics{QFont()}, lineMetrics{QFont()}, amountMetrics{QFont()},
            shareMetrics{QFont()}, captionMetrics{QFont()}, badgeMetrics{QFont()};
    };

    const Fonts& fonts(const QFont& base) const {
        // Comparing the base font here makes a font change take effect at the next paint without
        // any notification.
        if (!fonts_ || fonts_->base != base) {
            Fonts f;
            f.base = base;
            f.title = pixelFont(base, kTitlePx, QFont::DemiBold);
            f.line = pixelFont(base, kLinePx);
            f.amount = pixelFont(base, 13, QFont::Medium);
            f.rate = pixelFont(base, kRatePx);
            f.share = pixelFont(base, 14, QFont::Bold);
            f.caption = pixelFont(base, 10);
            f.badge = pixelFont(base, 10, QFont::Bold);
            f.titleMetrics = QFontMetrics(f.title);
            f.lineMetrics = QFontMetrics(f.line);
            f.amountMetrics = QFontMetrics(f.amount);
            f.shareMetrics = QFontMetrics(f.share);
            f.captionMetrics = QFontMetrics(f.caption);
            f.badgeMetrics = QFontMetrics(f.badge);
            fonts_ = std::move(f);
        }
        return *fonts_;
    }

    // Works inward from both ends: the category badge has a fixed place on the left, the trailing
    // parts eat into the right edge, and the text gets what remains. The trailing parts therefore
    // have to come before the text.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const AppTheme& theme = AppThemes::current();
        const Fonts& f = fonts(option.font);
        const QPalette& pal = option.palette;
        const QRect r = option.rect;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);

        // Background: the private tint, then hover and the keyboard's current row.
        if (index.data(PrivateRole).toBool()) p->fillRect(r, AppThemes::current().privateTint);
        if (option.state & QStyle::State_MouseOver) {
            QColor hover = pal.color(QPalette::Text);
            hover.setAlphaF(0.05);
            p->fillRect(r, hover);
        }
        // The tints are nearly transparent and go on top of each other, so hover and selection can
        // both show on one row.
        if (option.state & QStyle::State_Selected) {
            QColor selected = theme.colors.primary;
            selected.setAlphaF(0.10);
            p->fillRect(r, selected);
        }
        if ((option.state & QStyle::State_HasFocus) && list_->hasFocus()) {
            // The rectangle is inset by one pixel because a 2 pixel pen straddles its outline;
            // without that, half of the ring would fall outside the row.
            p->setPen(QPen(theme.colors.primary, 2));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 6, 6);
        }
        // Separator between rows.
        if (index.row() + 1 < index.model()->rowCount()) {
            p->setPen(QPen(theme.divider, 1));
            // Starts 16 + 40 + 12 = 68 pixels in, level with the text, which starts at 69, and
            // leaves the badge column clear.
            p->drawLine(r.left() + 16 + kBadgeSize + 12, r.bottom(), r.right() - 8, r.bottom());
        }

        // Leading category badge.
        const QColor category = index.data(CategoryColorRole).value<QColor>();
        QColor badgeFill = category;
        badgeFill.setAlphaF(0.15);
        const QRect badge(r.left() + 16, r.top() + kPadV + 2, kBadgeSize, kBadgeSize);
        p->setPen(Qt::NoPen);
        p->setBrush(badgeFill);
        p->drawEllipse(badge);
        const Expense& expense = list_->expenseAt(index.row());
        p->drawPixmap(badge.center() - QPoint(11, 11), categoryPixmap(expense.category, category, 22));

        // Trailing: share, caption, badge, chevron.
        const QColor grey = theme.hintGrey;
        const QColor text = pal.color(QPalette::Text);
        // right is the edge still free; each trailing part moves it left by its own width and a
        // gap. In a row 400 pixels wide from x = 0 it starts at 387, is 363 after the chevron, 303
        // after a 50 pixel badge and 231 after a 60 pixel share, which leaves the text 231 - 69 =
        // 162 pixels.
        int right = r.right() - 12;
        const QPixmap chevron = cachedIcon(AppIcon::chevronRight, grey, 18);
        p->drawPixmap(right - 18, r.center().y() - 9, chevron);
        right -= 18 + 6;
        const QString badgeText = index.data(BadgeRole).toString();
        if (!badgeText.isEmpty()) {
            // The colour is picked by comparing the text, so this literal has to match the one
            // data() returns for BadgeRole.
            const QColor color =
                badgeText == QStringLiteral("PAID") ? green() : AppThemes::current().partPaid;
            const QFont& font = f.badge;
            const int w = f.badgeMetrics.horizontalAdvance(badgeText) + 12;
            const QRectF box(right - w, r.center().y() - 9, w, 18);
            QColor boxFill = color;
            boxFill.setAlphaF(0.12);
            p->setBrush(boxFill);
            p->setPen(QPen(color, 0.8));
            p->drawRoundedRect(box, 4, 4);
            p->setFont(font);
            p->setPen(color);
            p->drawText(box, Qt::AlignCenter, badgeText);
            right -= w + 10;
        }
        const QString share = index.data(ShareRole).toString();
        if (!share.isEmpty()) {
            const QFont& shareFont = f.share;
            const QFont& captionFont = f.caption;
            const int w = std::max(f.shareMetrics.horizontalAdvance(share),
                                   f.captionMetrics.horizontalAdvance(QStringLiteral("your share")));
            const QRect shareBox(right - w, r.center().y() - 18, w, 20);
            p->setFont(shareFont);
            p->setPen(text);
            p->drawText(shareBox, Qt::AlignRight | Qt::AlignVCenter, share);
            p->setFont(captionFont);
            p->setPen(grey);
            p->drawText(QRect(right - w, r.center().y() + 2, w, 14), Qt::AlignRight | Qt::AlignVCenter,
                        QStringLiteral("your share"));
            right -= w + 12;
        }

        // Middle: title, date and payer, amount, rate.
        const int left = badge.right() + 14;
        // With at least 40 pixels the widths below stay positive in a narrow row, even after the
        // lock takes 18 from the title.
        const int width = std::max(40, right - left);
        int y = r.top() + kPadV;
        int titleLeft = left;
        if (index.data(PrivateRole).toBool()) {
            p->drawPixmap(left, y + 3, cachedIcon(AppIcon::lock, AppThemes::current().locked, 14));
            titleLeft += 18;
        }
        p->setFont(f.title);
        p->setPen(text);
        p->drawText(QRect(titleLeft, y, width - (titleLeft - left), kTitleLine),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    f.titleMetrics.elidedText(expense.title, Qt::ElideRight, width - (titleLeft - left)));
        y += kTitleLine;
        const QFont& lineFont = f.line;
        p->setFont(lineFont);
        p->setPen(grey);
        p->drawText(QRect(left, y, width, kLine), Qt::AlignLeft | Qt::AlignVCenter,
                    f.lineMetrics.elidedText(index.data(SubtitleRole).toString(), Qt::ElideRight, width));
        y += kLine;
        const QString amount = index.data(AmountRole).toString();
        p->setFont(f.amount);
        p->setPen(text);
        p->drawText(QRect(left, y, width, kLine), Qt::AlignLeft | Qt::AlignVCenter, amount);
        const QString converted = index.data(ConvertedRole).toString();
        if (!converted.isEmpty()) {
            // The converted amount starts right where the amount ends and gets the rest of the
            // line, or no width once the amount fills it.
            const int amountWidth = f.amountMetrics.horizontalAdvance(amount);
            p->setFont(lineFont);
            p->setPen(grey);
            p->drawText(QRect(left + amountWidth, y, std::max(0, width - amountWidth), kLine),
                        Qt::AlignLeft | Qt::AlignVCenter, converted);
        }
        y += kLine;
        // Only foreign rows have this line. If the list holds at least one, the other rows keep
        // the same 15 pixels empty.
        const QString rate = index.data(RateRole).toString();
        if (!rate.isEmpty()) {
            p->setFont(f.rate);
            p->setPen(grey);
            p->drawText(QRect(left, y, width, kRateLine), Qt::AlignLeft | Qt::AlignVCenter, rate);
        }
        p->restore();
    }

  private:
    GroupDetailExpenseList* list_;
    mutable std::optional<Fonts> fonts_;
};

// --- list
// --------------------------------------------------------------------------------------------------------

GroupDetailExpenseList::GroupDetailExpenseList(QWidget* parent) : QListView(parent), model_(new Model(this)) {
    setObjectName(QStringLiteral("GroupDetailExpenseList"));
    setAccessibleName(QStringLiteral("Expenses"));
    setModel(model_);
    setItemDelegate(new Delegate(this));
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The card around the list gives the background.
    setStyleSheet(
        QStringLiteral("QListView#GroupDetailExpenseList { background: transparent; border: none; }"));
    // Both the viewport and the list itself must leave their background unfilled for the card to
    // show through.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &QListView::clicked, this,
            [this](const QModelIndex& index) { emit openRequested(index.row()); });
    updateHeight();
}

// The model comes first, because anyForeign() looks at the new rows, and the row height has to be
// known before updateHeight() multiplies it.
void GroupDetailExpenseList::setRows(std::shared_ptr<const GroupDetailView> view, std::vector<int> rows) {
    model_->setRows(std::move(view), std::move(rows));
    // 20 + 21 + 34 = 75 pixels, or 90 when some row needs the rate line.
    rowHeight_ = 2 * kPadV + kTitleLine + 2 * kLine + (model_->anyForeign() ? kRateLine : 0);
    updateHeight();
    // The first row becomes current so that Enter and Shift+F10 have a target at once.
    // setCurrentIndex() also selects it, and clearSelection() takes away the highlight but not the
    // current row.
    if (model_->rowCount() > 0) setCurrentIndex(model_->index(0));
    clearSelection();
}

int GroupDetailExpenseList::rowCount() const { return model_->rowCount(); }

const Expense& GroupDetailExpenseList::expenseAt(int row) const { return model_->rowAt(row).expense; }

// Static and free of list state, so the model can call it too. fromRgba() keeps the alpha byte,
// which is why the colours begin with 0xFF.
QColor GroupDetailExpenseList::colorForCategory(const QString& category) {
    auto it = categoryLooks().constFind(category);
    return QColor::fromRgba(it == categoryLooks().cend() ? 0xFF9E9E9E : it->color);
}

void GroupDetailExpenseList::updateHeight() {
    // The page scrolls, not the list: it is exactly as tall as its rows.
    setFixedHeight(std::max(0, model_->rowCount() * rowHeight_) + 2 * frameWidth());
}

// Enter and Shift+F10 act on the current row and stop here, so QListView does not react to them as
// well. Other keys, and these two when no row is current, go on to it.
void GroupDetailExpenseList::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            emit openRequested(current.row());
            return;
        }
        if (event->key() == Qt::Key_F10 && (event->modifiers() & Qt::ShiftModifier)) {
            emit menuRequested(current.row(), viewport()->mapToGlobal(visualRect(current).center()));
            return;
        }
    }
    QListView::keyPressEvent(event);
}

// Opened by mouse, the menu belongs to the row under the pointer, and a click beside the rows does
// nothing. Opened in another way, it belongs to the current row and is placed at its centre.
void GroupDetailExpenseList::contextMenuEvent(QContextMenuEvent* event) {
    QModelIndex index = event->reason() == QContextMenuEvent::Mouse
                            ? indexAt(viewport()->mapFromGlobal(event->globalPos()))
                            : currentIndex();
    if (!index.isValid()) return;
    setCurrentIndex(index);
    const QPoint at = event->reason() == QContextMenuEvent::Mouse
                          ? event->globalPos()
                          : viewport()->mapToGlobal(visualRect(index).center());
    emit menuRequested(index.row(), at);
}

// The delegate takes its colours from the theme and palette while painting, so a repaint is
// enough. Cached icons need no clearing, as their keys contain the colour.
void GroupDetailExpenseList::changeEvent(QEvent* event) {
    QListView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) viewport()->update();
}

}  // namespace quorvel
