/*
 * Puts a group list into a navigator, expands one of its rows and checks which entries the row
 * offers and which screens they open. The tests fill the world's store first, then call start(),
 * then expandedTile(), because the entries depend on a summary worked out after the row is
 * expanded. From there they click the row's buttons and follow the result through the navigator:
 * its top screen and the number of screens pushed. The last test sets the summary by hand, so that
 * the waiting state can be looked at without a race.
 */
#include "features/groups/detail/group_detail_screen.h"
#include "features/groups/list/group_list_screen.h"
#include "features/groups/list/group_tile_widget.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/navigator.h"
#include "support/group_list_test_world.h"
#include "support/wait_until.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::GroupListTestWorld;

// The group list on a navigator, as the frame shows it, so that its rows can open other screens.
class GroupDetailEntryTest : public ::testing::Test {
  protected:
    // The host owns the messenger and the navigator as child widgets, so the raw pointers are good
    // only while the world keeps its host. Groups and expenses are added before this call.
    GroupListScreen* start() {
        world.host = std::make_unique<QWidget>();
        world.host->resize(900, 800);
        auto* layout = new QVBoxLayout(world.host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        world.messenger = new SnackBarMessenger(world.host.get());
        navigator = new Navigator(world.host.get());
        layout->addWidget(navigator);
        auto* screen = new GroupListScreen(world.services());
        navigator->setHome(screen);
        world.host->show();
        return screen;
    }

    // Expands the group's row and waits until its summary has decided the expenses entry.
    GroupTile* expandedTile(GroupListScreen* screen, const QString& groupId) {
        // EXPECT rather than ASSERT, since an ASSERT macro returns without a value and this
        // function has one to return.
        EXPECT_TRUE(waitUntil([&] { return screen->visibleGroupIds().contains(groupId); }));
        GroupTile* tile = screen->tile(groupId);
        tile->setExpanded(true);
        // A progress bar stands in the row until the summary is there; once it is gone, a missing
        // action means not offered rather than not yet known.
        EXPECT_TRUE(waitUntil([&] { return tile->expensesProgress() == nullptr; }));
        return tile;
    }

    // The body of a destructor runs before the members are destroyed, so page loads still on the
    // pool finish while the world and its database exist.
    ~GroupDetailEntryTest() override { GroupDetailScreen::workerPool()->waitForDone(); }

    GroupListTestWorld world;
    Navigator* navigator = nullptr;
};

// Two groups with different amounts, so that opening the wrong one shows: the page must hold the
// single expense of 30, not the 12 of the trip.
TEST_F(GroupDetailEntryTest, ViewExpensesOpensThatGroupsPage) {
    world.addGroup(QStringLiteral("flat"), {{QStringLiteral("name"), "Flat 3B"}});
    world.addGroup(QStringLiteral("trip"), {{QStringLiteral("name"), "Lisbon"}});
    world.addExpense(QStringLiteral("flat"), world.me, 30, {{world.me, 30}});
    world.addExpense(QStringLiteral("trip"), world.me, 12, {{world.me, 12}});
    GroupListScreen* screen = start();
    GroupTile* tile = expandedTile(screen, QStringLiteral("flat"));
    QPushButton* view = tile->action(QStringLiteral("View Expenses"));
    ASSERT_NE(view, nullptr);

    // The page is on top as soon as the click returns and has its title at once. Its expenses come
    // later, which is why the content is waited for below.
    QTest::mouseClick(view, Qt::LeftButton);
    auto* page = qobject_cast<GroupDetailScreen*>(navigator->top());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->header()->title(), QStringLiteral("Flat 3B"));
    ASSERT_TRUE(waitUntil([&] { return page->content() == GroupDetailScreen::Content::page; }));
    ASSERT_NE(page->view(), nullptr);
    ASSERT_EQ(page->view()->expenses.size(), 1u);
    EXPECT_DOUBLE_EQ(page->view()->expenses[0].expense.totalAmount, 30.0);

