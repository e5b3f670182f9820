#pragma once

#include <QString>

namespace quorvel::server {

// Copies of the embedded store made with SQLite's online backup: one read transaction copies the file as of
// one moment while the server keeps committing, and the copy is checked before it is kept.
class StoreBackup {
  public:
    // Writes the store at `databasePath` to `target`. The copy is made beside `target` and renamed over it
    // only once its integrity check passes, so a failed backup never leaves a half file under that name.
    // Throws std::runtime_error saying what failed.
    static void save(const QString& databasePath, const QString& target);

    // Replaces the content of the store at `databasePath` (made when missing) with that of `backupPath`,
    // after checking that the backup is a sound store this version can open. The store as it was is first
    // saved to `keptPath`, so that a restore of the wrong file loses nothing. The server must be stopped.
    static void restore(const QString& backupPath, const QString& databasePath, const QString& keptPath);

    // "ok", or SQLite's first complaint about the file.
    static QString integrityCheck(const QString& path);
};

}  // namespace quorvel::server
