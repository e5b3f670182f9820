#pragma once

#include "shared/auth/email_action_link.h"
#include "shared/services/app_services.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QThreadPool;
class QWidget;

namespace quorvel {

// Applies the links of account mails inside the program: a link given on the command line (or handed over by
// a later start), or one pasted from the clipboard. A verification link marks the address verified; a
// password reset link first asks for the new password. The outcome shows in the frame's snack bar; a link
// that is malformed, altered, used or expired shows why and changes nothing. One link at a time.
class EmailLinkOpener : public QObject {
    Q_OBJECT
  public:
    enum class Outcome { verified, passwordChanged, cancelled, failed };
    Q_ENUM(Outcome)

    static inline const QString kNoLinkOnClipboard =
        QStringLiteral("No email link on the clipboard. Copy the link from the email first.");
    static inline const QString kBusyMessage =
        QStringLiteral("Another email link is being applied. Try again in a moment.");
    static inline const QString kPasswordChanged =
        QStringLiteral("Password changed. Sign in with your new password.");

    // The one opener of the program.
    static EmailLinkOpener& instance();
    // The pool link checks run on, apart from Qt's shared pool. It belongs to the application.
    static QThreadPool* workerPool();

    // The link in text, applied for the frame anchor is shown in (its window parents the password dialog).
    void open(const QString& text, QWidget* anchor, const AppServices& services);
    // The same, with the services of the frame anchor is shown in.
    void open(const QString& text, QWidget* anchor);
    // How the opener finds the services of the frame a widget is shown in; the frame sets it. None: no frame.
    using FrameServices = std::function<std::optional<AppServices>(const QWidget* anchor)>;
    static void setFrameServices(FrameServices lookup);
    // The clipboard's text when it holds an email link; none otherwise.
    static std::optional<QString> linkOnClipboard();

    bool isBusy() const { return busy_; }

  signals:
    // An address was verified through a link (banners look again).
    void emailVerified(const QString& email);
    // A link was dealt with; message is what the snack bar said (empty when cancelled).
    void finished(EmailLinkOpener::Outcome outcome, const QString& message);

  private:
    EmailLinkOpener() = default;

    struct Target {
        QPointer<QWidget> anchor;
        QPointer<QWidget> window;
    };
    void askNewPassword(const Target& target, const AppServices& services, const EmailActionLink& link,
                        const QString& email);
    void end(const Target& target, Outcome outcome, const QString& message);
    void endWithError(const Target& target, const std::exception_ptr& error);

    bool busy_ = false;
};

}  // namespace quorvel
