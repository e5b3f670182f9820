#include "shared/platform/single_instance.h"

#include "shared/platform/private_file.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

// A message is one line of JSON: {"arguments": [...]}. Anything longer than this is not ours.
constexpr qint64 kMaxMessageBytes = 64 * 1024;
constexpr char kAcknowledgement = 'K';

QByteArray encode(const QStringList& arguments) {
    QJsonObject message;
    message.insert(QStringLiteral("arguments"), QJsonArray::fromStringList(arguments));
    // Compact JSON escapes line breaks inside strings, so the added newline is the only one and
    // marks the end of the message.
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QStringList> decode(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonValue list = document.object().value(QStringLiteral("arguments"));
    if (!list.isArray()) return std::nullopt;
    QStringList arguments;
    for (const QJsonValue& value : list.toArray()) {
        // One entry that is not a string rejects the whole message; an empty list is valid.
        if (!value.isString()) return std::nullopt;
        arguments << value.toString();
    }
    return arguments;
}

QString lockPathOf(const QString& socketPath) { return socketPath + QStringLiteral(".lock"); }

// A folder only this user may enter: his, and no one else's permissions on it.
bool isPrivateFolder(const QString& path) {
    struct stat info {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// The session's runtime folder when it is the user's alone; otherwise one in the user's own cache folder,
// never a name in the shared temporary folder that another user could take first.
QString privateRuntimeFolder() {
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (isPrivateFolder(runtime)) return runtime;
    const QString own = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                            .filePath(QStringLiteral("quorvel/run"));
    try {
        PrivateFile::makeDirectories(own);
        ::chmod(QFile::encodeName(own).constData(), 0700);
    } catch (const std::exception&) {
        // start() says it cannot create the folder.
    }
    return own;
}

}  // namespace

QString SingleInstance::socketPathFor(const QString& databasePath, const QString& directory) {
    // The same file reached by two spellings must give one name.
    const QFileInfo info(databasePath);
    const QString canonical = info.canonicalFilePath();
    const QString path = canonical.isEmpty() ? info.absoluteFilePath() : canonical;
    const QByteArray hash =
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const QString folder = directory.isEmpty() ? privateRuntimeFolder() : directory;
    return QDir(folder).filePath(QStringLiteral("quorvel-") + QString::fromLatin1(hash) +
                                 QStringLiteral(".sock"));
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
    // Closing here, before the members are destroyed, takes the socket away while the lock is
    // still held, so it cannot hit a successor's socket.
    if (server_) server_->close();
}

SingleInstance::Role SingleInstance::start(const QStringList& arguments, int timeoutMs) {
    error_.clear();
    const QString folder = QFileInfo(socketPath_).absolutePath();
    if (!QDir().mkpath(folder)) {
        error_ = QStringLiteral("Cannot create ") + folder;
        return role_ = Role::alone;
    }
    lock_ = std::make_unique<QLockFile>(lockPathOf(socketPath_));
    // Never stale by age: only a lock whose process is gone (a crash) is taken over.
    lock_->setStaleLockTime(0);
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (lock_->tryLock(0)) {
            if (listen()) return role_ = Role::primary;
            // Without a socket, a lock still held would make later starts wait for an answer that
            // cannot come.
            lock_->unlock();
            return role_ = Role::alone;
        }
        if (lock_->error() != QLockFile::LockFailedError) {
            error_ = QStringLiteral("Cannot take the lock ") + lockPathOf(socketPath_);
            return role_ = Role::alone;
        }
        // A copy holds the lock; it may still be starting, so give it a moment to listen.
        const int left = static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0));
        // Each attempt is given at most a second: with 4,200 ms left it gets 1,000, with 300 left
        // it gets 300. The next turn tries the lock again, so this copy takes over if the holder
        // has quit.
        if (send(socketPath_, arguments, std::min(left, 1000))) return role_ = Role::secondary;
        if (deadline.hasExpired()) {
            error_ = QStringLiteral("The running copy does not answer");
            return role_ = Role::alone;
        }
        QThread::msleep(50);
    }
}

bool SingleInstance::listen() {
    // Holding the lock means no live copy owns the socket: a file there is left from a crash.
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        error_ = server_->errorString();
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections() {
    // One signal may stand for several waiting connections.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // The line may arrive in pieces; unread bytes stay buffered until the next signal.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxMessageBytes) socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(kMaxMessageBytes);
            const std::optional<QStringList> arguments = decode(line.trimmed());
            if (!arguments) {
                socket->abort();
                return;
            }
            // Answered before received() is emitted, so a slow handler does not keep the sender
            // waiting.
            socket->write(QByteArray(1, kAcknowledgement));
            socket->flush();
            socket->disconnectFromServer();
            emit received(*arguments);
        });
    }
}

bool SingleInstance::send(const QString& socketPath, const QStringList& arguments, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // All steps share one deadline. The rest is clamped at zero because Qt takes a negative
    // timeout as no limit.
    const auto left = [&deadline] { return static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)); };
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(left())) return false;
    const QByteArray message = encode(arguments);
    if (message.size() > kMaxMessageBytes) return false;
    socket.write(message);
    socket.flush();
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(left())) return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(left())) return false;
    }
    return socket.read(1) == QByteArray(1, kAcknowledgement);
}

}  // namespace quorvel
