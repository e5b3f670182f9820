#include "shared/store/file_change_notifier.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace quorvel {

FileChangeNotifier::FileChangeNotifier(const QStringList& filePaths) {
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) qFatal("FileChangeNotifier: eventfd failed (errno %d)", errno);
    if (filePaths.isEmpty()) return;
    for (const QString& path : filePaths) names_.append(QFileInfo(path).fileName());
    const QByteArray folder = QFileInfo(filePaths.first()).absolutePath().toLocal8Bit();
    inotifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd_ >= 0 && inotify_add_watch(inotifyFd_, folder.constData(),
                                             IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_MOVED_TO) < 0) {
        close(inotifyFd_);
        inotifyFd_ = -1;
    }
    if (inotifyFd_ < 0)
        qWarning().noquote() << "FileChangeNotifier: cannot watch" << folder << "- errno" << errno;
}

FileChangeNotifier::~FileChangeNotifier() {
    if (inotifyFd_ >= 0) close(inotifyFd_);
    close(wakeFd_);
}

void FileChangeNotifier::wake() {
    const std::uint64_t one = 1;
    // Only fails when the counter is full, which still means "woken".
    [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
}

void FileChangeNotifier::touch(const QString& filePath) {
    utimensat(AT_FDCWD, QFile::encodeName(filePath).constData(), nullptr, 0);
}

FileChangeNotifier::Outcome FileChangeNotifier::wait(std::chrono::milliseconds timeout) {
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {inotifyFd_, POLLIN, 0}};
    const int count = inotifyFd_ >= 0 ? 2 : 1;
    const int milliseconds =
        timeout.count() < 0 ? -1 : static_cast<int>(std::min<qint64>(timeout.count(), INT32_MAX));
    int ready = 0;
    do {
        ready = poll(fds, count, milliseconds);
    } while (ready < 0 && errno == EINTR);
    Outcome outcome;
    if (ready <= 0) return outcome;
    if (fds[0].revents & POLLIN) {
        std::uint64_t value = 0;
        outcome.woken = read(wakeFd_, &value, sizeof value) == sizeof value;
    }
    if (count == 2 && (fds[1].revents & POLLIN)) drainFileEvents(outcome);
    return outcome;
}

// Reads every pending event, noting those about a watched file.
void FileChangeNotifier::drainFileEvents(Outcome& outcome) {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t length = read(inotifyFd_, buffer, sizeof buffer);
        // The descriptor is non-blocking, so an empty queue makes read() fail and ends the loop.
        if (length <= 0) break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // An overflowed queue may have dropped a watched file's event.
            if (event->mask & IN_Q_OVERFLOW) outcome.fileWritten = true;
            // Events about the folder itself carry no name, and other files in it are ignored.
            if (event->len > 0 && names_.contains(QString::fromLocal8Bit(event->name))) {
                (event->mask & IN_ATTRIB ? outcome.fileTouched : outcome.fileWritten) = true;
            }
            // Events vary in length: a 16-byte header with a 16-byte name field puts the next one
            // 32 bytes on.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

}  // namespace quorvel
