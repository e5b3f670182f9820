/*
 * Drives the group list as a user would, with clicks, keys and drags, and compares what the rows
 * show with what the database holds. Tests seed groups and expenses, start the screen and wait for
 * rows, because rows, summaries and filter answers arrive at different times. Changes made in the
 * list show at once and are stored afterwards, so stored values are awaited; changes made in the
 * database come back through the live list. When a test must show that nothing happens, it first
 * waits for the deliveries or the worker pools to finish.
 */
#include "features/groups/list/group_list_screen.h"
#include "app/app.h"
#include "features/groups/detail/group_detail_screen.h"
#include "features/groups/list/group_tile_widget.h"
#include "features/groups/settings/group_create_dialog.h"
#include "features/groups/settings/group_dialogs.h"
#include "shared/services/user_repository.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/confirm_dialog.h"
#include "shared/view_components/empty_state_guide.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/progress_spinner.h"
#include "support/group_list_test_world.h"
#include "support/live_read_probe.h"
#include "support/screenshot_checks.h"
#include "support/wait_until.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quorvel {
namespace {

using testing::GroupListTestWorld;
using testing::LiveReadProbe;

constexpr int kWaitMs = 10000;

class GroupListScreenTest : public ::testing::Test {
  protected:
    GroupListScreen* start() { return world_.start(); }

    // Counts the rows shown, so an active filter or search lowers the number. The count must match
    // exactly; too many rows also end in a timeout and false.
    static bool waitForRows(GroupListScreen* screen, int count) {
        return QTest::qWaitFor([&] { return screen->visibleGroupIds().size() == count; }, kWaitMs);
    }

    // Waits until the row's summary has been computed; gives the line, or "" when the row shows none.
    static QString summaryOf(GroupListScreen* screen, const QString& groupId) {
        // A shown row asks for its summary at once, so the spinner shows until the summary is there.
        const bool settled = QTest::qWaitFor([&] { return summaryFinished(screen, groupId); }, kWaitMs);
        // A text of its own for the timeout, since an empty string already means that the row
        // shows no summary.
        if (!settled) return QStringLiteral("<pending>");
        GroupTile* tile = screen->tile(groupId);
        return tile->summaryLabel()->isVisibleTo(tile) ? tile->summaryLabel()->text() : QString();
    }

    // A row that does not exist yet counts as unfinished, so the wait goes on until it appears.
    static bool summaryFinished(GroupListScreen* screen, const QString& groupId) {
        GroupTile* tile = screen->tile(groupId);
        return tile && !tile->summarySpinner()->isVisibleTo(tile);
    }

    // The mean colour of the label's text pixels, as drawn.
    static QColor inkOf(QLabel* label) {
        // Takes the corner pixel as background and averages the pixels that differ clearly from
        // it. The result is the colour really painted, whatever palette or style sheet it came
        // from.
        const QImage image = label->grab().toImage();
        const QColor background = image.pixelColor(0, 0);
        double r = 0, g = 0, b = 0;
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The differences of the three channels are added up, 765 at most. On white, a
                // pale edge pixel of 230, 230, 230 differs by 75 and is skipped, while a green of
                // 0, 128, 0 differs by 637 and counts.
                if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                        std::abs(c.blue() - background.blue()) <
                    120) {
                    continue;
                }
                r += c.red();
                g += c.green();
                b += c.blue();
                ++n;
            }
        }
        // With no text pixel there is nothing to average and the division would be by zero. The
        // invalid colour returned is what callers test for.
        if (n == 0) return {};
        return QColor(int(r / n), int(g / n), int(b / n));
    }

    // Gives -1 when no number is stored, so a missing field cannot pass for the first position, 0.
    int storedSortOrder(const QString& groupId) const {
        return static_cast<int>(world_.database->doc(QStringLiteral("groups/") + groupId)
                                    .get()
                                    .get(QStringLiteral("sortOrder"))
                                    .toInt(-1));
    }

    // GoogleTest builds a new fixture for each test, so groups, messages and clock changes do not
    // carry over from one test to the next.
    GroupListTestWorld world_;
};

TEST_F(GroupListScreenTest, WithoutGroupsOrWithOnlySoftDeletedOnesTheWelcomeGuideAndFilterBarShow) {
    // Both rounds share one world, so the round without groups has to come first: the soft-deleted
    // group added in the second would stay.
    for (bool withSoftDeleted : {false, true}) {
        SCOPED_TRACE(withSoftDeleted ? "only soft-deleted groups" : "no groups");
        if (withSoftDeleted) {
            world_.addGroup(QStringLiteral("gone"),
                            {{QStringLiteral("name"), "Old flat"}, {QStringLiteral("deleted"), true}});
        }
        GroupListScreen* screen = start();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return screen->content() == GroupListScreen::Content::empty; }, kWaitMs));
        EXPECT_TRUE(screen->emptyStateGuide()->isVisible());
        // The guide's heading is looked up by its text among the child labels, so the test does
        // not depend on how the guide is put together.
        const QList<QLabel*> labels = screen->emptyStateGuide()->findChildren<QLabel*>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                                [](QLabel* l) { return l->text() == QStringLiteral("No groups yet"); }));
        EXPECT_TRUE(screen->filterChip()->isVisible());
        EXPECT_EQ(screen->filterChip()->text(), QStringLiteral("Bill Splits"));
        EXPECT_EQ(screen->filterCaption()->text(),
                  QStringLiteral("Use the buttons to filter the groups containing:"));
        EXPECT_TRUE(screen->createButton()->isVisible());
        EXPECT_EQ(screen->createButton()->accessibleName(), QStringLiteral("Create group"));
        EXPECT_EQ(screen->header()->title(), QStringLiteral("My Groups"));
        EXPECT_TRUE(screen->visibleGroupIds().isEmpty());
    }
}

