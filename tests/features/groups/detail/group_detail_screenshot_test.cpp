/*
 * Builds a fake group in a GroupDetailWorld, opens its detail page at a fixed size and checks the
 * result both through the widget tree and through the pixels of a grabbed image. Each test follows
 * the same order: apply the theme, fill the world, open the screen, wait for the expected texts,
 * grab and save a PNG, then restore the light theme. The wait has to come before the grab, since
 * an image taken earlier could miss sections that are still loading. The theme is shared by the
 * whole program, so it is set first and put back last.
 */
#include "features/groups/detail/group_detail_expense_list_widget.h"
#include "features/groups/detail/group_detail_screen.h"
#include "features/payments/payment_list_widget.h"
#include "shared/models/money.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "support/screenshot_checks.h"
#include "support/wait_until.h"

#include "group_detail_world.h"

#include <QImage>
#include <QLabel>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::clippedTexts;
using testing::colourAt;
using testing::GroupDetailWorld;
using testing::inkContrast;
using testing::missingTexts;
using testing::saveScreenshot;
using Spec = GroupDetailWorld::Spec;

// Renders a busy group's page (a private expense, one in euros, a PAID badge, settlements, payments and
// activity) in a theme: every text fits, the sections are in view, the rows are readable and the private one
// stands out. The PNG stays under build/screenshots for a look.
class GroupDetailScreenshotTest : public ::testing::TestWithParam<AppThemeMode> {};

// The expenses are added newest first, so insertion order and date order agree and the row numbers
// checked below can be read off the order of the calls: Dinner is row 0, Museum tickets row 1,
// Birthday present row 2.
TEST_P(GroupDetailScreenshotTest, BusyGroup) {
    // Must precede opening the screen: the expected colours are later read from
    // AppThemes::current(), so page and expectation have to come from the same theme.
    AppThemes::apply(GetParam());
    GroupDetailWorld world;
    world.addGroup({world.me});
    const QString me = world.me;
    const QString bob = GroupDetailWorld::kBob;
    const QString cy = GroupDetailWorld::kCy;
    // The id is kept because the payment and the first activity entry both refer to this expense.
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
    // This has to stay the third expense, as the tint checks look for the private one at row 2. It
    // is split between two people, 22.5 + 22.5 = 45, and Cy has no share.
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
    // The 20 is assigned to Dinner and equals my whole share of it (60 split three ways), which is
    // what the PAID badge expected on row 0 rests on. The next payment names no expense.
    world.addPayment(me, bob, 20, {{dinner, 20}});
    world.addPayment(cy, me, 15.5);
    world.addActivity(bob, QStringLiteral("added Dinner at Rosa's"), false, dinner);
    // Moving the clock gives the entries different ages: when the page opens, the first is 5 hours
    // 3 minutes old and the second 5 hours.
    world.auth.clock->advanceSeconds(60 * 3);
    world.addActivity(me, QStringLiteral("paid Bob £20.00"));
    world.auth.clock->advanceSeconds(3600 * 5);

    // The height matters: all six expense rows must lie inside the list's viewport without
    // scrolling, or the row checks stop.
    GroupDetailScreen* screen = world.open(false, QSize(860, 1900));
    ASSERT_EQ(screen->content(), GroupDetailScreen::Content::page);
    const QStringList wanted{QStringLiteral("Flat"),     QStringLiteral("Expenses"),
                             QStringLiteral("Balances"), QStringLiteral("Suggested settlements"),
                             QStringLiteral("Payments"), QStringLiteral("Recent Activity")};
    // The result is ignored on purpose, because the assertion after it repeats the search and
    // prints which texts are missing.
    waitUntil([&] { return missingTexts(*world.host, wanted).empty(); });
    ASSERT_THAT(missingTexts(*world.host, wanted), ::testing::IsEmpty());
    // One grab serves all pixel checks, so every colour is read from the same moment as the saved
    // picture.
    const QImage image = world.host->grab().toImage();
    ASSERT_TRUE(
        saveScreenshot(image, QStringLiteral("group_detail_%1.png").arg(AppThemeModeX::name(GetParam()))));
    EXPECT_THAT(clippedTexts(*world.host), ::testing::IsEmpty());
    const AppTheme& theme = AppThemes::current();
    AppHeader* header = screen->header();
    // Both sample points sit close to an edge, where plain background is expected rather than
    // text.
    EXPECT_EQ(colourAt(image, *world.host, *header, QPoint(header->width() / 2, 4)), theme.headerBackground);
    EXPECT_EQ(colourAt(image, *world.host, *screen, QPoint(8, screen->height() - 8)), theme.pageBackground);

    // What the picture is meant to show is there: six readable rows, the private one tinted, a PAID badge.
    GroupDetailExpenseList* list = screen->expenseList();
    ASSERT_EQ(list->rowCount(), 6);
    EXPECT_EQ(list->model()->index(0, 0).data(GroupDetailExpenseList::BadgeRole).toString(),
              QStringLiteral("PAID"));
    const QWidget& rows = *list->viewport();
    for (int row = 0; row < 6; ++row) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        // visualRect answers in viewport coordinates, so it is compared with the viewport and not
        // with the list. A row outside it has no pixels of its own to measure, hence the hard stop
        // before the contrast check.
        ASSERT_TRUE(rows.rect().contains(rect)) << "row " << row << " is out of view";
        EXPECT_GE(inkContrast(image, *world.host, rows, rect), 4.5) << "row " << row;
    }
    ASSERT_TRUE(list->model()->index(2, 0).data(GroupDetailExpenseList::PrivateRole).toBool());
    // Samples the middle of a row, 4 pixels below its top; the comparisons only mean something if
    // that point hits background and not text.
    const auto rowBackground = [&](int row) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        return colourAt(image, *world.host, rows, QPoint(rect.center().x(), rect.top() + 4));
    };
    EXPECT_NE(rowBackground(2), rowBackground(1));
    EXPECT_NE(rowBackground(2), rowBackground(3));
    // The two ordinary neighbours must match, which shows that the private row is the one that
    // differs.
    EXPECT_EQ(rowBackground(1), rowBackground(3));
    AppThemes::apply(AppThemeMode::light);  // the other tests of this program expect the default look
}

