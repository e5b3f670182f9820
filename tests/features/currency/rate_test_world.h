#pragma once

#include "shared/services/app_services.h"
#include "shared/services/exchange_rate_service.h"
#include "shared/services/user_repository.h"
#include "shared/store/sqlite_document_store.h"
#include "shared/view_components/snack_bar_messenger.h"
#include "support/auth_test_support.h"
#include "support/fixture_http_server.h"
#include "support/wait_until.h"

#include <QSettings>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

namespace quorvel::testing {

// A signed-in user on a real store file, a loopback rate server behind a real rate service, and a host with a
// message bar in which a screen is shown as the frame shows it.
class RateTestWorld {
  public:
    static constexpr const char* kPassword = "correct horse 1";

    // online: how the rate service learns whether it may go out; the world's own flag unless given.
    explicit RateTestWorld(std::function<bool()> online = {}) {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           auth.dir.filePath(QStringLiteral("settings")));
        // A Wednesday at noon, local time.
        auth.clock->set(QDateTime(QDate(2025, 1, 8), QTime(12, 0)));
        database = SqliteDocumentStore::open(auth.databasePath(), auth.clock);
        accounts = auth.service();
        me = accounts
                 ->createUserWithEmailAndPassword(QStringLiteral("ada@example.com"),
                                                  QString::fromLatin1(kPassword))
                 .uid;
        ExchangeRateService::Options options;
        options.database = database;
        options.clock = auth.clock;
        options.isOnline =
            online ? std::move(online) : std::function<bool()>([this] { return onlineFlag.load(); });
        options.sources.frankfurterBaseUrl = server.baseUrl();
        options.sources.supplementalUrlTemplate = server.baseUrl() + QStringLiteral("/cdn@{date}");
        options.requestTimeout = std::chrono::seconds(5);
        rates = std::make_shared<ExchangeRateService>(std::move(options));
    }

    AppServices services() const { return AppServices{database, accounts, auth.clock, rates}; }

    // Merges fields into the signed-in user's document.
    void setUserFields(const ValueMap& fields) const {
        UserRepository(database, accounts, auth.clock).updateUserFields(fields);
    }

    // A complete, current cache document for the day: units per GBP.
    void cacheDay(const QDate& day, double usd = 1.25, double eur = 1.2) const {
        ValueMap rates{{QStringLiteral("USD"), Value(usd)},
                       {QStringLiteral("EUR"), Value(eur)},
                       {QStringLiteral("AED"), Value(4.59)},
                       {QStringLiteral("MDL"), Value(23.0)},
                       {QStringLiteral("UAH"), Value(52.75)}};
        cacheRates(day, rates, 10);
    }
    // A rates document written expiresInDays from now (negative: already expired).
    void cacheRates(const QDate& day, const ValueMap& rates, int expiresInDays) const {
        const qint64 now = auth.clock->now().micros;
        database->doc(QStringLiteral("exchangeRates/") + day.toString(Qt::ISODate))
            .set(ValueMap{{QStringLiteral("rates"), Value(rates)},
                          {QStringLiteral("noData"), Value(false)},
                          {QStringLiteral("fetchedAt"), Value(auth.clock->now())},
                          {QStringLiteral("expiresAt"),
                           Value(Timestamp::fromMicros(now + expiresInDays * 86'400'000'000LL))}});
    }
    // Every weekday of the last 14 days complete, so that opening the converter fetches nothing.
    void cacheLastFortnight() const {
        const QDate today = auth.clock->nowDateTime().date();
        for (int i = 0; i < 14; ++i) {
            const QDate day = today.addDays(-i);
            if (day.dayOfWeek() < 6) cacheDay(day);
        }
    }

    // Shows the screen inside a host with a message bar.
    template <typename Screen>
    Screen* show(Screen* screen, QSize size = QSize(720, 900)) {
        host = std::make_unique<QWidget>();
        host->resize(size);
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        messenger = new SnackBarMessenger(host.get());
        screen->setParent(host.get());
        layout->addWidget(screen);
        host->show();
        return screen;
    }

    // Closes the screen and lets every background task finish before the files go.
    void finish(const std::vector<QThreadPool*>& pools) {
        host.reset();
        for (QThreadPool* pool : pools) pool->waitForDone();
        QCoreApplication::processEvents();
    }

    AuthTestWorld auth;
    FixtureHttpServer server;
    std::atomic<bool> onlineFlag{true};
    std::shared_ptr<SqliteDocumentStore> database;
    std::shared_ptr<LocalAuthService> accounts;
    std::shared_ptr<ExchangeRateService> rates;
    QString me;
    std::unique_ptr<QWidget> host;
    SnackBarMessenger* messenger = nullptr;
};

}  // namespace quorvel::testing
