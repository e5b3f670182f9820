/*
 * Moves files from the older folder layout to the current one, then makes them private to the OS
 * user. prepare() runs the two halves in order: migrate() lets a Migration move the settings, then
 * the database under SQLite's locks, then the remaining data; secure() then tightens the modes.
 * Files travel one at a time through moveFile(), which can be repeated after an interruption.
 * Paths that must stay are pinned and skipped, and failures are collected as texts while the rest
 * goes on.
 */
#include "shared/platform/install_layout.h"

#include "shared/platform/app_config.h"
#include "shared/platform/private_file.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace quorvel {

namespace {

// SQLite's unix locking: readers and writers take byte locks from PENDING_BYTE on the database file, and
// every connection in WAL mode holds a read lock on the "dead man switch" byte of the -shm file while it is
// open.
constexpr off_t kSqlitePendingByte = 0x40000000;
// 512 bytes starting at the pending byte. A write lock over all of them conflicts with a reader's
// lock in the shared range as well as with a writer's.
constexpr off_t kSqliteLockRange = 2 + 510;  // pending, reserved and the shared range
constexpr off_t kSqliteShmDeadManSwitch = 128;

#ifdef F_OFD_SETLK
// Locks of the open file description: they conflict with SQLite's record locks even within this process.
constexpr int kSetLock = F_OFD_SETLK;
#else
constexpr int kSetLock = F_SETLK;
#endif

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// Reads errno as it is now, so call it right after the failing call, before a close() or unlink()
// can overwrite the value.
QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Looks at the name itself, not at what it points to, so a dangling symbolic link counts as
// present.
bool lexists(const QString& path) {
    struct stat info {};
    return ::lstat(encoded(path).constData(), &info) == 0;
}

// Puts a directory's new or removed names on disk; syncing a file alone does not cover its name.
// This is best effort: a directory that cannot be opened is skipped silently.
void syncDirectory(const QString& dir) {
    const int fd = ::open(encoded(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Differing sizes settle it without reading. Otherwise the files are compared in blocks of 65536
// bytes, so two of 150000 bytes take three rounds: 65536, 65536 and 18928.
bool sameContents(const QString& a, const QString& b) {
    QFile first(a), second(b);
    if (first.size() != second.size()) return false;
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly)) return false;
    while (!first.atEnd()) {
        if (first.read(1 << 16) != second.read(1 << 16)) return false;
    }
    return true;
}

// Copies a file across file systems: written and synced under a temporary name, then linked into place.
bool copyInto(const QString& from, const QString& to, QString* problem) {
    const QString temp =
        to + QStringLiteral(".moving-") + QString::number(QRandomGenerator::global()->generate64(), 16);
    const int in = ::open(encoded(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *problem = QStringLiteral("cannot read: ") + errnoText();
        return false;
    }
    // O_EXCL refuses a name already in use, and 0600 keeps the copy private from its first byte;
    // the mode of the source is not carried over.
    const int out = ::open(encoded(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        *problem = QStringLiteral("cannot write: ") + errnoText();
        ::close(in);
        return false;
    }
    char buffer[1 << 16];
    bool ok = true;
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // A write may take only part of the block. If 40000 of 65536 bytes go out, the next round
        // continues at offset 40000 with the remaining 25536; an interrupted write leaves done
        // unchanged and is tried again.
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno != EINTR) ok = false;
            if (w > 0) done += w;
        }
    }
    // The contents must be on disk before the final name exists. Otherwise a power cut could leave
    // that name on an incomplete file, which a later run would take for a different file and
    // refuse to replace.
    ok = ok && ::fsync(out) == 0;
    if (!ok) *problem = QStringLiteral("cannot copy: ") + errnoText();
    ::close(out);
    ::close(in);
    // link() fails when the name is taken, where rename() would replace the file. The temporary
    // name is removed in either case.
    if (ok && ::link(encoded(temp).constData(), encoded(to).constData()) != 0) {
        *problem = QStringLiteral("cannot place: ") + errnoText();
        ok = false;
    }
    ::unlink(encoded(temp).constData());
    return ok;
}

// Holds SQLite's locks on a database and its shared memory for as long as it lives, so that no other copy of
// the program opens the database while its files move. held() is false when another copy has it open.
class DatabaseHold {
  public:
    explicit DatabaseHold(const QString& databasePath) {
        held_ = lock(databasePath, kSqlitePendingByte, kSqliteLockRange) &&
                lock(databasePath + QStringLiteral("-shm"), kSqliteShmDeadManSwitch, 1);
    }
    ~DatabaseHold() {
        for (int fd : fds_) ::close(fd);
    }
    DatabaseHold(const DatabaseHold&) = delete;
    DatabaseHold& operator=(const DatabaseHold&) = delete;

