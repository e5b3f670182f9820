/*
 * Runs the two store commands through StoreBackup and turns the outcome into a message and an exit
 * code: success goes to the output with 0, an exception to the error stream with 1. Restore also
 * holds the data folder's lock exclusively while it works; backup takes no lock here, so it can
 * run beside a server.
 */
#include "backup_commands.h"

#include "data_folder_lock.h"
#include "store_backup.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace quorvel::admin {

int BackupCommands::backup(const QString& databasePath, const QString& target) {
    try {
        server::StoreBackup::save(databasePath, target);
    } catch (const std::exception& e) {
        err_ << "Backup failed: " << e.what() << '\n';
        return 1;
    }
    out_ << "Backup of " << databasePath << " written to " << QFileInfo(target).absoluteFilePath() << '\n';
    return 0;
}

int BackupCommands::restore(const QString& dataFolder, const QString& backupPath) {
    const QString databasePath = QDir(dataFolder).filePath(QStringLiteral("quorvel.db"));
    // The name carries the UTC time down to the second, so restores made at different seconds keep
    // their old stores under different names.
    const QString keptPath =
        QDir(dataFolder)
            .filePath(QStringLiteral("quorvel-before-restore-%1.db")
                          .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    try {
        if (!QFileInfo(dataFolder).isDir())
            throw std::runtime_error("no data folder at " + dataFolder.toStdString());
        // Held until the restore is done: no server runs on the folder meanwhile.
        const server::DataFolderLock lock(dataFolder, server::DataFolderLock::Mode::exclusive);
        // Must be read before the restore, which puts a store at this path; afterwards it would no
        // longer show whether there was an older one to keep.
        const bool hadStore = QFileInfo(databasePath).isFile();
        server::StoreBackup::restore(backupPath, databasePath, keptPath);
        out_ << "Restored " << databasePath << " from " << backupPath << '\n';
        if (hadStore) out_ << "The store as it was is kept in " << keptPath << '\n';
    } catch (const std::exception& e) {
        err_ << "Restore failed: " << e.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace quorvel::admin
