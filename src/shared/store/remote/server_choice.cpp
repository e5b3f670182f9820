/*
 * Turns the stored server choice into a checked value and back. Loading runs the saved address
 * through the same normalisation as typed input, then recomputes the certificate's fingerprint and
 * compares it with the stored one. Whatever fails on the way yields a default choice, which means
 * this computer, so loading reports problems in the log while saving throws.
 */
#include "shared/store/remote/server_choice.h"

#include "shared/platform/app_config.h"
#include "shared/platform/private_file.h"
#include "shared/store/remote/remote_endpoint.h"
#include "shared/store/store_error.h"

#include <QDebug>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace quorvel {

namespace {

const QString kBaseUrl = QStringLiteral("baseUrl");
const QString kCertificate = QStringLiteral("certificatePem");
const QString kFingerprint = QStringLiteral("fingerprint");

}  // namespace

QString ServerChoice::label() const {
    if (isLocal()) return QStringLiteral("This computer");
    const QUrl url(baseUrl);
    const int port = url.port(443);
    return port == 443 ? url.host() : QStringLiteral("%1:%2").arg(url.host()).arg(port);
}

QString ServerChoice::filePath() {
    return QDir(AppConfig::configDirectory()).filePath(QStringLiteral("server.json"));
}

ServerChoice ServerChoice::load() {
    std::optional<QByteArray> bytes;
    try {
        bytes = PrivateFile::read(filePath());
    } catch (const std::exception& error) {
        qWarning().noquote() << "Server choice cannot be read; using this computer:" << error.what();
        return {};
    }
    // An absent value is not an error, so this falls back without a warning.
    if (!bytes) return {};
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning().noquote() << "Server choice is damaged; using this computer";
        return {};
    }
    const QJsonObject object = document.object();
    ServerChoice choice;
    choice.baseUrl = normalisedUrl(object.value(kBaseUrl).toString());
    // A saved local choice has an empty address and ends here, before the certificate check that
    // it could not pass.
    if (choice.baseUrl.isEmpty()) return {};
    choice.certificatePem = object.value(kCertificate).toString().toUtf8();
    // An empty fingerprint must be refused on its own: fingerprintOf gives an empty string for
    // bytes that are no certificate, and the two would compare equal.
    choice.fingerprint = object.value(kFingerprint).toString();
    // A certificate that is not the one pinned would make every request fail; such a file is as good as none.
    if (choice.fingerprint.isEmpty() ||
        RemoteEndpoint::fingerprintOf(choice.certificatePem) != choice.fingerprint) {
        qWarning().noquote() << "Server choice names a certificate that does not match; using this computer";
        return {};
    }
    return choice;
}

void ServerChoice::save() const {
    const QJsonObject object{
        {kBaseUrl, baseUrl}, {kCertificate, QString::fromUtf8(certificatePem)}, {kFingerprint, fingerprint}};
    try {
        // Replaced atomically and owner-only from the first byte: it carries the certificate the user trusts.
        PrivateFile::write(filePath(), QJsonDocument(object).toJson(QJsonDocument::Indented));
    } catch (const std::exception& error) {
        throw StoreError(QStringLiteral("unavailable"),
                         QStringLiteral("The server choice cannot be saved: %1")
                             .arg(QString::fromLocal8Bit(error.what())));
    }
}

QString ServerChoice::normalisedUrl(const QString& typed) {
    QString text = typed.trimmed();
    if (text.isEmpty()) return {};
    // Outer blanks are already trimmed, so this refuses whitespace inside the address.
    for (const QChar c : text) {
        if (c.isSpace()) return {};
    }
    if (!text.contains(QStringLiteral("://"))) text.prepend(QStringLiteral("https://"));
    while (text.endsWith(QLatin1Char('/'))) text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0) return {};
    // A path is accepted, but credentials, a query or a fragment make the address invalid.
    if (url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) return {};
    return url.toString(QUrl::FullyEncoded);
}

}  // namespace quorvel
