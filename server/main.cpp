// quorvel-server: the household's own server every member's program syncs with.
#include "backup_schedule.h"
#include "data_folder_lock.h"
#include "https_listener.h"
#include "operator_endpoints.h"
#include "pg_account_store.h"
#include "postgres_sync_ledger.h"
#include "scope_change_relay.h"
#include "session_service.h"
#include "sync_server.h"
#include "tls_identity.h"

#include "shared/auth/local_auth_settings.h"
#include "shared/platform/private_file.h"
#include "shared/store/postgres/pg_connection_pool.h"
#include "sync_ledger.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QStandardPaths>

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>

using namespace quorvel;
using namespace quorvel::server;

namespace {

// "host:port", "[v6]:port" or ":port".
bool splitAddress(const QString& text, QString& host, int& port) {
    // The last colon splits off the port, as an IPv6 host has colons of its own: [::1]:8443 gives
    // [::1] and 8443, and the brackets are then dropped.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) return false;
    host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    // ":8443" leaves an empty host and means every IPv4 interface.
    if (host.isEmpty()) host = QStringLiteral("0.0.0.0");
    bool ok = false;
    port = text.mid(colon + 1).toInt(&ok);
    // The host must be a literal address, since QHostAddress resolves no names: localhost:8443 is
    // refused. Port 0 passes and asks for a free port, 65536 fails, and so does an empty port
    // through `ok`.
    return ok && port >= 0 && port <= 65535 && !QHostAddress(host).isNull();
}

// The address members reach the server at: the bound one, or the machine's first LAN address for a wildcard.
QString reachableHost(const QString& host) {
    const QHostAddress bound(host);
    if (bound != QHostAddress::AnyIPv4 && bound != QHostAddress::AnyIPv6 && bound != QHostAddress::Any) {
        // An IPv6 address gets its brackets back, because the result is put in front of ":port" in
        // a URL.
        return bound.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + host + QLatin1Char(']')
                                                                 : host;
    }
    // The first match in Qt's own order wins. On a machine with several networks that may not be
    // the one members use; --public-url then names the address for links.
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address.toString();
    }
    // Without a LAN address the links still work on this machine.
    return QStringLiteral("127.0.0.1");
}

// The folder holds every address and password hash: whatever the operator's umask or an earlier start left,
// it and the database files are the server user's alone, and so is everything the server creates in it.
void keepPrivate(const QString& folder, const QString& databasePath) {
    ::umask(077);
    // ENOENT passes because the database files do not exist on a first start; any other failure
    // ends the start through main's catch. Files made later need no chmod, as umask 077 turns a
    // requested 0666 into 0600.
    const auto restrict = [](const QString& path, mode_t mode) {
        if (::chmod(QFile::encodeName(path).constData(), mode) != 0 && errno != ENOENT) {
            throw std::runtime_error(QStringLiteral("cannot restrict %1: %2")
                                         .arg(path, QString::fromLocal8Bit(std::strerror(errno)))
                                         .toStdString());
        }
    };
    restrict(folder, 0700);
    // SQLite keeps these files beside the database, and its journals hold page contents, so they
    // need the same mode as the database itself.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        restrict(databasePath + QLatin1String(suffix), 0600);
}

}  // namespace

