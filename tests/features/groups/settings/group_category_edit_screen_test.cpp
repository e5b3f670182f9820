/*
 * Drives the category screen through its chips and buttons and checks the count on the done
 * button, the ids it emits and the result its navigator reports. The helpers read the chips from
 * the screen on each call, so they show its state at that moment. Most tests use a screen on its
 * own. The last two push it on a Navigator, where closing the screen reports true after Done and
 * false after Back.
 */
#include "features/groups/settings/group_category_edit_screen.h"
#include "shared/services/category_service.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/navigator.h"

#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Keeps the order of the chips, which the sorting test below depends on.
QStringList chipIds(const GroupCategoryEditScreen& screen) {
    QStringList ids;
    for (QPushButton* chip : screen.chips()) ids << chip->property("categoryId").toString();
    return ids;
}

// The text must match exactly. Returns nullptr when no chip carries the label, so a test that uses
// the result directly relies on the label being there.
QPushButton* chipLabelled(const GroupCategoryEditScreen& screen, const QString& label) {
    for (QPushButton* chip : screen.chips()) {
        if (chip->text() == label) return chip;
    }
    return nullptr;
}

int checkedChips(const GroupCategoryEditScreen& screen) {
    int count = 0;
    for (QPushButton* chip : screen.chips()) count += chip->isChecked() ? 1 : 0;
    return count;
}

TEST(GroupCategoryEditScreenTest, OffersFortyChipsSortedById) {
    GroupCategoryEditScreen screen(GroupType::trip, {});
    const QStringList ids = chipIds(screen);
    ASSERT_EQ(ids.size(), 40);
    EXPECT_EQ(ids.front(), QStringLiteral("ENT_EVENTS"));
    EXPECT_EQ(ids.back(), QStringLiteral("UTIL_WATER"));
    QStringList sorted = ids;
    sorted.sort(Qt::CaseSensitive);
    EXPECT_EQ(ids, sorted);
    // Sorting alone would accept equal neighbours; a set drops them, so 40 here means no id is
    // offered twice.
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 40);
    EXPECT_NE(chipLabelled(screen, QStringLiteral("Accommodation")), nullptr);
    // Label and id differ: the chip reading Accommodation stands for TRAVEL_HOTELS. The chips
    // therefore follow the order of the ids, not of the visible labels.
    EXPECT_EQ(chipLabelled(screen, QStringLiteral("Accommodation"))->property("categoryId").toString(),
              QStringLiteral("TRAVEL_HOTELS"));
    EXPECT_EQ(chipLabelled(screen, QStringLiteral("Miscellaneous"))->property("categoryId").toString(),
              QStringLiteral("OTHER_MISC"));
}

TEST(GroupCategoryEditScreenTest, AMealGroupWithoutItsOwnSelectionOpensWithSevenSelected) {
    // std::nullopt stands for a group without a selection of its own, for which startingIds gives
    // the seven ids a meal group opens with.
    GroupCategoryEditScreen screen(GroupType::meal,
                                   GroupCategorySelection::startingIds(GroupType::meal, std::nullopt));
    EXPECT_EQ(screen.header()->title(), QStringLiteral("Meal categories"));
    EXPECT_EQ(screen.doneButton()->text(), QStringLiteral("Done (7 selected)"));
    EXPECT_EQ(checkedChips(screen), 7);
    bool introShown = false;
    for (QLabel* label : screen.findChildren<QLabel*>()) {
        introShown |=
            label->text() ==
            QStringLiteral(
                "Choose which categories appear by default when adding an expense to a Meal group.");
    }
    EXPECT_TRUE(introShown);
}

