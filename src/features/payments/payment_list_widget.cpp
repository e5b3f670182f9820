/*
 * Shows payments as painted cards and turns a click on a card's bin, the Delete key or an
 * accessible button press into one call of the caller's delete action. setPayments replaces the
 * shared state and then resets the model; model and delegate keep no rows of their own but ask the
 * owner for texts by row number. binRect alone decides where the bin is, so painting, clicks,
 * tooltip and accessibility agree. Deleting changes nothing here: the row stays until the caller
 * passes in new payments.
 */
#include "features/payments/payment_list_widget.h"

#include "features/groups/detail/group_detail_icons.h"
#include "shared/models/currency.h"
#include "shared/models/money.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/painted_buttons_accessible.h"

#include <QAbstractListModel>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

namespace {

// Used both for the delegate's size hint and for the list's fixed height, so the two cannot drift
// apart and cut off rows.
constexpr int kRowHeight = 68;
constexpr int kCardGap = 6;
constexpr int kBinSize = 32;

QFont pixelFont(const QFont& base, int px, int weight = QFont::Normal) {
    QFont font(base);
    font.setPixelSize(px);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// Icons drawn once per colour, not on every paint.
QPixmap swapIcon(const QColor& color) {
    // The colour, alpha included, is part of the key, so a theme change fetches a new picture
    // instead of the old one. The cache may drop entries at will, hence the drawing path below
    // must stay.
    const QString key = QStringLiteral("plswap:") + color.name(QColor::HexArgb);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    cached = DetailIcons::pixmap(DetailIcon::swap, color, 24);
    QPixmapCache::insert(key, cached);
    return cached;
}

QPixmap binIcon(const QColor& color) {
    // QPixmapCache is shared by the whole process: with the same prefix as the swap icon, both
    // icons in one colour would overwrite each other.
    const QString key = QStringLiteral("plbin:") + color.name(QColor::HexArgb);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    cached = AppIcons::pixmap(AppIcon::deleteOutline, color, 20);
    QPixmapCache::insert(key, cached);
    return cached;
}

// Half the gap goes above and half below: a row of 68 px holds a card of 62 px, and neighbouring
// cards stand 6 px apart.
QRect cardRect(const QRect& row) { return row.adjusted(0, kCardGap / 2, 0, -kCardGap / 2); }

// For a 300 px wide row at (0, 0) the card ends at x = 299 and its centre is y = 33, so the bin is
// the 32 px square at (259, 17).
QRect binRect(const QRect& row) {
    const QRect card = cardRect(row);
    return QRect(card.right() - 8 - kBinSize, card.center().y() - kBinSize / 2, kBinSize, kBinSize);
}

// A name as every screen writes it (display name, else the address, namesakes told apart); none for an
// unknown user.
std::optional<QString> shownNameOf(const QHash<QString, QString>& names, const QString& id) {
    // An empty name counts as no name, so that the caller's fallback word is used instead of a gap
    // in the sentence.
    auto it = names.constFind(id);
    if (it == names.cend() || it->isEmpty()) return std::nullopt;
    return *it;
}

}  // namespace

class PaymentList::Model : public QAbstractListModel {
  public:
    explicit Model(PaymentList* owner) : QAbstractListModel(owner), owner_(owner) {}

    // Makes the view drop its indexes and ask for rows again. Call it after the owner's payments,
    // names and currency have been replaced, because the view then reads the new ones.
    void reset() {
        beginResetModel();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        // A flat list: a valid parent is a row, and rows have no children.
        return parent.isValid() ? 0 : owner_->count();
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // The owner's row getters use vector::at, which throws for a row past the end, so such an
        // index is answered with an empty value first.
        if (!index.isValid() || index.row() >= owner_->count()) return {};
        // The delegate paints straight from the owner, not from these roles; they serve the view
        // itself and assistive tools.
        if (role == Qt::DisplayRole) return owner_->titleAt(index.row());
        if (role == Qt::AccessibleTextRole) {
            return owner_->titleAt(index.row()) + QStringLiteral(", ") + owner_->amountAt(index.row()) +
                   QStringLiteral(", ") + owner_->dateAt(index.row());
        }
        return {};
    }

  private:
    PaymentList* owner_;
};

class PaymentList::Delegate : public QStyledItemDelegate {
  public:
    explicit Delegate(PaymentList* owner) : QStyledItemDelegate(owner), owner_(owner) {}

    // The same height for each row is what setUniformItemSizes and the fixed list height rely on.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(300, kRowHeight);
    }