TEST_F(GroupListScreenTest, RowsFollowStoredOrderAndSoftDeletedGroupsStayOut) {
    // The stored numbers differ from the order in which the groups are added and from their ids,
    // so b, d, a can come from "sortOrder" alone.
    world_.addGroup(QStringLiteral("a"),
                    {{QStringLiteral("name"), "Flat"}, {QStringLiteral("sortOrder"), 2}});
    world_.addGroup(QStringLiteral("b"),
                    {{QStringLiteral("name"), "Trip"}, {QStringLiteral("sortOrder"), 0}});
    world_.addGroup(QStringLiteral("c"),
                    {{QStringLiteral("name"), "Gone"}, {QStringLiteral("deleted"), true}});
    world_.addGroup(QStringLiteral("d"),
                    {{QStringLiteral("name"), "Dinner"}, {QStringLiteral("sortOrder"), 1}});
    GroupListScreen* screen = start();
    ASSERT_TRUE(waitForRows(screen, 3));
    EXPECT_EQ(screen->visibleGroupIds(), (QStringList{"b", "d", "a"}));
    EXPECT_EQ(screen->tile(QStringLiteral("d"))->titleLabel()->text(), QStringLiteral("Dinner"));
    // The ends of the list have nowhere to go: the first row cannot move up, nor the last one
    // down.
    EXPECT_FALSE(screen->tile(QStringLiteral("b"))->upButton()->isEnabled());
    EXPECT_TRUE(screen->tile(QStringLiteral("b"))->downButton()->isEnabled());
    EXPECT_FALSE(screen->tile(QStringLiteral("a"))->downButton()->isEnabled());
}

TEST_F(GroupListScreenTest, CtrlNOpensTheCreateDialogLikeThePlusButton) {
    GroupListScreen* screen = start();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return screen->content() == GroupListScreen::Content::empty; }, kWaitMs));
    // Qt delivers a shortcut to the active window, so without this step the key press could go
    // unnoticed.
    world_.host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(world_.host.get()));
    QTest::keyClick(world_.host.get(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return qobject_cast<GroupCreateDialog*>(screen->dialogs()->currentDialog()) != nullptr; },
        kWaitMs));
    EXPECT_EQ(screen->dialogs()->currentDialog()->windowTitle(), QStringLiteral("Create group"));
    // Closes the dialog so that it is not still open when the world is torn down.
    screen->dialogs()->currentDialog()->reject();
}

TEST_F(GroupListScreenTest, SoftDeletingTheLastGroupRemovesItsRowAndANewGroupShowsAlone) {
    world_.addGroup(QStringLiteral("only"),
                    {{QStringLiteral("name"), "Flat"}, {QStringLiteral("sortOrder"), 0}});
    GroupListScreen* screen = start();
    ASSERT_TRUE(waitForRows(screen, 1));

    // Written straight to the database; the screen has to learn of it through its live list.
    world_.database->doc(QStringLiteral("groups/only")).update({{QStringLiteral("deleted"), true}});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return screen->content() == GroupListScreen::Content::empty; }, kWaitMs));
    EXPECT_TRUE(screen->sortedGroupIds().isEmpty());
    // A removed row is no longer found by its id, so a tile pointer must not be kept across a
    // removal.
    EXPECT_EQ(screen->tile(QStringLiteral("only")), nullptr);

    world_.addGroup(QStringLiteral("next"),
                    {{QStringLiteral("name"), "Trip"}, {QStringLiteral("sortOrder"), 0}});
    // Compares the whole list and not just its length, so the removed group coming back would be
    // noticed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->visibleGroupIds() == QStringList{"next"}; }, kWaitMs));
    EXPECT_EQ(screen->sortedGroupIds(), QStringList{"next"});
}

TEST_F(GroupListScreenTest, DraggingTheFirstOfThreeRowsBelowTheLastStoresTheOrderSecondThirdFirst) {
    for (const char* id : {"g1", "g2", "g3"})
        world_.addGroup(QString::fromLatin1(id), {{QStringLiteral("name"), id}});
    GroupListScreen* screen = start();
    ASSERT_TRUE(waitForRows(screen, 3));
    ASSERT_EQ(screen->visibleGroupIds(), (QStringList{"g1", "g2", "g3"}));  // no sortOrder: delivery order
    // Set up before the drag, so that it can later tell when the deliveries caused by the drag
    // have reached the screen.
    LiveReadProbe probe(world_.database);

    GroupTile* first = screen->tile(QStringLiteral("g1"));
    GroupTile* last = screen->tile(QStringLiteral("g3"));
    QLabel* handle = first->dragHandle();
    ASSERT_TRUE(handle->isVisible());
    // The drop point is 6 pixels below the last row's bottom edge. It goes through global
    // coordinates into those of the handle, because the handle receives the press, the move and
    // the release.
    const QPoint belowLast = handle->mapFromGlobal(last->mapToGlobal(QPoint(20, last->height() + 6)));
    QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
    QTest::mouseMove(handle, belowLast);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, belowLast);

    // Checked without a wait: the new order must show on release, before anything is stored.
    EXPECT_EQ(screen->sortedGroupIds(), (QStringList{"g2", "g3", "g1"}));
    // The wait is for g1 alone and the other two are read right after it, so by the time g1 is
    // stored their positions must be there as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedSortOrder(QStringLiteral("g1")) == 2; }, kWaitMs));
    EXPECT_EQ(storedSortOrder(QStringLiteral("g2")), 0);
    EXPECT_EQ(storedSortOrder(QStringLiteral("g3")), 1);
    // A later delivery with the new "sortOrder" values keeps the order.
    ASSERT_TRUE(probe.catchUp());
    EXPECT_EQ(screen->visibleGroupIds(), (QStringList{"g2", "g3", "g1"}));
}