TEST(GroupCategoryEditScreenTest, ResetRestoresTheTypeDefaultsWhateverWasTicked) {
    GroupCategoryEditScreen screen(GroupType::home, {QStringLiteral("TRAVEL_HOTELS")});
    EXPECT_EQ(screen.doneButton()->text(), QStringLiteral("Done (1 selected)"));
    // The selection is changed by hand first, so the reset has to replace both the id passed to
    // the constructor and the user's click.
    QTest::mouseClick(chipLabelled(screen, QStringLiteral("Miscellaneous")), Qt::LeftButton);
    QTest::mouseClick(screen.resetButton(), Qt::LeftButton);
    EXPECT_EQ(screen.selected(), CategoryService::defaultsFor(GroupType::home));
    EXPECT_EQ(screen.doneButton()->text(), QStringLiteral("Done (15 selected)"));
    EXPECT_FALSE(chipLabelled(screen, QStringLiteral("Accommodation"))->isChecked());
}

TEST(GroupCategoryEditScreenTest, TickingAppendsAndDoneHandsBackTheIdsInSelectionOrder) {
    GroupCategoryEditScreen screen(GroupType::other,
                                   {QStringLiteral("OTHER_MISC"), QStringLiteral("LEGACY_UNKNOWN")});
    // An id without a chip stays selected and counts.
    EXPECT_EQ(screen.doneButton()->text(), QStringLiteral("Done (2 selected)"));
    QSignalSpy chosen(&screen, &GroupCategoryEditScreen::categoriesChosen);
    // The selection starts as OTHER_MISC, LEGACY_UNKNOWN. Ticking Accommodation appends
    // TRAVEL_HOTELS, then unticking Miscellaneous removes the first entry, which leaves
    // LEGACY_UNKNOWN, TRAVEL_HOTELS.
    QTest::mouseClick(chipLabelled(screen, QStringLiteral("Accommodation")), Qt::LeftButton);
    QTest::mouseClick(chipLabelled(screen, QStringLiteral("Miscellaneous")), Qt::LeftButton);
    QTest::mouseClick(screen.doneButton(), Qt::LeftButton);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.front().front().toStringList(), QStringList({"LEGACY_UNKNOWN", "TRAVEL_HOTELS"}));
}

TEST(GroupCategoryEditScreenTest, UntickingEverythingHandsBackAnEmptyList) {
    Navigator navigator;
    navigator.setHome(new QWidget());
    auto* screen =
        new GroupCategoryEditScreen(GroupType::couple, CategoryService::defaultsFor(GroupType::couple));
    std::vector<bool> results;
    navigator.push(screen, [&](bool changed) { results.push_back(changed); });
    QSignalSpy chosen(screen, &GroupCategoryEditScreen::categoriesChosen);
    // Chips that are off are skipped, because a click would tick them.
    for (QPushButton* chip : screen->chips()) {
        if (chip->isChecked()) QTest::mouseClick(chip, Qt::LeftButton);
    }
    EXPECT_EQ(screen->doneButton()->text(), QStringLiteral("Done (0 selected)"));
    QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
    // An empty selection is still emitted once, which sets it apart from Back, where no signal
    // comes at all.
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_TRUE(chosen.front().front().toStringList().isEmpty());
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(navigator.pushedCount(), 0);
}

TEST(GroupCategoryEditScreenTest, TheBackActionHandsBackNothing) {
    Navigator navigator;
    navigator.setHome(new QWidget());
    // isVisible() is true only when every ancestor is shown as well, so the navigator has to be on
    // screen for the back button check below.
    navigator.show();
    auto* screen =
        new GroupCategoryEditScreen(GroupType::trip, CategoryService::defaultsFor(GroupType::trip));
    std::vector<bool> results;
    navigator.push(screen, [&](bool changed) { results.push_back(changed); });
    QSignalSpy chosen(screen, &GroupCategoryEditScreen::categoriesChosen);
    // Toggling a chip gives the screen a change to lose, so the empty spy below shows that Back
    // discards it.
    QTest::mouseClick(screen->chips().front(), Qt::LeftButton);
    ASSERT_TRUE(screen->header()->backButton()->isVisible());
    QTest::mouseClick(screen->header()->backButton(), Qt::LeftButton);
    EXPECT_EQ(chosen.size(), 0);
    EXPECT_EQ(results, std::vector<bool>{false});
}

}  // namespace
}  // namespace quorvel
