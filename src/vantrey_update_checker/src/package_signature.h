#pragma once

#include <QByteArray>
#include <QString>

namespace quorvel {

// The publisher's Ed25519 signature over a downloaded package, shipped next to it as a detached signature.
// A package is opened only once its signature verifies against the publisher key of the settings. Every
// failure throws std::runtime_error whose text names the failed check.
class PackageSignature {
  public:
    static constexpr int kPublicKeyBytes = 32;
    static constexpr int kSignatureBytes = 64;

    // The 32-byte key from its base64 or hex text form.
    static QByteArray decodePublicKey(const QString& text);
    // The 64-byte signature from the signature file: raw bytes, or base64 or hex text.
    static QByteArray decodeSignature(const QByteArray& body);
    // Checks the file's whole contents against the signature.
    static void verifyFile(const QString& path, const QByteArray& signature, const QByteArray& publicKey);
    // Where a package's signature is published: its address with ".sig" appended to the path (before any
    // query, so "…/quorvel.deb?alt=media" has its signature at "…/quorvel.deb.sig?alt=media").
    static QString signatureUrlFor(const QString& packageUrl);
};

}  // namespace quorvel