TEST_P(GroupDetailScreenshotTest, DirhamAmountsKeepTheirLinesInOrder) {
    AppThemes::apply(GetParam());
    GroupDetailWorld world;
    world.database->collection(QStringLiteral("users"))
        .doc(world.me)
        .set(ValueMap{{QStringLiteral("defaultCurrency"), QStringLiteral("AED")}}, true);
    world.addGroup({world.me});
    const QString bob = GroupDetailWorld::kBob;
    world.addExpense(Spec()
                         .title(QStringLiteral("Desert safari"))
                         .paidBy(bob)
                         .amount(240)
                         .currency(QStringLiteral("AED"))
                         .shares({{world.me, 120}, {bob, 120}}));
    // A line as the payment writer stores it: plain text, no marks.
    world.addActivity(world.me, QStringLiteral("Ada paid Bob د.إ20.00"));

    GroupDetailScreen* screen = world.open(false, QSize(860, 1200));
    ASSERT_EQ(screen->content(), GroupDetailScreen::Content::page);
    // The expected amount comes from Money::text, while the stored line holds plain text, so the
    // label matches only if the page shows the amount in that formatted form.
    const QString isolated = QStringLiteral("Ada paid Bob ") + Money::text(QStringLiteral("د.إ"), 20);
    QLabel* activityLine = nullptr;
    // The tiles are looked up afresh on each pass, since they may appear after the page opens. The
    // match is on the end of the text, so a label may carry something before the sentence.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* tile : screen->findChildren<QWidget*>(QStringLiteral("ActivityTile"))) {
            for (QLabel* label : tile->findChildren<QLabel*>())
                if (label->text().endsWith(isolated)) activityLine = label;
        }
        return activityLine != nullptr;
    }));
    const QImage image = world.host->grab().toImage();
    ASSERT_TRUE(saveScreenshot(
        image, QStringLiteral("group_detail_dirham_%1.png").arg(AppThemeModeX::name(GetParam()))));
    EXPECT_THAT(clippedTexts(*world.host), ::testing::IsEmpty());
    // The line is laid out left to right from its first word, as the other lines are.
    EXPECT_EQ(activityLine->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    // Qt takes a text's direction from its first strongly directional character, so Arabic letters
    // later in the line must not turn it round.
    EXPECT_FALSE(activityLine->text().isRightToLeft());
    AppThemes::apply(AppThemeMode::light);
}

