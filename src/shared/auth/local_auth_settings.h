#pragma once

#include "shared/auth/auth_crypto.h"

#include <QString>

namespace quorvel {

// Settings of the Google authorisation-code flow.
struct GoogleSignInSettings {
    QString clientId;      // empty: Google sign-in is off
    QString clientSecret;  // installed apps' client secret (not confidential by Google's own rules)
    QString authEndpoint = QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth");
    QString tokenEndpoint = QStringLiteral("https://oauth2.googleapis.com/token");
    QString scopes = QStringLiteral("openid email profile");
    // Accepted "iss" values of the ID token, separated by spaces.
    QString issuers = QStringLiteral("https://accounts.google.com accounts.google.com");
    // How long to wait for the browser to come back before the flow counts as closed.
    int timeoutMs = 300'000;
    int networkTimeoutSeconds = 20;
};

// Everything LocalAuthService needs besides the database and the config folder.
struct LocalAuthSettings {
    AuthCrypto::PasswordCost passwordCost = AuthCrypto::interactiveCost();
    // Where the key sealing TOTP secrets lives; shared by every copy of the program using the database.
    QString deviceKeyPath;
    // Base address of the links in account mails.
    QString actionLinkBaseUrl = QStringLiteral("quorvel://auth-action");
    QString totpIssuer = QStringLiteral("Quorvel");
    GoogleSignInSettings google;

    // From AppConfig: "auth/pwhashOpsLimit", "auth/pwhashMemLimit", "auth/deviceKeyPath" (default: next to
    // the database file), "mail/linkBaseUrl", "auth/totpIssuer", "google/clientId", "google/clientSecret",
    // "google/authEndpoint", "google/tokenEndpoint", "google/scopes", "google/issuers",
    // "google/timeoutSeconds".
    static LocalAuthSettings fromAppConfig(const QString& databasePath);
    static QString defaultDeviceKeyPath(const QString& databasePath);
};

}  // namespace quorvel
