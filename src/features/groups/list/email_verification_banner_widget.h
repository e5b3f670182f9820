#pragma once

#include "shared/services/app_services.h"

#include <QFrame>

#include <functional>

class QLabel;
class QPushButton;

namespace quorvel {

class ProgressSpinner;

// The band above the group list asking the user to verify the e-mail address, with "Resend" (another
// verification e-mail), "Paste link" (applies a verification link copied from the mail) and "Done" (check
// again). `onVerified` runs once the address is found verified, also when a link opened elsewhere verified
// it.
class EmailVerificationBanner : public QFrame {
    Q_OBJECT
  public:
    EmailVerificationBanner(AppServices services, std::function<void()> onVerified,
                            QWidget* parent = nullptr);

    QPushButton* resendButton() const { return resend_; }
    QPushButton* pasteLinkButton() const { return paste_; }
    QPushButton* doneButton() const { return done_; }
    QLabel* textLabel() const { return text_; }
    bool isBusy() const { return sending_ || checking_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void resend();
    void pasteLink();
    // quiet: no message when the address is not verified yet.
    void checkVerified(bool quiet = false);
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
    QPushButton* paste_;
    QPushButton* done_;
};

}  // namespace quorvel
