/*
 * Lets the user tick currencies in a searchable list and reports the ticked codes. The set chosen_
 * is the real state and the rows are a filtered picture of it, so a currency hidden by the search
 * keeps its tick. rebuild paints the set into rows; a click or key goes the other way, from the
 * delegate to the item's check state to onItemChanged and into the set. Ticks change the set at
 * once and Cancel does not undo them, so a caller should take chosenCodes only from an accepted
 * dialog.
 */
#include "features/profile/my_currencies_dialog.h"

#include "features/currency/currency_converter_logic.h"
#include "shared/models/currency.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"

#include "shared/view_components/search_list.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Keeps the bare code beside the display text, so that nothing has to cut it out of "code — name".
constexpr int kCodeRole = Qt::UserRole + 1;

constexpr int kRowHeight = 40;
constexpr int kBoxSize = 18;

QString rowText(const QString& code) {
    const Currency currency = currencyFromCodeOrDefault(code);
    // For a code it does not know, the lookup answers with a default currency whose code differs.
    // Comparing the two keeps that currency's name from appearing beside the wrong code.
    return currency.code == code ? code + QStringLiteral(" \u2014 ") + currency.name : code;
}

// A row: a tick box in the theme's colours (outlined when empty, filled with a tick when chosen), then
// "code — name". A click anywhere on the row, Space or Select toggles it.
class TickRowDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(kRowHeight);
        return size;
    }

    // Draws the whole row without the base class, so highlight, tick box and text all have to be
    // done here.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const AppTheme& theme = AppThemes::current();
        const bool chosen = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        const bool current = option.state & QStyle::State_HasFocus;
        const bool hovered = option.state & QStyle::State_MouseOver;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect row = option.rect.adjusted(2, 1, -2, -1);
        if (current || hovered) {
            QColor fill = theme.colors.primaryContainer;
            // A row that is both current and hovered takes the stronger fill, so the keyboard
            // position stays visible under the mouse.
            fill.setAlphaF(current ? 0.6 : 0.35);
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            painter->drawRoundedRect(row, 6, 6);
        }
        const QRectF box(row.left() + 10, row.center().y() - kBoxSize / 2.0 + 0.5, kBoxSize, kBoxSize);
        if (chosen) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(theme.colors.primary);
            painter->drawRoundedRect(box, 3, 3);
            // The 1 px inset leaves 16 px, the size the icon is asked for, so it is not scaled;
            // the device's pixel ratio keeps it sharp on dense screens.
            painter->drawPixmap(box.adjusted(1, 1, -1, -1).toRect(),
                                AppIcons::pixmap(AppIcon::check, theme.colors.onPrimary, kBoxSize - 2,
                                                 painter->device()->devicePixelRatioF()));
        } else {
            painter->setPen(QPen(theme.colors.outline, 1.5));
            painter->setBrush(Qt::NoBrush);
            // Half the 1.5 px pen falls outside the path it follows, so an inset of 0.75 keeps the
            // outline within the same 18 px box that the filled state covers.
            painter->drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
        }
        // The 20 px are the 12 px gap after the box plus 8 px left free at the row's end. For an
        // item 400 px wide at x = 0, the box ends at 30 and the text starts at 42 and is 397 - 30
        // - 20 = 347 px wide.
        const QRect textRect(int(box.right()) + 12, row.top(), row.right() - int(box.right()) - 20,
                             row.height());
        QFont font = option.font;
        // Set before the text is elided below, since bold letters are wider and would overrun a
        // width measured in the normal weight.
        if (chosen) font.setBold(true);
        painter->setFont(font);
        painter->setPen(theme.colors.onSurface);
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(),
                                                        Qt::ElideRight, textRect.width()));
        painter->restore();
    }

    // Replaces the base handling, so the whole row reacts instead of the small box alone.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem&,
                     const QModelIndex& index) override {
        bool toggle = false;
        if (event->type() == QEvent::MouseButtonRelease) {
            toggle = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            return true;  // the press and release already toggled it
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            toggle = key == Qt::Key_Space || key == Qt::Key_Select;
        }
        if (!toggle || !(index.flags() & Qt::ItemIsUserCheckable)) return false;
        const bool chosen = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // Writing the check state makes the list emit itemChanged, and through that signal the
        // tick reaches chosen_.
        return model->setData(index, chosen ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
};

}  // namespace