TEST_F(GroupListScreenTest, ArrowsMoveARowOnePlaceAndStoreEveryPosition) {
    for (const char* id : {"g1", "g2", "g3"})
        world_.addGroup(QString::fromLatin1(id), {{QStringLiteral("name"), id}});
    GroupListScreen* screen = start();
    ASSERT_TRUE(waitForRows(screen, 3));
    // g3 moves up past g2, giving g1, g3, g2. Then g1 moves down past g3, giving g3, g1, g2.
    QTest::mouseClick(screen->tile(QStringLiteral("g3"))->upButton(), Qt::LeftButton);
    EXPECT_EQ(screen->visibleGroupIds(), (QStringList{"g1", "g3", "g2"}));
    QTest::mouseClick(screen->tile(QStringLiteral("g1"))->downButton(), Qt::LeftButton);
    EXPECT_EQ(screen->visibleGroupIds(), (QStringList{"g3", "g1", "g2"}));
    // The three positions are tested together, because the first move alone already stores 2 for
    // g2 and a single match could be left over from it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return storedSortOrder(QStringLiteral("g3")) == 0 && storedSortOrder(QStringLiteral("g1")) == 1 &&
                   storedSortOrder(QStringLiteral("g2")) == 2;
        },
        kWaitMs));
}

// Keeps every thread of the list's reads busy until released, so that its probes wait in the queue.
class PoolBlocker {
  public:
    // Starts one task per pool thread. Each reports that it runs and then blocks on the gate, so
    // later work can only queue.
    PoolBlocker() : threads_(GroupListScreen::workerPool()->maxThreadCount()) {
        for (int i = 0; i < threads_; ++i) {
            GroupListScreen::workerPool()->start([this] {
                started_.release();
                gate_.acquire();
            });
        }
        // Returns once every task holds a thread. If one were still waiting in the queue, a read
        // could slip in on a free thread.
        started_.acquire(threads_);
    }
    // Opens the gate even when a failed ASSERT leaves the test early; otherwise the pool's threads
    // would stay blocked.
    ~PoolBlocker() { release(); }
    // Acts once. The flag lets a test release by hand without the destructor adding a second set
    // of permits.
    void release() {
        if (released_) return;
        released_ = true;
        gate_.release(threads_);
    }

  private:
    int threads_;
    bool released_ = false;
    // Both semaphores start at zero: the tasks fill this one as they begin, and the other holds
    // them until the release.
    QSemaphore started_;
    QSemaphore gate_;
};

TEST_F(GroupListScreenTest,
       BillSplitsKeepsUnansweredGroupsVisibleHidesTheArrowsAndLaterHidesGroupsWithoutExpenses) {
    world_.addGroup(QStringLiteral("empty"),
                    {{QStringLiteral("name"), "No bills"}, {QStringLiteral("sortOrder"), 0}});
    world_.addGroup(QStringLiteral("bills"),
                    {{QStringLiteral("name"), "Bills"}, {QStringLiteral("sortOrder"), 1}});
    world_.addExpense(QStringLiteral("bills"), world_.me, 10, {{world_.me, 10}});

    // Has to exist before the screen starts, or the first probes could be answered before the
    // filter is pressed.
    auto blocker = std::make_unique<PoolBlocker>();
    GroupListScreen* screen = start();
    // The rows arrive although the pool is blocked, so loading the list does not depend on the
    // probes.
    ASSERT_TRUE(waitForRows(screen, 2));
    QTest::mouseClick(screen->filterChip(), Qt::LeftButton);
    EXPECT_TRUE(screen->filterChip()->isChecked());
    // No probe has answered yet: both stay, without arrows or handles.
    EXPECT_EQ(screen->visibleGroupIds(), (QStringList{"empty", "bills"}));
    for (const QString& id : {QStringLiteral("empty"), QStringLiteral("bills")}) {
        EXPECT_FALSE(screen->tile(id)->upButton()->isVisible());
        EXPECT_FALSE(screen->tile(id)->downButton()->isVisible());
        EXPECT_FALSE(screen->tile(id)->dragHandle()->isVisible());
    }
    // Moving does nothing while filtering.
    screen->moveGroup(0, 1);
    // The move was called directly, as the arrows are hidden. The sorted ids show that the order
    // underneath is untouched, not just the rows on display.
    EXPECT_EQ(screen->sortedGroupIds(), (QStringList{"empty", "bills"}));

    // Now the probes run. "empty" turns out to have no expenses and leaves the filtered list.
    blocker->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->visibleGroupIds() == QStringList{"bills"}; }, kWaitMs));

    QTest::mouseClick(screen->filterChip(), Qt::LeftButton);
    EXPECT_EQ(screen->visibleGroupIds(), (QStringList{"empty", "bills"}));
    EXPECT_TRUE(screen->tile(QStringLiteral("bills"))->upButton()->isVisible());
}