    // Back on the list, the row computes its summary again and offers the page once more.
    world.addExpense(QStringLiteral("flat"), world.me, 5, {{world.me, 5}});
    // The page is not touched after this click, as going back may destroy it. The count leaves out
    // the home screen, so it is 0 on the list.
    QTest::mouseClick(page->header()->backButton(), Qt::LeftButton);
    EXPECT_EQ(navigator->pushedCount(), 0);
    ASSERT_TRUE(
        waitUntil([&] { return tile->summaryLabel()->text().startsWith(QStringLiteral("2 expenses")); }));
}

TEST_F(GroupDetailEntryTest, EntriesFollowTheSummaryAndTheWiredScreens) {
    world.addGroup(QStringLiteral("empty"),
                   {{QStringLiteral("name"), "New flat"},
                    {QStringLiteral("currencies"), Value(QStringList{"GBP", "EUR"})}});
    GroupListScreen* screen = start();
    // Entries whose screens are not there are not offered.
    screen->setAddExpenseScreen({});
    screen->setMembersScreen({});
    GroupTile* tile = expandedTile(screen, QStringLiteral("empty"));
    EXPECT_EQ(tile->action(QStringLiteral("Manage members")), nullptr);
    // Without expenses there is nothing to view, and nothing to add with until a screen is wired.
    EXPECT_EQ(tile->action(QStringLiteral("View Expenses")), nullptr);
    EXPECT_EQ(tile->action(QStringLiteral("Add Expenses")), nullptr);

    // Stays empty until the row calls the builder, and so shows both that it was called and with
    // which group.
    std::optional<GroupListScreen::GroupEntry> opened;
    screen->setAddExpenseScreen([&](const GroupListScreen::GroupEntry& group) {
        opened = group;
        return new QWidget();
    });
    // Looked up again without collapsing the row: wiring a screen is enough to make its entry
    // appear.
    QPushButton* add = tile->action(QStringLiteral("Add Expenses"));
    ASSERT_NE(add, nullptr);
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->id, QStringLiteral("empty"));
    EXPECT_EQ(opened->name, QStringLiteral("New flat"));
    EXPECT_EQ(opened->type, GroupType::home);
    EXPECT_EQ(opened->currencies, (QStringList{"GBP", "EUR"}));
    EXPECT_EQ(opened->displayCurrency, QStringLiteral("GBP"));
    EXPECT_EQ(navigator->pushedCount(), 1);
    // Back to a count of 0, so that the 1 expected after the members entry can only come from that
    // click.
    navigator->pop(false);

    screen->setMembersScreen([](const GroupListScreen::GroupEntry&) { return new QWidget(); });
    QPushButton* members = tile->action(QStringLiteral("Manage members"));
    ASSERT_NE(members, nullptr);
    // Heard with the group it acts on, as every row has one.
    EXPECT_EQ(members->accessibleName(), QStringLiteral("Manage members for New flat"));
    QTest::mouseClick(members, Qt::LeftButton);
    EXPECT_EQ(navigator->pushedCount(), 1);
}

TEST_F(GroupDetailEntryTest, WaitingForTheSummaryShowsAThinProgressBar) {
    world.addGroup(QStringLiteral("flat"), {{QStringLiteral("name"), "Flat 3B"}});
    world.addExpense(QStringLiteral("flat"), world.me, 30, {{world.me, 30}});
    GroupListScreen* screen = start();
    GroupTile* tile = expandedTile(screen, QStringLiteral("flat"));
    // Puts the row back into waiting although its real summary has arrived. View Expenses must go
    // then, and return with a summary that counts one expense.
    tile->setSummary(true, std::nullopt);
    QProgressBar* bar = tile->expensesProgress();
    ASSERT_NE(bar, nullptr);
    EXPECT_LE(bar->height(), 4);
    EXPECT_EQ(tile->action(QStringLiteral("View Expenses")), nullptr);
    GroupSummary summary;
    summary.currencySymbol = QStringLiteral("£");
    summary.expenseCount = 1;
    tile->setSummary(false, summary);
    EXPECT_EQ(tile->expensesProgress(), nullptr);
    EXPECT_NE(tile->action(QStringLiteral("View Expenses")), nullptr);
}

}  // namespace
}  // namespace quorvel
