/*
 * Checks, backs up and restores the server's SQLite store. Both save and restore move the data
 * with SQLite's backup interface through copyPages and then run an integrity check on the result.
 * save builds a .partial file beside the target and renames it into place, so an earlier backup
 * stays until the new one is complete. restore examines the backup first, saves the present store
 * with save, and then copies over it. Failures are thrown as std::runtime_error, except in
 * integrityCheck, which returns them as text.
 */
#include "store_backup.h"

#include "shared/store/sqlite_document_store.h"
#include "shared/store/store_file_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::server {

namespace {

// Used twice: as SQLite's own wait for a lock on each connection, and as the limit on retries in
// copyPages.
constexpr int kBusyTimeoutMs = 10'000;

[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

// One connection, closed when it goes out of scope.
class Connection {
  public:
    Connection(const QString& path, int flags) {
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, flags, nullptr);
        if (rc != SQLITE_OK) {
            // SQLite usually hands back a handle even when opening fails, and its message must be
            // read before the close. The close has to happen here, since a constructor that throws
            // gets no destructor call.
            const QString reason =
                db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
            sqlite3_close(db_);
            db_ = nullptr;
            fail(QStringLiteral("cannot open %1: %2").arg(path, reason));
        }
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    }
    ~Connection() { sqlite3_close(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const { return db_; }
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(db_)); }

    void exec(const char* sql, const QString& what) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(QStringLiteral("%1: %2").arg(what, error()));
    }

    // The first column of the first row as text; empty when there is no row.
    QString firstText(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        QString text;
        // An SQL error is returned as text instead of thrown. Callers compare with the one answer
        // they accept, "ok" or "1", so an error text fails that comparison and ends up in their
        // message or refusal.
        int rc = sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) {
            text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        } else if (rc != SQLITE_DONE) {
            text = error();
        }
        // The text has been copied by now, as SQLite's pointer dies with the statement. An
        // unfinalized statement would also keep sqlite3_close from closing the connection.
        sqlite3_finalize(statement);
        return text;
    }

  private:
    sqlite3* db_ = nullptr;
};