// The codes go into a set, so duplicates collapse and the order passed in is not kept; chosenCodes
// sets its own order.
MyCurrenciesDialog::MyCurrenciesDialog(const QStringList& chosen, QWidget* parent)
    : QDialog(parent), chosen_(chosen.cbegin(), chosen.cend()) {
    setObjectName(QStringLiteral("MyCurrenciesDialog"));
    setWindowTitle(QStringLiteral("My Currencies"));
    resize(440, 600);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 12);
    column->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("My Currencies"), this);
    title->setProperty("role", "titleLarge");
    column->addWidget(title);
    auto* explanation = new QLabel(
        QStringLiteral("The currency converter and the exchange rate history offer the currencies you tick."),
        this);
    explanation->setProperty("role", "muted");
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    const SearchList parts =
        SearchList::add(this, column, QStringLiteral("Search by currency, code or country"),
                        QStringLiteral("Currencies"), QStringLiteral("No currencies match your search."));
    search_ = parts.search;
    list_ = parts.list;
    empty_ = parts.empty;
    search_->setMinimumHeight(40);
    list_->setObjectName(QStringLiteral("MyCurrenciesList"));
    list_->setItemDelegate(new TickRowDelegate(list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    count_ = new QLabel(this);
    count_->setProperty("role", "muted");
    buttons->addWidget(count_);
    clear_ = new QPushButton(QStringLiteral("Clear all"), this);
    clear_->setProperty("variant", "text");
    // Buttons in a QDialog are auto-default unless told otherwise; switching that off here and for
    // Cancel leaves Enter to Done.
    clear_->setAutoDefault(false);
    buttons->addWidget(clear_);
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setProperty("variant", "text");
    cancel_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    done_ = new QPushButton(QStringLiteral("Done"), this);
    done_->setDefault(true);
    buttons->addWidget(done_);
    column->addLayout(buttons);

    connect(search_, &QLineEdit::textChanged, this, [this] { rebuild(); });
    connect(list_, &QListWidget::itemChanged, this, &MyCurrenciesDialog::onItemChanged);
    connect(clear_, &QPushButton::clicked, this, [this] {
        // Clears the whole set, including currencies that the current search hides.
        chosen_.clear();
        rebuild();
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);

    // Comes after all widgets are made, because it uses the search field, the list, the count
    // label and the clear button.
    rebuild();
    search_->setFocus();
}

// The order does not depend on the order of ticking: with a catalogue of A, B, C and the set {ZZ,
// C, YY, A}, the result is A, C, YY, ZZ.
QStringList MyCurrenciesDialog::chosenCodes() const {
    QStringList codes;
    for (const QString& code : CurrencyConverterLogic::catalogueCodes())
        if (chosen_.contains(code)) codes.append(code);
    // A code from elsewhere that the catalogue does not know stays chosen, after the known ones.
    QStringList unknown;
    for (const QString& code : chosen_)
        if (!codes.contains(code)) unknown.append(code);
    // A hash set has no fixed order, so without sorting the same choice could come out differently
    // each time.
    unknown.sort();
    return codes + unknown;
}

// Reads the rows, not the catalogue, so it gives just what the current search lets through.
QStringList MyCurrenciesDialog::visibleCodes() const {
    QStringList codes;
    for (int row = 0; row < list_->count(); ++row) codes.append(list_->item(row)->data(kCodeRole).toString());
    return codes;
}

void MyCurrenciesDialog::setChosen(const QString& code, bool chosen) {
    if (chosen) {
        chosen_.insert(code);
    } else {
        chosen_.remove(code);
    }
    // Redraws the list instead of looking for one row, as the code may have no row under the
    // current search.
    rebuild();
}

QString MyCurrenciesDialog::countText(int count) {
    return count == 0 ? QStringLiteral("None chosen") : QStringLiteral("%1 chosen").arg(count);
}

void MyCurrenciesDialog::rebuild() {
    // Each new item already belongs to the list when its data and tick are set, so itemChanged
    // fires many times below; the flag makes onItemChanged ignore that.
    rebuilding_ = true;
    // Remembered by code, because clear() deletes the items. The row becomes current again if it
    // still matches the search.
    const QString current =
        list_->currentItem() ? list_->currentItem()->data(kCodeRole).toString() : QString();
    list_->clear();
    // Catalogue order, as the converter and the history list them; the query narrows it.
    for (const QString& code :
         CurrencyConverterLogic::filtered(CurrencyConverterLogic::catalogueCodes(), search_->text())) {
        auto* item = new QListWidgetItem(rowText(code), list_);
        item->setData(kCodeRole, code);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(chosen_.contains(code) ? Qt::Checked : Qt::Unchecked);
        if (code == current) list_->setCurrentItem(item);
    }
    SearchList{search_, list_, empty_}.showRowsOrEmpty();
    rebuilding_ = false;
    refreshCount();
}

// The signal comes for a change to any of an item's data, not just its tick. Inserting or removing
// a code twice leaves the set the same, so extra calls do no harm.
void MyCurrenciesDialog::onItemChanged(QListWidgetItem* item) {
    if (rebuilding_) return;
    const QString code = item->data(kCodeRole).toString();
    if (item->checkState() == Qt::Checked) {
        chosen_.insert(code);
    } else {
        chosen_.remove(code);
    }
    refreshCount();
}

void MyCurrenciesDialog::refreshCount() {
    // Counts the set, not the rows: with five currencies ticked and two of them matching the
    // search, it still reads "5 chosen".
    count_->setText(countText(static_cast<int>(chosen_.size())));
    clear_->setEnabled(!chosen_.isEmpty());
}

}  // namespace quorvel
