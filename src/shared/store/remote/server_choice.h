#pragma once

#include <QByteArray>
#include <QString>

namespace quorvel {

// Where the program keeps its data: on this computer (the embedded store and local accounts), or on a
// quorvel-server whose certificate the user accepted. Kept in a private file (0600) in the config folder,
// apart from the settings, because it carries the pinned certificate.
struct ServerChoice {
    QString baseUrl;            // "https://host:port"; empty: this computer
    QByteArray certificatePem;  // the certificate the user accepted
    QString fingerprint;        // its SHA-256, as RemoteEndpoint::fingerprintOf gives it

    bool isLocal() const { return baseUrl.isEmpty(); }
    // "This computer", or the server's host (with its port when not 443).
    QString label() const;

    // The stored choice; this computer when none is stored or the file cannot be read.
    static ServerChoice load();
    // Replaces the stored choice. Throws StoreError("unavailable") when the file cannot be written.
    void save() const;
    // The file it is kept in.
    static QString filePath();

    // "https://" added when no scheme is given, a trailing '/' dropped; empty when it is not an https address
    // with a host.
    static QString normalisedUrl(const QString& typed);
};

}  // namespace quorvel