    // Draws from back to front: card, focus ring, icons, then texts. The amount comes before the
    // title because the title gets the width that the amount leaves over.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const AppTheme& theme = AppThemes::current();
        const QRect card = cardRect(option.rect);
        // The view uses the same painter for its other rows, so pen, brush, font and render hint
        // must be put back by the restore at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setBrush(theme.cardBackground);
        if (theme.cardBorderWidth > 0) {
            p->setPen(QPen(theme.cardBorder, theme.cardBorderWidth));
        } else {
            p->setPen(QPen(theme.divider, 1));
        }
        // The half-pixel inset puts a 1 px pen on whole pixels; without it the antialiased border
        // would blur over two.
        p->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), theme.cardRadius, theme.cardRadius);
        // The ring marks the row that the Delete key acts on, so it appears only while the list
        // has the keyboard focus.
        if ((option.state & QStyle::State_HasFocus) && owner_->list_->hasFocus()) {
            p->setPen(QPen(theme.colors.primary, 2));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), theme.cardRadius, theme.cardRadius);
        }
        const QColor text = option.palette.color(QPalette::Text);
        const int row = index.row();
        p->drawPixmap(card.left() + 16, card.center().y() - 12, swapIcon(theme.colors.primary));

        const QRect bin = binRect(option.rect);
        p->drawPixmap(bin.center() - QPoint(10, 10), binIcon(theme.danger));
        const QString amount = owner_->amountAt(row);
        const QFont amountFont = pixelFont(option.font, 15, QFont::Bold);
        const int amountWidth = QFontMetrics(amountFont).horizontalAdvance(amount);
        p->setFont(amountFont);
        p->setPen(text);
        const QRect amountBox(bin.left() - 8 - amountWidth, card.top(), amountWidth, card.height());
        p->drawText(amountBox, Qt::AlignRight | Qt::AlignVCenter, amount);

        const int left = card.left() + 16 + 24 + 16;
        // With the bin at x = 259 and an amount 50 px wide, the amount starts at 201 and the title
        // at 56, which leaves 201 - 12 - 56 = 133 px. The floor of 40 keeps the width positive in
        // a very narrow list.
        const int width = std::max(40, amountBox.left() - 12 - left);
        const QFont titleFont = pixelFont(option.font, 15, QFont::Medium);
        p->setFont(titleFont);
        p->drawText(QRect(left, card.top() + 11, width, 22), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(titleFont).elidedText(owner_->titleAt(row), Qt::ElideRight, width));
        p->setFont(pixelFont(option.font, 12));
        p->setPen(theme.hintGrey);
        p->drawText(QRect(left, card.top() + 33, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
                    owner_->dateAt(row));
        p->restore();
    }

    // Handles the left button's release over the bin; other events return false and are left to
    // the view.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton &&
                binRect(option.rect).contains(mouse->position().toPoint())) {
                // The action may reset the model while this call runs, so `index` must not be used
                // afterwards.
                owner_->requestDelete(index.row());
                return true;
            }
        }
        return false;
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event && binRect(option.rect).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), QStringLiteral("Delete payment"), view);
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

  private:
    PaymentList* owner_;
};

namespace {

// Delete on the focused row does what its bin button does.
class PaymentListView : public QListView {
  public:
    // Takes a callback because requestDelete is private to PaymentList; the lambda that calls it
    // is made inside that class's constructor.
    PaymentListView(QWidget* parent, std::function<void(int)> onDelete)
        : QListView(parent), onDelete_(std::move(onDelete)) {}

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Without a current row the key goes on to the base class like any other.
        if (event->key() == Qt::Key_Delete && currentIndex().isValid()) {
            onDelete_(currentIndex().row());
            return;
        }
        QListView::keyPressEvent(event);
    }

  private:
    std::function<void(int)> onDelete_;
};

}  // namespace

PaymentList::PaymentList(QWidget* parent) : PaymentList({}, {}, {}, parent) {}

