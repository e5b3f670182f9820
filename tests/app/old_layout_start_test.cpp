/*
 * Builds an installation in the older folder layout, runs the start-up steps over it and checks
 * that the same user and group appear in the window. It then checks the disk: the files have to be
 * in the new folders and the old folders gone. The order matters, since the layout is prepared
 * before the paths are used to open the store and the account service.
 */
#include "app/app.h"
#include "features/groups/list/group_list_screen.h"
#include "shared/platform/install_layout.h"
#include "shared/view_components/navigator.h"
#include "support/legacy_install_world.h"

#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::LegacyInstallation;
using testing::TemporaryHome;

// A user of the earlier version starts this one: the start-up steps of the program, then its window.
TEST(OldLayoutStartTest, AnEarlierInstallationStartsSignedInWithItsGroupAndEveryFileInTheNewPlaces) {
    TemporaryHome home;
    auto clock = std::make_shared<ManualClock>();
    // The old data and the new program share this clock, so the age of anything in the files does
    // not depend on the day the test runs.
    clock->set(QDateTime(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC));
    LegacyInstallation legacy(clock);
    const QString uid = legacy.create();

    InstallLayout::prepare();
    AppServices services;
    services.clock = clock;
    services.database = SqliteDocumentStore::open(AppConfig::databasePath(), clock);
    services.auth = LocalAuthService::fromAppConfig(clock);
    App app(services);
    app.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.gate() == App::Gate::signedIn; }, 5000));
    // The same uid shows that the old session was carried over and no new account was made.
    EXPECT_EQ(app.currentUser()->uid, uid);
    auto* list = qobject_cast<GroupListScreen*>(app.navigator()->home());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return list->visibleGroupIds() == QStringList{LegacyInstallation::kGroupId}; }, 10000));

    const QString data = home.dataHome() + QLatin1Char('/') + AppConfig::folderName();
    const QString config = home.configHome() + QLatin1Char('/') + AppConfig::folderName();
    for (const QString& file :
         {data + QStringLiteral("/quorvel.db"), data + QStringLiteral("/quorvel.db.device-key"),
          config + QStringLiteral("/quorvel.ini"), config + QStringLiteral("/auth-session.token"),
          AppConfig::preferencesFilePath()}) {
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    }
    EXPECT_EQ(QFileInfo(AppConfig::preferencesFilePath()).absolutePath(), config);
    EXPECT_EQ(QSettings().value(QStringLiteral("app_theme_mode")).toString(), QStringLiteral("dark"));
    // A copy that left the old folders in place would pass the checks above and fail here. The
    // names differ from the new file names by their capital letter, so this relies on a file
    // system that tells case apart.
    EXPECT_FALSE(QFileInfo::exists(home.dataHome() + QStringLiteral("/Quorvel")));
    EXPECT_FALSE(QFileInfo::exists(home.configHome() + QStringLiteral("/Quorvel")));
}

}  // namespace
}  // namespace quorvel
