#include "features/currency/currency_picker_dialog.h"

#include "features/currency/currency_converter_logic.h"
#include "shared/models/currency.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/search_list.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// These roles start above Qt::UserRole, clear of the ones Qt uses itself. rebuild() writes both
// and paint() reads both, so a change of value type has to be made at both ends.
constexpr int kCodeRole = Qt::UserRole + 1;
constexpr int kCurrentRole = Qt::UserRole + 2;
constexpr int kRowHeight = 44;

// A row: tick (current code only), "symbol  name", and the code small and grey at the right end.
class CurrencyRowDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(kRowHeight);
        return size;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const AppTheme& theme = AppThemes::current();
        const bool current = index.data(kCurrentRole).toBool();
        const bool selected = option.state & QStyle::State_Selected;
        const bool hovered = option.state & QStyle::State_MouseOver;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QRect row = option.rect.adjusted(4, 2, -4, -2);
        if (current || selected || hovered) {
            QColor fill = theme.colors.primaryContainer;
            if (!current) fill.setAlphaF(selected ? 0.6 : 0.35);
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            painter->drawRoundedRect(row, 8, 8);
        }
        const QColor text = current ? theme.colors.onPrimaryContainer : theme.colors.onSurface;
        int x = row.left() + 10;
        if (current) {
            const QPixmap tick = AppIcons::pixmap(AppIcon::check, theme.colors.primary, 18,
                                                  painter->device()->devicePixelRatioF());
            painter->drawPixmap(QRect(x, row.center().y() - 9, 18, 18), tick);
        }
        x += 28;
        const QString code = index.data(kCodeRole).toString();
        QFont codeFont = option.font;
        codeFont.setPixelSize(12);
        const int codeWidth = QFontMetrics(codeFont).horizontalAdvance(code) + 12;
        QRect nameRect(x, row.top(), row.right() - x - codeWidth, row.height());
        painter->setPen(text);
        QFont nameFont = option.font;
        if (current) nameFont.setBold(true);
        painter->setFont(nameFont);
        painter->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(nameFont).elidedText(index.data(Qt::DisplayRole).toString(),
                                                            Qt::ElideRight, nameRect.width()));
        painter->setFont(codeFont);
        painter->setPen(theme.hintGrey);
        painter->drawText(QRect(row.right() - codeWidth, row.top(), codeWidth - 8, row.height()),
                          Qt::AlignVCenter | Qt::AlignRight, code);
        painter->restore();
    }
};

}  // namespace

CurrencyPickerDialog::CurrencyPickerDialog(const QStringList& codes, const QString& currentCode,
                                           QWidget* parent)
    : QDialog(parent), sorted_(CurrencyConverterLogic::sorted(codes)), current_(currentCode) {
    setObjectName(QStringLiteral("CurrencyPickerDialog"));
    setWindowTitle(QStringLiteral("Select Currency"));
    setModal(false);
    resize(420, 560);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 12);
    column->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Select Currency"), this);
    title->setProperty("role", "titleLarge");
    column->addWidget(title);

    const SearchList parts =
        SearchList::add(this, column, QStringLiteral("Search by currency, code or country"),
                        QStringLiteral("Currencies"), QStringLiteral("No currencies match your search."));
    search_ = parts.search;
    list_ = parts.list;
    empty_ = parts.empty;
    search_->installEventFilter(this);
    list_->setObjectName(QStringLiteral("CurrencyPickerList"));
    list_->setItemDelegate(new CurrencyRowDelegate(list_));

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setProperty("variant", "text");
    cancel_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    column->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(search_, &QLineEdit::textChanged, this, [this] { rebuild(); });
    connect(list_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { choose(item->data(kCodeRole).toString()); });
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { choose(item->data(kCodeRole).toString()); });

    rebuild();
    search_->setFocus();
}

void CurrencyPickerDialog::rebuild() {
    visible_ = CurrencyConverterLogic::filtered(sorted_, search_->text());
    list_->clear();
    for (const QString& code : visible_) {
        const Currency currency = currencyFromCodeOrDefault(code);
        const QString text =
            currency.code == code ? currency.symbol + QStringLiteral("  ") + currency.name : code;
        auto* item = new QListWidgetItem(text, list_);
        item->setData(kCodeRole, code);
        item->setData(kCurrentRole, code == current_);
        item->setData(Qt::AccessibleTextRole, text + QStringLiteral(" (") + code + QLatin1Char(')'));
    }
    SearchList{search_, list_, empty_}.showRowsOrEmpty();
    const int currentRow = static_cast<int>(visible_.indexOf(current_));
    if (currentRow >= 0 && search_->text().trimmed().isEmpty()) {
        list_->scrollToItem(list_->item(currentRow), QAbstractItemView::PositionAtCenter);
    }
}

// A code the filter hides is ignored and the dialog stays open.
void CurrencyPickerDialog::choose(const QString& code) {
    if (!visible_.contains(code)) return;
    chosen_ = code;
    accept();
}

bool CurrencyPickerDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter takes the highlighted or only row.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (QListWidgetItem* item = list_->currentItem(); item && !list_->isHidden()) {
                choose(item->data(kCodeRole).toString());
            } else if (visible_.size() == 1) {
                choose(visible_.front());
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace quorvel
