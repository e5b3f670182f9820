#include "features/currency/currency_picker_widget.h"

#include "features/currency/currency_converter_logic.h"
#include "features/currency/currency_picker_dialog.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/outside_click_dismissal.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quorvel {

CurrencyPickerWidget::CurrencyPickerWidget(const QString& label, std::function<QStringList()> offeredCodes,
                                           QWidget* parent)
    : QPushButton(parent), label_(label), offeredCodes_(std::move(offeredCodes)) {
    setObjectName(QStringLiteral("CurrencyPicker"));
    setProperty("variant", "outlined");
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    // Taller than a plain button: a caption above the currency.
    setStyleSheet(
        QStringLiteral("QPushButton#CurrencyPicker { min-height: 50px; padding: 0px; border-radius: 8px; "
                       "text-align: left; }"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 12, 8);
    row->setSpacing(8);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    caption_ = new QLabel(label, this);
    caption_->setProperty("role", "fieldLabel");
    caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
    text_ = new QLabel(this);
    text_->setProperty("role", "body");
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(caption_);
    texts->addWidget(text_);
    row->addLayout(texts, 1);
    arrow_ = new QLabel(this);
    arrow_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(arrow_);
    refreshIcon();

    connect(this, &QPushButton::clicked, this, [this] { openDialog(); });
}

QSize CurrencyPickerWidget::sizeHint() const {
    return QPushButton::sizeHint().expandedTo(layout()->sizeHint());
}

void CurrencyPickerWidget::setCode(const QString& code) {
    code_ = code;
    text_->setText(shownText());
    setAccessibleDescription(shownText());
}

QString CurrencyPickerWidget::shownText() const { return CurrencyConverterLogic::fieldText(code_); }

CurrencyPickerDialog* CurrencyPickerWidget::openDialog() {
    if (dialog_) return dialog_;
    auto* dialog =
        new CurrencyPickerDialog(offeredCodes_ ? offeredCodes_() : QStringList{code_}, code_, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog_ = dialog;
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const QString chosen = dialog->chosenCode();
        if (!chosen.isEmpty()) emit codeChosen(chosen);
    });
    OutsideClickDismissal::open(dialog);
    return dialog;
}

void CurrencyPickerWidget::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && arrow_) refreshIcon();
}

void CurrencyPickerWidget::refreshIcon() {
    arrow_->setPixmap(
        AppIcons::pixmap(AppIcon::chevronDown, AppThemes::current().colors.onSurfaceVariant, 24));
}

}  // namespace quorvel
