#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quorvel {

// Time-based one-time passwords (RFC 6238 over RFC 4226): HMAC-SHA1, 30-second steps.
class Totp {
  public:
    static constexpr qint64 kStepSeconds = 30;
    static constexpr int kDigits = 6;
    static constexpr int kSecretBytes = 20;

    static qint64 stepAt(qint64 unixSeconds);
    // The code of one step, zero-padded to `digits`.
    static QString code(const QByteArray& secret, qint64 step, int digits = kDigits);
    // The step whose code matches, trying the current step and one step either side; only steps after
    // `lastUsedStep` count, so a code is accepted once. None when nothing matches.
    static std::optional<qint64> matchingStep(const QByteArray& secret, const QString& code,
                                              qint64 unixSeconds, qint64 lastUsedStep);

    static QString base32(const QByteArray& bytes);
    // Accepts lower case, spaces and missing padding; none on a character outside the alphabet.
    static std::optional<QByteArray> fromBase32(const QString& text);
    // The otpauth:// address authenticator apps scan.
    static QString otpauthUri(const QString& issuer, const QString& accountName, const QByteArray& secret);
};

}  // namespace quorvel
