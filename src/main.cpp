#include "app/app.h"
#include "app/service_composition.h"
#include "app/startup_failure_dialog.h"
#include "features/account/email_link_opener.h"
#include "shared/auth/auth_account_store.h"
#include "shared/notifications/desktop_notifier.h"
#include "shared/notifications/desktop_push_messaging.h"
#include "shared/platform/app_config.h"
#include "shared/platform/install_layout.h"
#include "shared/platform/process_tuning.h"
#include "shared/platform/restart_request.h"
#include "shared/platform/single_instance.h"
#include "shared/services/notification_service.h"
#include "shared/services/theme_service.h"
#include "shared/store/remote/server_choice.h"
#include "shared/store/sqlite_document_store.h"
#include "shared/store/store_error.h"
#include "shared/store/store_file_check.h"
#include "shared/themes/app_themes.h"
#include "vantrey_update_checker/src/update_banner.h"
#include "vantrey_update_checker/src/update_service.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDebug>
#include <QLocale>
#include <QTimer>

#include <cstring>
#include <optional>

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

void nameApplication() {
    // One name for the config and data folders (and the preferences file inside the config folder).
    QCoreApplication::setOrganizationName(quorvel::AppConfig::kFolderName);
    QCoreApplication::setApplicationName(quorvel::AppConfig::kFolderName);
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
}

// The only arguments: links from account mails (the desktop file hands a clicked link over this way).
void describeArguments(QCommandLineParser& arguments) {
    arguments.setApplicationDescription(QStringLiteral("Quorvel: shared expenses for small groups."));
    arguments.addHelpOption();
    arguments.addVersionOption();
    arguments.addPositionalArgument(
        QStringLiteral("link"),
        QStringLiteral("A verification or password-reset link from an account email."),
        QStringLiteral("[link]"));
}

// --help and --version answer on the terminal and exit, so they must not need a display.
void answerInformationOptions(int argc, char* argv[]) {
    bool asked = false;
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"-h", "--help", "--help-all", "-v", "--version"})
            asked = asked || std::strcmp(argv[i], option) == 0;
    }
    if (!asked) return;
    QCoreApplication core(argc, argv);
    nameApplication();
    QCommandLineParser arguments;
    describeArguments(arguments);
    arguments.process(core);  // prints the answer and exits
}

// The data file cannot be opened: say what happened and where the file is, then end without a main window.
// Nothing has written to the file (the store refuses a newer or damaged one before opening it for writing).
int reportUnopenableData(const QString& detail) {
    const QString path = quorvel::AppConfig::databasePath();
    const auto state = quorvel::StoreFileCheck::inspect(path, quorvel::SqliteDocumentStore::kSchemaVersion);
    qCritical().noquote() << quorvel::StartupFailureDialog::explanation(state, detail)
                          << QStringLiteral("File: %1").arg(path);
    quorvel::AppThemes::apply(quorvel::ThemeService::instance().mode());
    quorvel::StartupFailureDialog dialog(path, state, detail);
    dialog.exec();
    return 1;
}

// The services for the saved server choice, or none (after telling the user) when the data cannot be opened.
std::optional<quorvel::AppServices> openServices() {
    try {
        return quorvel::composeServices(quorvel::ServerChoice::load());
    } catch (const quorvel::StoreError& error) {
        reportUnopenableData(error.message());
    } catch (const quorvel::AuthStoreError& error) {
        reportUnopenableData(QString::fromUtf8(error.what()));
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Process-wide settings go first, before any thread starts.
    quorvel::ProcessTuning::apply();

    answerInformationOptions(argc, argv);

    // 1. The user-interface binding.
    QApplication application(argc, argv);
    nameApplication();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quorvel"));
    // Matches the installed desktop entry, so the desktop shows its icon and name for the window.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quorvel.Quorvel"));
    QLocale::setDefault(
        QLocale(QLocale::English, QLocale::UnitedStates));  // the only locale the program speaks

    QCommandLineParser arguments;
    describeArguments(arguments);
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
    //    and identity come from the choice; data that cannot be opened is reported and ends start-up.
    QStringList pendingLinks = links;
    return quorvel::runRestartable([&] {
        const std::optional<quorvel::AppServices> opened = openServices();
        if (!opened) return 1;
        const quorvel::AppServices& services = *opened;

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
