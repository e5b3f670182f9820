/*
 * Builds a modal form with two masked password fields and one error line, and keeps it open until
 * the typed pair passes. The save button and Enter lead to trySave, which checks the first field
 * against AccountPolicy, then compares the repetition, and calls accept when both hold. A failure
 * goes through setError, which shows the message, ties it to the field concerned and makes the
 * window taller if needed. Editing either field clears the message again.
 */
#include "features/account/new_password_dialog.h"

#include "shared/auth/account_policy.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/field_error.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// This text is for display; the check itself is AccountPolicy::newPasswordProblem, so a change to
// the rules has to be made in both places.
const QString kPasswordRules =
    QStringLiteral("10+ characters · upper & lower case · number · special character");

// The parent owns the returned label. The buddy ties it to its field, so a screen reader can name
// the field by its caption.
QLabel* caption(const QString& text, QLineEdit* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setProperty("role", "fieldLabel");
    label->setBuddy(buddy);
    return label;
}

// A password field with a lock in front and a show/hide toggle at the end, named for screen readers.
void dressPasswordField(QLineEdit* field, const QString& name) {
    field->setAccessibleName(name);
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
    const QColor tint = AppThemes::current().colors.onSurfaceVariant;
    // The icons are buttons to a screen reader: the lock is heard as the mark of its field, and the toggle
    // with the field it shows, since the dialog has two.
    field->addAction(AppIcons::icon(AppIcon::lock, tint, 20), QLineEdit::LeadingPosition)
        ->setText(name + QStringLiteral(" icon"));
    // Just the first letter is lowered, so "New password" gives the toggle "Show new password".
    const QString shown = name.left(1).toLower() + name.mid(1);
    QAction* toggle =
        field->addAction(AppIcons::icon(AppIcon::visibility, tint, 20), QLineEdit::TrailingPosition);
    toggle->setText(QStringLiteral("Show ") + shown);
    toggle->setToolTip(toggle->text());
    // The tint is copied here, so icons redrawn by the toggle keep the colour of the theme the
    // dialog was built in. With field as the context object, the connection ends with the field.
    QObject::connect(toggle, &QAction::triggered, field, [field, toggle, tint, shown] {
        // The echo mode itself is the state, so no separate flag can disagree with it. A masked
        // field gives hidden = true, turns to Normal, and the toggle then offers "Hide new
        // password".
        const bool hidden = field->echoMode() == QLineEdit::Password;
        field->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
        toggle->setText((hidden ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + shown);
        toggle->setToolTip(toggle->text());
        toggle->setIcon(AppIcons::icon(hidden ? AppIcon::visibilityOff : AppIcon::visibility, tint, 20));
        // The line edit makes a tool button for each action. A name set on that button does not
        // follow the action's text, so it has to be set again after each switch.
        for (QToolButton* button : field->findChildren<QToolButton*>()) {
            if (button->defaultAction() == toggle) button->setAccessibleName(toggle->text());
        }
    });
    for (QToolButton* button : field->findChildren<QToolButton*>()) {
        if (button->defaultAction() == toggle) button->setAccessibleName(toggle->text());
        // Applies to the lock as well as the toggle, so Tab moves from field to field without
        // stopping at the icons.
        button->setFocusPolicy(Qt::NoFocus);
    }
}

}  // namespace

