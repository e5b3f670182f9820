/*
 * Renders the group list once per theme and keeps each result as a PNG. A run applies the theme,
 * seeds a test world with groups and expenses, and starts the screen. It then waits until rows,
 * deletion banner and summaries have all arrived, because a grab taken earlier would show a
 * half-loaded list. The checks cover loading and saving; how the picture looks is left to a
 * person.
 */
#include "features/groups/group_list_screen.h"
#include "features/groups/group_tile_widget.h"
#include "features/groups/pending_deletion_banner_widget.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/progress_spinner.h"
#include "support/group_list_test_world.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::GroupListTestWorld;

// Renders the group list with a few groups (one archived, one trip, one expanded) in a theme and keeps the
// PNG under build/screenshots for a look.
class GroupListScreenshotTest : public ::testing::TestWithParam<AppThemeMode> {};

TEST_P(GroupListScreenshotTest, ListWithArchivedTripAndExpandedRows) {
    // Applied before the world and its widgets exist, so the screen is built in this theme from
    // the start.
    AppThemes::apply(GetParam());
    GroupListTestWorld world;
    const QString other = QStringLiteral("other-member");
    const QStringList both{world.me, other};
    world.addGroup(QStringLiteral("flat"), {{QStringLiteral("name"), "Flat 3B"},
                                            {QStringLiteral("members"), Value(both)},
                                            {QStringLiteral("sortOrder"), 0}});
    world.addGroup(QStringLiteral("trip"),
                   {{QStringLiteral("name"), "Lisbon weekend"},
                    {QStringLiteral("type"), "trip"},
                    {QStringLiteral("members"), Value(both)},
                    {QStringLiteral("currencies"), Value(QStringList{"GBP", "EUR"})},
                    {QStringLiteral("tripStartDate"), QDateTime(QDate(2025, 4, 4), QTime(0, 0))},
                    {QStringLiteral("tripEndDate"), QDateTime(QDate(2025, 4, 9), QTime(0, 0))},
                    {QStringLiteral("sortOrder"), 1}});
    world.addGroup(QStringLiteral("meal"), {{QStringLiteral("name"), "Friday dinners"},
                                            {QStringLiteral("type"), "meal"},
                                            {QStringLiteral("sortOrder"), 2}});
    world.addGroup(QStringLiteral("old"), {{QStringLiteral("name"), "College house 2019"},
                                           {QStringLiteral("type"), "college"},
                                           {QStringLiteral("archived"), true},
                                           {QStringLiteral("sortOrder"), 3}});
    // Deleted one hour before the clock's now (3,600,000,000 microseconds). It feeds the banner
    // and gets no row, which is why five groups are added but four rows awaited.
    world.addGroup(QStringLiteral("gone"),
                   {{QStringLiteral("name"), "Ski trip"},
                    {QStringLiteral("deleted"), true},
                    {QStringLiteral("deletedAt"),
                     Timestamp::fromMicros(world.auth.clock->now().micros - 3'600'000'000LL)}});
    // The flat leaves the user 22.50 short; the trip puts them 60 ahead in pounds and 15 behind in
    // euros, so the picture has both signs and a second currency.
    world.addExpense(QStringLiteral("flat"), other, 45, {{world.me, 22.5}, {other, 22.5}});
    world.addExpense(QStringLiteral("trip"), world.me, 120, {{world.me, 60}, {other, 60}});
    world.addExpense(QStringLiteral("trip"), other, 30, {{world.me, 15}, {other, 15}}, false,
                     QStringLiteral("EUR"));

    GroupListScreen* screen = world.start(QSize(760, 820));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->visibleGroupIds().size() == 4; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->pendingDeletionBanner()->isVisible(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // isVisibleTo asks whether the spinner is shown relative to its own tile, whatever the
            // state of the widgets further up.
            for (const QString& id : screen->visibleGroupIds()) {
                if (screen->tile(id)->summarySpinner()->isVisibleTo(screen->tile(id))) return false;
            }
            return true;
        },
        10000));
    screen->tile(QStringLiteral("trip"))->setExpanded(true);
    // Lets the event loop lay out the expanded row before the grab.
    QTest::qWait(50);

    // Built from the executable's directory, so the working directory of the run does not matter.
    const QString dir =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots"));
    QDir().mkpath(dir);
    const QImage image = world.host->grab().toImage();
    const QString path =
        QDir(dir).filePath(QStringLiteral("group_list_%1.png").arg(AppThemeModeX::name(GetParam())));
    ASSERT_TRUE(image.save(path));
    EXPECT_FALSE(image.isNull());
}

// The theme's name ends both the test name and the file name, so the three runs do not overwrite
// each other's picture.
INSTANTIATE_TEST_SUITE_P(Themes, GroupListScreenshotTest,
                         ::testing::Values(AppThemeMode::light, AppThemeMode::highContrast,
                                           AppThemeMode::dark),
                         [](const auto& info) { return AppThemeModeX::name(info.param).toStdString(); });

}  // namespace
}  // namespace quorvel
