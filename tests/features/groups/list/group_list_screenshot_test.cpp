/*
 * Seeds a group list, lets it settle, grabs it as an image and checks texts, colours and contrast
 * in the pixels, once per theme. Each test applies its theme before it builds the world, then
 * seeds, starts the screen and waits, because an image taken too early could show spinners or lack
 * rows. The PNG is saved before the pixel checks, so a run that fails them still leaves a picture.
 * The theme's name is part of the file name, which keeps the pictures of different themes apart.
 */
#include "features/groups/list/group_list_screen.h"
#include "features/groups/list/group_tile_widget.h"
#include "features/groups/list/pending_deletion_banner_widget.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/progress_spinner.h"
#include "support/group_list_test_world.h"
#include "support/screenshot_checks.h"
#include "support/wait_until.h"

#include <QImage>
#include <QLabel>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace quorvel {
namespace {

using testing::clippedTexts;
using testing::colourAt;
using testing::GroupListTestWorld;
using testing::inkContrast;
using testing::missingTexts;
using testing::saveScreenshot;

// Renders the group list with a few groups (one archived, one trip, one expanded) in a theme: every text
// fits, the key ones are in view, the header, cards and banner wear the theme's colours. The PNG stays under
// build/screenshots for a look.
class GroupListScreenshotTest : public ::testing::TestWithParam<AppThemeMode> {};

TEST_P(GroupListScreenshotTest, ListWithArchivedTripAndExpandedRows) {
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
    // Deleted 3,600,000,000 microseconds, one hour, before the world's own clock, so the age is
    // the same whenever the test runs.
    world.addGroup(QStringLiteral("gone"),
                   {{QStringLiteral("name"), "Ski trip"},
                    {QStringLiteral("deleted"), true},
                    {QStringLiteral("deletedAt"),
                     Timestamp::fromMicros(world.auth.clock->now().micros - 3'600'000'000LL)}});
    // The splits of each expense add up to its amount, here 22.5 + 22.5 = 45. Flat and trip get
    // expenses because their summary labels are measured below.
    world.addExpense(QStringLiteral("flat"), other, 45, {{world.me, 22.5}, {other, 22.5}});
    world.addExpense(QStringLiteral("trip"), world.me, 120, {{world.me, 60}, {other, 60}});
    world.addExpense(QStringLiteral("trip"), other, 30, {{world.me, 15}, {other, 15}}, false,
                     QStringLiteral("EUR"));

    GroupListScreen* screen = world.start(QSize(760, 820));
    // Five groups are seeded but four are expected: the archived one counts, while the deleted one
    // is represented by the banner.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->visibleGroupIds().size() == 4; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->pendingDeletionBanner()->isVisible(); }, 10000));
    // isVisibleTo asks whether the spinner would show if its tile did. Plain isVisible is also
    // false inside a hidden tile and could end the wait too early. An empty list would pass at
    // once, which the wait for four groups rules out.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QString& id : screen->visibleGroupIds()) {
                if (screen->tile(id)->summarySpinner()->isVisibleTo(screen->tile(id))) return false;
            }
            return true;
        },
        10000));
    GroupTile* trip = screen->tile(QStringLiteral("trip"));
    trip->setExpanded(true);
    const QStringList wanted{QStringLiteral("My Groups"),      QStringLiteral("1 group pending deletion"),
                             QStringLiteral("Flat 3B"),        QStringLiteral("Lisbon weekend"),
                             QStringLiteral("Friday dinners"), QStringLiteral("View Expenses"),
                             QStringLiteral("Delete group")};
    // The result of the wait is dropped on purpose: the assertion after it looks again and, on
    // failure, prints which texts are missing.
    waitUntil([&] { return missingTexts(*world.host, wanted).empty(); });
    ASSERT_THAT(missingTexts(*world.host, wanted), ::testing::IsEmpty());

    // One grab serves both the file and the checks, so the PNG shows exactly the pixels that were
    // measured.
    const QImage image = world.host->grab().toImage();
    ASSERT_TRUE(
        saveScreenshot(image, QStringLiteral("group_list_%1.png").arg(AppThemeModeX::name(GetParam()))));
    EXPECT_THAT(clippedTexts(*world.host), ::testing::IsEmpty());
    const AppTheme& theme = AppThemes::current();
    AppHeader* header = screen->header();
    // The point is relative to the header: for a width of 760 it is (380, 4). It has to hit bare
    // background, since a glyph there would give the ink's colour.
    EXPECT_EQ(colourAt(image, *world.host, *header, QPoint(header->width() / 2, 4)), theme.headerBackground);
    for (const QString& id : {QStringLiteral("flat"), QStringLiteral("trip")}) {
        GroupTile* tile = screen->tile(id);
        EXPECT_EQ(colourAt(image, *world.host, *tile, QPoint(tile->width() / 2, 6)), theme.cardBackground)
            << id.toStdString();
        EXPECT_GE(inkContrast(image, *world.host, *tile->titleLabel()), 4.5) << id.toStdString();
        // The summary is held to a lower limit than the title, 3.0 against 4.5; a value exactly on
        // the limit passes.
        EXPECT_GE(inkContrast(image, *world.host, *tile->summaryLabel()), 3.0) << id.toStdString();
    }
    // Between the banners and the first tile the page shows through.
    GroupTile* first = screen->tile(QStringLiteral("flat"));
    // The negative y lies 3 above the tile's top edge, outside the tile. This relies on flat, with
    // sortOrder 0, being the topmost one.
    EXPECT_EQ(colourAt(image, *world.host, *first, QPoint(first->width() / 2, -3)), theme.pageBackground);
    PendingDeletionBanner* banner = screen->pendingDeletionBanner();
    EXPECT_EQ(colourAt(image, *world.host, *banner, QPoint(banner->width() / 2, banner->height() - 4)),
              theme.colors.errorContainer);
    EXPECT_GE(inkContrast(image, *world.host, *banner->titleLabel()), 4.5);
}

// Pixels of an image that are strongly one colour: far from grey, as no text ink or card is.
int saturatedPixels(const QImage& image, const std::function<bool(const QColor&)>& wanted) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Saturation and value both run from 0 to 255. (200, 40, 40) has saturation 204 and
            // value 200 and goes on to the caller's test. (60, 0, 0) is fully saturated but too
            // dark, so near-black pixels are not counted.
            if (pixel.hsvSaturation() > 150 && pixel.value() > 80 && wanted(pixel)) ++count;
        }
    }
    return count;
}

