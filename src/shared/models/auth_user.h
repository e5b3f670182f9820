#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// The provider id of accounts signed in with Google; such accounts count as verified.
inline const QString kGoogleProviderId = QStringLiteral("google.com");
inline const QString kPasswordProviderId = QStringLiteral("password");

struct AuthUser {
    QString uid;
    std::optional<QString> email;
    bool emailVerified = false;
    std::optional<QString> displayName;
    std::optional<QString> photoUrl;
    QStringList providerIds;

    // Verified e-mail, or an account linked to Google.
    bool countsAsVerified() const { return emailVerified || providerIds.contains(kGoogleProviderId); }
    bool operator==(const AuthUser&) const = default;
};

}  // namespace quorvel
