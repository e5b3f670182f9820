#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel {

// Asks for the new password a password-reset link sets, typed twice. It follows the sign-in screen's password
// rules: "Save password" (or Enter) accepts only a password that keeps them all and matches its repetition;
// otherwise the first problem shows under the fields. Cancel and Escape leave the password as it was.
class NewPasswordDialog : public QDialog {
    Q_OBJECT
  public:
    static inline const QString kMismatchMessage = QStringLiteral("Passwords do not match");

    explicit NewPasswordDialog(const QString& email, QWidget* parent = nullptr);

    // The typed password; meaningful once the dialog was accepted.
    QString password() const;
    // The problem on show; empty when none.
    QString errorMessage() const;

    QLineEdit* passwordField() const { return password_; }
    QLineEdit* repeatField() const { return repeat_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }

  private:
    void trySave();
    // The error line, heard with the field it is about.
    void setError(const QString& message, QWidget* about = nullptr);

    QLineEdit* password_;
    QLineEdit* repeat_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* save_;
};

}  // namespace quorvel
