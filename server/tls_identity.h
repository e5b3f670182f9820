#pragma once

#include <QString>
#include <QStringList>

namespace quorvel::server {

// The server's TLS certificate and key. A household server has no public name, so on first start it makes a
// self-signed certificate of its own; members' programs pin it by the fingerprint the server prints.
struct TlsIdentity {
    QString certificatePath;
    QString privateKeyPath;
    QString fingerprint;  // SHA-256 of the certificate, "AB:CD:..."

    // The configured pair when both paths are given, otherwise server.crt / server.key in the data folder,
    // made (P-256, ten years, the given names and addresses) when missing. Throws std::runtime_error.
    static TlsIdentity loadOrCreate(const QString& dataDirectory, const QString& certificatePath,
                                    const QString& privateKeyPath, const QStringList& subjectAltNames);
    static QString fingerprintOf(const QString& certificatePath);
};

}  // namespace quorvel::server
