/*
 * Turns pasted link text into an applied account action, with failures reported as EmailLinkError.
 * parse extracts the link; verify and resetPassword then run check, compare the mode and apply the
 * code through the local account service. Errors from that service pass through rethrow, which
 * finds out whether the code was used, and explain, which chooses the kind and wording.
 */
#include "shared/auth/email_link_service.h"

#include "shared/auth/local_auth_service.h"

#include <QRegularExpression>

namespace quorvel {

namespace {

using Mode = EmailActionLink::Mode;

// The codes the account service hands out: 32 random bytes in unpadded base64url. A code of another shape
// was cut short or altered on the way.
bool wellFormedCode(const QString& code) {
    // 32 bytes are 256 bits, and 256 / 6 rounds up to 43 characters. If the token size changes,
    // this number must follow or every new link is refused as malformed.
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    return shape.match(code).hasMatch();
}

// Worded to follow "This " in explain.
QString what(const EmailActionLink& link) {
    return link.mode == Mode::VerifyEmail ? QStringLiteral("verification link")
                                          : QStringLiteral("password reset link");
}

}  // namespace

EmailLinkService::EmailLinkService(std::shared_ptr<AuthService> auth) : auth_(std::move(auth)) {}

EmailActionLink EmailLinkService::parse(const QString& text) {
    const QString trimmed = text.trimmed();
    // A bare link has no white space; anything else is a mail (or part of one) holding a link.
    static const QRegularExpression space(QStringLiteral("\\s"));
    const std::optional<EmailActionLink> link =
        trimmed.contains(space) ? EmailActionLink::findInText(trimmed) : EmailActionLink::fromUrl(trimmed);
    // Text without a link and a link with a damaged code get the same error, before the account
    // service is asked.
    if (!link || !wellFormedCode(link->code)) {
        throw EmailLinkError(EmailLinkError::Kind::malformed, kMalformedMessage);
    }
    return *link;
}

// Does not return null: any other kind of service, or none, throws unavailable. The pointer stays
// owned by auth_, so callers must not delete it.
LocalAuthService* EmailLinkService::local() const {
    auto* service = dynamic_cast<LocalAuthService*>(auth_.get());
    if (!service) {
        throw EmailLinkError(
            EmailLinkError::Kind::unavailable,
            QStringLiteral("Email links are applied by the sign-in service that sent them."));
    }
    return service;
}

// Maps service codes to kinds the caller can act on. The used flag matters only for
// "invalid-action-code"; a code with no branch of its own ends as failed, for example "Could not
// apply the link: This account has been disabled."
EmailLinkError EmailLinkService::explain(const AuthError& error, const EmailActionLink& link, bool used) {
    using Kind = EmailLinkError::Kind;
    const QString& code = error.code();
    if (code == QLatin1String("expired-action-code")) {
        return {Kind::expired,
                link.mode == Mode::VerifyEmail
                    ? QStringLiteral("This verification link has expired. Use Resend to get a new one.")
                    : QStringLiteral("This password reset link has expired. Use \"Forgot password?\" "
                                     "to get a new one.")};
    }
    if (code == QLatin1String("invalid-action-code")) {
        if (used) {
            return {Kind::used,
                    QStringLiteral("This ") + what(link) + QStringLiteral(" has already been used.")};
        }
        return {Kind::invalid, kInvalidMessage};
    }
    if (code == QLatin1String("weak-password")) {
        return {Kind::weakPassword,
                error.message().isEmpty() ? QStringLiteral("The password is too weak.") : error.message()};
    }
    return {Kind::failed, QStringLiteral("Could not apply the link: ") +
                              (error.message().isEmpty() ? code : error.message())};
}

// Must throw on every path, because check has no return value to give after its catch block.
void EmailLinkService::rethrow(const AuthError& error, const EmailActionLink& link) const {
    bool used = false;
    // The extra lookup is made only for the one code whose explanation depends on it.
    if (error.code() == QLatin1String("invalid-action-code")) {
        try {
            used = local()->isUsedActionCode(link.code);
        } catch (const AuthError&) {
            // A failing lookup must not hide the original error, so the link is then reported as
            // invalid instead of used.
            used = false;
        }
    }
    throw explain(error, link, used);
}

QString EmailLinkService::check(const EmailActionLink& link) const {
    LocalAuthService* service = local();
    try {
        // The service's record of the code decides which action and address it belongs to; the
        // link only states a mode.
        const ActionCodeInfo info = service->checkActionCode(link.code);
        // A link whose mode was changed on the way does not get the other action.
        if (info.mode != link.mode) {
            throw EmailLinkError(EmailLinkError::Kind::invalid, kInvalidMessage);
        }
        return info.email;
    } catch (const AuthError& error) {
        rethrow(error, link);
    }
}

QString EmailLinkService::verify(const EmailActionLink& link) const {
    // Fetches the address before the code is applied, since applying uses the code up and the
    // caller still needs the address.
    const QString email = check(link);
    // check has shown only that the link and the service agree on the mode. This stops a genuine
    // password reset link from being used to verify an address.
    if (link.mode != Mode::VerifyEmail) throw EmailLinkError(EmailLinkError::Kind::invalid, kInvalidMessage);
    try {
        local()->applyEmailVerificationCode(link.code);
    } catch (const AuthError& error) {
        // The code can expire or be used between check and this call, so errors are explained here
        // as well.
        rethrow(error, link);
    }
    return email;
}

QString EmailLinkService::resetPassword(const EmailActionLink& link, const QString& newPassword) const {
    const QString email = check(link);
    if (link.mode != Mode::ResetPassword)
        throw EmailLinkError(EmailLinkError::Kind::invalid, kInvalidMessage);
    try {
        // A password the service finds too weak surfaces here and becomes the weakPassword kind
        // with the service's own message, so the caller can ask for another password.
        local()->confirmPasswordReset(link.code, newPassword);
    } catch (const AuthError& error) {
        rethrow(error, link);
    }
    return email;
}

}  // namespace quorvel
