/*
 * Opens or creates server.lock in the data folder and takes a flock() on it, shared or exclusive,
 * without waiting. The constructor keeps the locked descriptor for the object's lifetime or
 * throws, and the destructor closes it, which frees the lock.
 */
#include "data_folder_lock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quorvel::server {

namespace {

// A file of its own, never the database: closing any descriptor of the database would drop this process's
// SQLite locks on it.
QString lockPath(const QString& folder) { return QDir(folder).filePath(QStringLiteral("server.lock")); }

// Returns -1 when flock() refuses; a file that cannot be opened throws here instead.
int lockedDescriptor(const QString& folder, DataFolderLock::Mode mode) {
    // O_CLOEXEC keeps a program started by exec from inheriting the descriptor and with it the
    // lock.
    const int descriptor =
        ::open(QFile::encodeName(lockPath(folder)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        throw std::runtime_error(QStringLiteral("cannot open %1: %2")
                                     .arg(lockPath(folder), QString::fromLocal8Bit(std::strerror(errno)))
                                     .toStdString());
    }
    const int operation = (mode == DataFolderLock::Mode::shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    if (::flock(descriptor, operation) == 0) return descriptor;
    ::close(descriptor);
    return -1;
}

}  // namespace

DataFolderLock::DataFolderLock(const QString& folder, Mode mode) {
    descriptor_ = lockedDescriptor(folder, mode);
    if (descriptor_ >= 0) return;
    throw std::runtime_error(
        mode == Mode::shared
            ? QStringLiteral("a restore is under way in %1; start the server when it is done")
                  .arg(folder)
                  .toStdString()
            : QStringLiteral(
                  "a quorvel-server is running on %1; stop it first (systemctl stop quorvel-server)")
                  .arg(folder)
                  .toStdString());
}

DataFolderLock::~DataFolderLock() {
    // The file itself stays: were it deleted, a holder of the old file and a process creating a
    // new one could both have their lock.
    if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace quorvel::server
