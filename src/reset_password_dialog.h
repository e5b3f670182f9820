#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace quorvel {

// Asks for the address a password-reset link goes to. Accepted only through "Send reset link" (or Enter in
// the field); Cancel, Escape and closing the window give no address.
class ResetPasswordDialog : public QDialog {
    Q_OBJECT
public:
    // The field starts with the sign-in screen's address, trimmed, and takes the focus only when that is empty.
    ResetPasswordDialog(const QString& email, QWidget* parent = nullptr);

    // The typed address, trimmed; meaningful once the dialog was accepted.
    QString email() const;

    QLineEdit* emailField() const { return email_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* sendButton() const { return send_; }

private:
    QLineEdit* email_;
    QPushButton* cancel_;
    QPushButton* send_;
};

}  // namespace quorvel