// A group that gets its first expense while the list is open is found by the filter afterwards.
TEST_F(GroupListScreenTest, TheBillSplitsFilterFindsAGroupThatGotItsFirstExpenseMeanwhile) {
    world_.addGroup(QStringLiteral("flat"),
                    {{QStringLiteral("name"), "Flat"}, {QStringLiteral("sortOrder"), 0}});
    world_.addGroup(QStringLiteral("trip"),
                    {{QStringLiteral("name"), "Trip"}, {QStringLiteral("sortOrder"), 1}});
    GroupListScreen* screen = start();
    ASSERT_TRUE(waitForRows(screen, 2));
    // This first round makes the list learn that neither group has expenses. That answer is out of
    // date once the expense below is added.
    QTest::mouseClick(screen->filterChip(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->visibleGroupIds().isEmpty(); }, kWaitMs));
    QTest::mouseClick(screen->filterChip(), Qt::LeftButton);

    world_.addExpense(QStringLiteral("trip"), world_.me, 10, {{world_.me, 10}});
    // Switching the filter on again must ask anew; with the earlier answer kept, "trip" would stay
    // hidden.
    QTest::mouseClick(screen->filterChip(), Qt::LeftButton);

    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->visibleGroupIds() == QStringList{"trip"}; }, kWaitMs))
        << screen->visibleGroupIds().join(QLatin1Char(',')).toStdString();
}

