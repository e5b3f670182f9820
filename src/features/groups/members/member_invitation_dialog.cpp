/*
 * Shows a modal form prefilled with a member's name and address and sends the invitation in the
 * background. A click on the send button runs submit(), which validates both fields, locks the
 * dialog through setSending() and hands copies of the data to a worker. Success emits invited()
 * and closes the dialog; failure unlocks it and emits failed(). The sending_ flag ties these steps
 * together: it blocks a second submit and makes reject() do nothing while a send is under way.
 */
#include "features/groups/members/member_invitation_dialog.h"

#include "features/groups/members/group_members_data.h"
#include "features/groups/members/group_members_screen.h"
#include "features/groups/members/member_invitation.h"
#include "shared/view_components/field_error.h"
#include "shared/view_components/progress_spinner.h"
#include "shared/view_components/run_async.h"
#include "shared/view_components/tab_order.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Stacks caption, field and error label in one widget. The field and the label are created by the
// caller and move into the new box when the layout takes them. The error label starts hidden, so
// it takes up no room until there is a problem to show.
QWidget* fieldBlock(const QString& caption, QLineEdit* field, QLabel* error, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* label = new QLabel(caption, box);
    label->setProperty("role", "fieldLabel");
    label->setBuddy(field);
    field->setAccessibleName(caption);
    layout->addWidget(label);
    layout->addWidget(field);
    error->setProperty("danger", true);
    error->setWordWrap(true);
    error->hide();
    layout->addWidget(error);
    return box;
}

}  // namespace

MemberInvitationDialog::MemberInvitationDialog(QWidget* parent, AppServices services, MailerSettings mailer,
                                               User member, QString groupName)
    : QDialog(parent),
      services_(std::move(services)),
      mailer_(std::move(mailer)),
      member_(std::move(member)),
      groupName_(std::move(groupName)),
      name_(new QLineEdit(this)),
      email_(new QLineEdit(this)),
      nameError_(new QLabel(this)),
      emailError_(new QLabel(this)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this)),
      send_(new QPushButton(this)),
      spinner_(new ProgressSpinner(16, send_)) {
    setWindowTitle(QStringLiteral("Send invitation"));
    setModal(true);
    setMinimumWidth(400);

    auto* title = new QLabel(QStringLiteral("Send invitation"), this);
    title->setProperty("role", "titleLarge");

    name_->setText(memberLabel(member_));
    email_->setText(member_.email);
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase |
                                Qt::ImhNoPredictiveText);
    // textEdited fires for typing but not for setText(), so an error disappears as soon as the
    // user starts to correct that field.
    connect(name_, &QLineEdit::textEdited, this, [this] { FieldError::show(name_, nameError_, {}); });
    connect(email_, &QLineEdit::textEdited, this, [this] { FieldError::show(email_, emailError_, {}); });

    // The button keeps its size while a spinner stands in for its text.
    send_->setText(QStringLiteral("Send invite"));
    send_->setAccessibleName(QStringLiteral("Send invite"));
    send_->setProperty("variant", "text");
    // Measured while the button still has its text. setSending() later empties the text, and
    // without this minimum the button would shrink.
    send_->setMinimumWidth(send_->sizeHint().width());
    spinner_->hide();

    cancel_->setProperty("variant", "text");
    // Keeps Cancel from becoming the default button when it has the focus, so Enter in a field
    // still sends.
    cancel_->setAutoDefault(false);
    send_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(send_, &QPushButton::clicked, this, &MemberInvitationDialog::submit);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(send_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(14);
    layout->addWidget(title);
    layout->addWidget(fieldBlock(QStringLiteral("Name"), name_, nameError_, this));
    layout->addWidget(fieldBlock(QStringLiteral("Email address"), email_, emailError_, this));
    layout->addLayout(buttons);
    setTabOrder(name_, email_);
    setTabOrder(email_, cancel_);
    setTabOrder(cancel_, send_);
    orderChildrenAsLaidOut(this);
    name_->setFocus();
}

// Checks both fields before returning, so that two wrong entries are both marked at once. The
// focus goes to the first wrong field; an empty problem text means the field is valid and clears
// its old error.
bool MemberInvitationDialog::validate() {
    const QString nameProblem = MemberInvitation::nameError(name_->text());
    const QString emailProblem = MemberInvitation::emailError(email_->text());
    FieldError::show(name_, nameError_, nameProblem);
    FieldError::show(email_, emailError_, emailProblem);
    if (!nameProblem.isEmpty())
        name_->setFocus();
    else if (!emailProblem.isEmpty())
        email_->setFocus();
    return nameProblem.isEmpty() && emailProblem.isEmpty();
}

void MemberInvitationDialog::submit() {
    // The sending_ test comes first, so a repeated call neither validates again nor mails twice.
    if (sending_ || !validate()) return;
    setSending(true);
    const QString name = name_->text();
    const QString email = email_->text().trimmed();
    // The work captures copies and not the dialog, because it runs on a pool thread where the
    // widgets must not be touched.
    runAsyncOn(
        GroupMembersScreen::workerPool(), this,
        [services = services_, mailer = mailer_, member = member_, groupName = groupName_, name, email] {
            MemberInvitation(services, mailer).invite(member, name, email, groupName);
        },
        [this, email] {
            // Cleared before the signal, so a slot of invited() already sees isSending() as false.
            // The button is left as it is, since accept() closes the dialog.
            sending_ = false;
            emit invited(email);
            accept();
        },
        [this](const std::exception_ptr& error) {
            setSending(false);
            emit failed(errorText(error));
        });
}

// Switches the flag, both buttons and the spinner together. The spinner is centred on each call
// because the button's final size is known only after layout.
void MemberInvitationDialog::setSending(bool sending) {
    sending_ = sending;
    cancel_->setEnabled(!sending);
    send_->setEnabled(!sending);
    send_->setText(sending ? QString() : QStringLiteral("Send invite"));
    spinner_->move((send_->width() - spinner_->sizeHint().width()) / 2,
                   (send_->height() - spinner_->sizeHint().height()) / 2);
    spinner_->setVisible(sending);
}

// Escape and the window's close button also arrive here, so this one test keeps the dialog open
// until the send has ended.
void MemberInvitationDialog::reject() {
    if (!sending_) QDialog::reject();
}

}  // namespace quorvel