    bool held() const { return held_; }

  private:
    // A missing file counts as held, so a database without a -shm file can still be locked. The
    // descriptor is stored before the lock is tried, so the destructor closes it on failure too;
    // closing it is also what releases the lock. The request does not wait: a conflicting lock
    // makes it fail at once.
    bool lock(const QString& path, off_t start, off_t length) {
        const int fd = ::open(encoded(path).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return errno == ENOENT;  // nothing there to hold; a file that cannot be opened stays put
        fds_.push_back(fd);
        struct flock region {};
        region.l_type = F_WRLCK;
        region.l_whence = SEEK_SET;
        region.l_start = start;
        region.l_len = length;
        // Open file description locks require l_pid to be 0; fcntl rejects the request otherwise.
        region.l_pid = 0;
        return ::fcntl(fd, kSetLock, &region) == 0;
    }

    std::vector<int> fds_;
    bool held_ = false;
};

class Migration {
  public:
    Migration(const InstallLayout::Paths& paths, const std::function<void(const QString&)>& afterEachMove,
              InstallLayout::Result& result)
        : paths_(paths), afterEachMove_(afterEachMove), result_(result) {}

    void run() {
        // Settings first: they say which data paths are the user's own choice.
        if (QFileInfo(paths_.legacyConfigDirectory).isDir()) {
            moveTree(paths_.legacyConfigDirectory, paths_.configDirectory);
        }
        move(paths_.legacyPreferencesFile, paths_.preferencesFile);
        removeEmpty(paths_.legacyConfigDirectory);
        removeEmpty(QFileInfo(paths_.legacyPreferencesFile).absolutePath());

        if (!QFileInfo(paths_.legacyDataDirectory).isDir()) return;
        // Reads the settings from their new place, so it has to follow the config move above and
        // come before anything in the data folder is touched.
        readPinned();
        moveDatabase();
        moveTree(paths_.legacyDataDirectory, paths_.dataDirectory);
        removeEmpty(paths_.legacyDataDirectory);
        removeEmpty(QFileInfo(paths_.legacyDataDirectory).absolutePath());
    }

  private:
    void readPinned() {
        const QString settingsFile = QDir(paths_.configDirectory).filePath(QStringLiteral("quorvel.ini"));
        if (!QFileInfo::exists(settingsFile)) return;
        QSettings settings(settingsFile, QSettings::IniFormat);
        const QString database = settings.value(QStringLiteral("database/path")).toString();
        if (!database.isEmpty()) {
            for (const QString& file : InstallLayout::databaseFiles(database)) pin(file);
            pin(database + QStringLiteral(".device-key"));
        }
        pin(settings.value(QStringLiteral("auth/deviceKeyPath")).toString());
        pin(settings.value(QStringLiteral("mail/outboxDir")).toString());
    }

    void pin(const QString& path) {
        if (!path.isEmpty()) pinned_ << QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    }

    // A pinned folder covers its contents. With /d/outbox pinned, /d/outbox/a stays, while
    // /d/outbox2 does not match, because the prefix is compared with a slash added.
    bool isPinned(const QString& path) const {
        const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        for (const QString& p : pinned_) {
            if (clean == p || clean.startsWith(p + QLatin1Char('/'))) return true;
        }
        return false;
    }

    // The database with its -wal and -shm moves only while no other copy has it open, and only together
    // with the device key that unseals its secrets.
    void moveDatabase() {
        const QString legacy = QDir(paths_.legacyDataDirectory).filePath(InstallLayout::kDatabaseFileName);
        const QString target = QDir(paths_.dataDirectory).filePath(InstallLayout::kDatabaseFileName);
        const QStringList files = InstallLayout::databaseFiles(legacy);
        bool any = false;
        for (const QString& file : files) any = any || lexists(file);
        if (!any || isPinned(legacy)) return;

        // The hold lives until the function returns, so the moves below run while its locks are in
        // place.
        DatabaseHold hold(legacy);
        if (!hold.held()) {
            result_.databaseInUse = true;
            const QString problem =
                legacy + QStringLiteral(" is open in another copy of Quorvel; it moves at a later start");
            qInfo().noquote() << "InstallLayout:" << problem;
            for (const QString& file : files) pinned_ << file;
            pinned_ << legacy + QStringLiteral(".device-key");
            return;
        }
        const QStringList targets = InstallLayout::databaseFiles(target);
        // Both lists come from databaseFiles() in the same order, so equal indexes pair up:
        // files[1] is the old -wal and targets[1] the new one. Companions that do not exist are
        // passed over by move().
        for (int i = 0; i < files.size(); ++i) move(files[i], targets[i]);
        pinned_ << files;  // whatever could not move stays with its database
    }

