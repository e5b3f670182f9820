#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel {

// Asks for the address a password-reset link goes to. Accepted only through "Send reset link" (or Enter in
// the field); Cancel, Escape and closing the window give no address. "Paste link" takes a reset link copied
// from the mail instead: the dialog closes without an address and the link is applied for the window behind.
class ResetPasswordDialog : public QDialog {
    Q_OBJECT
  public:
    // The field starts with the sign-in screen's address, trimmed, and takes the focus only when that is
    // empty.
    ResetPasswordDialog(const QString& email, QWidget* parent = nullptr);

    // The typed address, trimmed; meaningful once the dialog was accepted.
    QString email() const;

    QLineEdit* emailField() const { return email_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* sendButton() const { return send_; }
    QPushButton* pasteLinkButton() const { return paste_; }
    // The line under the field saying the clipboard holds no link; hidden otherwise.
    QLabel* pasteMessage() const { return pasteMessage_; }

  private:
    void pasteLink();

    QLineEdit* email_;
    QLabel* pasteMessage_;
    QPushButton* paste_;
    QPushButton* cancel_;
    QPushButton* send_;
};

}  // namespace quorvel
