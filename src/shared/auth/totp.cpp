/*
 * Derives one-time codes from a secret and a step number, checks a typed code against the steps
 * around a given time, and writes secrets as Base32 text for the setup address. Nothing is
 * remembered here: matchingStep returns the step it accepted, and the caller has to keep it and
 * pass it back as `lastUsedStep`, or the same code would pass again.
 */
#include "shared/auth/totp.h"

#include "shared/auth/auth_crypto.h"

#include <QMessageAuthenticationCode>
#include <QUrl>

#include <cstring>

namespace quorvel {

namespace {

constexpr char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// C++ division rounds toward zero, which would put -1 and 1 in the same step; with b = 30, -1
// gives q = 0 and is corrected to -1.
qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

qint64 Totp::stepAt(qint64 unixSeconds) { return floorDiv(unixSeconds, kStepSeconds); }

QString Totp::code(const QByteArray& secret, qint64 step, int digits) {
    QByteArray counter(8, '\0');
    quint64 value = static_cast<quint64>(step);
    // The counter is hashed as eight bytes, most significant first, whatever the byte order of the
    // machine.
    for (int i = 7; i >= 0; --i) {
        counter[i] = static_cast<char>(value & 0xFF);
        value >>= 8;
    }
    const QByteArray mac = QMessageAuthenticationCode::hash(counter, secret, QCryptographicHash::Sha1);
    // The low four bits give 0 to 15, so the four bytes read from there stay within the 20 bytes
    // of a SHA-1 result.
    const int offset = static_cast<unsigned char>(mac[mac.size() - 1]) & 0x0F;
    const quint32 binary = ((static_cast<quint32>(static_cast<unsigned char>(mac[offset])) & 0x7F) << 24) |
                           (static_cast<quint32>(static_cast<unsigned char>(mac[offset + 1])) << 16) |
                           (static_cast<quint32>(static_cast<unsigned char>(mac[offset + 2])) << 8) |
                           static_cast<quint32>(static_cast<unsigned char>(mac[offset + 3]));
    // Holds up to nine digits; 10^10 no longer fits in 32 bits.
    quint32 modulus = 1;
    for (int i = 0; i < digits; ++i) modulus *= 10;
    return QStringLiteral("%1").arg(binary % modulus, digits, 10, QLatin1Char('0'));
}

std::optional<qint64> Totp::matchingStep(const QByteArray& secret, const QString& code, qint64 unixSeconds,
                                         qint64 lastUsedStep) {
    const QByteArray given = code.trimmed().toLatin1();
    if (given.size() != kDigits) return std::nullopt;
    const qint64 now = stepAt(unixSeconds);
    std::optional<qint64> match;
    // Every candidate is computed and compared, so the time taken does not tell which step matched.
    for (qint64 step = now - 1; step <= now + 1; ++step) {
        const bool equal = AuthCrypto::equalConstantTime(Totp::code(secret, step).toLatin1(), given);
        if (equal && step > lastUsedStep && !match) match = step;
    }
    return match;
}

QString Totp::base32(const QByteArray& bytes) {
    QString out;
    quint32 buffer = 0;
    int bits = 0;
    for (char c : bytes) {
        buffer = (buffer << 8) | static_cast<unsigned char>(c);
        bits += 8;
        while (bits >= 5) {
            out += QLatin1Char(kBase32Alphabet[(buffer >> (bits - 5)) & 0x1F]);
            bits -= 5;
        }
    }
    // Left-over bits are filled with zeros on the right and no "=" is added: the byte 0xFF gives
    // "7" for its first five bits, then 111 becomes 11100, which is "4".
    if (bits > 0) out += QLatin1Char(kBase32Alphabet[(buffer << (5 - bits)) & 0x1F]);
    return out;
}

std::optional<QByteArray> Totp::fromBase32(const QString& text) {
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (QChar ch : text) {
        if (ch == QLatin1Char(' ') || ch == QLatin1Char('=')) continue;
        const char upper = ch.toUpper().toLatin1();
        // strchr also finds the terminating zero, so a character without a Latin-1 form, which
        // becomes 0, must be rejected first.
        const char* found = upper ? std::strchr(kBase32Alphabet, upper) : nullptr;
        if (!found) return std::nullopt;
        buffer = (buffer << 5) | static_cast<quint32>(found - kBase32Alphabet);
        bits += 5;
        if (bits >= 8) {
            out += static_cast<char>((buffer >> (bits - 8)) & 0xFF);
            bits -= 8;
        }
    }
    return out;
}

QString Totp::otpauthUri(const QString& issuer, const QString& accountName, const QByteArray& secret) {
    const QString encodedIssuer = QString::fromLatin1(QUrl::toPercentEncoding(issuer));
    const QString encodedAccount = QString::fromLatin1(QUrl::toPercentEncoding(accountName, "@"));
    // One arg() call fills all places in a single pass, so a "%20" in an encoded name is not
    // mistaken for a placeholder.
    return QStringLiteral("otpauth://totp/%1:%2?secret=%3&issuer=%1&algorithm=SHA1&digits=%4&period=%5")
        .arg(encodedIssuer, encodedAccount, base32(secret), QString::number(kDigits),
             QString::number(kStepSeconds));
}

}  // namespace quorvel