    // Walks real folders and moves what is in them; a symbolic link to a folder is moved as a link
    // and not entered. Destination folders are made by moveFile() when a file needs them, so an
    // empty old folder is just removed. A folder that still holds a pinned or failed entry
    // survives, because removeEmpty() cannot delete it.
    void moveTree(const QString& from, const QString& to) {
        const QDir source(from);
        const QFileInfoList entries = source.entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            const QString destination = QDir(to).filePath(entry.fileName());
            if (isPinned(entry.absoluteFilePath())) continue;
            if (entry.isDir() && !entry.isSymLink()) {
                moveTree(entry.absoluteFilePath(), destination);
                removeEmpty(entry.absoluteFilePath());
            } else {
                move(entry.absoluteFilePath(), destination);
            }
        }
    }

    // A missing source is no problem and leaves no trace in the result. A failure is recorded and
    // the migration goes on with the next file.
    void move(const QString& from, const QString& to) {
        if (from.isEmpty() || to.isEmpty() || !lexists(from)) return;
        QString problem;
        if (!InstallLayout::moveFile(from, to, &problem)) {
            result_.problems << QStringLiteral("cannot move %1 to %2: %3").arg(from, to, problem);
            return;
        }
        result_.moved << to;
        if (afterEachMove_) afterEachMove_(to);
    }

    static void removeEmpty(const QString& dir) {
        if (!dir.isEmpty()) ::rmdir(encoded(dir).constData());  // fails, as it should, while anything is left
    }

    const InstallLayout::Paths& paths_;
    const std::function<void(const QString&)>& afterEachMove_;
    InstallLayout::Result& result_;
    QStringList pinned_;
};

// Brings a path to the wanted mode, leaving missing files and symbolic links alone; chmod would
// follow a link and change its target. For a wanted 0700, a folder at 0755 is changed because 0755
// & 077 is 055. One at 02700 is kept: it grants nothing to group or others, its owner bits match,
// and the extra bit may stay.
void tighten(const QString& path, mode_t wanted, QStringList& problems) {
    struct stat info {};
    if (::lstat(encoded(path).constData(), &info) != 0) {
        if (errno != ENOENT) problems << QStringLiteral("cannot check %1: %2").arg(path, errnoText());
        return;
    }
    if (S_ISLNK(info.st_mode) || (info.st_mode & 07777) == wanted) return;
    if ((info.st_mode & 077) == 0 && (info.st_mode & 0700) == (wanted & 0700)) return;
    if (::chmod(encoded(path).constData(), wanted) != 0) {
        problems << QStringLiteral("cannot make %1 private: %2").arg(path, errnoText());
    }
}

void tightenTree(const QString& root, QStringList& problems) {
    if (!QFileInfo(root).isDir()) return;
    tighten(root, 0700, problems);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        if (entry.isSymLink()) continue;
        // Files lose the owner's execute bit as well: 0700 on a file differs from 0600 in the
        // owner bits, so tighten() changes it.
        tighten(entry.absoluteFilePath(), entry.isDir() ? 0700 : 0600, problems);
    }
}

}  // namespace

InstallLayout::Paths InstallLayout::current() {
    Paths paths;
    paths.configDirectory = AppConfig::configDirectory();
    paths.preferencesFile = AppConfig::preferencesFilePath();
    paths.dataDirectory = AppConfig::dataDirectory();
    paths.legacyConfigDirectory = AppConfig::legacyConfigDirectory();
    paths.legacyPreferencesFile = AppConfig::legacyPreferencesFile();
    paths.legacyDataDirectory = AppConfig::legacyDataDirectory();
    return paths;
}

QStringList InstallLayout::databaseFiles(const QString& databasePath) {
    return {databasePath, databasePath + QStringLiteral("-wal"), databasePath + QStringLiteral("-shm"),
            databasePath + QStringLiteral("-journal")};
}

InstallLayout::Result InstallLayout::prepare() {
    const Paths paths = current();
    Result result = migrate(paths);
    // databasePath() must be asked after migrate(), since its answer depends on the moved settings
    // and on which database file exists by then. If the old database was in use and stayed, that
    // path comes back and secure() tightens it. Asked earlier, it could name a file that has since
    // moved, and secure() would create an empty one there.
    result.problems += secure(paths, AppConfig::databasePath());
    for (const QString& problem : result.problems) qWarning().noquote() << "Files:" << problem;
    return result;
}

