#pragma once

#include <QString>

#include <optional>

namespace quorvel {

// The link an account e-mail carries: "<base>?mode=verifyEmail|resetPassword&oobCode=<one-time token>".
struct EmailActionLink {
    enum class Mode { VerifyEmail, ResetPassword };

    Mode mode = Mode::VerifyEmail;
    QString code;

    static QString modeName(Mode mode);
    QString toUrl(const QString& baseUrl) const;
    // From a link; none when it carries no known mode or no code.
    static std::optional<EmailActionLink> fromUrl(const QString& url);
    // The first action link in a text such as a saved mail; none when there is none.
    static std::optional<EmailActionLink> findInText(const QString& text);
};

}  // namespace quorvel