TEST_P(GroupListScreenshotTest, AFlagInAGroupNameDrawsInItsColours) {
    AppThemes::apply(GetParam());
    GroupListTestWorld world;
    world.addGroup(QStringLiteral("trip"), {{QStringLiteral("name"), "Lisbon \U0001F1F5\U0001F1F9"},
                                            {QStringLiteral("type"), "trip"},
                                            {QStringLiteral("sortOrder"), 0}});
    GroupListScreen* screen = world.start(QSize(760, 420));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->visibleGroupIds().size() == 1; }, 10000));
    QLabel* title = screen->tile(QStringLiteral("trip"))->titleLabel();
    ASSERT_TRUE(waitUntil([&] { return title->text().startsWith(QStringLiteral("Lisbon")); }));
    // Only the label is grabbed for counting, so coloured pixels elsewhere in the window can't
    // stand in for the flag.
    const QImage image = title->grab().toImage();
    ASSERT_TRUE(
        saveScreenshot(world.host->grab().toImage(),
                       QStringLiteral("group_list_flag_%1.png").arg(AppThemeModeX::name(GetParam()))));
    // Portugal's flag is green and red: as a colour picture, not as letters or boxes in the text's ink.
    EXPECT_GT(saturatedPixels(
                  image, [](const QColor& c) { return c.green() > 2 * c.red() && c.green() > c.blue(); }),
              10);
    // No pixel can satisfy both this test and the green one, and yellow (255, 255, 0) satisfies
    // neither, so each colour must be present by itself with at least 11 pixels.
    EXPECT_GT(
        saturatedPixels(image, [](const QColor& c) { return c.red() > 2 * c.green() && c.red() > c.blue(); }),
        10);
}

// Every test of the suite runs once per theme. The returned name becomes part of the test's name,
// so it must be unique and hold only characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Themes, GroupListScreenshotTest,
                         ::testing::Values(AppThemeMode::light, AppThemeMode::highContrast,
                                           AppThemeMode::dark),
                         [](const auto& info) { return AppThemeModeX::name(info.param).toStdString(); });

}  // namespace
}  // namespace quorvel
