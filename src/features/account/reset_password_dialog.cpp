/*
 * Collects the address for a reset link, or takes a copied link from the clipboard instead. The
 * send button and Enter go straight to accept without checking the address here, and the caller
 * reads email() afterwards. pasteLink ends in reject when it finds a link, so that path looks like
 * a cancelled dialog to the caller. When it finds none, the dialog stays open with a message tied
 * to the paste button until the address is edited.
 */
#include "features/account/reset_password_dialog.h"

#include "features/account/email_link_opener.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/field_error.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

// The paste message gets its text here once and starts hidden; later code just shows or hides it.
ResetPasswordDialog::ResetPasswordDialog(const QString& email, QWidget* parent)
    : QDialog(parent),
      email_(new QLineEdit(this)),
      pasteMessage_(new QLabel(EmailLinkOpener::kNoLinkOnClipboard, this)),
      paste_(new QPushButton(QStringLiteral("Paste link"), this)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this)),
      send_(new QPushButton(QStringLiteral("Send reset link"), this)) {
    setObjectName(QStringLiteral("ResetPasswordDialog"));
    setWindowTitle(QStringLiteral("Reset Password"));
    setModal(true);
    setMinimumWidth(360);
    setMaximumWidth(520);

    auto* title = new QLabel(QStringLiteral("Reset Password"), this);
    title->setProperty("role", "titleLarge");
    auto* text = new QLabel(
        QStringLiteral("Enter your email address and we'll send you a password reset link."), this);
    text->setWordWrap(true);

    auto* caption = new QLabel(QStringLiteral("Email"), this);
    caption->setProperty("role", "fieldLabel");
    caption->setBuddy(email_);
    email_->setAccessibleName(QStringLiteral("Email"));
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    // A screen reader meets the icon as a button: it is heard as the mark of its field.
    email_
        ->addAction(AppIcons::icon(AppIcon::email, AppThemes::current().colors.onSurfaceVariant, 20),
                    QLineEdit::LeadingPosition)
        ->setText(QStringLiteral("Email icon"));
    // Trimmed once for both the field and the choice of focus at the end, so an address of nothing
    // but spaces counts as empty.
    const QString start = email.trimmed();
    email_->setText(start);

    cancel_->setProperty("variant", "text");
    // An auto-default button becomes the default while it has focus, and Return on Cancel would
    // then cancel. The same setting on the paste button keeps Return for sending; Space still
    // presses the focused button.
    cancel_->setAutoDefault(false);
    send_->setProperty("variant", "text");
    // Return sends wherever focus is: with the address filled in, focus starts on this button.
    send_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(send_, &QPushButton::clicked, this, &QDialog::accept);
    connect(email_, &QLineEdit::returnPressed, this, &QDialog::accept);

    paste_->setProperty("variant", "text");
    paste_->setAutoDefault(false);
    paste_->setToolTip(QStringLiteral("Apply a password reset link copied from the email"));
    connect(paste_, &QPushButton::clicked, this, &ResetPasswordDialog::pasteLink);
    pasteMessage_->setObjectName(QStringLiteral("ResetPasswordPasteMessage"));
    pasteMessage_->setProperty("danger", true);
    pasteMessage_->setWordWrap(true);
    pasteMessage_->setVisible(false);
    // An edit means the user has gone back to typing an address, so the message goes and the paste
    // button is no longer announced with it.
    connect(email_, &QLineEdit::textEdited, this, [this] {
        pasteMessage_->hide();
        FieldError::tie(paste_, {});
    });

    auto* buttons = new QHBoxLayout();
    buttons->addWidget(paste_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(send_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addSpacing(4);
    layout->addWidget(caption);
    layout->addSpacing(-8);
    layout->addWidget(email_);
    layout->addWidget(pasteMessage_);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    if (start.isEmpty()) {
        email_->setFocus();
    } else {
        send_->setFocus();
    }
}

// Trimmed again because the user can type or paste spaces after the start text was set; spaces
// inside the address stay.
QString ResetPasswordDialog::email() const { return email_->text().trimmed(); }

void ResetPasswordDialog::pasteLink() {
    const std::optional<QString> link = EmailLinkOpener::linkOnClipboard();
    if (!link) {
        pasteMessage_->show();
        // Heard with the button it answers.
        FieldError::tie(paste_, pasteMessage_->text());
        // Wrapped lines need the height for this width; a window does not grow for them by itself.
        layout()->activate();
        const int needed =
            layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : sizeHint().height();
        // Grows the window but does not shrink it, so a height the user has chosen is kept when
        // the message already fits.
        if (needed > height()) resize(width(), needed);
        return;
    }
    // The link is handed over before the dialog closes, with the parent as the window it is
    // applied for; without a parent the dialog just closes. Ending in reject rather than accept
    // keeps the caller from asking for a reset mail as well.
    if (QWidget* behind = parentWidget()) EmailLinkOpener::instance().open(*link, behind);
    reject();
}

}  // namespace quorvel
