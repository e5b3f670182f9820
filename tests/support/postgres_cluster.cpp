/*
 * Starts and stops a private PostgreSQL server by running its command-line tools as child
 * processes. start() checks the tools, makes a folder, runs initdb and then pg_ctl, and records
 * the folder only on success; that recorded folder is what marks the cluster as running and what
 * connection strings point to. A detached shell process cleans up if the test program ends without
 * stop().
 */
#include "support/postgres_cluster.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <pwd.h>
#include <unistd.h>

namespace quorvel::testing {

namespace {

constexpr const char* kServerUser = "nobody";

bool asRoot() { return ::geteuid() == 0; }

}  // namespace

QString PostgresCluster::binDir() {
    const QString overridden = qEnvironmentVariable("QUORVEL_PG_BINDIR");
    return overridden.isEmpty() ? QStringLiteral("/usr/lib/postgresql/15/bin") : overridden;
}

PostgresCluster& PostgresCluster::shared() {
    // Built on first use but not started, so a caller must still call start(). Its destructor
    // stops the server at normal program exit.
    static PostgresCluster cluster;
    return cluster;
}

// Runs a command as the server's user; returns its error output when it fails, empty when it succeeds.
QString PostgresCluster::runAsServerUser(const QStringList& command, int timeoutMs) const {
    QProcess process;
    QStringList arguments = command;
    // Taken from the copy, so command.first() still names the real tool in error messages, even
    // when runuser is the program launched.
    QString program = arguments.takeFirst();
    if (asRoot()) {
        arguments = QStringList{QStringLiteral("-u"), QString::fromLatin1(kServerUser), QStringLiteral("--"),
                                program} +
                    arguments;
        program = QStringLiteral("/usr/sbin/runuser");
    }
    // Merging the channels puts error output into the readAll() below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return QStringLiteral("%1 did not finish in time").arg(command.first());
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return QStringLiteral("%1 failed (%2): %3")
            .arg(command.first(), QString::number(process.exitCode()),
                 QString::fromLocal8Bit(process.readAll()).trimmed());
    }
    return {};
}