// Copies every page of `from` into `to` in one step: one read transaction on the source, so the copy is the
// store as of one commit, and writers on a WAL file go on meanwhile. A busy destination is waited for.
void copyPages(Connection& from, Connection& to, const QString& what) {
    sqlite3_backup* backup = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
    // SQLite reports a failed init on the destination connection, hence to.error().
    if (!backup) fail(QStringLiteral("%1: %2").arg(what, to.error()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    int rc = SQLITE_OK;
    do {
        // -1 asks for all remaining pages, so success is SQLITE_DONE. Busy or locked is tried
        // again after 20 ms, at most about 500 times in the 10 seconds; other results end the loop
        // at once.
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && std::chrono::steady_clock::now() < deadline);
    // Finished before the result is judged, so the backup object is released on failure too.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) fail(QStringLiteral("%1: %2").arg(what, QString::fromUtf8(sqlite3_errstr(rc))));
}

// Best effort: a path that cannot be opened is skipped without an error.
void syncPath(const QString& path, int flags) {
    const int descriptor = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (descriptor < 0) return;
    ::fsync(descriptor);
    ::close(descriptor);
}

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

// Gives "ok" for a sound file and otherwise a reason, the first problem if SQLite lists several.
// The file test comes first so that a missing path gets a plain answer.
QString StoreBackup::integrityCheck(const QString& path) {
    if (!QFileInfo(path).isFile()) return QStringLiteral("no such file");
    try {
        Connection connection(path, SQLITE_OPEN_READONLY);
        const QString answer = connection.firstText("PRAGMA integrity_check");
        return answer.isEmpty() ? QStringLiteral("no answer") : answer;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

void StoreBackup::save(const QString& databasePath, const QString& target) {
    if (!QFileInfo(databasePath).isFile()) fail(QStringLiteral("no store at %1").arg(databasePath));
    const QFileInfo targetInfo(target);
    if (targetInfo.isDir()) fail(QStringLiteral("%1 is a folder; name the backup file").arg(target));
    if (!targetInfo.dir().exists()) fail(QStringLiteral("no folder %1").arg(targetInfo.dir().path()));
    // In the target's own folder, so the rename stays within one file system and replaces the
    // target in one step.
    const QString partial = target + QStringLiteral(".partial");
    // A run that was cut short or failed while copying can leave this file behind; the copy must
    // start from an empty one.
    QFile::remove(partial);
    {
        // Read-write without create: a read-only connection could not recover a WAL left by a crash.
        Connection source(databasePath, SQLITE_OPEN_READWRITE);
        // The copy holds every account and password hash: it is the operator's alone from the start.
        const mode_t previous = ::umask(077);
        // SQLite creates files with mode 0644, which the mask 077 reduces to 0600; the rename
        // keeps that mode.
        Connection copy(partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ::umask(previous);
        copyPages(source, copy, QStringLiteral("backup of %1 failed").arg(databasePath));
        // The backup is one self-contained file, whatever journal the store uses.
        copy.exec("PRAGMA journal_mode=DELETE", QStringLiteral("cannot finish %1").arg(partial));
        const QString check = copy.firstText("PRAGMA integrity_check");
        if (check != QStringLiteral("ok")) {
            QFile::remove(partial);
            fail(QStringLiteral("the backup of %1 does not pass its check: %2").arg(databasePath, check));
        }
    }
    // Both connections are closed by the end of the block above. The contents go to disk before
    // the rename; otherwise a power cut could leave the target's name on an incomplete file.
    syncPath(partial, O_RDONLY);
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0) {
        // Read before the remove, which can overwrite errno.
        const QString reason = systemError();
        QFile::remove(partial);
        fail(QStringLiteral("cannot write %1: %2").arg(target, reason));
    }
    // The rename is an entry in the folder, so the folder is synced as well to make it last.
    syncPath(targetInfo.absolutePath(), O_RDONLY | O_DIRECTORY);
}

void StoreBackup::restore(const QString& backupPath, const QString& databasePath, const QString& keptPath) {
    if (!QFileInfo(backupPath).isFile()) fail(QStringLiteral("no backup at %1").arg(backupPath));
    // fail does not return, so the refusing cases need no break. Everything down to the save
    // merely reads the backup; a refused one leaves the store untouched.
    switch (StoreFileCheck::inspect(backupPath, SqliteDocumentStore::kSchemaVersion)) {
        case StoreFileCheck::State::newerVersion:
            fail(QStringLiteral("%1 was made by a newer version of Quorvel; restore it with that version")
                     .arg(backupPath));
        case StoreFileCheck::State::damaged:
            fail(QStringLiteral("%1 is not a Quorvel store or is damaged").arg(backupPath));
        case StoreFileCheck::State::usable:
            break;
    }
    const QString check = integrityCheck(backupPath);
    if (check != QStringLiteral("ok"))
        fail(QStringLiteral("%1 does not pass its check: %2").arg(backupPath, check));
    Connection backup(backupPath, SQLITE_OPEN_READONLY);
    // A sound SQLite file can still belong to another program; a count other than 1 or an error
    // text is refused.
    if (backup.firstText("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'documents'") !=
        QStringLiteral("1"))
        fail(QStringLiteral("%1 is not a Quorvel store").arg(backupPath));

    // If this throws, the store has not been overwritten yet. With no store there is nothing to
    // keep, and the copy below creates one.
    if (QFileInfo(databasePath).isFile()) save(databasePath, keptPath);
    // The mask matters when the store file is created here; an existing one keeps its mode.
    const mode_t previous = ::umask(077);
    Connection store(databasePath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ::umask(previous);
    // Through SQLite rather than a file copy: the store's write-ahead log and index stay consistent.
    copyPages(backup, store, QStringLiteral("restore into %1 failed").arg(databasePath));
    const QString result = store.firstText("PRAGMA integrity_check");
    if (result != QStringLiteral("ok"))
        fail(QStringLiteral("the restored store does not pass its check: %1 (the earlier store is in %2)")
                 .arg(result, keptPath));
}

}  // namespace quorvel::server