// New groups, never placed by the user, come first, newest first; the user's own order follows.
TEST_F(GroupListScreenTest, NewGroupsComeFirstNewestFirstAboveTheUsersOrder) {
    // The placed groups are added in the wrong order on purpose of the check: "sortOrder" must put
    // a before b. The other two have no position and are ranked by creation time, 2,000 before
    // 1,000.
    world_.addGroup(QStringLiteral("b"), {{QStringLiteral("name"), "B"}, {QStringLiteral("sortOrder"), 1}});
    world_.addGroup(QStringLiteral("a"), {{QStringLiteral("name"), "A"}, {QStringLiteral("sortOrder"), 0}});
    world_.addGroup(QStringLiteral("older"), {{QStringLiteral("name"), "Older"},
                                              {QStringLiteral("createdAt"), Timestamp::fromMicros(1'000)}});
    world_.addGroup(QStringLiteral("newer"), {{QStringLiteral("name"), "Newer"},
                                              {QStringLiteral("createdAt"), Timestamp::fromMicros(2'000)}});
    GroupListScreen* screen = start();
    ASSERT_TRUE(waitForRows(screen, 4));

    EXPECT_EQ(screen->visibleGroupIds(), (QStringList{"newer", "older", "a", "b"}));
}

// One search: the keys typed and the ids expected, in row order. An empty list means that no row
// may remain.
struct SearchCase {
    std::string name;
    QString typed;
    QStringList shown;
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages instead of
// the bytes of the struct.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

// Takes the parameter interface and not TestWithParam, which would bring in a second
// ::testing::Test base next to the one from the fixture.
class GroupListSearchTest : public GroupListScreenTest, public ::testing::WithParamInterface<SearchCase> {};

// 200 groups; the one wanted is found as the name is typed.
TEST_P(GroupListSearchTest, TheSearchFieldFindsAGroupAmongTwoHundredAsYouType) {
    for (int i = 0; i < 200; ++i) {
        // The id is padded to three digits but the name is not: 19 gives "g019" and "Group 19".
        // The expected ids therefore show whether the name was searched.
        world_.addGroup(
            QStringLiteral("g%1").arg(i, 3, 10, QLatin1Char('0')),
            {{QStringLiteral("name"), QStringLiteral("Group %1").arg(i)}, {QStringLiteral("sortOrder"), i}});
    }
    // Placed last, behind 200 rows, so it starts far below the visible part and has to move to the
    // top when found.
    world_.addGroup(QStringLiteral("ski"),
                    {{QStringLiteral("name"), "Ski Trip 2027"}, {QStringLiteral("sortOrder"), 200}});
    GroupListScreen* screen = start();
    ASSERT_TRUE(waitForRows(screen, 201));

    QTest::keyClicks(screen->searchField(), GetParam().typed);

    // A failure prints the first five ids at most, as the unfiltered list would be 201 long.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->visibleGroupIds() == GetParam().shown; }, kWaitMs))
        << screen->visibleGroupIds().mid(0, 5).join(QLatin1Char(',')).toStdString();
    // The rows found are laid out at the top of the list, where the user looks.
    if (!GetParam().shown.isEmpty()) {
        GroupTile* first = screen->tile(GetParam().shown.first());
        // The ids change before the layout has run; until then the row has no size and its
        // rectangle would mean nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return first->height() > 0; }, kWaitMs));
        // Both rectangles are in global coordinates, so they can be compared. The whole row must
        // lie inside the window; one scrolled partly out of view fails.
        const QRect window(screen->window()->mapToGlobal(QPoint(0, 0)), screen->window()->size());
        const QRect row(first->mapToGlobal(QPoint(0, 0)), first->size());
        EXPECT_TRUE(window.contains(row)) << row.y() << " in " << window.y() << "+" << window.height();
        EXPECT_TRUE(first->isVisible());
    }
    // The theme changes under an open screen with the search still active. Light comes last and
    // stays set after the loop.
    for (const AppThemeMode mode : {AppThemeMode::dark, AppThemeMode::light}) {
        AppThemes::apply(mode);
        ASSERT_TRUE(settle());  // laid out again in the theme's sizes
        testing::saveScreenshot(screen->window()->grab().toImage(),
                                QStringLiteral("group_search_%1_%2.png")
                                    .arg(QString::fromStdString(GetParam().name), AppThemeModeX::name(mode)));
    }
    // Reordering waits until the search is cleared.
    if (!GetParam().shown.isEmpty())
        EXPECT_FALSE(screen->tile(GetParam().shown.first())->upButton()->isVisible());
    // Clearing the field must bring back all 200 numbered groups and the ski trip.
    screen->searchField()->clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->visibleGroupIds().size() == 201; }, kWaitMs));
}

// The names end the test names and the screenshot names, so they keep to letters and underscores.
// "Group 19" matches g019 and g190 to g199, eleven rows; "Group 119" does not contain it.
INSTANTIATE_TEST_SUITE_P(
    Searches, GroupListSearchTest,
    ::testing::Values(SearchCase{"part_of_the_name", QStringLiteral("ski"), QStringList{"ski"}},
                      SearchCase{"any_case_extra_spaces", QStringLiteral("  SKI   trip "),
                                 QStringList{"ski"}},
                      SearchCase{"several_match", QStringLiteral("Group 19"),
                                 QStringList{"g019", "g190", "g191", "g192", "g193", "g194", "g195", "g196",
                                             "g197", "g198", "g199"}},
                      SearchCase{"nothing_matches", QStringLiteral("Zanzibar"), QStringList{}}),
    [](const auto& info) { return info.param.name; });

// One group with a single expense shared by two members, and the summary line expected for it.
struct BalanceCase {
    const char* name;
    double paid;  // by the other member when negative for me, by me otherwise
    double myShare;
    double otherShare;
    bool iPaid;
    const char* line;
    // Not simply "positive": a balance that rounds to zero is expected in green too.
    bool green;
};

TEST_F(GroupListScreenTest, SummaryLineShowsCountTotalsAndBalanceColouredBySign) {
    const QString other = QStringLiteral("other-member");
    // The balance is what the user paid less their share. In "debt" that is 0 - 12.50, in "credit"
    // 6 - 3 = +3.00. In "tiny debt" it is -0.004, which must read £0.00 without a minus sign and
    // count as settled, while the total of 0.008 rounds up to £0.01.
    const std::vector<BalanceCase> cases{
        {"tiny debt", 0.008, 0.004, 0.004, false, "1 expense  ·  Total: £0.01  ·  My balance: £0.00", true},
        {"debt", 25.0, 12.5, 12.5, false, "1 expense  ·  Total: £25.00  ·  My balance: £-12.50", false},
        {"credit", 6.0, 3.0, 3.0, true, "1 expense  ·  Total: £6.00  ·  My balance: +£3.00", true},
    };
    int order = 0;
    for (const BalanceCase& c : cases) {
        // Spaces become hyphens, so "tiny debt" is stored as "tiny-debt". The checking loop below
        // builds the id in the same way and has to stay in step.
        const QString id = QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-'));
        world_.addGroup(id, {{QStringLiteral("name"), c.name},
                             {QStringLiteral("members"), Value(QStringList{world_.me, other})},
                             {QStringLiteral("sortOrder"), order++}});
        world_.addExpense(id, c.iPaid ? world_.me : other, c.paid,
                          {{world_.me, c.myShare}, {other, c.otherShare}});
    }
    GroupListScreen* screen = start();
    ASSERT_TRUE(waitForRows(screen, 3));
    for (const BalanceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-'));
        EXPECT_EQ(summaryOf(screen, id), QString::fromUtf8(c.line));
        // Green and red are compared with each other and not with fixed values, so a change of
        // shade in the theme does not break the test.
        const QColor ink = inkOf(screen->tile(id)->summaryLabel());
        ASSERT_TRUE(ink.isValid());
        if (c.green) {
            EXPECT_GT(ink.green(), ink.red());
        } else {
            EXPECT_GT(ink.red(), ink.green());
        }
    }
}

TEST_F(GroupListScreenTest, SummaryTotalsEveryCurrencyInOrderOfFirstAppearance) {
    world_.addGroup(QStringLiteral("trip"), {{QStringLiteral("name"), "Rome"}});
    // Distinct dates, so the newest-first order (25 GBP, 12.50 EUR, 20 GBP) is fixed.
    world_.addExpense(QStringLiteral("trip"), world_.me, 20, {{world_.me, 20}});
    // A minute passes between expenses, which keeps their dates apart.
    world_.auth.clock->advanceSeconds(60);
    world_.addExpense(QStringLiteral("trip"), world_.me, 12.5, {{world_.me, 12.5}}, false,
                      QStringLiteral("EUR"));
    world_.auth.clock->advanceSeconds(60);
    world_.addExpense(QStringLiteral("trip"), world_.me, 25, {{world_.me, 25}});
    GroupListScreen* screen = start();
    ASSERT_TRUE(waitForRows(screen, 1));
    const QString line = summaryOf(screen, QStringLiteral("trip"));
    EXPECT_TRUE(line.startsWith(QStringLiteral("3 expenses  ·  Total: ")));
    // The newest expense is in pounds, so pounds come first with 25 + 20 = 45, then the euros.
    // Amounts in different currencies are not added together.
    EXPECT_TRUE(line.contains(QStringLiteral("£45.00 + €12.50"))) << line.toStdString();
}

TEST_F(GroupListScreenTest, PrivateExpenseOfAnotherMemberIsLeftOutForANonAdminButCountedForAnAdmin) {
    const QString other = QStringLiteral("other-member");
    struct Case {
        const char* id;
        QString admin;
        QString expected;
    };
    // With its one expense left out, the first group shows no summary line at all, not a count of
    // zero. The admin sees the total, but the expense is wholly the other member's, so the admin's
    // balance is zero.
    const std::vector<Case> cases{
        {"not-admin", other, QString()},
        {"admin", world_.me, QStringLiteral("1 expense  ·  Total: £40.00  ·  My balance: £0.00")},
    };
    for (const Case& c : cases) {
        world_.addGroup(QString::fromLatin1(c.id),
                        {{QStringLiteral("name"), c.id},
                         {QStringLiteral("members"), Value(QStringList{world_.me, other})},
                         {QStringLiteral("admins"), Value(QStringList{c.admin})}});
        // The closing `true` marks the expense as private.
        world_.addExpense(QString::fromLatin1(c.id), other, 40, {{other, 40}}, true);
    }
    GroupListScreen* screen = start();
    ASSERT_TRUE(waitForRows(screen, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(summaryOf(screen, QString::fromLatin1(c.id)), c.expected);
    }
}

TEST_F(GroupListScreenTest, FactLineShowsTypeMembersTripDatesCurrenciesAndArchivedState) {
    const QDateTime april9(QDate(2025, 4, 9), QTime(0, 0));
    const QDateTime march5(QDate(2025, 3, 5), QTime(0, 0));
    // Has trip dates but no type. It must be shown as "Home", and the dates must stay out of its
    // line.
    world_.addGroup(QStringLiteral("home"), {{QStringLiteral("name"), "Flat"},
                                             {QStringLiteral("tripStartDate"), march5},
                                             {QStringLiteral("tripEndDate"), april9}});
    // With an end date but no start date the line says "Until"; with both, as in the next group,
    // it gives a range.
    world_.addGroup(QStringLiteral("until"),
                    {{QStringLiteral("name"), "Lisbon"},
                     {QStringLiteral("type"), "trip"},
                     {QStringLiteral("tripEndDate"), april9},
                     {QStringLiteral("currencies"), Value(QStringList{"GBP", "EUR"})}});
    world_.addGroup(QStringLiteral("both"), {{QStringLiteral("name"), "Rome"},
                                             {QStringLiteral("type"), "trip"},
                                             {QStringLiteral("tripStartDate"), march5},
                                             {QStringLiteral("tripEndDate"), april9}});
    // A type the list does not know is shown as "Other". No currencies are stored either, and the
    // line falls back to £.
    world_.addGroup(QStringLiteral("old"), {{QStringLiteral("name"), "Old"},
                                            {QStringLiteral("type"), "mystery"},
                                            {QStringLiteral("archived"), true}});
    GroupListScreen* screen = start();
    ASSERT_TRUE(waitForRows(screen, 4));
    EXPECT_EQ(screen->tile(QStringLiteral("home"))->subtitleLabel()->text(),
              QStringLiteral("Home · 1 member · £"));
    EXPECT_EQ(screen->tile(QStringLiteral("until"))->subtitleLabel()->text(),
              QStringLiteral("Trip · 1 member · Until 9 Apr 2025 · £ / €"));
    EXPECT_EQ(screen->tile(QStringLiteral("both"))->subtitleLabel()->text(),
              QStringLiteral("Trip · 1 member · 5 Mar 2025 – 9 Apr 2025 · £"));
    EXPECT_EQ(screen->tile(QStringLiteral("old"))->subtitleLabel()->text(),
              QStringLiteral("Other · 1 member · £ · Archived"));
    EXPECT_TRUE(screen->tile(QStringLiteral("old"))->titleLabel()->font().strikeOut());
    EXPECT_FALSE(screen->tile(QStringLiteral("home"))->titleLabel()->font().strikeOut());
}

TEST_F(GroupListScreenTest, ExpandedRowsOfferTheirActionsAndUnarchiveWritesAndReports) {
    world_.addGroup(QStringLiteral("live"),
                    {{QStringLiteral("name"), "Flat"}, {QStringLiteral("sortOrder"), 0}});
    world_.addGroup(QStringLiteral("old"), {{QStringLiteral("name"), "Old"},
                                            {QStringLiteral("archived"), true},
                                            {QStringLiteral("sortOrder"), 1}});
    GroupListScreen* screen = start();
    ASSERT_TRUE(waitForRows(screen, 2));
    GroupTile* live = screen->tile(QStringLiteral("live"));
    GroupTile* old = screen->tile(QStringLiteral("old"));
    // Looking up an action gives null as long as the row is collapsed, so each row has to be
    // expanded before its buttons can be pressed.
    EXPECT_EQ(live->action(QStringLiteral("Edit Group Settings")), nullptr);  // collapsed
    QTest::mouseClick(live->expandButton(), Qt::LeftButton);
    QTest::mouseClick(old->expandButton(), Qt::LeftButton);
    for (const char* text : {"Edit Group Settings", "Archive group", "Delete group"}) {
        EXPECT_NE(live->action(QString::fromLatin1(text)), nullptr) << text;
    }
    EXPECT_EQ(live->action(QStringLiteral("Unarchive group")), nullptr);
    EXPECT_NE(old->action(QStringLiteral("Delete group")), nullptr);
    EXPECT_EQ(old->action(QStringLiteral("Archive group")), nullptr);
    ASSERT_NE(old->action(QStringLiteral("Unarchive group")), nullptr);

    QTest::mouseClick(old->action(QStringLiteral("Unarchive group")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return world_.messenger->currentText() == QStringLiteral("Group unarchived"); }, kWaitMs));
    // Read without a further wait: by the time the message shows, the change must already be
    // stored.
    EXPECT_FALSE(
        world_.database->doc(QStringLiteral("groups/old")).get().get(QStringLiteral("archived")).toBool());
    // The live list brings the change: the row now offers the actions of an active group.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return old->action(QStringLiteral("Archive group")) != nullptr; }, kWaitMs));
    // The pointer taken before the change is still used here, so the row has to be updated in
    // place and not replaced.
    EXPECT_FALSE(old->titleLabel()->font().strikeOut());
}

TEST_F(GroupListScreenTest, AMemberWhoIsNotAnAdminIsOfferedToLeaveAndLeavingTakesTheGroupOffHisList) {
    // The user is a plain member and "ann" the one admin. Both groups share these roles, so they
    // differ in their archived state and not in the user's rights.
    const ValueMap roles{{QStringLiteral("members"), Value(QStringList{world_.me, QStringLiteral("ann")})},
                         {QStringLiteral("admins"), Value(QStringList{QStringLiteral("ann")})}};
    ValueMap live = roles;
    live.insert(QStringLiteral("name"), "Flat");
    live.insert(QStringLiteral("sortOrder"), 0);
    ValueMap old = roles;
    old.insert(QStringLiteral("name"), "Old");
    old.insert(QStringLiteral("archived"), true);
    old.insert(QStringLiteral("sortOrder"), 1);
    world_.addGroup(QStringLiteral("live"), live);
    world_.addGroup(QStringLiteral("old"), old);
    GroupListScreen* screen = start();
    ASSERT_TRUE(waitForRows(screen, 2));
    GroupTile* liveTile = screen->tile(QStringLiteral("live"));
    GroupTile* oldTile = screen->tile(QStringLiteral("old"));
    QTest::mouseClick(liveTile->expandButton(), Qt::LeftButton);
    QTest::mouseClick(oldTile->expandButton(), Qt::LeftButton);
    for (GroupTile* tile : {liveTile, oldTile}) {
        // Checked on both rows, as archiving, unarchiving and deleting are for admins whatever
        // state the group is in.
        for (const char* text : {"Archive group", "Unarchive group", "Delete group"})
            EXPECT_EQ(tile->action(QString::fromLatin1(text)), nullptr) << text;
        EXPECT_NE(tile->action(QStringLiteral("Leave group")), nullptr);
    }
    EXPECT_NE(liveTile->action(QStringLiteral("Edit Group Settings")), nullptr);
    // The archived group still opens, read-only.
    EXPECT_NE(oldTile->action(QStringLiteral("View Expenses")), nullptr);
    EXPECT_TRUE(
        testing::saveScreenshot(world_.host->grab().toImage(), QStringLiteral("group_list_member_rows.png")));

    // Leaving asks first; nothing may be written until the dialog's confirm button is pressed
    // below.
    QTest::mouseClick(liveTile->action(QStringLiteral("Leave group")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->dialogs()->currentDialog() != nullptr; }, kWaitMs));
    auto* dialog = qobject_cast<ConfirmDialog*>(screen->dialogs()->currentDialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Leave group"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return world_.messenger->currentText() == QStringLiteral("You left the group"); }, kWaitMs));
    // Leaving moves the user from "members" to "archivedMembers". The group itself must not become
    // archived, since the others go on using it.
    const ValueMap stored = world_.database->doc(QStringLiteral("groups/live")).get().data();
    EXPECT_EQ(stored.value(QStringLiteral("members")).toStringList(), QStringList{QStringLiteral("ann")});
    EXPECT_EQ(stored.value(QStringLiteral("archivedMembers")).toStringList(), QStringList{world_.me});
    EXPECT_FALSE(stored.value(QStringLiteral("archived")).toBool());
    // The row goes by way of the live list. The archived group stays, because leaving concerned
    // the other one alone.
    ASSERT_TRUE(waitForRows(screen, 1));
    EXPECT_EQ(screen->visibleGroupIds(), QStringList{QStringLiteral("old")});
}

TEST_F(GroupListScreenTest, AnAdminsArchivedRowOpensThePageAsWellAsUnarchiving) {
    world_.addGroup(QStringLiteral("old"),
                    {{QStringLiteral("name"), "Old"}, {QStringLiteral("archived"), true}});
    // The test brings its own navigator, because "View Expenses" opens a page on top of the list
    // and the test needs to reach that page.
    Navigator navigator;
    navigator.resize(900, 700);
    auto* screen = new GroupListScreen(world_.services());
    navigator.setHome(screen);
    navigator.show();
    ASSERT_TRUE(waitForRows(screen, 1));
    GroupTile* tile = screen->tile(QStringLiteral("old"));
    QTest::mouseClick(tile->expandButton(), Qt::LeftButton);
    QPushButton* view = tile->action(QStringLiteral("View Expenses"));
    ASSERT_NE(view, nullptr);
    EXPECT_NE(tile->action(QStringLiteral("Unarchive group")), nullptr);
    EXPECT_EQ(tile->action(QStringLiteral("Leave group")), nullptr);
    QTest::mouseClick(view, Qt::LeftButton);
    // The cast gives null if some other page, or still the list, is on top.
    auto* page = qobject_cast<GroupDetailScreen*>(navigator.top());
    ASSERT_NE(page, nullptr);
    // The page loads its group later, so its band and buttons say nothing until the loading state
    // is over.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return page->content() != GroupDetailScreen::Content::loading; }, kWaitMs));
    EXPECT_TRUE(page->archivedBand()->isVisible());
    EXPECT_TRUE(
        testing::saveScreenshot(navigator.grab().toImage(), QStringLiteral("archived_group_page.png")));
    // Passes when the page has no add button as well as when it has a hidden one.
    EXPECT_FALSE(page->addButton() && page->addButton()->isVisible());
    // Goes back to the list and drains both pools, so that no read is still running when the
    // navigator and the world are destroyed.
    navigator.popToHome();
    GroupListScreen::workerPool()->waitForDone();
    GroupDetailScreen::workerPool()->waitForDone();
}

TEST_F(GroupListScreenTest, DroppedSummaryIsComputedAgainWithNewExpenses) {
    world_.addGroup(QStringLiteral("g"), {{QStringLiteral("name"), "Flat"}});
    world_.addExpense(QStringLiteral("g"), world_.me, 10, {{world_.me, 10}});
    GroupListScreen* screen = start();
    ASSERT_TRUE(waitForRows(screen, 1));
    EXPECT_TRUE(summaryOf(screen, QStringLiteral("g")).startsWith(QStringLiteral("1 expense  ")));
    // Created before the new expense, so that catching up covers whatever the store delivers for
    // it.
    LiveReadProbe probe(world_.database);
    world_.addExpense(QStringLiteral("g"), world_.me, 5, {{world_.me, 5}});
    // A new expense alone does not refresh the cached summary: the screen has had whatever the store
    // delivers for it, and any read that started has finished.
    ASSERT_TRUE(probe.catchUp());
    ASSERT_TRUE(settle({GroupListScreen::workerPool()}));
    EXPECT_TRUE(summaryOf(screen, QStringLiteral("g")).startsWith(QStringLiteral("1 expense  ")));
    // Discards the cached line, and the row then asks for a fresh one. Whatever changes expenses
    // elsewhere has to call this, or the row keeps its old count.
    screen->dropSummary(QStringLiteral("g"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return summaryOf(screen, QStringLiteral("g")).startsWith(QStringLiteral("2 expenses  ")); },
        kWaitMs));
}

TEST_F(GroupListScreenTest, RowsSpeakTheDefaultCurrencyFromTheStartAndFollowAChangeAtOnce) {
    // Stored before the screen starts, so that the very first summary can already use it.
    world_.database->collection(QStringLiteral("users"))
        .doc(world_.me)
        .set(ValueMap{{QStringLiteral("defaultCurrency"), QStringLiteral("EUR")}}, true);
    const QString other = QStringLiteral("other-member");
    world_.addGroup(QStringLiteral("g"), {{QStringLiteral("name"), "Flat"},
                                          {QStringLiteral("members"), Value(QStringList{world_.me, other})}});
    // The user paid €10 and owes half of it, so the balance is +€5.00.
    world_.addExpense(QStringLiteral("g"), world_.me, 10, {{world_.me, 5}, {other, 5}}, false,
                      QStringLiteral("EUR"));
    GroupListScreen* screen = start();
    ASSERT_TRUE(waitForRows(screen, 1));
    // Never a summary in pounds first: the first one is already in euros.
    EXPECT_EQ(summaryOf(screen, QStringLiteral("g")),
              QStringLiteral("1 expense  \u00B7  Total: \u20AC10.00  \u00B7  My balance: +\u20AC5.00"));

    // The profile saves a new default currency while the list stays open underneath.
    UserRepository(world_.database, world_.accounts, world_.auth.clock)
        .saveDefaultCurrency(QStringLiteral("USD"));
    // The total stays in the currency of the expense, while the balance is shown in the new
    // default currency. The row has to change without the list being reopened.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return summaryOf(screen, QStringLiteral("g"))
                .endsWith(QStringLiteral("Total: \u20AC10.00  \u00B7  My balance: +$5.00"));
        },
        kWaitMs))
        << summaryOf(screen, QStringLiteral("g")).toStdString();
}

TEST_F(GroupListScreenTest, WelcomeFlagIsStoredOnceTheUserHasAGroup) {
    GroupListScreen* screen = start();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return screen->content() == GroupListScreen::Content::empty; }, kWaitMs));
    // Lets both pools finish before checking that the flag is not set; a write still on its way
    // would otherwise go unnoticed.
    ASSERT_TRUE(settle({GroupListHousekeeping::workerPool(), GroupListScreen::workerPool()}));
    EXPECT_FALSE(UserRepository(world_.database, world_.accounts, world_.auth.clock).getWelcomeSeen());

    world_.addGroup(QStringLiteral("g"), {{QStringLiteral("name"), "Flat"}});
    ASSERT_TRUE(waitForRows(screen, 1));
    // The stored flag is read right after the screen reports its own, so it must be written by
    // then. The separate repository makes this a check of the database and not of the screen's
    // memory.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->welcomeSeen(); }, kWaitMs));
    EXPECT_TRUE(UserRepository(world_.database, world_.accounts, world_.auth.clock).getWelcomeSeen());
}