TEST_P(GroupDetailScreenshotTest, NamesakesAreToldApartInBalancesSettlementsAndPayments) {
    AppThemes::apply(GetParam());
    GroupDetailWorld world;
    // Bob and Cy are both guests called Bob, neither with an address.
    for (const QString& id : {GroupDetailWorld::kBob, GroupDetailWorld::kCy})
        world.database->collection(QStringLiteral("users"))
            .doc(id)
            .set(ValueMap{{QStringLiteral("displayName"), QStringLiteral("Bob")},
                          {QStringLiteral("isPending"), true}});
    world.addGroup({world.me});
    const QString bob = GroupDetailWorld::kBob;
    const QString cy = GroupDetailWorld::kCy;
    world.addExpense(Spec()
                         .title(QStringLiteral("Groceries"))
                         .paidBy(world.me)
                         .amount(90)
                         .shares({{world.me, 30}, {bob, 30}, {cy, 30}}));
    // Each Bob owes 30 of the 90; this payment brings the second one down to 20, so both still
    // have an open balance to show.
    world.addPayment(cy, world.me, 10);

    GroupDetailScreen* screen = world.open(false, QSize(860, 1300));
    ASSERT_EQ(screen->content(), GroupDetailScreen::Content::page);
    // The number belongs to a person: the payment made by Cy must read "Bob · 2" below, matching
    // the second id.
    const QStringList wanted{QStringLiteral("Bob \u00B7 1"), QStringLiteral("Bob \u00B7 2")};
    waitUntil([&] { return missingTexts(*world.host, wanted).empty(); });
    EXPECT_THAT(missingTexts(*world.host, wanted), ::testing::IsEmpty());
    auto* payments = screen->findChild<PaymentList*>();
    ASSERT_NE(payments, nullptr);
    ASSERT_EQ(payments->count(), 1);
    EXPECT_EQ(payments->titleAt(0), QStringLiteral("Bob \u00B7 2 paid Ada"));
    // Nowhere does a bare "Bob" leave the reader guessing which one.
    for (QLabel* label : world.host->findChildren<QLabel*>())
        EXPECT_NE(label->text(), QStringLiteral("Bob")) << label->objectName().toStdString();
    ASSERT_TRUE(
        saveScreenshot(world.host->grab().toImage(),
                       QStringLiteral("group_detail_namesakes_%1.png").arg(AppThemeModeX::name(GetParam()))));
    EXPECT_THAT(clippedTexts(*world.host), ::testing::IsEmpty());
    AppThemes::apply(AppThemeMode::light);
}

// Runs each of the three tests in three themes, nine runs in all. The theme name becomes the test
// suffix, so it must be unique and made of characters GoogleTest accepts in names; it also keeps
// the PNG files of the runs apart.
INSTANTIATE_TEST_SUITE_P(Themes, GroupDetailScreenshotTest,
                         ::testing::Values(AppThemeMode::light, AppThemeMode::highContrast,
                                           AppThemeMode::dark),
                         [](const auto& info) { return AppThemeModeX::name(info.param).toStdString(); });

}  // namespace
}  // namespace quorvel
