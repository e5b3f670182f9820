#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

namespace quorvel {

// The server as the program first sees it: its certificate, read during the handshake before anything is
// sent.
struct ServerIdentity {
    QByteArray certificatePem;
    QString fingerprint;  // SHA-256 of the certificate, upper-case hex pairs joined by ':'
};

// One answer of the server. status 0 means no answer at all (no connection, time-out); `transportError` then
// says why, and `certificateRefused` tells that the server showed another certificate than the pinned one.
struct RemoteReply {
    long status = 0;
    QByteArray body;
    QString transportError;
    bool certificateRefused = false;

    bool answered() const { return status != 0; }
    QJsonObject json() const;
    // The error code and message of an error body ({"error":{"code","message"}}), empty when none.
    QString errorCode() const;
    QString errorMessage() const;
};

// Blocking HTTPS requests to one quorvel-server, trusting exactly the certificate the user accepted (pinned
// by its SHA-256 fingerprint: any other certificate is refused, whoever signed it). Thread-safe; every call
// uses its own handle, so calls run on worker threads, never on the UI thread.
class RemoteEndpoint {
  public:
    // Throws StoreError("invalid-argument") when the pinned certificate does not match the fingerprint.
    RemoteEndpoint(QString baseUrl, QByteArray certificatePem, QString fingerprint);

    const QString& baseUrl() const { return baseUrl_; }
    const QString& fingerprint() const { return fingerprint_; }

    RemoteReply request(const char* method, const QString& target, const QByteArray& body = {},
                        const QString& token = {},
                        std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    // A long-lived GET (the event stream): `onData` receives the body as it arrives and `onStatus` the status
    // line once known. Returns when the server ends it, on an error or once `stop` turns true.
    RemoteReply stream(const QString& target, const QString& token,
                       const std::function<void(const QByteArray&)>& onData,
                       const std::atomic<bool>& stop) const;

    // Connects without trusting anything yet and reads the certificate the server shows; nothing is sent.
    // nullopt (with the reason in `error`) when no TLS server answers there.
    static std::optional<ServerIdentity> probe(const QString& baseUrl, QString* error = nullptr,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The fingerprint of a PEM certificate; empty when it is not one.
    static QString fingerprintOf(const QByteArray& certificatePem);

  private:
    QString baseUrl_;
    QByteArray certificatePem_;
    QString fingerprint_;
};

}  // namespace quorvel
