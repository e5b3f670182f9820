#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

namespace quorvel {

// Lets one thread sleep until another thread wakes it, a watched file is written (by any process), or a
// time-out passes. Files are watched through their folder (inotify), so a file that is deleted and made again
// (a write-ahead log) stays watched. Where the folder cannot be watched, only wake-ups and time-outs end a
// wait; watchesFiles() tells.
class FileChangeNotifier {
  public:
    // The files must share one folder.
    explicit FileChangeNotifier(const QStringList& filePaths);
    ~FileChangeNotifier();
    FileChangeNotifier(const FileChangeNotifier&) = delete;
    FileChangeNotifier& operator=(const FileChangeNotifier&) = delete;

    struct Outcome {
        bool woken = false;        // wake() was called since the last wait
        bool fileWritten = false;  // a watched file was written or created
        bool fileTouched = false;  // a watched file was touched (see touch())
    };
    // Waits at most `timeout`; a negative time-out waits until something happens.
    Outcome wait(std::chrono::milliseconds timeout);
    // Thread-safe; ends the current or the next wait.
    void wake();
    // Sets a file's modification time to now, which reports it as changed to every watcher of it without
    // changing its contents. Quietly does nothing when the file is missing.
    static void touch(const QString& filePath);
    bool watchesFiles() const { return inotifyFd_ >= 0; }

  private:
    void drainFileEvents(Outcome& outcome);

    QStringList names_;
    int inotifyFd_ = -1;
    int wakeFd_ = -1;
};

}  // namespace quorvel
