#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel {

// Asks for the 6-digit code of an authenticator app. It closes only through its buttons (or Enter in the
// field): Escape does nothing, as clicking beside it does nothing.
class TwoFactorDialog : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kCodeLength = 6;

    explicit TwoFactorDialog(QWidget* parent = nullptr);

    // The typed code, trimmed; meaningful once the dialog was accepted.
    QString code() const;

    QLineEdit* codeField() const { return code_; }
    QLabel* codeLabel() const { return codeLabel_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* verifyButton() const { return verify_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QLineEdit* code_;
    QLabel* codeLabel_ = nullptr;
    QPushButton* cancel_;
    QPushButton* verify_;
};

}  // namespace quorvel