// The accessibility callbacks are registered before the list exists; list_ starts as null, so they
// report no buttons until it is made and visible. setPayments must come last, as it uses the
// labels, the view and the model created above it.
PaymentList::PaymentList(std::vector<Payment> payments, QHash<QString, User> users, DeleteAction onDelete,
                         QWidget* parent)
    : QWidget(parent) {
    // Each row's bin is painted: a screen reader hears it as a button of its own, named for its payment.
    exposePaintedButtons(this, {[this] { return list_ && list_->isVisible() ? count() : 0; },
                                [this](int row) {
                                    return QStringLiteral("Delete payment %1 %2 on %3")
                                        .arg(titleAt(row), amountAt(row), dateAt(row));
                                },
                                [this](int row) {
                                    const QRect bin = deleteButtonRect(row);
                                    // deleteButtonRect answers in viewport coordinates, while
                                    // these buttons belong to this widget, so the corner is mapped
                                    // over.
                                    return QRect(list_->viewport()->mapTo(this, bin.topLeft()), bin.size());
                                },
                                [this](int row) { requestDelete(row); }});
    setObjectName(QStringLiteral("PaymentList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    empty_ = new QLabel(QStringLiteral("No payments yet"), this);
    empty_->setProperty("role", "muted");
    column->addWidget(empty_);
    heading_ = new QLabel(QStringLiteral("Payments"), this);
    heading_->setProperty("role", "titleMedium");
    heading_->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 18px;"));
    column->addWidget(heading_);
    list_ = new PaymentListView(this, [this](int row) { requestDelete(row); });
    list_->setObjectName(QStringLiteral("PaymentListView"));
    list_->setAccessibleName(QStringLiteral("Payments"));
    list_->setAccessibleDescription(QStringLiteral("Press Delete to delete the selected payment"));
    model_ = new Model(this);
    list_->setModel(model_);
    // setItemDelegate does not take ownership; the parent passed here is what deletes the
    // delegate.
    list_->setItemDelegate(new Delegate(this));
    // Lets the view measure one row instead of all of them.
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The current row still moves with the arrow keys, and that is what Delete and the focus ring
    // go by, not a selection.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    // The view still offers mouse events to the delegate's editorEvent with editing turned off, so
    // bin clicks keep working.
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setMouseTracking(true);
    list_->setStyleSheet(
        QStringLiteral("QListView#PaymentListView { background: transparent; border: none; }"));
    list_->viewport()->setAutoFillBackground(false);
    list_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(list_);
    setPayments(std::move(payments), std::move(users), std::move(onDelete));
}

// Replaces everything at once. Leaving out untaggedCurrency sets it back to the default, not to
// the value of the previous call, so a caller that needs another currency has to pass it each
// time.
void PaymentList::setPayments(std::vector<Payment> payments, QHash<QString, User> users,
                              DeleteAction onDelete, QString untaggedCurrency) {
    untaggedCurrency_ = std::move(untaggedCurrency);
    payments_ = std::move(payments);
    users_ = std::move(users);
    // Built from all the users given, not just those in a payment, so a name is told apart from
    // namesakes who have no payment too.
    names_ = User::distinctNames(std::vector<User>(users_.cbegin(), users_.cend()));
    onDelete_ = std::move(onDelete);
    model_->reset();
    const bool any = !payments_.empty();
    empty_->setVisible(!any);
    heading_->setVisible(any);
    list_->setVisible(any);
    // Three payments make 3 * 68 = 204 px, so all rows fit without inner scrolling and the page
    // does the scrolling.
    list_->setFixedHeight(count() * kRowHeight);
}

// The fallback is capitalised only at the start of the sentence: two unknown users give "Someone
// paid someone".
QString PaymentList::titleFor(const Payment& payment, const QHash<QString, QString>& names) {
    return shownNameOf(names, payment.fromUserId).value_or(QStringLiteral("Someone")) +
           QStringLiteral(" paid ") +
           shownNameOf(names, payment.toUserId).value_or(QStringLiteral("someone"));
}

QString PaymentList::amountText(double amount, const QString& currencyCode) {
    const QString symbol = currencyFromCodeOrDefault(currencyCode).symbol;
    return Money::text(symbol, amount);
}

// The row must be below count(); at() throws otherwise. The date and amount getters have the same
// precondition.
QString PaymentList::titleAt(int row) const {
    return titleFor(payments_.at(static_cast<size_t>(row)), names_);
}

// Converts to local time before dropping the time of day: a payment at 23:30 UTC on 4 March shows
// as 5 March to a viewer one hour ahead. The fixed locale keeps month names English whatever the
// system language is.
QString PaymentList::dateAt(int row) const {
    // As the group page writes its other dates: "5 Mar 2025".
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(payments_.at(static_cast<size_t>(row)).date.toLocalTime().date(),
                  QStringLiteral("d MMM yyyy"));
}

QString PaymentList::amountAt(int row) const {
    const Payment& payment = payments_.at(static_cast<size_t>(row));
    return amountText(payment.amount, payment.currencyCode.value_or(untaggedCurrency_));
}

QRect PaymentList::deleteButtonRect(int row) const { return binRect(list_->visualRect(model_->index(row))); }

// Mouse, keyboard and accessible buttons all end here, so this one check covers a row that is out
// of range and a list that was given no action.
void PaymentList::requestDelete(int row) {
    if (row < 0 || row >= count() || !onDelete_) return;
    // Copies: the action may hand this list new payments and a new action.
    const Payment payment = payments_[static_cast<size_t>(row)];
    const DeleteAction action = onDelete_;
    action(payment);
}

}  // namespace quorvel
