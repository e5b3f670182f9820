#include "shared/notifications/device_push_token.h"

#include "shared/auth/auth_crypto.h"
#include "shared/platform/app_config.h"
#include "shared/platform/private_file.h"

#include <QDir>
#include <QRegularExpression>

namespace quorvel {

namespace {

const QByteArray kHeader = QByteArrayLiteral("quorvel-push-token-v1\n");

QString freshToken() { return AuthCrypto::base64Url(AuthCrypto::randomBytes(32)); }

QByteArray fileContents(const QString& token) { return kHeader + token.toLatin1() + '\n'; }

// The token a file holds; empty when it holds none we wrote.
QString tokenIn(const QByteArray& contents) {
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{40,}$"));
    if (!contents.startsWith(kHeader)) return {};
    const QString token = QString::fromLatin1(contents.mid(kHeader.size()).trimmed());
    return shape.match(token).hasMatch() ? token : QString();
}

}  // namespace

QString DevicePushToken::defaultPath() {
    return QDir(AppConfig::configDirectory()).filePath(QStringLiteral("push-token"));
}

QString DevicePushToken::loadOrCreate(const QString& path) {
    if (const auto contents = PrivateFile::read(path)) {
        const QString token = tokenIn(*contents);
        if (!token.isEmpty()) return token;
        return renew(path);  // damaged: a new token beats no pushes at all
    }
    const QString token = freshToken();
    if (PrivateFile::create(path, fileContents(token))) return token;
    // Another copy of the program created it first: use theirs.
    const QString theirs = tokenIn(PrivateFile::read(path).value_or(QByteArray()));
    return theirs.isEmpty() ? renew(path) : theirs;
}

QString DevicePushToken::renew(const QString& path) {
    const QString token = freshToken();
    PrivateFile::write(path, fileContents(token));
    return token;
}

}  // namespace quorvel