NewPasswordDialog::NewPasswordDialog(const QString& email, QWidget* parent)
    : QDialog(parent),
      password_(new QLineEdit(this)),
      repeat_(new QLineEdit(this)),
      error_(new QLabel(this)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this)),
      save_(new QPushButton(QStringLiteral("Save password"), this)) {
    setObjectName(QStringLiteral("NewPasswordDialog"));
    setWindowTitle(QStringLiteral("New Password"));
    setModal(true);
    setMinimumWidth(440);
    setMaximumWidth(520);

    auto* title = new QLabel(QStringLiteral("New Password"), this);
    title->setProperty("role", "titleLarge");
    auto* text = new QLabel(email.isEmpty() ? QStringLiteral("Choose a new password for your account.")
                                            : QStringLiteral("Choose a new password for %1.").arg(email),
                            this);
    text->setWordWrap(true);
    // A label guesses the format by default; plain text makes markup characters in the address
    // show as they are.
    text->setTextFormat(Qt::PlainText);

    dressPasswordField(password_, QStringLiteral("New password"));
    dressPasswordField(repeat_, QStringLiteral("Repeat new password"));
    auto* rules = new QLabel(kPasswordRules, this);
    rules->setProperty("role", "caption");
    rules->setWordWrap(true);

    error_->setObjectName(QStringLiteral("NewPasswordError"));
    error_->setProperty("danger", true);
    error_->setWordWrap(true);
    error_->setVisible(false);

    cancel_->setProperty("variant", "text");
    // Buttons in a dialog are auto-default unless told otherwise, and Enter in a field would then
    // also press one of them. With both off, Enter acts through the returnPressed connections
    // below.
    cancel_->setAutoDefault(false);
    save_->setAutoDefault(false);
    save_->setStyleSheet(QStringLiteral("min-height: 24px;"));
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &NewPasswordDialog::trySave);
    connect(password_, &QLineEdit::returnPressed, this, [this] {
        if (repeat_->text().isEmpty()) {
            repeat_->setFocus();
        } else {
            trySave();
        }
    });
    connect(repeat_, &QLineEdit::returnPressed, this, &NewPasswordDialog::trySave);
    for (QLineEdit* field : {password_, repeat_}) {
        // textEdited reports changes by the user, not setText. The empty message has no field to
        // be about, so both ties are cleared.
        connect(field, &QLineEdit::textEdited, this, [this] { setError({}); });
    }

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addSpacing(4);
    layout->addWidget(caption(QStringLiteral("New password"), password_, this));
    // The negative spacer takes back part of the layout's spacing of 12, so the caption sits close
    // to its field.
    layout->addSpacing(-8);
    layout->addWidget(password_);
    layout->addSpacing(-6);
    layout->addWidget(rules);
    layout->addWidget(caption(QStringLiteral("Repeat new password"), repeat_, this));
    layout->addSpacing(-8);
    layout->addWidget(repeat_);
    layout->addWidget(error_);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    setTabOrder(password_, repeat_);
    setTabOrder(repeat_, cancel_);
    setTabOrder(cancel_, save_);
    password_->setFocus();
}

// Returned untrimmed, the same text that trySave checked: spaces at the ends are part of the
// password.
QString NewPasswordDialog::password() const { return password_->text(); }

// isHidden reflects the label's own flag; isVisible would also be false whenever the dialog is not
// on screen.
QString NewPasswordDialog::errorMessage() const { return error_->isHidden() ? QString() : error_->text(); }

void NewPasswordDialog::setError(const QString& message, QWidget* about) {
    error_->setText(message);
    error_->setVisible(!message.isEmpty());
    for (QLineEdit* field : {password_, repeat_})
        FieldError::tie(field, field == about ? message : QString());
    // Clearing a message leaves the window at the height it has grown to, and before the dialog is
    // shown there is no window on screen to grow.
    if (message.isEmpty() || !isVisible()) return;
    // Wrapped lines need the height for this width; a window does not grow for them by itself.
    layout()->activate();
    const int needed =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : sizeHint().height();
    if (needed > height()) resize(width(), needed);
}

// The policy comes first, so a weak password that also differs from its repetition shows the
// policy's problem. The comparison is exact, including case and spaces.
void NewPasswordDialog::trySave() {
    if (const std::optional<QString> problem = AccountPolicy::newPasswordProblem(password_->text())) {
        setError(*problem, password_);
        password_->setFocus();
        return;
    }
    if (repeat_->text() != password_->text()) {
        setError(kMismatchMessage, repeat_);
        repeat_->setFocus();
        return;
    }
    setError({});
    accept();
}

}  // namespace quorvel
