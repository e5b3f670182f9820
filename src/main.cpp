#include "app.h"
#include "shared/auth/local_auth_service.h"
#include "shared/platform/app_config.h"
#include "shared/platform/install_layout.h"
#include "shared/platform/process_tuning.h"
#include "shared/platform/single_instance.h"
#include "shared/notifications/desktop_notifier.h"
#include "shared/notifications/desktop_push_messaging.h"
#include "shared/services/network_status_service.h"
#include "shared/services/notification_service.h"
#include "shared/services/theme_service.h"
#include "shared/store/sqlite_document_store.h"
#include "vantrey_update_checker/src/update_banner.h"
#include "vantrey_update_checker/src/update_service.h"
#include "email_link_opener.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>
#include <QLocale>
#include <QTimer>

namespace {

// Runs a start-up step whose failure must not stop the program.
template <typename Step>
void swallowingErrors(const char* what, Step step) {
    try {
        step();
    } catch (const std::exception& e) {
        qDebug() << what << e.what();
    } catch (...) {
        qDebug() << what << "failed";
    }
}

// Push messages through the shared database and local notifications on the desktop's notification service.
// The service lives until the program ends; a failed set-up leaves the program without both.
std::unique_ptr<quorvel::NotificationService> initNotifications(const quorvel::AppServices& services) {
    auto notifications = std::make_unique<quorvel::NotificationService>(
        std::make_shared<quorvel::DesktopPushMessaging>(services.database, services.auth),
        std::make_shared<quorvel::DesktopNotifier>(), services.database, services.auth, services.clock);
    notifications->init();
    return notifications;
}

// The first check and the four-hourly ones run in the background; their failures stay silent.
void startUpdateChecker() { quorvel::UpdateService::instance().init(); }

}  // namespace

int main(int argc, char* argv[]) {
    // Process-wide settings go first, before any thread starts.
    quorvel::ProcessTuning::apply();

    // 1. The user-interface binding.
    QApplication application(argc, argv);
    // One name for the config and data folders (and the preferences file inside the config folder).
    QCoreApplication::setOrganizationName(quorvel::AppConfig::kFolderName);
    QCoreApplication::setApplicationName(quorvel::AppConfig::kFolderName);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quorvel"));
    // Matches the installed desktop entry, so the desktop shows its icon and name for the window.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quorvel.Quorvel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));  // the only locale the program speaks

    // The only arguments: links from account mails (the desktop file hands a clicked link over this way).
    QCommandLineParser arguments;
    arguments.setApplicationDescription(QStringLiteral("Quorvel: shared expenses for small groups."));
    arguments.addHelpOption();
    arguments.addVersionOption();
    arguments.addPositionalArgument(QStringLiteral("link"),
                                    QStringLiteral("A verification or password-reset link from an account email."),
                                    QStringLiteral("[link]"));
    arguments.process(application);
    const QStringList links = arguments.positionalArguments();

    // 2. The database and identity the whole program shares. A failure here stops start-up. Before anything
    //    opens, the files are put in their places and made private; problems there are logged, not fatal.
    quorvel::InstallLayout::prepare();
    // One running copy per user and database: a later start hands its links to it, which raises its window.
    quorvel::SingleInstance instance(quorvel::SingleInstance::socketPathFor(quorvel::AppConfig::databasePath()));
    if (instance.start(links) == quorvel::SingleInstance::Role::secondary) return 0;
    if (instance.role() == quorvel::SingleInstance::Role::alone) {
        qWarning().noquote() << "Running without the one-copy guard:" << instance.errorString();
    }
    quorvel::AppServices services;
    services.database = quorvel::SqliteDocumentStore::open(quorvel::AppConfig::databasePath(), services.clock);
    services.auth = quorvel::LocalAuthService::fromAppConfig(services.clock);

    // 3. Database settings: the embedded store always persists locally and caches nothing apart, so there is
    //    nothing to set.

    // 4. The online flag starts watching connectivity. The rate service reads it from worker threads.
    quorvel::NetworkStatusService* network = &quorvel::NetworkStatusService::instance();
    quorvel::ExchangeRateService::Options rateOptions;
    rateOptions.database = services.database;
    rateOptions.clock = services.clock;
    rateOptions.isOnline = [network] { return network->isOnline(); };
    services.rates = std::make_shared<quorvel::ExchangeRateService>(std::move(rateOptions));

    // 5. Notifications; failures are swallowed.
    std::unique_ptr<quorvel::NotificationService> notifications;
    swallowingErrors("Notification set-up:", [&] { notifications = initNotifications(services); });

    // 6. The stored theme mode, in force before the first frame.
    quorvel::ThemeService::instance().init();

    // 7. The update check, not waited for.
    swallowingErrors("Update check:", startUpdateChecker);

    // 8. The frame.
    quorvel::App app(services, quorvel::App::defaultHooks(services));
    app.setUpdateBanner(new quorvel::UpdateBanner(quorvel::UpdateService::instance()));
    app.show();
    const auto openLinks = [&app](const QStringList& given) {
        app.setWindowState((app.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        app.raise();
        app.activateWindow();
        for (const QString& link : given) quorvel::EmailLinkOpener::instance().open(link, &app);
    };
    QObject::connect(&instance, &quorvel::SingleInstance::received, &app, openLinks);
    if (!links.isEmpty()) QTimer::singleShot(0, &app, [openLinks, links] { openLinks(links); });
    return application.exec();
}
