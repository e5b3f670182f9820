#pragma once

#include "shared/auth/auth_service.h"
#include "shared/auth/email_action_link.h"

#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace quorvel {

class LocalAuthService;

// Why a link could not be applied, with the sentence the user sees. Nothing changed when one is thrown.
class EmailLinkError : public std::runtime_error {
  public:
    enum class Kind { malformed, invalid, used, expired, weakPassword, unavailable, failed };

    EmailLinkError(Kind kind, QString message)
        : std::runtime_error(message.toStdString()), kind_(kind), message_(std::move(message)) {}
    Kind kind() const { return kind_; }
    const QString& message() const { return message_; }

  private:
    Kind kind_;
    QString message_;
};

// Applies the links account mails carry (address verification, password reset) on this machine's accounts.
// Synchronous and blocking: run it off the UI thread. Every failure is an EmailLinkError.
class EmailLinkService {
  public:
    static inline const QString kMalformedMessage =
        QStringLiteral("This is not a Quorvel email link. Copy the whole link from the email and try again.");
    static inline const QString kInvalidMessage =
        QStringLiteral("This link is not valid. Copy the whole link from the most recent email.");

    explicit EmailLinkService(std::shared_ptr<AuthService> auth);

    // The link in a text: a bare link ("quorvel://auth-action?mode=...&oobCode=..." or the web form older
    // mails carry) or a pasted mail holding one. Throws "malformed" when there is none.
    static EmailActionLink parse(const QString& text);

    // The address the link is for, once it is known to be unused and unexpired.
    QString check(const EmailActionLink& link) const;
    // Marks the address verified; gives the address.
    QString verify(const EmailActionLink& link) const;
    // Sets the new password and ends every session of the account; gives the address.
    QString resetPassword(const EmailActionLink& link, const QString& newPassword) const;

    // The sentence for an error of the account service while applying link.
    static EmailLinkError explain(const AuthError& error, const EmailActionLink& link, bool used);

  private:
    LocalAuthService* local() const;
    [[noreturn]] void rethrow(const AuthError& error, const EmailActionLink& link) const;

    std::shared_ptr<AuthService> auth_;
};

}  // namespace quorvel
