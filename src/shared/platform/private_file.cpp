/*
 * Writes go to a randomly named temporary file in the target's folder, are synced, and only then
 * get the final name: write() renames over what is there, create() links and so refuses an
 * existing name. The system calls report through errno, which fail() turns into an exception, so
 * errno has to survive any clean-up that comes first.
 */
#include "shared/platform/private_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quorvel {

namespace {

// Call it straight after the failing call, as a later one may change errno.
[[noreturn]] void fail(const char* what, const QString& path) {
    throw std::runtime_error(std::string(what) + " " + path.toStdString() + ": " + std::strerror(errno));
}

void writeAll(int fd, const QByteArray& bytes, const QString& path) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked: of 10,000 bytes, if 4,096 go first, the next
        // call starts at offset 4,096 and asks for 5,904.
        ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Cannot write", path);
        }
        done += n;
    }
    // Synced before the caller gives the file its final name, so that the name does not reach the
    // disk ahead of the data.
    if (::fsync(fd) != 0) fail("Cannot sync", path);
}

void makeParent(const QString& path) { PrivateFile::makeDirectories(QFileInfo(path).absolutePath()); }

// Writes bytes, synced, to a new owner-only file next to path and returns its encoded name; nothing is left
// behind when that fails.
QByteArray writeTemporaryBeside(const QString& path, const QByteArray& bytes) {
    makeParent(path);
    // The same folder means the same file system, which rename and link require.
    const QString temp =
        path + QStringLiteral(".tmp-") + QString::number(QRandomGenerator::global()->generate64(), 16);
    QByteArray tempName = QFile::encodeName(temp);
    // O_EXCL refuses a name that already exists, even a symbolic link, and 0600 applies from
    // creation, leaving no moment with wider access.
    int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail("Cannot create", temp);
    try {
        writeAll(fd, bytes, temp);
    } catch (...) {
        ::close(fd);
        ::unlink(tempName.constData());  // the exception already carries the reason
        throw;
    }
    ::close(fd);
    return tempName;
}

}  // namespace

std::optional<QByteArray> PrivateFile::read(const QString& path) {
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("Cannot read " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    }
    // An empty file gives an empty array, which callers can tell from the nullopt of a missing
    // one.
    return file.readAll();
}

void PrivateFile::write(const QString& path, const QByteArray& bytes) {
    const QByteArray tempName = writeTemporaryBeside(path, bytes);
    if (::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0) {
        const int renameErrno = errno;  // the clean-up must not change the reason reported
        ::unlink(tempName.constData());
        errno = renameErrno;
        fail("Cannot replace", path);
    }
}

bool PrivateFile::create(const QString& path, const QByteArray& bytes) {
    // Written under a temporary name and linked into place, so a reader never sees a half-written file.
    const QByteArray tempName = writeTemporaryBeside(path, bytes);
    const bool linked = ::link(tempName.constData(), QFile::encodeName(path).constData()) == 0;
    const int linkErrno = errno;
    ::unlink(tempName.constData());
    if (!linked) {
        if (linkErrno == EEXIST) return false;
        errno = linkErrno;
        fail("Cannot create", path);
    }
    return true;
}

void PrivateFile::makeDirectories(const QString& path) {
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(current);
        if (::mkdir(name.constData(), 0700) == 0) {
            ::chmod(name.constData(), 0700);  // the umask may have taken bits the owner needs
            continue;
        }
        // For /a/b with /a present, mkdir on /a ends here and the loop goes on to /a/b. stat
        // follows symbolic links, so a link to a folder passes; a plain file does not.
        if (errno == EEXIST) {
            struct stat info {};
            if (::stat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
            errno = ENOTDIR;
        }
        fail("Cannot create folder", current);
    }
}

void PrivateFile::remove(const QString& path) {
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) fail("Cannot remove", path);
}

}  // namespace quorvel
