#pragma once

#include "shared/models/user.h"
#include "shared/platform/mailer.h"
#include "shared/services/app_services.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel {

class ProgressSpinner;

// "Send invitation": the member's name and address, corrected if need be. "Send invite" mails the invitation
// and records it on the member's document; a failure keeps the dialog open with what was typed. Clicking
// outside does not close it; Escape and "Cancel" do, except while sending.
class MemberInvitationDialog : public QDialog {
    Q_OBJECT
  public:
    MemberInvitationDialog(QWidget* parent, AppServices services, MailerSettings mailer, User member,
                           QString groupName);

    QLineEdit* nameField() const { return name_; }
    QLineEdit* emailField() const { return email_; }
    QLabel* nameError() const { return nameError_; }
    QLabel* emailError() const { return emailError_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* sendButton() const { return send_; }
    bool isSending() const { return sending_; }

    void reject() override;

  signals:
    // The invitation went out to this address; the dialog closes.
    void invited(const QString& email);
    // Sending failed with this text; the dialog stays open.
    void failed(const QString& error);

  private:
    bool validate();
    void submit();
    void setSending(bool sending);

    AppServices services_;
    MailerSettings mailer_;
    User member_;
    QString groupName_;
    QLineEdit* name_;
    QLineEdit* email_;
    QLabel* nameError_;
    QLabel* emailError_;
    QPushButton* cancel_;
    QPushButton* send_;
    ProgressSpinner* spinner_;
    bool sending_ = false;
};

}  // namespace quorvel
