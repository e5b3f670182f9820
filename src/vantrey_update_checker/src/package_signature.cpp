/*
 * Decodes the publisher key and the signature, derives the signature's address, and checks a file
 * with libsodium. The decoders return arrays of the exact length that verifyFile() needs, or
 * throw. verifyFile() returns normally only when the signature matches, so a caller must treat an
 * exception as a refusal.
 */
#include "vantrey_update_checker/src/package_signature.h"

#include <QFile>
#include <QRegularExpression>

#include <sodium.h>

#include <stdexcept>

namespace quorvel {

namespace {

void ensureSodium() {
    if (sodium_init() < 0) throw std::runtime_error("the signature library could not be initialised");
}

// Strict hex or base64 of exactly `bytes` bytes; empty when the text is neither.
QByteArray decodeText(const QByteArray& rawText, int bytes) {
    const QByteArray text = rawText.trimmed();
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
    // Length keeps hex and base64 apart: a 32-byte key is 64 hex digits, while 64 base64
    // characters would decode to 48 bytes.
    if (text.size() == bytes * 2 && hex.match(QString::fromLatin1(text)).hasMatch())
        return QByteArray::fromHex(text);
    // The standard alphabet uses + and /, the URL one - and _, so text with either pair is
    // accepted.
    for (const auto alphabet : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
        const auto decoded =
            QByteArray::fromBase64Encoding(text, alphabet | QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && decoded.decoded.size() == bytes) return decoded.decoded;
    }
    return {};
}

}  // namespace

QByteArray PackageSignature::decodePublicKey(const QString& text) {
    if (text.trimmed().isEmpty()) throw std::runtime_error("no publisher key is set");
    const QByteArray key = decodeText(text.toLatin1(), kPublicKeyBytes);
    if (key.size() != kPublicKeyBytes)
        throw std::runtime_error("the publisher key is not a valid Ed25519 public key");
    return key;
}

QByteArray PackageSignature::decodeSignature(const QByteArray& body) {
    // Text forms of 64 bytes are longer than 64 characters (128 in hex, at least 86 in base64), so
    // a body of exactly 64 bytes is taken as raw.
    if (body.size() == kSignatureBytes) return body;
    const QByteArray signature = decodeText(body, kSignatureBytes);
    if (signature.size() != kSignatureBytes) throw std::runtime_error("the signature file is malformed");
    return signature;
}

void PackageSignature::verifyFile(const QString& path, const QByteArray& signature,
                                  const QByteArray& publicKey) {
    ensureSodium();
    // libsodium takes bare pointers and reads 64 and 32 bytes from them, so a shorter array would
    // be read past its end.
    if (signature.size() != kSignatureBytes) throw std::runtime_error("the signature file is malformed");
    if (publicKey.size() != kPublicKeyBytes)
        throw std::runtime_error("the publisher key is not a valid Ed25519 public key");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the downloaded package could not be read: " +
                                 file.errorString().toStdString());
    const qint64 size = file.size();
    // Mapped rather than read, so a large package is not copied into memory.
    const uchar* data = size > 0 ? file.map(0, size) : nullptr;
    QByteArray fallback;
    if (size > 0 && !data) {
        fallback = file.readAll();
        if (fallback.size() != size) throw std::runtime_error("the downloaded package could not be read");
        data = reinterpret_cast<const uchar*>(fallback.constData());
    }
    // An empty file is checked as a zero-length message, with a valid address in place of a null
    // pointer.
    static const uchar kEmpty = 0;
    const int result = crypto_sign_verify_detached(
        reinterpret_cast<const uchar*>(signature.constData()), data ? data : &kEmpty,
        static_cast<unsigned long long>(size), reinterpret_cast<const uchar*>(publicKey.constData()));
    if (result != 0) throw std::runtime_error("signature does not verify");
}

QString PackageSignature::signatureUrlFor(const QString& packageUrl) {
    qsizetype end = packageUrl.indexOf(QLatin1Char('?'));
    const qsizetype fragment = packageUrl.indexOf(QLatin1Char('#'));
    // A '?' after '#' belongs to the fragment, so the earlier mark wins: "a.deb#x?y" becomes
    // "a.deb.sig#x?y". With neither, end stays -1.
    if (end < 0 || (fragment >= 0 && fragment < end)) end = fragment;
    if (end < 0) return packageUrl + QStringLiteral(".sig");
    return packageUrl.left(end) + QStringLiteral(".sig") + packageUrl.mid(end);
}

}  // namespace quorvel
