// quorvel-admin: the operator's tool for the accounts kept in the program's database.
#include "admin_commands.h"
#include "backup_commands.h"
#include "ledger_documents.h"
#include "pg_account_store.h"
#include "postgres_sync_ledger.h"
#include "server_account_operator.h"

#include "shared/platform/app_config.h"
#include "shared/store/sqlite_document_store.h"
#include "sync_ledger.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

using namespace quorvel;

// Handles one command per process and returns its exit code: 2 for a call that does not fit the
// usage, 1 for a failure, otherwise what the command returns. The order matters: options are
// checked first, then backup and restore run on the bare file, and after that the account services
// are built for the remaining commands.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // The program's names, so that settings and data folders are the program's own. Moving an earlier
    // installation is left to the program: the tool may run beside it.
    QCoreApplication::setOrganizationName(AppConfig::kFolderName);
    QCoreApplication::setApplicationName(AppConfig::kFolderName);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Operator tool for Quorvel accounts.\n\n"
        "Commands:\n"
        "  apply-link <url-or-eml-file>  apply a verification or password-reset link; a new password is "
        "read\n"
        "                                from standard input\n"
        "  list-accounts                 list every account\n"
        "  enrol-totp <email> [name]     add an authenticator-app factor and print the otpauth address\n"
        "  disable <email>               refuse sign-ins of an account\n"
        "  enable <email>                allow them again\n"
        "  push <email> <title> <body>   send a push notification to the account's devices\n"
        "  backup <file>                 copy the store to a file, also while the server runs and writes\n"
        "  restore <file>                with --data-dir: replace a stopped server's store with a backup;\n"
        "                                the store as it was is kept beside it\n"
        "\n"
        "For the system service, run it as the service's user, e.g.\n"
        "  sudo -u quorvel-server quorvel-admin --data-dir /var/lib/quorvel-server backup "
        "/var/backups/q.db"));
    parser.addHelpOption();
    const QCommandLineOption dataDir(
        QStringLiteral("data-dir"),
        QStringLiteral("Work on the data folder of a quorvel-server instead of the program's own."),
        QStringLiteral("dir"));
    parser.addOption(dataDir);
    const QCommandLineOption postgres(
        QStringLiteral("postgres"),
        QStringLiteral("With --data-dir: the server keeps its accounts and data in this PostgreSQL database "
                       "(libpq connection string, as given to the server)."),
        QStringLiteral("conninfo"));
    parser.addOption(postgres);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("What to do (see above)."));
    parser.addPositionalArgument(QStringLiteral("arguments"), QStringLiteral("The command's arguments."));
    // Ends the process itself for --help and for unknown options, so the code below sees only a
    // well-formed command line.
    parser.process(app);

    // Both streams buffer and are flushed when they go out of scope. The paths below therefore
    // return from main; a call to exit() would lose what was written.
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = parser.positionalArguments();
    // value() gives an empty string when no command was typed, where args[0] would be out of
    // range.
    const QString command = args.value(0);
    const auto usage = [&] {
        err << parser.helpText();
        return 2;
    };
    const bool oneArgument = args.size() == 2;
    if (command.isEmpty()) return usage();

    try {
        const bool serverData = parser.isSet(dataDir);
        const bool onPostgres = parser.isSet(postgres);
        if (onPostgres && !serverData) {
            err << "--postgres goes with --data-dir: the server's key and outbox are in its data folder\n";
            return 2;
        }
        // With --data-dir the store is quorvel.db in that folder, otherwise the program's own.
        // With --postgres the path need not name an existing file: it still serves to find the
        // settings and the device key.
        const QString databasePath = serverData
                                         ? QDir(parser.value(dataDir)).filePath(QStringLiteral("quorvel.db"))
                                         : AppConfig::databasePath();
        // Handled before the account services below open the store, since restore is about to
        // replace that very file. BackupCommands reports its own exceptions, so the handlers at
        // the end are not involved once it runs.
        if (command == QStringLiteral("backup") || command == QStringLiteral("restore")) {
            if (!oneArgument) return usage();
            if (onPostgres) {
                err << "On PostgreSQL, back up with pg_dump and restore with pg_restore (see the server's "
                       "README)\n";
                return 2;
            }
            admin::BackupCommands backups(out, err);
            if (command == QStringLiteral("backup")) return backups.backup(databasePath, args[1]);
            // Without --data-dir the path would be the program's own database, which restore does
            // not accept as a target.
            if (!serverData) {
                err << "restore replaces a server's store: give its --data-dir\n";
                return 2;
            }
            return backups.restore(parser.value(dataDir), args[1]);
        }
        // A mistyped folder is reported here, before anything tries to open a database in it.
        if (serverData && !onPostgres && !QFileInfo::exists(databasePath)) {
            err << "No server database in " << parser.value(dataDir) << '\n';
            return 1;
        }
        // On PostgreSQL there need be no quorvel.db, so the folder itself is what has to exist:
        // the device key path and the outbox are taken from it.
        if (onPostgres && !QFileInfo(parser.value(dataDir)).isDir()) {
            err << "No server data folder at " << parser.value(dataDir) << '\n';
            return 1;
        }
        LocalAuthSettings authSettings = LocalAuthSettings::fromAppConfig(databasePath);
        MailerSettings mailSettings = MailerSettings::fromAppConfig();
        if (serverData) {
            // The server keeps its key and outbox in its data folder.
            authSettings.deviceKeyPath = LocalAuthSettings::defaultDeviceKeyPath(databasePath);
            mailSettings.outboxDirectory = QDir(parser.value(dataDir)).filePath(QStringLiteral("outbox"));
        }
        // What the server writes, the tool writes through the server's ledger, so that members' programs are
        // told of it as of any commit.
        std::shared_ptr<SyncLedgerBase> ledger;
        // The declaration order carries the lifetimes. Locals are destroyed in reverse, so
        // `accounts`, which is built on *localAuth or on the ledger's pool, goes before either of
        // them.
        std::unique_ptr<LocalAuthService> localAuth;
        std::unique_ptr<admin::AccountOperator> accounts;
        if (onPostgres) {
            auto postgresLedger =
                std::make_shared<server::PostgresSyncLedger>(parser.value(postgres), Clock::system(), 2);
            // The service and the operator get the same key path, so that a factor sealed by the
            // tool can be opened by the server.
            server::SessionService::Settings settings;
            settings.deviceKeyPath = authSettings.deviceKeyPath;
            settings.mailer = mailSettings;
            accounts = std::make_unique<admin::ServerAccountOperator>(
                std::make_unique<server::SessionService>(
                    std::make_unique<server::PgAccountStore>(postgresLedger->pool()), settings,
                    Clock::system()),
                settings.deviceKeyPath);
            // Moved only now, because the pool was still read through postgresLedger above. A set
            // ledger also tells `documents` below that it need not make one.
            ledger = std::move(postgresLedger);
        } else {
            // A session folder of its own: the tool never touches the program's signed-in session.
            localAuth = std::make_unique<LocalAuthService>(
                databasePath, QDir(AppConfig::configDirectory()).filePath(QStringLiteral("admin")),
                Clock::system(), authSettings, mailSettings);
            accounts = std::make_unique<admin::LocalAccountOperator>(*localAuth);
        }
        // Called for push alone, so the other commands open no document store. The program's own
        // data is written directly; a server's data goes through LedgerDocuments, on the
        // PostgreSQL ledger if there is one and otherwise on a SyncLedger over the SQLite store.
        const auto documents = [&]() -> std::shared_ptr<DocumentDatabase> {
            if (!serverData) return SqliteDocumentStore::open(databasePath);
            if (!ledger) ledger = std::make_shared<SyncLedger>(SqliteDocumentStore::open(databasePath));
            return std::make_shared<server::LedgerDocuments>(ledger);
        };
        admin::AdminCommands commands(*accounts, out, err);
        if (command == QStringLiteral("apply-link") && oneArgument) return commands.applyLink(args[1]);
        if (command == QStringLiteral("list-accounts") && args.size() == 1) return commands.listAccounts();
        // The factor's name is optional: with two entries args.value(2, ...) falls back to the
        // default name, with three it takes the one typed.
        if (command == QStringLiteral("enrol-totp") && (args.size() == 2 || args.size() == 3)) {
            return commands.enrolTotp(args[1], args.value(2, QStringLiteral("Authenticator app")));
        }
        if (command == QStringLiteral("disable") && oneArgument) return commands.setDisabled(args[1], true);
        if (command == QStringLiteral("enable") && oneArgument) return commands.setDisabled(args[1], false);
        if (command == QStringLiteral("push") && args.size() == 4) {
            return commands.push(documents(), args[1], args[2], args[3]);
        }
        // Reached by an unknown command and also by a known one with the wrong number of
        // arguments, since each test above checks both.
        return usage();
    } catch (const AuthError& e) {
        // Caught on its own so that the error's code can be printed after the message, e.g. "No
        // account has this email address. (user-not-found)".
        err << e.message() << " (" << e.code() << ")\n";
        return 1;
    } catch (const std::exception& e) {
        err << e.what() << '\n';
        return 1;
    }
}
