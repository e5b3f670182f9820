#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace quorvel {

// Where the program keeps its files on disk, and the start-up step that puts them there: one data folder and
// one config folder (settings and preferences), readable by the OS user alone whatever the umask. An
// installation of the earlier layout (two nested folders for data, settings and preferences apart) moves over
// on its first start, file by file, so that a start cut short anywhere loses nothing and the next one goes
// on.
class InstallLayout {
  public:
    struct Paths {
        QString configDirectory;  // holds "quorvel.ini"
        QString preferencesFile;
        QString dataDirectory;

        // The earlier layout.
        QString legacyConfigDirectory;
        QString legacyPreferencesFile;
        QString legacyDataDirectory;
    };

    struct Result {
        QStringList moved;     // destination paths, in the order they were moved
        QStringList problems;  // what could not be done; also logged
        // The database stayed at the earlier place because another copy of the program has it open.
        bool databaseInUse = false;
    };

    static inline const QString kDatabaseFileName = QStringLiteral("quorvel.db");

    // The places of this run, from the platform's folders and the settings.
    static Paths current();

    // Everything start-up needs before the database opens: the folders at 0700, the earlier layout moved
    // over, existing files tightened to 0600 and the database file created 0600 so that SQLite gives its -wal
    // and -shm files the same mode. Failures are logged and reported; the program still starts.
    static Result prepare();

    // Moves what the earlier layout left into the new folders. afterEachMove runs after every file moved
    // (tests stop the program there).
    static Result migrate(const Paths& paths, const std::function<void(const QString&)>& afterEachMove = {});
    // Folders 0700 and files 0600 under both folders, and the database with its companion files wherever the
    // settings put it; creates the database file when missing.
    static QStringList secure(const Paths& paths, const QString& databasePath);

    // Whether another process has the SQLite database open (it holds SQLite's own locks on the file or on
    // its shared-memory file).
    static bool databaseInUse(const QString& databasePath);

    // Moves one file without ever replacing another: atomically by rename on one file system, by a synced
    // copy across file systems. A destination that already holds the same file (a move cut short) just drops
    // the source. False with problem set when it cannot move.
    static bool moveFile(const QString& from, const QString& to, QString* problem = nullptr);

    // The database's companion files.
    static QStringList databaseFiles(const QString& databasePath);
};

}  // namespace quorvel