TEST_F(GroupListScreenTest, ScreenWithoutADatabaseShowsTheLoadErrorAndKeepsItsControls) {
    // The world's usual start is not used here, because the screen must be given services with a
    // null database. The host is the screen's parent and therefore deletes it.
    world_.host = std::make_unique<QWidget>();
    auto* screen =
        new GroupListScreen(AppServices{nullptr, world_.accounts, world_.auth.clock}, world_.host.get());
    world_.host->resize(800, 600);
    screen->resize(800, 600);
    world_.host->show();
    // Checked straight after construction: with no database there is nothing to wait for, and the
    // error must be there at once.
    EXPECT_EQ(screen->content(), GroupListScreen::Content::error);
    EXPECT_EQ(screen->errorLabel()->text(),
              QStringLiteral("Unable to load groups. Please check your connection."));
    EXPECT_TRUE(screen->errorLabel()->isVisible());
    EXPECT_TRUE(
        testing::saveScreenshot(world_.host->grab().toImage(), QStringLiteral("group_list_error.png")));
    // A failed load must not take the controls away.
    EXPECT_TRUE(screen->filterChip()->isEnabled());
    EXPECT_TRUE(screen->createButton()->isVisible());
}

TEST_F(GroupListScreenTest, TheFrameShowsTheGroupListAsHomeForASignedInUser) {
    world_.addGroup(QStringLiteral("g"), {{QStringLiteral("name"), "Flat"}});
    App app(world_.services());
    app.show();
    // The app settles on its signed-in state only while the event loop runs, so the home screen is
    // not asked for before that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.gate() == App::Gate::signedIn; }, kWaitMs));
    // The cast gives null if the app chose a different home, which the next check reports.
    auto* screen = qobject_cast<GroupListScreen*>(app.navigator()->home());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitForRows(screen, 1));
    EXPECT_EQ(screen->tile(QStringLiteral("g"))->titleLabel()->text(), QStringLiteral("Flat"));
    app.close();
}

}  // namespace
}  // namespace quorvel