InstallLayout::Result InstallLayout::migrate(const Paths& paths,
                                             const std::function<void(const QString&)>& afterEachMove) {
    Result result;
    Migration(paths, afterEachMove, result).run();
    return result;
}

QStringList InstallLayout::secure(const Paths& paths, const QString& databasePath) {
    QStringList problems;
    for (const QString& dir : {paths.configDirectory, paths.dataDirectory}) {
        try {
            PrivateFile::makeDirectories(dir);
        } catch (const std::exception& e) {
            problems << QString::fromUtf8(e.what());
        }
        tightenTree(dir, problems);
    }
    tighten(paths.preferencesFile, 0600, problems);

    if (databasePath.isEmpty()) return problems;
    // Created private before SQLite opens it: SQLite gives its -wal and -shm files the database file's mode.
    const QByteArray name = encoded(databasePath);
    if (!lexists(databasePath)) {
        try {
            PrivateFile::makeDirectories(QFileInfo(databasePath).absolutePath());
            // EEXIST means another process created the file in the meantime; it is kept, and its
            // mode is checked below. The fchmod() makes the mode exactly 0600 even when the umask
            // took owner bits away. SQLite accepts the empty file as a new database.
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::fchmod(fd, 0600);
                ::close(fd);
            } else if (errno != EEXIST) {
                problems << QStringLiteral("cannot create %1: %2").arg(databasePath, errnoText());
            }
        } catch (const std::exception& e) {
            problems << QString::fromUtf8(e.what());
        }
    }
    for (const QString& file : databaseFiles(databasePath)) tighten(file, 0600, problems);
    tighten(databasePath + QStringLiteral(".device-key"), 0600, problems);
    return problems;
}

// Takes the locks for a moment and drops them when the temporary object ends, so the answer
// describes that instant only. A database that does not exist is not in use.
bool InstallLayout::databaseInUse(const QString& databasePath) { return !DatabaseHold(databasePath).held(); }

bool InstallLayout::moveFile(const QString& from, const QString& to, QString* problem) {
    QString ignored;
    QString& why = problem ? *problem : ignored;
    const QByteArray source = encoded(from);
    const QByteArray target = encoded(to);
    struct stat fromInfo {};
    // A source that is already gone counts as success, so repeating a finished move does no harm.
    if (::lstat(source.constData(), &fromInfo) != 0) return errno == ENOENT;
    struct stat toInfo {};
    if (::lstat(target.constData(), &toInfo) == 0) {
        // A move cut short after the new name was made: the source is a second name of the same file or an
        // exact copy of it.
        const bool sameFile = fromInfo.st_dev == toInfo.st_dev && fromInfo.st_ino == toInfo.st_ino;
        if (sameFile || (S_ISREG(fromInfo.st_mode) && S_ISREG(toInfo.st_mode) && sameContents(from, to))) {
            ::unlink(source.constData());
            syncDirectory(QFileInfo(from).absolutePath());
            return true;
        }
        why = QStringLiteral("a different file is already there");
        return false;
    }
    try {
        PrivateFile::makeDirectories(QFileInfo(to).absolutePath());
    } catch (const std::exception& e) {
        why = QString::fromUtf8(e.what());
        return false;
    }
    // A second name first, then the old one goes: at no moment is the file under neither name, and nothing
    // that appears at the destination meanwhile is replaced.
    if (::link(source.constData(), target.constData()) != 0) {
        if (errno == EEXIST) {
            why = QStringLiteral("a different file is already there");
            return false;
        }
        // These errors mean a hard link is impossible here, for example because the folders are on
        // different file systems (EXDEV) or the file system has no hard links (EPERM). They lead
        // to the copy below; other errors end the move.
        if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != ENOTSUP) {
            why = errnoText();
            return false;
        }
        if (!S_ISREG(fromInfo.st_mode) || !copyInto(from, to, &why)) {
            if (why.isEmpty()) why = QStringLiteral("cannot copy this kind of file");
            return false;
        }
    }
    syncDirectory(QFileInfo(to).absolutePath());
    // The old name goes only after the new one has been synced, so a power cut between the two
    // steps leaves at least one of them. If the removal fails, both names remain, and a later call
    // finds the same file or an equal copy at the destination and only removes the source.
    if (::unlink(source.constData()) != 0) {
        why = QStringLiteral("moved, but the old copy stays: ") + errnoText();
        return false;
    }
    syncDirectory(QFileInfo(from).absolutePath());
    return true;
}

}  // namespace quorvel
