#include "features/groups/group_detail_expense_list_widget.h"
#include "features/groups/group_detail_screen.h"
#include "shared/themes/app_themes.h"

#include "group_detail_world.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::GroupDetailWorld;
using Spec = GroupDetailWorld::Spec;

// Renders a busy group's page (a private expense, one in euros, a PAID badge, settlements, payments and
// activity) in a theme and keeps the PNG under build/screenshots for a look.
class GroupDetailScreenshotTest : public ::testing::TestWithParam<AppThemeMode> {};

TEST_P(GroupDetailScreenshotTest, BusyGroup) {
    AppThemes::apply(GetParam());
    GroupDetailWorld world;
    world.addGroup({world.me});
    const QString me = world.me;
    const QString bob = GroupDetailWorld::kBob;
    const QString cy = GroupDetailWorld::kCy;
    const QString dinner = world.addExpense(Spec()
                                                .title(QStringLiteral("Dinner at Rosa's"))
                                                .paidBy(bob)
                                                .amount(60)
                                                .shares({{me, 20}, {bob, 20}, {cy, 20}})
                                                .category(QStringLiteral("FOOD")));
    world.addExpense(Spec()
                         .title(QStringLiteral("Museum tickets"))
                         .paidBy(cy)
                         .amount(36)
                         .currency(QStringLiteral("EUR"))
                         .rate(0.85)
                         .shares({{me, 12}, {bob, 12}, {cy, 12}})
                         .category(QStringLiteral("ENTERTAINMENT"))
                         .daysAgo(1));
    world.addExpense(Spec()
                         .title(QStringLiteral("Birthday present"))
                         .paidBy(me)
                         .amount(45)
                         .isPrivate(true)
                         .shares({{me, 22.5}, {bob, 22.5}})
                         .category(QStringLiteral("FAMILY"))
                         .daysAgo(2));
    world.addExpense(Spec()
                         .title(QStringLiteral("Electricity"))
                         .paidBy(me)
                         .amount(84.3)
                         .shares({{me, 28.1}, {bob, 28.1}, {cy, 28.1}})
                         .category(QStringLiteral("UTILITIES"))
                         .daysAgo(4));
    world.addExpense(Spec()
                         .title(QStringLiteral("Train to Brighton"))
                         .paidBy(bob)
                         .amount(24.6)
                         .shares({{me, 12.3}, {bob, 12.3}})
                         .category(QStringLiteral("TRANSPORT"))
                         .daysAgo(6));
    world.addExpense(Spec()
                         .title(QStringLiteral("Cleaning supplies"))
                         .paidBy(cy)
                         .amount(9.99)
                         .shares({{me, 3.33}, {bob, 3.33}, {cy, 3.33}})
                         .category(QStringLiteral("OTHER_MISC"))
                         .daysAgo(9));
    world.addPayment(me, bob, 20, {{dinner, 20}});
    world.addPayment(cy, me, 15.5);
    world.addActivity(bob, QStringLiteral("added Dinner at Rosa's"), false, dinner);
    world.auth.clock->advanceSeconds(60 * 3);
    world.addActivity(me, QStringLiteral("paid Bob £20.00"));
    world.auth.clock->advanceSeconds(3600 * 5);

    GroupDetailScreen* screen = world.open(false, QSize(860, 1900));
    ASSERT_EQ(screen->content(), GroupDetailScreen::Content::page);
    QTest::qWait(50);
    const QString dir =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots"));
    QDir().mkpath(dir);
    const QImage image = world.host->grab().toImage();
    ASSERT_TRUE(image.save(
        QDir(dir).filePath(QStringLiteral("group_detail_%1.png").arg(AppThemeModeX::name(GetParam())))));
    // What the picture is meant to show is there.
    EXPECT_EQ(screen->expenseList()->rowCount(), 6);
    EXPECT_EQ(screen->expenseList()->model()->index(0, 0).data(GroupDetailExpenseList::BadgeRole).toString(),
              QStringLiteral("PAID"));
    AppThemes::apply(AppThemeMode::light);  // the other tests of this program expect the default look
}

INSTANTIATE_TEST_SUITE_P(Themes, GroupDetailScreenshotTest,
                         ::testing::Values(AppThemeMode::light, AppThemeMode::highContrast,
                                           AppThemeMode::dark),
                         [](const auto& info) { return AppThemeModeX::name(info.param).toStdString(); });

}  // namespace
}  // namespace quorvel
