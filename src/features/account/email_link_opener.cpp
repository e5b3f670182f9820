/*
 * Takes a mail link from text to outcome. open() parses it and sends the server work to a
 * one-thread pool; a verification ends there, while a password reset goes on through
 * askNewPassword() and a second worker call. busy_ is set once a link has parsed and stays set,
 * also while the dialog is open, until end() clears it, shows the message and emits finished().
 */
#include "features/account/email_link_opener.h"

#include "features/account/new_password_dialog.h"
#include "shared/auth/email_link_service.h"
#include "shared/platform/worker_pools.h"
#include "shared/view_components/run_async.h"
#include "shared/view_components/snack_bar_messenger.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QThreadPool>
#include <QWidget>

namespace quorvel {

namespace {

// Error texts longer than the bar's usual line still have to be read in full.
constexpr int kMessageSeconds = 6;

void say(QWidget* anchor, QWidget* window, const QString& text) {
    // The anchor may have been deleted while a worker ran, so its window is tried next; with
    // neither, the text goes to the log.
    SnackBarMessenger* messenger = anchor ? SnackBarMessenger::of(anchor) : nullptr;
    if (!messenger && window) messenger = SnackBarMessenger::of(window);
    if (messenger) {
        messenger->show(text, kMessageSeconds);
    } else {
        qWarning().noquote() << "EmailLinkOpener:" << text;
    }
}

}  // namespace

EmailLinkOpener& EmailLinkOpener::instance() {
    static EmailLinkOpener* opener = [] {
        auto* created = new EmailLinkOpener();
        // Parented to the application, so it goes with it.
        created->setParent(QCoreApplication::instance());
        return created;
    }();
    return *opener;
}

QThreadPool* EmailLinkOpener::workerPool() { return WorkerPools::pool(QStringLiteral("emailLinkOpener"), 1); }

std::optional<QString> EmailLinkOpener::linkOnClipboard() {
    const QString text = QGuiApplication::clipboard()->text().trimmed();
    try {
        // Parsing serves only as the test here; the text itself is returned and parsed again by
        // open().
        EmailLinkService::parse(text);
    } catch (const EmailLinkError&) {
        return std::nullopt;
    }
    return text;
}

namespace {

EmailLinkOpener::FrameServices& frameServices() {
    // A local static exists from its first use, whatever the order in which other statics are
    // initialised.
    static EmailLinkOpener::FrameServices lookup;
    return lookup;
}

}  // namespace

void EmailLinkOpener::setFrameServices(FrameServices lookup) { frameServices() = std::move(lookup); }

void EmailLinkOpener::open(const QString& text, QWidget* anchor) {
    // Calling an empty std::function would throw, so a lookup that was never set counts as no
    // frame.
    const std::optional<AppServices> services = frameServices() ? frameServices()(anchor) : std::nullopt;
    if (!services) {
        qWarning() << "EmailLinkOpener: no frame to apply the link in";
        return;
    }
    open(text, anchor, *services);
}

void EmailLinkOpener::open(const QString& text, QWidget* anchor, const AppServices& services) {
    // The window is noted now, because it can no longer be found through the anchor once that is
    // deleted.
    const Target target{anchor, anchor ? anchor->window() : nullptr};
    if (busy_) {
        say(target.anchor, target.window, kBusyMessage);
        // This does not go through end(), which would clear busy_ for the link still being
        // applied.
        emit finished(Outcome::failed, kBusyMessage);
        return;
    }
    EmailActionLink link;
    try {
        link = EmailLinkService::parse(text);
    } catch (const EmailLinkError& error) {
        end(target, Outcome::failed, error.message());
        return;
    }
    // From here on each outcome has to pass through end(), or later links would be refused as
    // busy.
    busy_ = true;
    const EmailLinkService service(services.auth);
    if (link.mode == EmailActionLink::Mode::VerifyEmail) {
        runAsyncOn(
            workerPool(), this, [service, link] { return service.verify(link); },
            [this, target](const QString& email) {
                const QString message = QStringLiteral("Email verified: ") + email;
                // end() comes first, so isBusy() is already false when listeners of emailVerified
                // react.
                end(target, Outcome::verified, message);
                emit emailVerified(email);
            },
            [this, target](const std::exception_ptr& error) { endWithError(target, error); });
        return;
    }
    // The link is checked before the dialog opens, so nobody types a new password for a link that
    // is already used up.
    runAsyncOn(
        workerPool(), this, [service, link] { return service.check(link); },
        [this, target, services, link](const QString& email) {
            askNewPassword(target, services, link, email);
        },
        [this, target](const std::exception_ptr& error) { endWithError(target, error); });
}

void EmailLinkOpener::askNewPassword(const Target& target, const AppServices& services,
                                     const EmailActionLink& link, const QString& email) {
    auto* dialog = new NewPasswordDialog(email, target.window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this, target, services, link, dialog](int result) {
        if (result != QDialog::Accepted) {
            end(target, Outcome::cancelled, {});
            return;
        }
        // The password is copied while the dialog still exists; it deletes itself after closing,
        // before the worker may be done.
        const QString password = dialog->password();
        const EmailLinkService service(services.auth);
        runAsyncOn(
            workerPool(), this, [service, link, password] { service.resetPassword(link, password); },
            [this, target] { end(target, Outcome::passwordChanged, kPasswordChanged); },
            [this, target](const std::exception_ptr& error) { endWithError(target, error); });
    });
    dialog->open();
}

void EmailLinkOpener::end(const Target& target, Outcome outcome, const QString& message) {
    // Cleared before the signal, so a slot on finished() can open the next link at once.
    busy_ = false;
    if (!message.isEmpty()) say(target.anchor, target.window, message);
    emit finished(outcome, message);
}

void EmailLinkOpener::endWithError(const Target& target, const std::exception_ptr& error) {
    QString message;
    try {
        // Rethrowing is the way to recover the type: a link error brings its own wording, others
        // get a prefix.
        std::rethrow_exception(error);
    } catch (const EmailLinkError& e) {
        message = e.message();
    } catch (...) {
        message = QStringLiteral("Could not apply the link: ") + errorText(error);
    }
    end(target, Outcome::failed, message);
}

}  // namespace quorvel
