#pragma once

#include <QByteArray>
#include <QString>

namespace quorvel {

// The few cryptographic steps accounts need, all on libsodium.
class AuthCrypto {
  public:
    struct PasswordCost {
        unsigned long long opsLimit;
        std::size_t memLimit;
    };
    // libsodium's interactive limits: about a tenth of a second and 64 MiB per hash.
    static PasswordCost interactiveCost();

    // A user id: 28 characters of [A-Za-z0-9] from a CSPRNG.
    static QString newUserId();
    // A fresh secret token (32 random bytes) in URL-safe base64 without padding.
    static QString newToken();
    static QByteArray randomBytes(int count);
    // What is stored in place of a token: its SHA-256.
    static QByteArray tokenHash(const QString& token);

    // argon2id in libsodium's self-describing string form.
    static QString hashPassword(const QString& password, PasswordCost cost);
    // Constant-time by construction; false for a malformed hash.
    static bool verifyPassword(const QString& storedHash, const QString& password);
    // Compares without leaking where the first difference is.
    static bool equalConstantTime(const QByteArray& a, const QByteArray& b);

    static QString base64Url(const QByteArray& bytes);
    static QByteArray sha256(const QByteArray& bytes);
};

}  // namespace quorvel
