/*
 * Assembles the AppServices for one run, either around the embedded store or around a server.
 * composeServices() picks the branch and falls back to the local one when the server branch throws
 * a StoreError. Both branches get their exchange rates from rateService(), backed by the same
 * embedded database file.
 */
#include "app/service_composition.h"

#include "app/remote_account_binding.h"
#include "shared/auth/local_auth_service.h"
#include "shared/auth/remote_auth_service.h"
#include "shared/platform/app_config.h"
#include "shared/services/network_status_service.h"
#include "shared/store/remote/account_database.h"
#include "shared/store/remote/sync_monitor.h"
#include "shared/store/sqlite_document_store.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>

namespace quorvel {

namespace {

std::shared_ptr<ExchangeRateService> rateService(std::shared_ptr<DocumentDatabase> database,
                                                 const std::shared_ptr<Clock>& clock) {
    NetworkStatusService* network = &NetworkStatusService::instance();
    ExchangeRateService::Options options;
    options.database = std::move(database);
    options.clock = clock;
    // Connectivity is asked anew on each call, so the rate service follows changes after it has
    // been built.
    options.isOnline = [network] { return network->isOnline(); };
    return std::make_shared<ExchangeRateService>(std::move(options));
}

AppServices onThisComputer() {
    AppServices services;
    // AppServices brings its own clock; store, accounts and rates share it so that they agree on
    // the time.
    services.database = SqliteDocumentStore::open(AppConfig::databasePath(), services.clock);
    services.auth = LocalAuthService::fromAppConfig(services.clock);
    services.rates = rateService(services.database, services.clock);
    return services;
}

AppServices onServer(const ServerChoice& choice) {
    AppServices services;
    auto endpoint =
        std::make_shared<RemoteEndpoint>(choice.baseUrl, choice.certificatePem, choice.fingerprint);
    auto auth = std::make_shared<RemoteAuthService>(endpoint, sessionFilePath(choice));
    auto database = std::make_shared<AccountDatabase>();
    auto monitor = std::make_shared<SyncMonitor>();
    RemoteAccountBinding::Options options;
    options.cacheDirectory = AppConfig::dataDirectory();
    options.clock = services.clock;
    // The monitor goes in as a plain pointer that the binding does not own; services.sync keeps it
    // alive. Binding comes before the services are handed out, so a session kept from an earlier
    // run already has its store.
    RemoteAccountBinding::bind(endpoint, auth, database, monitor.get(), options);
    services.database = database;
    services.auth = auth;
    services.sync = monitor;
    // Rates are public and the server keeps none: they are cached in the embedded store on this computer,
    // so conversions work offline and a fetched day is not fetched again.
    services.rates =
        rateService(SqliteDocumentStore::open(AppConfig::databasePath(), services.clock), services.clock);
    return services;
}

}  // namespace

QString sessionFilePath(const ServerChoice& choice) {
    // Lower-casing makes addresses that differ only in case share one session. The SHA-256 digest
    // gives 64 hex digits, of which the first 16 (8 bytes) name the file, so no character of the
    // address can upset the file system.
    const QByteArray key =
        QCryptographicHash::hash(choice.baseUrl.toLower().toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    return QDir(AppConfig::configDirectory())
        .filePath(QStringLiteral("server-session-%1.json").arg(QString::fromLatin1(key)));
}

AppServices composeServices(const ServerChoice& choice) {
    if (choice.isLocal()) return onThisComputer();
    try {
        return onServer(choice);
    } catch (const StoreError& error) {
        // Only a damaged choice gets here (load() checks the certificate against its fingerprint).
        qWarning().noquote() << "The server choice cannot be used; the data on this computer is shown:"
                             << error.what();
        // This call is outside the try block, so a StoreError from it reaches the caller.
        return onThisComputer();
    }
}

}  // namespace quorvel
