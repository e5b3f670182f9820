/*
 * Saves dated copies of a database into a folder at an interval, from a thread that the
 * constructor starts and the destructor joins. The file time of the newest copy in the folder
 * decides when the first backup after a start is due. Each round saves, deletes the copies beyond
 * the number to keep and reports the outcome from that thread.
 */
#include "backup_schedule.h"

#include "store_backup.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <stdexcept>

namespace quorvel::server {

namespace {

// Only files of this name are ever deleted from the folder.
const QRegularExpression& backupName() {
    static const QRegularExpression pattern(QStringLiteral("^quorvel-\\d{8}-\\d{6}\\.db$"));
    return pattern;
}

QStringList backupsNewestFirst(const QString& folder) {
    QStringList names;
    // The glob lets through quorvel-old.db, which the pattern then drops. Reversed name order is
    // newest first, since the digits run from year to second.
    const QStringList candidates =
        QDir(folder).entryList({QStringLiteral("quorvel-*.db")}, QDir::Files, QDir::Name | QDir::Reversed);
    for (const QString& name : candidates) {
        if (backupName().match(name).hasMatch()) names << name;
    }
    return names;
}

}  // namespace

BackupSchedule::BackupSchedule(Settings settings, Report report)
    : settings_(std::move(settings)), report_(std::move(report)) {
    if (!QDir().mkpath(settings_.folder))
        throw std::runtime_error(
            QStringLiteral("cannot make the backup folder %1").arg(settings_.folder).toStdString());
    thread_ = std::thread([this] { run(); });
}

BackupSchedule::~BackupSchedule() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

QString BackupSchedule::backUpNow() {
    QDateTime now = QDateTime::currentDateTimeUtc();
    QString path;
    // Two backups within a second would share a name: the later one waits for the next second.
    do {
        path = QDir(settings_.folder)
                   .filePath(
                       QStringLiteral("quorvel-%1.db").arg(now.toString(QStringLiteral("yyyyMMdd-HHmmss"))));
        now = now.addSecs(1);
    } while (QFileInfo::exists(path));
    // Old copies go only after the save returns; if it throws, they all stay.
    StoreBackup::save(settings_.databasePath, path);
    dropOldBackups();
    return path;
}

std::chrono::system_clock::time_point BackupSchedule::newestBackupTime() const {
    const QStringList names = backupsNewestFirst(settings_.folder);
    // Without a backup this is the epoch, so run() finds the first one overdue and makes it at
    // once.
    if (names.isEmpty()) return {};
    const QDateTime written = QFileInfo(QDir(settings_.folder).filePath(names.first())).lastModified();
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(written.toMSecsSinceEpoch()));
}

void BackupSchedule::dropOldBackups() {
    const QStringList names = backupsNewestFirst(settings_.folder);
    for (qsizetype i = std::max(1, settings_.keep); i < names.size(); ++i)
        QFile::remove(QDir(settings_.folder).filePath(names[i]));
}

void BackupSchedule::run() {
    auto due = newestBackupTime() + settings_.interval;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (wake_.wait_until(lock, due, [this] { return stopping_; })) break;
        // Unlocked while saving, so the destructor can set the flag meanwhile; its join then waits
        // for the round to end.
        lock.unlock();
        try {
            report_(true, backUpNow());
        } catch (const std::exception& e) {
            report_(false, QString::fromUtf8(e.what()));
        }
        lock.lock();
        // Counted from the end of the attempt, so a failed one is also retried only after a full
        // interval.
        due = std::chrono::system_clock::now() + settings_.interval;
    }
}

}  // namespace quorvel::server
