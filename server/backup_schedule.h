#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quorvel::server {

// The server's own backups of its embedded store: one every interval into a folder, named by their UTC time
// (quorvel-YYYYMMDD-HHMMSS.db), the newest `keep` kept. Runs on a thread of its own, so a backup never holds
// up a request. After a restart the next backup is due one interval after the newest one in the folder.
class BackupSchedule {
  public:
    struct Settings {
        QString databasePath;
        QString folder;
        int keep = 7;
        std::chrono::seconds interval = std::chrono::hours(24);
    };
    // Told of each backup written (its path) or failed (the reason), for the log.
    using Report = std::function<void(bool written, const QString& text)>;

    BackupSchedule(Settings settings, Report report);
    ~BackupSchedule();
    BackupSchedule(const BackupSchedule&) = delete;
    BackupSchedule& operator=(const BackupSchedule&) = delete;

    // Writes one backup now and drops those beyond the number kept; returns its path.
    QString backUpNow();

  private:
    void run();
    std::chrono::system_clock::time_point newestBackupTime() const;
    void dropOldBackups();

    Settings settings_;
    Report report_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace quorvel::server
