/*
 * Prompts for a verification code in a modal window and limits typing to digits, up to kCodeLength
 * of them. Verify and Enter both call accept without looking at the length, so a caller of code()
 * has to expect a short or empty text. keyPressEvent takes Escape away from QDialog, which would
 * otherwise reject on it.
 */
#include "features/account/two_factor_dialog.h"

#include "shared/themes/app_icons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace quorvel {

namespace {
// The security icon keeps its own blue in every theme.
const QColor kSecurityBlue(0x21, 0x96, 0xF3);
}  // namespace

TwoFactorDialog::TwoFactorDialog(QWidget* parent)
    : QDialog(parent),
      code_(new QLineEdit(this)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this)),
      verify_(new QPushButton(QStringLiteral("Verify"), this)) {
    setObjectName(QStringLiteral("TwoFactorDialog"));
    setWindowTitle(QStringLiteral("Two-Factor Verification"));
    setModal(true);
    setMinimumWidth(360);
    setMaximumWidth(460);

    auto* title = new QLabel(QStringLiteral("Two-Factor Verification"), this);
    title->setProperty("role", "titleLarge");
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("TwoFactorIcon"));
    icon->setPixmap(AppIcons::pixmap(AppIcon::security, kSecurityBlue, 48, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    auto* text = new QLabel(QStringLiteral("Enter the 6-digit code from your authenticator app."), this);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);

    // A caption that stays while the field is focused and filled, where a placeholder would vanish.
    auto* caption = new QLabel(QStringLiteral("Verification code"), this);
    caption->setObjectName(QStringLiteral("TwoFactorCodeLabel"));
    caption->setProperty("role", "fieldLabel");
    caption->setBuddy(code_);
    // Assigned here and not in the initializer list, so codeLabel() returns null until this point.
    codeLabel_ = caption;
    code_->setObjectName(QStringLiteral("TwoFactorCode"));
    code_->setAccessibleName(QStringLiteral("Verification code"));
    code_->setPlaceholderText(QStringLiteral("Verification code"));
    code_->setMaxLength(kCodeLength);
    // The validator decides which characters may be typed, while the maximum length limits how
    // many. The pattern has to match the whole text: "123" passes and "12a" is refused. An empty
    // text passes too, so returnPressed is sent at any length. The field owns the validator.
    code_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), code_));
    code_->setInputMethodHints(Qt::ImhDigitsOnly);
    code_->setAlignment(Qt::AlignCenter);
    // font() gives a copy, so the changed font has to be set back. The absolute spacing puts 8
    // extra pixels between the digits; the style sheet below settles just the size.
    QFont codeFont = code_->font();
    codeFont.setPixelSize(24);
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 8);
    code_->setFont(codeFont);
    // The theme's style sheet sets every field's font size; the code's own size must win over it.
    code_->setStyleSheet(QStringLiteral("QLineEdit#TwoFactorCode { font-size: 24px; }"));

    cancel_->setProperty("variant", "text");
    // With auto-default off on both buttons, Enter in the field acts once, through returnPressed,
    // and does not also press a button.
    cancel_->setAutoDefault(false);
    verify_->setAutoDefault(false);
    // Borderless filled buttons need the extra height to keep their fully rounded ends.
    verify_->setStyleSheet(QStringLiteral("min-height: 24px;"));
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(verify_, &QPushButton::clicked, this, &QDialog::accept);
    connect(code_, &QLineEdit::returnPressed, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(verify_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(14);
    layout->addWidget(title);
    layout->addWidget(icon);
    layout->addWidget(text);
    layout->addWidget(caption);
    layout->addSpacing(-8);
    layout->addWidget(code_);
    layout->addSpacing(4);
    layout->addLayout(buttons);
    code_->setFocus();
}

// The validator filters what the user enters, not text set by the program, so trimming still
// matters for the latter.
QString TwoFactorDialog::code() const { return code_->text().trimmed(); }

// The line edit does not use Escape, so the key climbs from the field to the dialog and arrives
// here. Accepting the event stops it from travelling on to a parent; other keys keep QDialog's
// handling.
void TwoFactorDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace quorvel
