#include "app.h"
#include "email_link_opener.h"
#include "shared/notifications/desktop_notifier.h"
#include "shared/notifications/desktop_push_messaging.h"
#include "shared/platform/app_config.h"
#include "shared/platform/install_layout.h"
#include "shared/platform/process_tuning.h"
#include "shared/platform/restart_request.h"
#include "shared/platform/single_instance.h"
#include "shared/services/notification_service.h"
#include "shared/services/service_composition.h"
#include "shared/services/theme_service.h"
#include "shared/store/remote/server_choice.h"
#include "vantrey_update_checker/src/update_banner.h"
#include "vantrey_update_checker/src/update_service.h"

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
    QLocale::setDefault(
        QLocale(QLocale::English, QLocale::UnitedStates));  // the only locale the program speaks

    // The only arguments: links from account mails (the desktop file hands a clicked link over this way).
    QCommandLineParser arguments;
    arguments.setApplicationDescription(QStringLiteral("Quorvel: shared expenses for small groups."));
    arguments.addHelpOption();
    arguments.addVersionOption();
    arguments.addPositionalArgument(
        QStringLiteral("link"),
        QStringLiteral("A verification or password-reset link from an account email."),
        QStringLiteral("[link]"));
    arguments.process(application);
    const QStringList links = arguments.positionalArguments();

    // 2. Before anything opens, the files are put in their places and made private; problems there are
    //    logged, not fatal.
    quorvel::InstallLayout::prepare();
    // One running copy per user and database: a later start hands its links to it, which raises its window.
    quorvel::SingleInstance instance(
        quorvel::SingleInstance::socketPathFor(quorvel::AppConfig::databasePath()));
    if (instance.start(links) == quorvel::SingleInstance::Role::secondary) return 0;
    if (instance.role() == quorvel::SingleInstance::Role::alone) {
        qWarning().noquote() << "Running without the one-copy guard:" << instance.errorString();
    }

    // 3. The stored theme mode, in force before the first frame, and the update check, not waited for.
    quorvel::ThemeService::instance().init();
    swallowingErrors("Update check:", startUpdateChecker);

    // 4. Services and frame, built again in this process whenever the server choice changes. The database
    //    and identity come from the choice; a failure to open them stops start-up.
    QStringList pendingLinks = links;
    return quorvel::runRestartable([&] {
        const quorvel::AppServices services = quorvel::composeServices(quorvel::ServerChoice::load());

        // Notifications; failures are swallowed.
        std::unique_ptr<quorvel::NotificationService> notifications;
        swallowingErrors("Notification set-up:", [&] { notifications = initNotifications(services); });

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
        if (!pendingLinks.isEmpty()) {
            QTimer::singleShot(0, &app, [openLinks, given = pendingLinks] { openLinks(given); });
            pendingLinks.clear();
        }
        return application.exec();
    });
}
