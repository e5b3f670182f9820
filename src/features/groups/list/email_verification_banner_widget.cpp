/*
 * Shows a banner asking the user to verify their email, with buttons to resend the message, paste
 * a link from it, or check again. Resending and checking run through runAsyncOn(); each sets its
 * flag and calls refresh(), which swaps the buttons for a spinner, and undoes both on success and
 * on failure. Pasting hands the link to EmailLinkOpener, whose emailVerified signal leads back to
 * checkVerified(). Once the check succeeds, onVerified_ tells the owner.
 */
#include "features/groups/list/email_verification_banner_widget.h"

#include "features/account/email_link_opener.h"
#include "features/groups/list/group_list_housekeeping.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/progress_spinner.h"
#include "shared/view_components/run_async.h"
#include "shared/view_components/snack_bar_messenger.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace quorvel {

EmailVerificationBanner::EmailVerificationBanner(AppServices services, std::function<void()> onVerified,
                                                 QWidget* parent)
    : QFrame(parent), services_(std::move(services)), onVerified_(std::move(onVerified)) {
    setObjectName(QStringLiteral("EmailVerificationBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 12, 8);
    row->setSpacing(12);

    icon_ = new QLabel(this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    text_ = new QLabel(
        QStringLiteral("Verify your email to activate group invitations. Check your spam/junk folder "
                       "if the email does not arrive."),
        this);
    text_->setWordWrap(true);
    // The stretch of 1 gives the text the spare width, so it wraps only when the row runs out of
    // room.
    row->addWidget(text_, 1);

    spinner_ = new ProgressSpinner(18, this);
    row->addWidget(spinner_);
    resend_ = new QPushButton(QStringLiteral("Resend"), this);
    resend_->setProperty("variant", "text");
    row->addWidget(resend_);
    paste_ = new QPushButton(QStringLiteral("Paste link"), this);
    paste_->setProperty("variant", "text");
    paste_->setToolTip(QStringLiteral("Apply a verification link copied from the email"));
    row->addWidget(paste_);
    done_ = new QPushButton(QStringLiteral("Done"), this);
    done_->setProperty("variant", "text");
    row->addWidget(done_);
    connect(resend_, &QPushButton::clicked, this, &EmailVerificationBanner::resend);
    connect(paste_, &QPushButton::clicked, this, &EmailVerificationBanner::pasteLink);
    // The lambda drops the bool that clicked() carries, which a direct connection would pass on as
    // quiet.
    connect(done_, &QPushButton::clicked, this, [this] { checkVerified(); });
    // A link applied anywhere in the program (pasted, or opened from the mail) may have verified this
    // address.
    connect(&EmailLinkOpener::instance(), &EmailLinkOpener::emailVerified, this,
            [this] { checkVerified(true); });
    refresh();
    refreshIcon();
}

void EmailVerificationBanner::refresh() {
    const bool busy = isBusy();
    spinner_->setVisible(busy);
    resend_->setVisible(!busy);
    paste_->setVisible(!busy);
    done_->setVisible(!busy);
}

void EmailVerificationBanner::showMessage(const QString& text) {
    // Without a messenger for this widget, the text is dropped.
    if (SnackBarMessenger* messenger = SnackBarMessenger::of(this)) messenger->show(text);
}

void EmailVerificationBanner::resend() {
    if (isBusy()) return;
    sending_ = true;
    refresh();
    GroupListHousekeeping housekeeping(services_.database, services_.auth, services_.clock);
    // Copied into both callbacks, since resend() may have returned by the time either runs.
    auto finish = [this] {
        sending_ = false;
        refresh();
    };
    // The work captures only its own copy of housekeeping, never this, so it does not touch the
    // widget; the callbacks do that.
    runAsyncOn(
        GroupListHousekeeping::workerPool(), this, [housekeeping] { housekeeping.resendVerification(); },
        [this, finish] {
            showMessage(QStringLiteral("Verification email sent — check your inbox and spam/junk folder."));
            finish();
        },
        [this, finish](const std::exception_ptr& error) {
            // An exception_ptr can only be examined by throwing it again, which lets the catch
            // clauses tell an AuthError from other failures.
            try {
                std::rethrow_exception(error);
            } catch (const AuthError& authError) {
                showMessage(authError.code() == QLatin1String("too-many-requests")
                                ? QStringLiteral("Too many attempts — wait a minute then try again.")
                                : QStringLiteral("Could not send (") + authError.code() +
                                      QStringLiteral(") — try again shortly."));
            } catch (...) {
                showMessage(QStringLiteral("Could not send — try again shortly."));
            }
            finish();
        });
}

void EmailVerificationBanner::pasteLink() {
    const std::optional<QString> link = EmailLinkOpener::linkOnClipboard();
    if (!link) {
        showMessage(EmailLinkOpener::kNoLinkOnClipboard);
        return;
    }
    EmailLinkOpener::instance().open(*link, this, services_);
}

// A call made while busy is dropped. With quiet set, only the "not yet verified" message is held
// back; success still reaches onVerified_. The signal uses this because the user did not ask for
// that check.
void EmailVerificationBanner::checkVerified(bool quiet) {
    if (isBusy()) return;
    checking_ = true;
    refresh();
    GroupListHousekeeping housekeeping(services_.database, services_.auth, services_.clock);
    runAsyncOn(
        GroupListHousekeeping::workerPool(), this, [housekeeping] { return housekeeping.checkVerified(); },
        [this, quiet](bool verified) {
            // The flag and buttons are reset before onVerified_ runs, because that call may remove
            // the banner and nothing may use its members afterwards.
            checking_ = false;
            refresh();
            if (!verified) {
                if (quiet) return;
                showMessage(QStringLiteral("Email not yet verified — check your inbox."));
            } else if (onVerified_) {
                onVerified_();  // may remove this banner
            }
        },
        [this](const std::exception_ptr&) {
            // A failed check shows no message, even after a click on Done; the buttons simply come
            // back for another try.
            checking_ = false;
            refresh();
        });
}

void EmailVerificationBanner::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // The icon is a pixmap with its colour already drawn in, so a theme change reaches it only by
    // drawing it again.
    if (event->type() == QEvent::PaletteChange) refreshIcon();
}

// The band's colours come from the theme's style sheet; only the drawn icon follows by hand.
void EmailVerificationBanner::refreshIcon() {
    icon_->setPixmap(
        AppIcons::pixmap(AppIcon::markEmailUnread, AppThemes::current().colors.onSecondaryContainer, 22));
}

}  // namespace quorvel
