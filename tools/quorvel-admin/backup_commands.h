#pragma once

#include <QString>
#include <QTextStream>

namespace quorvel::admin {

// Backup and restore of a data folder's embedded store, each returning the process exit code.
class BackupCommands {
  public:
    BackupCommands(QTextStream& out, QTextStream& err) : out_(out), err_(err) {}

    // Copies the store while its server may run and write.
    int backup(const QString& databasePath, const QString& target);
    // Replaces the store of a stopped server's data folder with a backup; the store as it was is kept
    // beside it.
    int restore(const QString& dataFolder, const QString& backupPath);

  private:
    QTextStream& out_;
    QTextStream& err_;
};

}  // namespace quorvel::admin