QString PostgresCluster::start() {
    // A repeated call is harmless: it keeps the present server and reports success.
    if (running()) return {};
    const QString bin = binDir();
    for (const char* tool : {"initdb", "pg_ctl", "postgres"}) {
        if (!QFileInfo(bin + QLatin1Char('/') + QLatin1String(tool)).isExecutable()) {
            return QStringLiteral(
                       "PostgreSQL 15 is not installed: %1/%2 is missing (install the Debian packages "
                       "postgresql and libpq-dev, or set QUORVEL_PG_BINDIR)")
                .arg(bin, QLatin1String(tool));
        }
    }
    if (asRoot() && !QFileInfo(QStringLiteral("/usr/sbin/runuser")).isExecutable()) {
        return QStringLiteral("Running as root but /usr/sbin/runuser is missing: initdb cannot run as root");
    }
    // Under /tmp itself: the socket path must stay short, and the server's user must reach the folder.
    QByteArray pattern = QByteArrayLiteral("/tmp/quorvel-pg-XXXXXX");
    // mkdtemp replaces the X characters inside pattern itself, so dir must be read from it
    // afterwards.
    if (!::mkdtemp(pattern.data())) return QStringLiteral("Cannot make a folder under /tmp");
    const QString dir = QString::fromLocal8Bit(pattern);
    // mkdtemp gives access to the owner alone, so under root the folder must change hands before
    // the server's user can write in it.
    if (asRoot()) {
        const passwd* user = ::getpwnam(kServerUser);
        if (!user || ::chown(pattern.constData(), user->pw_uid, user->pw_gid) != 0) {
            QDir(dir).removeRecursively();
            return QStringLiteral("Cannot hand %1 to the user %2").arg(dir, QLatin1String(kServerUser));
        }
    }
    const QString data = dir + QStringLiteral("/data");
    // The superuser name and trust authentication match conninfo(), which gives this user and no
    // password.
    QString failure =
        runAsServerUser({bin + QStringLiteral("/initdb"), QStringLiteral("-D"), data, QStringLiteral("-U"),
                         QStringLiteral("quorvel"), QStringLiteral("--locale=C"), QStringLiteral("-E"),
                         QStringLiteral("UTF8"), QStringLiteral("--auth=trust"), QStringLiteral("-N")},
                        120000);
    if (failure.isEmpty()) {
        // The socket goes into the cluster's folder and the empty address list turns TCP off. The
        // path needs no quoting, as the template and its filled-in characters contain no spaces.
        QString options = QStringLiteral("-k %1 -c listen_addresses= -c max_connections=60").arg(dir);
        // durable_ is read only here, so setDurable() has no effect on a server that is already
        // running.
        if (!durable_) options += QStringLiteral(" -F -c synchronous_commit=off -c full_page_writes=off");
        // pg_ctl itself gives up after 60 seconds, inside the 90 allowed for the process, so its
        // own error can be reported. The -l file keeps the server from inheriting the output pipe
        // read here.
        failure = runAsServerUser(
            {bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), data, QStringLiteral("-l"),
             dir + QStringLiteral("/server.log"), QStringLiteral("-o"), options, QStringLiteral("-w"),
             QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-s"), QStringLiteral("start")},
            90000);
    }
    if (!failure.isEmpty()) {
        // The log is read before cleanup deletes it; after a failed initdb there is none and the
        // message stays as it was.
        QFile log(dir + QStringLiteral("/server.log"));
        if (log.open(QIODevice::ReadOnly))
            failure += QStringLiteral("\nserver log:\n") + QString::fromLocal8Bit(log.readAll());
        // A start that timed out may still have left a server coming up, so a stop is tried before
        // the folder goes. Its result is ignored, since often nothing is running.
        runAsServerUser({bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), data, QStringLiteral("-m"),
                         QStringLiteral("immediate"), QStringLiteral("-s"), QStringLiteral("stop")},
                        30000);
        QDir(dir).removeRecursively();
        return failure;
    }
    // Set only now, so a failed start leaves running() false and can be tried again.
    dir_ = dir;
    // Should this program die without stop(), the watchdog stops the server and removes the folder. Its
    // output goes nowhere, so that nobody waits on it.
    QStringList stopCommand{bin + QStringLiteral("/pg_ctl"),
                            QStringLiteral("-D"),
                            data,
                            QStringLiteral("-m"),
                            QStringLiteral("immediate"),
                            QStringLiteral("-s"),
                            QStringLiteral("stop")};
    if (asRoot())
        stopCommand = QStringList{QStringLiteral("/usr/sbin/runuser"), QStringLiteral("-u"),
                                  QString::fromLatin1(kServerUser), QStringLiteral("--")} +
                      stopCommand;
    QProcess watchdog;
    watchdog.setProgram(QStringLiteral("/bin/sh"));
    // In the script $0 is the folder, $1 this program's process id and $2 the data directory; the
    // stop command follows. It polls once a second until the process is gone. A missing data
    // directory means stop() already cleaned up, so it exits; otherwise shift 2 leaves just the
    // stop command to run, and then the folder is removed.
    watchdog.setArguments(
        QStringList{QStringLiteral("-c"),
                    QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 1; done; "
                                   "[ -d \"$2\" ] || exit 0; shift 2; \"$@\"; rm -rf \"$0\""),
                    dir, QString::number(::getpid()), data} +
        stopCommand);
    watchdog.setStandardInputFile(QProcess::nullDevice());
    watchdog.setStandardOutputFile(QProcess::nullDevice());
    watchdog.setStandardErrorFile(QProcess::nullDevice());
    watchdog.startDetached();
    return {};
}

void PostgresCluster::stop() {
    if (!running()) return;
    runAsServerUser(
        {binDir() + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), dir_ + QStringLiteral("/data"),
         QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-s"), QStringLiteral("stop")},
        30000);
    // The folder goes even if pg_ctl failed. Clearing dir_ then lets a later start() build a new
    // cluster, and makes the destructor's call do nothing.
    QDir(dir_).removeRecursively();
    dir_.clear();
}

QString PostgresCluster::conninfo(const QString& database) const {
    // libpq takes a host that begins with a slash as a socket directory, so this reaches the
    // server without TCP. It is meaningful only while running, as dir_ is empty otherwise.
    return QStringLiteral("host=%1 user=quorvel dbname=%2 connect_timeout=10").arg(dir_, database);
}

}  // namespace quorvel::testing
