#pragma once

#include "shared/services/app_services.h"

#include <QFrame>

#include <functional>

class QLabel;
class QPushButton;

namespace quorvel {

class ProgressSpinner;

// The band above the group list asking the user to verify the e-mail address, with "Resend" (another
// verification e-mail) and "Done" (check again). `onVerified` runs once the address is found verified.
class EmailVerificationBanner : public QFrame {
    Q_OBJECT
public:
    EmailVerificationBanner(AppServices services, std::function<void()> onVerified, QWidget* parent = nullptr);

    QPushButton* resendButton() const { return resend_; }
    QPushButton* doneButton() const { return done_; }
    QLabel* textLabel() const { return text_; }
    bool isBusy() const { return sending_ || checking_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void resend();
    void checkVerified();
    void showMessage(const QString& text);
    void refresh();
    void refreshIcon();

    AppServices services_;
    std::function<void()> onVerified_;
    bool sending_ = false;
    bool checking_ = false;
    QLabel* icon_;
    QLabel* text_;
    ProgressSpinner* spinner_;
    QPushButton* resend_;
    QPushButton* done_;
};

}  // namespace quorvel