// Returns 2 for options that do not fit together or cannot be used, 1 when the start or the run
// fails, and 0 once the listener has stopped. The option checks come before the data folder is
// touched, so a refused command line leaves no files behind.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // The name and version set here are what --version prints.
    QCoreApplication::setApplicationName(QStringLiteral("quorvel-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    // Only a negative result is a failure: 1 means the library was already initialised. This has
    // to come before any other use of libsodium.
    if (sodium_init() < 0) {
        std::fprintf(stderr, "quorvel-server: libsodium cannot start\n");
        return 1;
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The Quorvel server of a household: accounts, shared groups and their sync, over HTTPS.\n"
        "On first start it makes a self-signed certificate in the data folder (unless --cert and --key are "
        "given) and prints its fingerprint, which members' programs pin.\n"
        "\n"
        "As a service (the package installs both units; neither is enabled by itself):\n"
        "  System: systemctl enable --now quorvel-server runs it as its own user quorvel-server, with its\n"
        "    data folder /var/lib/quorvel-server; options go in /etc/default/quorvel-server as\n"
        "    QUORVEL_SERVER_OPTIONS=\"--listen 0.0.0.0:8443 ...\". Log: journalctl -u quorvel-server.\n"
        "  One person's machine: systemctl --user enable --now quorvel-server runs it as that person, with\n"
        "    the data folder ~/.local/share/quorvel-server; options go in ~/.config/quorvel-server.env.\n"
        "    Log: journalctl --user -u quorvel-server.\n"
        "Both restart the server when it fails.\n"
        "\n"
        "Backups: --backup-dir makes one a day of the data folder's store while the server runs; "
        "quorvel-admin\n"
        "backup and restore make and restore one by hand (see quorvel-admin --help).\n"
        "\n"
        "Monitoring: GET /healthz answers without sign-in, 200 while the store answers and 503 when it does "
        "not;\n"
        "--metrics serves GET /metrics in Prometheus' text format."));
    parser.addHelpOption();
    parser.addVersionOption();
    // GenericDataLocation is ~/.local/share on a usual Linux desktop, so the default is the folder
    // the help text gives for one person's machine. A system service has to pass its own.
    const QCommandLineOption dataDir(
        QStringLiteral("data-dir"),
        QStringLiteral("Folder of the database, keys, certificate and mail outbox."), QStringLiteral("dir"),
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
            .filePath(QStringLiteral("quorvel-server")));
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Address and port to listen on (port 0: any free port)."),
                                    QStringLiteral("host:port"), QStringLiteral("0.0.0.0:8443"));
    const QCommandLineOption cert(
        QStringLiteral("cert"),
        QStringLiteral("PEM certificate chain to use instead of the self-signed one."),
        QStringLiteral("file"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("PEM private key of --cert."),
                                 QStringLiteral("file"));
    const QCommandLineOption publicUrl(
        QStringLiteral("public-url"),
        QStringLiteral("Address mail links point at (default: https://<address>:<port>)."),
        QStringLiteral("url"));
    const QCommandLineOption smtpUrl(
        QStringLiteral("smtp-url"),
        QStringLiteral("smtp://host:587 or smtps://host:465; without it mail goes to the outbox folder."),
        QStringLiteral("url"));
    const QCommandLineOption smtpUser(QStringLiteral("smtp-user"), QStringLiteral("SMTP user name."),
                                      QStringLiteral("name"));
    const QCommandLineOption smtpPasswordFile(QStringLiteral("smtp-password-file"),
                                              QStringLiteral("File holding the SMTP password."),
                                              QStringLiteral("file"));
    const QCommandLineOption mailFrom(QStringLiteral("mail-from"), QStringLiteral("Sender of account mails."),
                                      QStringLiteral("address"));
    // The two pwhash options have no default here. They are read only when isSet says so, and
    // otherwise the limits in SessionService::Settings stand.
    const QCommandLineOption pwhashOps(QStringLiteral("pwhash-ops"),
                                       QStringLiteral("argon2id operations limit."), QStringLiteral("n"));
    const QCommandLineOption pwhashMem(QStringLiteral("pwhash-mem"),
                                       QStringLiteral("argon2id memory limit in bytes."),
                                       QStringLiteral("bytes"));
    const QCommandLineOption sessionDays(QStringLiteral("session-days"),
                                         QStringLiteral("Days a session lasts without a refresh."),
                                         QStringLiteral("days"), QStringLiteral("30"));
    const QCommandLineOption requestTimeout(
        QStringLiteral("request-timeout"),
        QStringLiteral("Seconds a client has for its TLS handshake, each request and each answer."),
        QStringLiteral("seconds"), QStringLiteral("30"));
    const QCommandLineOption idleTimeout(
        QStringLiteral("idle-timeout"),
        QStringLiteral("Seconds a kept-alive connection may wait for its next request."),
        QStringLiteral("seconds"), QStringLiteral("75"));
    const QCommandLineOption streamKeepAlive(
        QStringLiteral("stream-keepalive"),
        QStringLiteral("Seconds between keep-alive comments on event streams."), QStringLiteral("seconds"),
        QStringLiteral("15"));
    const QCommandLineOption postgres(
        QStringLiteral("postgres"),
        QStringLiteral("Keep documents and accounts in this PostgreSQL database (libpq connection string) "
                       "instead of the data folder's file; several servers may share it."),
        QStringLiteral("conninfo"));
    const QCommandLineOption postgresCheck(
        QStringLiteral("postgres-check"),
        QStringLiteral("Seconds between checks of the scopes table for changes whose notification was lost."),
        QStringLiteral("seconds"), QStringLiteral("30"));
    const QCommandLineOption maxConnections(QStringLiteral("max-connections"),
                                            QStringLiteral("Connections open at once; more are closed."),
                                            QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption maxStreams(QStringLiteral("max-streams"),
                                        QStringLiteral("Event streams open at once, over all accounts."),
                                        QStringLiteral("n"), QStringLiteral("800"));
    const QCommandLineOption maxAccountStreams(QStringLiteral("max-account-streams"),
                                               QStringLiteral("Event streams one account may hold open."),
                                               QStringLiteral("n"), QStringLiteral("16"));
    const QCommandLineOption backupDir(
        QStringLiteral("backup-dir"),
        QStringLiteral("Back up the data folder's store into this folder once every --backup-interval "
                       "(none without it; on PostgreSQL use pg_dump)."),
        QStringLiteral("dir"));
    const QCommandLineOption backupKeep(
        QStringLiteral("backup-keep"),
        QStringLiteral("Backups kept in --backup-dir; older ones are deleted."), QStringLiteral("n"),
        QStringLiteral("7"));
    const QCommandLineOption backupInterval(QStringLiteral("backup-interval"),
                                            QStringLiteral("Seconds between backups into --backup-dir."),
                                            QStringLiteral("seconds"), QStringLiteral("86400"));
    const QCommandLineOption metrics(
        QStringLiteral("metrics"),
        QStringLiteral("Serve GET /metrics in Prometheus' text format (commits, pulls, streams, queues, "
                       "latencies). Beyond loopback it needs --metrics-token-file."));
    const QCommandLineOption metricsTokenFile(
        QStringLiteral("metrics-token-file"),
        QStringLiteral("File holding the token /metrics asks for (Authorization: Bearer <token>)."),
        QStringLiteral("file"));
    // Each option declared above must be listed here too, or process() rejects it on the command
    // line as unknown.
    parser.addOptions({dataDir,
                       listen,
                       cert,
                       key,
                       publicUrl,
                       smtpUrl,
                       smtpUser,
                       smtpPasswordFile,
                       mailFrom,
                       pwhashOps,
                       pwhashMem,
                       sessionDays,
                       requestTimeout,
                       idleTimeout,
                       streamKeepAlive,
                       postgres,
                       postgresCheck,
                       maxConnections,
                       maxStreams,
                       maxAccountStreams,
                       backupDir,
                       backupKeep,
                       backupInterval,
                       metrics,
                       metricsTokenFile});
    // Ends the program itself for --help, --version and unknown options, so the code below runs
    // only with a command line that parsed.
    parser.process(app);

    QString host;
    int port = 0;
    if (!splitAddress(parser.value(listen), host, port)) {
        std::fprintf(stderr, "quorvel-server: --listen needs host:port, e.g. 0.0.0.0:8443\n");
        return 2;
    }
    // The two differ exactly when one is given without the other, and neither half can serve TLS
    // alone.
    if (parser.isSet(cert) != parser.isSet(key)) {
        std::fprintf(stderr, "quorvel-server: --cert and --key go together\n");
        return 2;
    }

    // The schedule is given the path of the database file, which the PostgreSQL branch does not
    // open as its store, so the backups would miss the documents.
    if (parser.isSet(backupDir) && parser.isSet(postgres)) {
        std::fprintf(stderr,
                     "quorvel-server: --backup-dir backs up the data folder's store; back up "
                     "PostgreSQL with pg_dump\n");
        return 2;
    }

    OperatorEndpoints::Settings operatorSettings;
    operatorSettings.metrics = parser.isSet(metrics);
    if (parser.isSet(metricsTokenFile)) {
        QFile file(parser.value(metricsTokenFile));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "quorvel-server: cannot read %s\n",
                         qPrintable(parser.value(metricsTokenFile)));
            return 2;
        }
        // trimmed() drops the newline an editor leaves at the end, which would otherwise become
        // part of the token.
        operatorSettings.metricsToken = file.readAll().trimmed().toStdString();
        // A file of nothing but whitespace stops the start here, so an operator who asked for a
        // token does not run without one.
        if (operatorSettings.metricsToken.empty()) {
            std::fprintf(stderr, "quorvel-server: %s holds no token\n",
                         qPrintable(parser.value(metricsTokenFile)));
            return 2;
        }
    }
    // The page tells how busy the server is and who is online: beyond this machine, only with a token.
    if (operatorSettings.metrics && operatorSettings.metricsToken.empty() &&
        !QHostAddress(host).isLoopback()) {
        std::fprintf(stderr,
                     "quorvel-server: --metrics on %s needs --metrics-token-file (or listen on "
                     "127.0.0.1)\n",
                     qPrintable(host));
        return 2;
    }

    try {
        // Made absolute once, so that the paths built from it do not depend on the working
        // directory.
        const QString folder = QDir(parser.value(dataDir)).absolutePath();
        PrivateFile::makeDirectories(folder);
        const QString databasePath = QDir(folder).filePath(QStringLiteral("quorvel.db"));
        // The folder must exist by now, and nothing has been written into it by this run yet: the
        // certificate and a new database are created under the umask set in there.
        keepPrivate(folder, databasePath);
        // Held while the server runs: a restore waits for the server to stop.
        const DataFolderLock folderLock(folder, DataFolderLock::Mode::shared);
        const QString reachable = reachableHost(host);
        const TlsIdentity identity =
            TlsIdentity::loadOrCreate(folder, parser.value(cert), parser.value(key), {reachable, host});

        SessionService::Settings settings;
        if (parser.isSet(pwhashOps)) settings.passwordCost.opsLimit = parser.value(pwhashOps).toULongLong();
        if (parser.isSet(pwhashMem))
            settings.passwordCost.memLimit = static_cast<std::size_t>(parser.value(pwhashMem).toULongLong());
        // toInt gives 0 for text that is no number, and max lifts that and negative values to one
        // day. The cast comes before the multiplication because 30 days are 2,592,000,000,000
        // microseconds, far beyond 32 bits.
        settings.sessionLifetimeMicros =
            static_cast<qint64>(std::max(1, parser.value(sessionDays).toInt())) * 24 * 3600 * 1'000'000;
        // The database path serves here even with --postgres, so the data folder still matters to
        // a server that keeps its documents elsewhere.
        settings.deviceKeyPath = LocalAuthSettings::defaultDeviceKeyPath(databasePath);
        settings.mailer.smtpUrl = parser.value(smtpUrl);
        settings.mailer.smtpUser = parser.value(smtpUser);
        settings.mailer.smtpPasswordFile = parser.value(smtpPasswordFile);
        if (parser.isSet(mailFrom)) settings.mailer.from = parser.value(mailFrom);
        settings.mailer.outboxDirectory = QDir(folder).filePath(QStringLiteral("outbox"));

        HttpsListener::Options options;
        options.host = host.toStdString();
        options.port = static_cast<unsigned short>(port);
        options.certificatePath = identity.certificatePath.toStdString();
        options.privateKeyPath = identity.privateKeyPath.toStdString();
        // Every duration read through this is at least one second: 0, a negative number and text
        // that is no number all become 1.
        const auto seconds = [&](const QCommandLineOption& option) {
            return std::chrono::seconds(std::max(1, parser.value(option).toInt()));
        };
        // The option can only shorten the handshake limit. If the listener's own were 10 s, a
        // request timeout of 30 would leave it at 10 and one of 5 would lower it to 5.
        options.handshakeTimeout = std::min(options.handshakeTimeout, seconds(requestTimeout));
        options.requestTimeout = seconds(requestTimeout);
        // The client refuses longer batches before queuing them, as their mutation id could not be read here.
        options.bodyLimit = SyncLedger::kMaxRequestBytes;
        options.writeTimeout = seconds(requestTimeout);
        options.idleTimeout = seconds(idleTimeout);
        options.streamKeepAlive = seconds(streamKeepAlive);
        // Open streams are checked as often as they are kept alive.
        options.tickInterval = options.streamKeepAlive;
        // Clamped in the same way, so a limit of 0 does not mean unlimited or closed but 1.
        const auto count = [&](const QCommandLineOption& option) {
            return static_cast<std::size_t>(std::max(1, parser.value(option).toInt()));
        };
        options.maxConnections = count(maxConnections);
        // Declared before the listener, whose callbacks refer to it. Locals are destroyed in
        // reverse order, so it outlives them; the same holds for operatorPages and sync.
        ServerMetrics serverMetrics;
        options.eventWritten = [&](std::chrono::steady_clock::duration took) {
            serverMetrics.eventDelivered(took);
        };
        std::unique_ptr<OperatorEndpoints> operatorPages;

        // The listener binds first, so that the links know the port when it was chosen freely.
        std::unique_ptr<SyncServer> sync;
        // The handlers capture operatorPages and sync by reference while both are still null. They
        // are filled in further down, which has to happen before listener.run(), as the request
        // handlers use them without a test.
        HttpsListener listener(options,
                               HttpHandlers{
                                   [&](const HttpRequest& request) {
                                       // Operator pages are tried first, and a request they answer
                                       // returns without being counted, so health probes and
                                       // scrapes do not blur the request latencies.
                                       if (auto page = operatorPages->handle(request))
                                           return std::move(*page);
                                       // Timed around sync->handle alone; the time taken to write
                                       // the reply to the client is not part of it.
                                       const auto started = std::chrono::steady_clock::now();
                                       HttpReply reply = sync->handle(request);
                                       serverMetrics.requestHandled(
                                           request, reply, std::chrono::steady_clock::now() - started);
                                       return reply;
                                   },
                                   [&](const HttpRequest& request) { return sync->isStream(request); },
                                   [&](const HttpRequest& request, std::shared_ptr<EventSink> sink) {
                                       // Streams do not pass through the timed handler above. What
                                       // is measured for them is each written event, through
                                       // eventWritten.
                                       return sync->openStream(request, std::move(sink));
                                   },
                                   [&] {
                                       // The one handler that tolerates a missing server, since
                                       // without one there are no streams to check.
                                       if (sync) sync->recheckStreams();
                                   },
                               });
        const QString base = parser.isSet(publicUrl)
                                 ? parser.value(publicUrl)
                                 : QStringLiteral("https://%1:%2").arg(reachable).arg(listener.port());
        // Has to be set before either branch below builds its SessionService from `settings`.
        settings.actionLinkBaseUrl = base + QStringLiteral("/action");
        // Declared after sync and so destroyed before it, because its callbacks reach into sync's
        // streams.
        std::unique_ptr<ScopeChangeRelay> relay;
        OperatorEndpoints::StoreProbe storeProbe;
        if (parser.isSet(postgres)) {
            const QString conninfo = parser.value(postgres);
            auto ledger = std::make_unique<PostgresSyncLedger>(conninfo);
            // Taken before std::move empties `ledger`. The accounts, the relay's check and the
            // health probe all share this pool with the ledger.
            const std::shared_ptr<PgConnectionPool> pool = ledger->pool();
            auto accounts = std::make_unique<PgAccountStore>(pool);
            sync = std::make_unique<SyncServer>(
                std::move(ledger),
                std::make_unique<SessionService>(std::move(accounts), settings, Clock::system()));
            // Commits made through the other servers on the database reach this one's streams.
            relay = std::make_unique<ScopeChangeRelay>(
                conninfo,
                [pool] {
                    // The lease is a local, so a connection is borrowed for one read of the scope
                    // numbers and not held between checks.
                    PgConnectionPool::Lease connection = pool->acquire();
                    return PostgresSyncLedger::scopeNumbers(*connection);
                },
                [&](const std::map<QString, qint64>& scopes) { sync->streams().poke(scopes); },
                [&] { sync->streams().pokeAll(); }, seconds(postgresCheck));
            // SELECT 1 needs no table, so the probe asks only whether the database answers. Its
            // copy of the shared pointer keeps the pool alive.
            storeProbe = [pool] { pool->acquire()->exec("SELECT 1"); };
        } else {
            // Without --postgres, documents and accounts both live in the one file in the data
            // folder, and each side is given its path.
            sync = std::make_unique<SyncServer>(
                SqliteDocumentStore::open(databasePath),
                std::make_unique<SessionService>(databasePath, settings, Clock::system()));
            // The operator's tool commits into the same file.
            sync->checkScopesOnRecheck();
            storeProbe = OperatorEndpoints::sqliteProbe(databasePath);
        }

        std::unique_ptr<BackupSchedule> backups;
        if (parser.isSet(backupDir)) {
            // At least one backup is kept: --backup-keep 0 becomes 1. The folder is made absolute
            // here for the same reason as the data folder.
            backups = std::make_unique<BackupSchedule>(
                BackupSchedule::Settings{databasePath, QDir(parser.value(backupDir)).absolutePath(),
                                         std::max(1, parser.value(backupKeep).toInt()),
                                         seconds(backupInterval)},
                [](bool written, const QString& text) {
                    if (written) {
                        std::printf("Backup written: %s\n", qPrintable(text));
                        // stdout is block-buffered when it goes to a pipe, so without the flush
                        // the line could stay unseen long after the backup. stderr is unbuffered
                        // and needs none.
                        std::fflush(stdout);
                    } else {
                        std::fprintf(stderr, "quorvel-server: backup failed: %s\n", qPrintable(text));
                    }
                });
        }

        // The limit per account comes first and the total second, 16 and 800 by default. Both have
        // the same type, so the compiler would not notice a swap.
        sync->streams().setLimits(StreamHub::Limits{count(maxAccountStreams), count(maxStreams)});
        // Built after sync and the listener, as its gauges read from both. From here on the
        // request handler's use of operatorPages is valid.
        operatorPages = std::make_unique<OperatorEndpoints>(
            operatorSettings, storeProbe,
            [&] {
                // Read once, so that connections, waiting requests and waiting events come from
                // the same reading; the number of open streams is asked for separately.
                const HttpsListener::Load load = listener.load();
                return ServerMetrics::Gauges{sync->streams().openStreams(), load.connections,
                                             load.waitingRequests, load.waitingEvents};
            },
            serverMetrics);

        std::printf("Quorvel server %s\n", QUORVEL_VERSION);
        std::printf("Data folder: %s\n", qPrintable(folder));
        if (parser.isSet(postgres)) std::printf("Database: PostgreSQL\n");
        std::printf(
            "Listening on https://%s:%u\n",
            qPrintable(host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host),
            listener.port());
        std::printf("Members connect to: %s\n", qPrintable(base));
        // Repeats the clamps used for the schedule, so the line shows the values in force and not
        // the ones typed: an interval of 0 prints as 1 s.
        if (backups) {
            std::printf("Backups: %s, every %d s, the newest %d kept\n",
                        qPrintable(QDir(parser.value(backupDir)).absolutePath()),
                        static_cast<int>(seconds(backupInterval).count()),
                        std::max(1, parser.value(backupKeep).toInt()));
        }
        if (operatorSettings.metrics) {
            std::printf("Metrics: %s/metrics%s\n", qPrintable(base),
                        operatorSettings.metricsToken.empty() ? "" : " (with the token)");
        }
        std::printf("Certificate SHA-256 fingerprint: %s\n", qPrintable(identity.fingerprint));
        // Flushed before run() blocks, or a log fed by a pipe might not show the address and
        // fingerprint while the server is up.
        std::fflush(stdout);
        // Blocks until the listener stops, so everything the handlers refer to has to be in place
        // by now.
        listener.run();
        // There is a relay only with --postgres. It is stopped while sync still exists, as its
        // callbacks poke sync's streams, and the backup schedule is ended before the last line is
        // printed.
        if (relay) relay->stop();
        backups.reset();
        std::printf("Stopped\n");
        return 0;
    } catch (const std::exception& e) {
        // Covers the set-up as well as the run, such as a chmod that failed in keepPrivate. The
        // locals of the try block, the folder lock among them, are already destroyed when this
        // prints.
        std::fprintf(stderr, "quorvel-server: %s\n", e.what());
        return 1;
    }
}
