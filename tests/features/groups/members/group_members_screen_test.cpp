/*
 * Opens the group members screen over a test world and checks its model, its controls and what
 * ends up in the store. Each test adds users and a group first, since the screen loads when it is
 * opened, then acts through painted buttons, menus and dialogs. Changes reach the screen by a
 * write followed by a new load, so tests wait for the loaded data before relying on it. Where
 * nothing should happen, they let the worker pool settle first. Some tests also hold or fail the
 * world's reads and writes to fix how loads are counted and errors shown.
 */
#include "features/groups/members/group_members_screen.h"
#include "features/groups/members/group_members_list_widget.h"
#include "features/groups/members/group_members_test_world.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/confirm_dialog.h"
#include "support/live_read_probe.h"
#include "support/screenshot_checks.h"
#include "support/wait_until.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <iostream>

namespace quorvel {
namespace {

using testing::GroupMembersWorld;
using testing::LiveReadProbe;
using testing::menuAction;
using testing::menuValues;
using testing::visibleDialog;

class GroupMembersScreenTest : public ::testing::Test {
  protected:
    // Only the users are shared; each test adds its own group, because roles, archived members and
    // balances differ.
    void SetUp() override {
        bob_ = w_.addUser(QStringLiteral("Bob Jones"), QStringLiteral("bob@example.com"));
        cara_ = w_.addUser(QStringLiteral("Cara Diaz"), QStringLiteral("cara@example.com"));
    }

    // Clicks the member's menu button in the list, as a user would, and gives the menu that opens.
    QMenu* clickMenuButton(GroupMembersScreen* screen, const QString& userId) {
        // The checks here are EXPECT, since ASSERT cannot be used in a function that returns a
        // value; a missing user therefore ends in an explicit null.
        const int row = screen->model()->rowOf(userId);
        EXPECT_GE(row, 0);
        if (row < 0) return nullptr;
        // The row may lie outside the viewport, as the last of 301 can; it is scrolled in and
        // pending events are handled before its button's place is read.
        screen->list()->scrollTo(screen->model()->index(row));
        QCoreApplication::processEvents();
        const QRect button = screen->list()->menuButtonRect(row);
        EXPECT_FALSE(button.isEmpty());
        QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, button.center());
        // An earlier menu must be closed before this is called: one still visible would satisfy
        // the wait at once, and the caller could get the wrong member's menu.
        EXPECT_TRUE(
            waitUntil([screen] { return screen->memberMenu() && screen->memberMenu()->isVisible(); }));
        return screen->memberMenu();
    }

    // The entry is found by its value, which stays the same when its text changes, and is
    // triggered without a click.
    void choose(QMenu* menu, const QString& value) {
        QAction* action = menuAction(menu, value);
        ASSERT_NE(action, nullptr) << value.toStdString();
        action->trigger();
    }

    GroupMembersWorld w_;
    QString bob_;
    QString cara_;
};

TEST_F(GroupMembersScreenTest, ShowsMembersWithBadgesBalancesAndHeadings) {
    // A pending user with an invitation date gets two badges, and 5 March 2026 is shown as
    // "Invited 5 Mar", without the year.
    const QString guest =
        w_.addUser(QStringLiteral("Gus"), QStringLiteral("gus@example.com"),
                   {{"isPending", true},
                    {"inviteSentAt", Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 5), QTime(12, 0)))}});
    // Cara stands only in archivedMembers, so the active count is 3. Bob's rate of type
    // weightedParticipant with value 50 becomes the badge "50% weighted".
    w_.addGroup(
        QStringLiteral("g1"), {w_.me, bob_, guest},
        {{"admins", QStringList{w_.me}},
         {"archivedMembers", QStringList{cara_}},
         {"splitExcludedMembers", QStringList{bob_}},
         {"memberRates", ValueMap{{bob_, ValueMap{{"type", "weightedParticipant"}, {"value", 50}}}}}});
    // The user pays 30 and her own share is 10, so she is owed 20; Bob and the guest each stand at
    // -10.
    w_.addExpense(QStringLiteral("g1"), w_.me, 30.0, {{w_.me, 10.0}, {bob_, 10.0}, {guest, 10.0}});

    GroupMembersScreen* screen = w_.open(QStringLiteral("g1"));
    ASSERT_EQ(screen->content(), GroupMembersScreen::Content::list);
    EXPECT_EQ(screen->header()->title(), QStringLiteral("Flat 4 — Members"));
    EXPECT_EQ(screen->activeHeading()->text(), QStringLiteral("Active members (3)"));

    GroupMembersModel* model = screen->model();
    const GroupMembersRow& me = model->row(model->rowOf(w_.me));
    EXPECT_EQ(me.text, QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(me.subtitle, QStringLiteral("ada@example.com"));
    ASSERT_EQ(me.badges.size(), 1u);
    EXPECT_EQ(me.badges[0].text, QStringLiteral("Admin"));
    EXPECT_EQ(me.balanceText, QStringLiteral("+£20.00"));

    const GroupMembersRow& bob = model->row(model->rowOf(bob_));
    ASSERT_EQ(bob.badges.size(), 2u);
    EXPECT_EQ(bob.badges[0].text, QStringLiteral("Split excl."));
    EXPECT_EQ(bob.badges[1].text, QStringLiteral("50% weighted"));
    EXPECT_EQ(bob.balanceText, QStringLiteral("-£10.00"));
    EXPECT_EQ(bob.balanceTone, GroupMembersRow::BalanceTone::negative);

    const GroupMembersRow& gus = model->row(model->rowOf(guest));
    ASSERT_EQ(gus.badges.size(), 2u);
    EXPECT_EQ(gus.badges[0].text, QStringLiteral("Guest"));
    EXPECT_EQ(gus.badges[1].text, QStringLiteral("Invited 5 Mar"));

    // The archived member under its own heading, after the active ones.
    const int archivedRow = model->rowOf(cara_);
    ASSERT_GT(archivedRow, 0);
    EXPECT_TRUE(model->row(archivedRow).archived);
    EXPECT_EQ(model->row(archivedRow - 1).text, QStringLiteral("Archived members (1)"));
}

TEST_F(GroupMembersScreenTest, RemovingAMemberWithATinyBalanceAsksAndRemoves) {
    w_.addGroup(QStringLiteral("g1"), {w_.me, bob_}, {{"admins", QStringList{w_.me}}});
    // Bob paid 0.004 for the user, so he is owed less than half a cent. That does not block
    // removal, while the full cent in the next test does.
    w_.addExpense(QStringLiteral("g1"), bob_, 0.004, {{w_.me, 0.004}});
    GroupMembersScreen* screen = w_.open(QStringLiteral("g1"));

    choose(clickMenuButton(screen, bob_), QStringLiteral("remove"));
    ConfirmDialog* dialog = nullptr;
    // The condition stores the dialog it finds, so the pointer is set by the time the wait
    // succeeds.
    ASSERT_TRUE(
        waitUntil([&] { return (dialog = visibleDialog<ConfirmDialog>(QStringLiteral("Remove member"))); }));
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("Remove"));
    EXPECT_TRUE(dialog->findChildren<QLabel*>().size() >= 2);
    bool textShown = false;
    // The message may be in whichever label of the dialog, so the results are gathered with |=
    // over them all.
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        textShown |= label->text() ==
                     QStringLiteral(
                         "Permanently remove Bob Jones from this group? Their expense history will remain.");
    }
    EXPECT_TRUE(textShown);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);

    ASSERT_TRUE(GroupMembersWorld::waitForData(
        screen, [&](const GroupMembersData& d) { return !d.activeIds.contains(bob_); }));
    EXPECT_EQ(w_.group(QStringLiteral("g1")).value("members").toStringList(), QStringList{w_.me});
    EXPECT_EQ(screen->activeHeading()->text(), QStringLiteral("Active members (1)"));
}

TEST_F(GroupMembersScreenTest, RemovingAMemberWhoOwesACentIsRefusedWithTheAmount) {
    w_.addGroup(QStringLiteral("g1"), {w_.me, bob_}, {{"admins", QStringList{w_.me}}});
    // One cent is the smallest amount tested that blocks removal: the user paid it all for Bob,
    // who stands at -0.01.
    w_.addExpense(QStringLiteral("g1"), w_.me, 0.01, {{bob_, 0.01}});
    GroupMembersScreen* screen = w_.open(QStringLiteral("g1"));

    choose(clickMenuButton(screen, bob_), QStringLiteral("remove"));
    ConfirmDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (dialog = visibleDialog<ConfirmDialog>(QStringLiteral("Cannot remove member"))); }));
    bool textShown = false;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        textShown |= label->text() == QStringLiteral(
                                          "Bob Jones has an outstanding balance of -0.01. Please settle all "
                                          "balances before removing them.");
    }
    EXPECT_TRUE(textShown);
    // A refusal leaves nothing to choose, so the dialog has a single button.
    EXPECT_FALSE(dialog->cancelButton()->isVisible());
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("OK"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !visibleDialog<ConfirmDialog>(); }));
    // A removal started by mistake would run in the worker pool; waiting for it first means the
    // stored list would show it.
    ASSERT_TRUE(settle({GroupMembersScreen::workerPool()}));
    EXPECT_EQ(w_.group(QStringLiteral("g1")).value("members").toStringList(), (QStringList{w_.me, bob_}));
}

TEST_F(GroupMembersScreenTest, TheOnlyAdminCannotDropTheirOwnAdminRole) {
    w_.addGroup(QStringLiteral("g1"), {w_.me, bob_}, {{"admins", QStringList{w_.me}}});
    GroupMembersScreen* screen = w_.open(QStringLiteral("g1"));

    QMenu* own = clickMenuButton(screen, w_.me);
    // The user is the single entry in admins, which rules out dropping her role, archiving her and
    // removing her.
    EXPECT_FALSE(menuValues(own).contains(QStringLiteral("remove_admin")));
    EXPECT_FALSE(menuValues(own).contains(QStringLiteral("make_admin")));
    // Nor may the only admin leave: the group would have none.
    EXPECT_FALSE(menuValues(own).contains(QStringLiteral("archive")));
    EXPECT_FALSE(menuValues(own).contains(QStringLiteral("remove")));
    own->close();
    QMenu* bobs = clickMenuButton(screen, bob_);
    // The whole list is compared, so the order of the entries counts and an extra one fails.
    EXPECT_EQ(menuValues(bobs), (QStringList{"invite", "make_admin", "set_rate", "toggle_split_exclusion",
                                             "archive", "remove"}));

    // Making Bob an admin: both rows then offer "Remove admin".
    choose(bobs, QStringLiteral("make_admin"));
    ASSERT_TRUE(GroupMembersWorld::waitForData(
        screen, [&](const GroupMembersData& d) { return d.admins.contains(bob_); }));
    EXPECT_TRUE(menuValues(clickMenuButton(screen, w_.me)).contains(QStringLiteral("remove_admin")));
    // The same menu is still open. With two admins the group keeps one if the user leaves, so
    // archive is offered now.
    EXPECT_TRUE(menuValues(screen->memberMenu()).contains(QStringLiteral("archive")));
    screen->memberMenu()->close();
    EXPECT_TRUE(menuValues(clickMenuButton(screen, bob_)).contains(QStringLiteral("remove_admin")));
}

TEST_F(GroupMembersScreenTest, NonAdminSeesNoAdminEntriesNorCleanupAndTakesOutOnlyHimself) {
    // Bob is the only admin, so the user opens the screen as a plain member.
    w_.addGroup(QStringLiteral("g1"), {w_.me, bob_, cara_}, {{"admins", QStringList{bob_}}});
    GroupMembersScreen* screen = w_.open(QStringLiteral("g1"));

    EXPECT_FALSE(screen->cleanupButton()->isVisible());
    // For an admin and a plain member alike, a non-admin gets the three entries that need no admin
    // role.
    for (const QString& other : {bob_, cara_}) {
        EXPECT_EQ(menuValues(clickMenuButton(screen, other)),
                  (QStringList{"invite", "set_rate", "toggle_split_exclusion"}));
        screen->memberMenu()->close();
    }
    // He may leave: archive himself, or go.
    EXPECT_EQ(menuValues(clickMenuButton(screen, w_.me)),
              (QStringList{"invite", "set_rate", "toggle_split_exclusion", "archive", "remove"}));
    EXPECT_TRUE(testing::saveScreenshot(screen->memberMenu()->grab().toImage(),
                                        QStringLiteral("member_menu_own_row.png")));
    screen->memberMenu()->close();

    // Excluding Cara from splits works for a non-admin too, and the menu then offers to include her again.
    choose(clickMenuButton(screen, cara_), QStringLiteral("toggle_split_exclusion"));
    ASSERT_TRUE(GroupMembersWorld::waitForData(
        screen, [&](const GroupMembersData& d) { return d.splitExcluded.contains(cara_); }));
    QMenu* menu = clickMenuButton(screen, cara_);
    // The value is the same in both states; only the text tells whether the choice excludes or
    // includes.
    auto* entry = menuAction(menu, QStringLiteral("toggle_split_exclusion"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QStringLiteral("Include in splits by default"));
}

TEST_F(GroupMembersScreenTest, AdminCleansUpPhantomMembers) {
    // No user is added for the two ghost ids, which is what makes them phantom members.
    w_.addGroup(QStringLiteral("g1"), {w_.me, bob_, QStringLiteral("ghost1"), QStringLiteral("ghost2")},
                {{"admins", QStringList{w_.me}}});
    GroupMembersScreen* screen = w_.open(QStringLiteral("g1"));
    ASSERT_TRUE(screen->cleanupButton()->isVisible());
    EXPECT_EQ(screen->cleanupButton()->toolTip(), QStringLiteral("Remove phantom members"));

    QTest::mouseClick(screen->cleanupButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return w_.snackText() == QStringLiteral("Removed 2 phantom members."); }));
    EXPECT_EQ(w_.group(QStringLiteral("g1")).value("members").toStringList(), (QStringList{w_.me, bob_}));
    w_.messenger->hideCurrent();
    // The first run has taken both ghosts out of the stored list, so the second finds none and
    // says so.
    QTest::mouseClick(screen->cleanupButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return w_.snackText() == QStringLiteral("No phantom members found."); }));
}

TEST_F(GroupMembersScreenTest, SearchMatchesNamesAndAddressesAndTheCountsFollow) {
    const QString joanne = w_.addUser(QStringLiteral("Joanne Smith"), QStringLiteral("jo@example.com"));
    const QString byMail = w_.addUser(QStringLiteral("Zed"), QStringLiteral("hannah@example.com"));
    // Has no name, so the search can find it by the address alone.
    const QString archivedAnn = w_.addUser(QString(), QStringLiteral("annie@example.com"));
    w_.addGroup(QStringLiteral("g1"), {w_.me, bob_, joanne, byMail},
                {{"archivedMembers", QStringList{cara_, archivedAnn}}});
    GroupMembersScreen* screen = w_.open(QStringLiteral("g1"));
    EXPECT_EQ(screen->activeHeading()->text(), QStringLiteral("Active members (4)"));

    // Letter case is ignored and a match may lie inside a word: ANN is in Joanne and in the
    // addresses of Zed and the nameless user, and in neither Bob nor Cara. Active members go from
    // 4 to 2 and archived ones from 2 to 1.
    QTest::keyClicks(screen->searchField(), QStringLiteral("ANN"));
    GroupMembersModel* model = screen->model();
    EXPECT_EQ(screen->activeHeading()->text(), QStringLiteral("Active members (2)"));
    EXPECT_GE(model->rowOf(joanne), 0);
    EXPECT_GE(model->rowOf(byMail), 0);
    // A row that is filtered out has a negative number.
    EXPECT_LT(model->rowOf(bob_), 0);
    EXPECT_LT(model->rowOf(cara_), 0);
    const int annRow = model->rowOf(archivedAnn);
    ASSERT_GT(annRow, 0);
    EXPECT_EQ(model->row(annRow - 1).text, QStringLiteral("Archived members (1)"));

    // The search survives a reload, and the clear button empties it.
    const int loads = screen->loadsStarted();
    w_.store->doc(QStringLiteral("groups/g1")).update({{"name", "Flat 5"}});
    // Both halves are needed: right after the update the load may not have started yet, and
    // !loadRunning() alone would hold at once.
    ASSERT_TRUE(waitUntil([&] { return screen->loadsStarted() > loads && !screen->loadRunning(); }));
    EXPECT_EQ(screen->activeHeading()->text(), QStringLiteral("Active members (2)"));
    ASSERT_TRUE(screen->clearSearchButton()->isVisible());
    QTest::mouseClick(screen->clearSearchButton(), Qt::LeftButton);
    EXPECT_EQ(screen->searchField()->text(), QString());
    EXPECT_EQ(screen->activeHeading()->text(), QStringLiteral("Active members (4)"));

    // Nothing matches: the note says so.
    QTest::keyClicks(screen->searchField(), QStringLiteral("qqq"));
    EXPECT_EQ(screen->activeHeading()->text(), QStringLiteral("Active members (0)"));
    // The note is a row of the model itself, so an empty result still has a row 0.
    ASSERT_GE(model->rowCount(), 1);
    EXPECT_EQ(model->row(0).text, QStringLiteral("No active members."));
}

TEST_F(GroupMembersScreenTest, ExpenseEditsDuringALoadCostExactlyOneMoreLoad) {
    w_.addGroup(QStringLiteral("g1"), {w_.me, bob_});
    // The id is kept because the edits below write to this same expense.
    const QString expense = w_.addExpense(QStringLiteral("g1"), w_.me, 10.0, {{bob_, 10.0}});
    GroupMembersScreen* screen = w_.open(QStringLiteral("g1"));
    // The first deliveries of the three sources settle.
    LiveReadProbe probe(w_.store);
    ASSERT_TRUE(probe.catchUp());
    ASSERT_TRUE(waitUntil([&] { return !screen->loadRunning(); }));
    // Counted when nothing is loading, so that each later start can be told from this number.
    const int before = screen->loadsStarted();

    // The next load is held inside its read of the expenses.
    w_.db->hold(FirestoreExpenseRepository::expensesPath(QStringLiteral("g1")));
    // This first edit starts the load, which then stops at the held read and stays running.
    w_.store
        ->doc(FirestoreExpenseRepository::expensesPath(QStringLiteral("g1")) + QStringLiteral("/") + expense)
        .update({{"title", "Edit 0"}});
    // Waits until the load is inside the read, so that the edits below fall in the middle of it.
    ASSERT_TRUE(waitUntil([&] { return w_.db->held() >= 1; }));
    EXPECT_EQ(screen->loadsStarted(), before + 1);

    // Each edit is delivered separately while the load is held, which gives the screen three
    // separate reasons to load again.
    for (int i = 1; i <= 3; ++i) {
        w_.store
            ->doc(FirestoreExpenseRepository::expensesPath(QStringLiteral("g1")) + QStringLiteral("/") +
                  expense)
            .update({{"title", QStringLiteral("Edit %1").arg(i)}});
        ASSERT_TRUE(probe.catchUp());  // the screen has had the edit's delivery
    }
    EXPECT_EQ(screen->loadsStarted(), before + 1);  // nothing starts while the load runs
    w_.db->release();
    // The three edits share one further load: if before is 3, the held load makes 4 and the final
    // count is 5, not 7.
    ASSERT_TRUE(waitUntil([&] { return screen->loadsStarted() == before + 2 && !screen->loadRunning(); }));
    // The count could pass through this value on its way up, so it is checked again after the pool
    // is idle.
    ASSERT_TRUE(settle({GroupMembersScreen::workerPool()}));
    EXPECT_EQ(screen->loadsStarted(), before + 2);
}

TEST_F(GroupMembersScreenTest, TwoGuestsCalledBobAreListedApart) {
    const ValueMap guest{{QStringLiteral("isPending"), true}};
    // These two lack an address, so nothing but a number can tell them apart.
    const QString first = w_.addUser(QStringLiteral("Bob"), QString(), guest);
    const QString second = w_.addUser(QStringLiteral("Bob"), QString(), guest);
    const QString addressed = w_.addUser(QStringLiteral("Bob"), QStringLiteral("bob@x.org"), guest);
    w_.addGroup(QStringLiteral("g1"), {w_.me, first, second, addressed});
    GroupMembersScreen* screen = w_.open(QStringLiteral("g1"));
    GroupMembersModel* model = screen->model();
    // Numbered in the order of their ids, which never change; the one with an address shows it.
    const bool firstIsLower = first < second;
    // The ids are not assumed to rise in order of creation: if the first is the lower it is number
    // 1, otherwise number 2, and the other takes what is left.
    EXPECT_EQ(model->row(model->rowOf(first)).text,
              QStringLiteral("Bob \u00B7 %1").arg(firstIsLower ? 1 : 2));
    EXPECT_EQ(model->row(model->rowOf(second)).text,
              QStringLiteral("Bob \u00B7 %1").arg(firstIsLower ? 2 : 1));
    // The one with an address takes no number, so the others still count 1 and 2.
    EXPECT_EQ(model->row(model->rowOf(addressed)).text, QStringLiteral("Bob (bob@x.org)"));
}

TEST_F(GroupMembersScreenTest, ADebtBelowHalfACentReadsAsNothingOwedNeverMinusZero) {
    w_.addGroup(QStringLiteral("g1"), {w_.me, bob_});
    // Bob's balance is -0.004, which rounds to zero at two decimals; the minus sign has to go with
    // it.
    w_.addExpense(QStringLiteral("g1"), w_.me, 0.004, {{bob_, 0.004}});
    GroupMembersScreen* screen = w_.open(QStringLiteral("g1"));
    GroupMembersModel* model = screen->model();
    const GroupMembersRow& bob = model->row(model->rowOf(bob_));
    EXPECT_EQ(bob.balanceText, QStringLiteral("+£0.00"));
    // The tone agrees with the text shown, and is positive although the exact balance is below
    // zero.
    EXPECT_EQ(bob.balanceTone, GroupMembersRow::BalanceTone::positive);
    EXPECT_EQ(model->row(model->rowOf(w_.me)).balanceText, QStringLiteral("+£0.00"));
}

TEST_F(GroupMembersScreenTest, TapToRevealShowsOnlyEyesUntilOneIsPressed) {
    w_.addGroup(QStringLiteral("g1"), {w_.me, bob_}, {{"balanceDisplay", "tap"}});
    w_.addExpense(QStringLiteral("g1"), w_.me, 12.5, {{bob_, 12.5}});
    GroupMembersScreen* screen = w_.open(QStringLiteral("g1"));
    GroupMembersModel* model = screen->model();
    // The user's own balance is hidden as well, not just those of others.
    for (const QString& id : {w_.me, bob_}) {
        const GroupMembersRow& row = model->row(model->rowOf(id));
        EXPECT_TRUE(row.balanceText.isEmpty());
        EXPECT_EQ(row.eye, GroupMembersRow::Eye::hidden);
    }

    const QRect eye = screen->list()->eyeButtonRect(model->rowOf(bob_));
    ASSERT_FALSE(eye.isEmpty());
    QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, eye.center());
    // Checked without a wait, as revealing needs no new load.
    EXPECT_EQ(model->row(model->rowOf(bob_)).balanceText, QStringLiteral("-£12.50"));
    EXPECT_EQ(model->row(model->rowOf(bob_)).eye, GroupMembersRow::Eye::revealed);
    EXPECT_TRUE(model->row(model->rowOf(w_.me)).balanceText.isEmpty());

    // Revealed stays revealed across a reload.
    const int loads = screen->loadsStarted();
    // The rename does not touch balances; it serves to set off a load.
    w_.store->doc(QStringLiteral("groups/g1")).update({{"name", "Flat 5"}});
    ASSERT_TRUE(waitUntil([&] { return screen->loadsStarted() > loads && !screen->loadRunning(); }));
    EXPECT_EQ(model->row(model->rowOf(bob_)).balanceText, QStringLiteral("-£12.50"));
}

TEST_F(GroupMembersScreenTest, PeopleFromOtherGroupsAreOfferedOnceAndCanBeAdded) {
    const QString dan =
        w_.addUser(QStringLiteral("Dan Park"), QStringLiteral("dan@example.com"), {{"isPending", true}});
    // Cara is already in this group, if archived, so sharing g2 with the user does not get her
    // offered.
    w_.addGroup(QStringLiteral("g1"), {w_.me, bob_}, {{"archivedMembers", QStringList{cara_}}});
    w_.addGroup(QStringLiteral("g2"), {w_.me, dan, cara_});
    // Dan is in this deleted group too, and must still be offered once, for g2.
    w_.addGroup(QStringLiteral("g3"), {dan, w_.me}, {{"deleted", true}});
    GroupMembersScreen* screen = w_.open(QStringLiteral("g1"));

    const GroupMembersData& data = screen->model()->membersData();
    ASSERT_EQ(data.otherGroupUsers.size(), 1u);
    EXPECT_EQ(data.otherGroupUsers[0].id, dan);
    // The kind is given because Dan is no member yet; after the add the lookup without it finds
    // him.
    const int row = screen->model()->rowOf(dan, GroupMembersRow::Kind::otherUser);
    ASSERT_GT(row, 0);
    EXPECT_EQ(screen->model()->row(row - 1).text, QStringLiteral("People from your other groups"));
    EXPECT_EQ(screen->model()->row(row).badges.at(0).text, QStringLiteral("Guest"));

    const QRect add = screen->list()->addButtonRect(row);
    ASSERT_FALSE(add.isEmpty());
    QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, add.center());
    ASSERT_TRUE(GroupMembersWorld::waitForData(
        screen, [&](const GroupMembersData& d) { return d.activeIds.contains(dan); }));
    EXPECT_TRUE(screen->model()->membersData().otherGroupUsers.empty());
    EXPECT_GE(screen->model()->rowOf(dan), 0);
    // The guest records the group he joined, where a claim of his place looks first.
    EXPECT_EQ(
        w_.store->doc(QStringLiteral("users/") + dan).get().data().value("invitedToGroups").toStringList(),
        QStringList{QStringLiteral("g1")});
}

TEST_F(GroupMembersScreenTest, ArchiveAsksFirstAndRestoreBringsTheMemberBack) {
    w_.addGroup(QStringLiteral("g1"), {w_.me, bob_});
    GroupMembersScreen* screen = w_.open(QStringLiteral("g1"));

    choose(clickMenuButton(screen, bob_), QStringLiteral("archive"));
    ConfirmDialog* dialog = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (dialog = visibleDialog<ConfirmDialog>(QStringLiteral("Archive member"))); }));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // Cancel changes no data that could be waited for, so the pool is settled before the group is
    // read.
    ASSERT_TRUE(settle({GroupMembersScreen::workerPool()}));
    EXPECT_TRUE(w_.group(QStringLiteral("g1")).value("members").toStringList().contains(bob_));

    choose(clickMenuButton(screen, bob_), QStringLiteral("archive"));
    ASSERT_TRUE(
        waitUntil([&] { return (dialog = visibleDialog<ConfirmDialog>(QStringLiteral("Archive member"))); }));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(GroupMembersWorld::waitForData(
        screen, [&](const GroupMembersData& d) { return d.archivedIds.contains(bob_); }));
    // rowOf() finds archived members as well, so the flag on the row shows where he now stands.
    const int row = screen->model()->rowOf(bob_);
    ASSERT_GE(row, 0);
    EXPECT_TRUE(screen->model()->row(row).archived);

    QMenu* menu = clickMenuButton(screen, bob_);
    // Archived: no invitation, rate, exclusion or archive entries; the creator, an admin, may still promote.
    EXPECT_EQ(menuValues(menu), (QStringList{"make_admin", "restore", "remove"}));
    choose(menu, QStringLiteral("restore"));
    ASSERT_TRUE(GroupMembersWorld::waitForData(
        screen, [&](const GroupMembersData& d) { return d.activeIds.contains(bob_); }));
    // Restoring must take him out of archivedMembers as well as put him back among the active.
    EXPECT_FALSE(w_.group(QStringLiteral("g1")).value("archivedMembers").toStringList().contains(bob_));
}

TEST_F(GroupMembersScreenTest, EnterOnArchiveOrRemoveChangesNothing) {
    w_.addGroup(QStringLiteral("g1"), {w_.me, bob_}, {{"admins", QStringList{w_.me}}});
    GroupMembersScreen* screen = w_.open(QStringLiteral("g1"));

    // Archive and remove are tried in turn on the same group, and SCOPED_TRACE names the one that
    // failed.
    for (const auto& [action, title] :
         {std::pair{"archive", "Archive member"}, std::pair{"remove", "Remove member"}}) {
        SCOPED_TRACE(action);
        choose(clickMenuButton(screen, bob_), QString::fromLatin1(action));
        ConfirmDialog* dialog = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (dialog = visibleDialog<ConfirmDialog>(QString::fromLatin1(title))); }));
        // The key goes to the widget that has the focus, as a real one would, or to the dialog if
        // none has it.
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Return);
        // Enter closes the dialog but must not confirm it; the stored lists below tell the two
        // apart.
        ASSERT_TRUE(waitUntil([&] { return !visibleDialog<ConfirmDialog>(); }));
    }
    ASSERT_TRUE(settle({GroupMembersScreen::workerPool()}));
    EXPECT_EQ(w_.group(QStringLiteral("g1")).value("members").toStringList(), (QStringList{w_.me, bob_}));
    EXPECT_TRUE(w_.group(QStringLiteral("g1")).value("archivedMembers").toStringList().isEmpty());
}

TEST_F(GroupMembersScreenTest, AFailedWriteIsReportedWithItsPrefix) {
    w_.addGroup(QStringLiteral("g1"), {w_.me, bob_});
    GroupMembersScreen* screen = w_.open(QStringLiteral("g1"));
    // Set after the screen is open, so the set-up's own writes succeed and just those to the group
    // document fail.
    w_.db->failWrites(
        [](const WriteOperation& write) { return write.documentPath == QStringLiteral("groups/g1"); });

    choose(clickMenuButton(screen, bob_), QStringLiteral("archive"));
    ConfirmDialog* dialog = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (dialog = visibleDialog<ConfirmDialog>(QStringLiteral("Archive member"))); }));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return w_.snackText().startsWith(QStringLiteral("Error archiving member: ")); }));
    // The prefix alone would hide the reason, so the cause of the failed write must follow it.
    EXPECT_TRUE(w_.snackText().contains(QStringLiteral("refused")));
}

TEST_F(GroupMembersScreenTest, AFailedLoadShowsTheErrorInPlaceOfTheList) {
    w_.addGroup(QStringLiteral("g1"), {w_.me, bob_});
    // Set before the screen is opened, so its very first load fails at the expenses.
    w_.db->failReads(FirestoreExpenseRepository::expensesPath(QStringLiteral("g1")));
    GroupMembersScreen* screen = w_.open(QStringLiteral("g1"));
    ASSERT_EQ(screen->content(), GroupMembersScreen::Content::error);
    EXPECT_TRUE(screen->errorLabel()->text().startsWith(QStringLiteral("Error: ")));
    EXPECT_TRUE(screen->errorLabel()->isVisible());
    EXPECT_TRUE(testing::saveScreenshot(screen->grab().toImage(), QStringLiteral("group_members_error.png")));
    EXPECT_TRUE(screen->errorLabel()->text().contains(QStringLiteral("the disk is gone")));

    // A later load that succeeds brings the list back.
    w_.db->failReads({});
    // A failed load must not stop the screen from listening: this change to the group starts the
    // next one.
    w_.store->doc(QStringLiteral("groups/g1")).update({{"name", "Flat 5"}});
    EXPECT_TRUE(waitUntil([&] { return screen->content() == GroupMembersScreen::Content::list; }));
}

TEST_F(GroupMembersScreenTest, AGroupOfThreeHundredBuildsNoWidgetPerMember) {
    QStringList members{w_.me};
    for (int i = 0; i < 300; ++i) {
        // Numbers are padded to three digits, Member 007 for i = 7, so names sort in the same
        // order as numbers.
        members << w_.addUser(QStringLiteral("Member %1").arg(i, 3, 10, QLatin1Char('0')),
                              QStringLiteral("m%1@example.com").arg(i));
    }
    w_.addGroup(QStringLiteral("g1"), members);
    QElapsedTimer clock;
    clock.start();
    GroupMembersScreen* screen = w_.open(QStringLiteral("g1"));
    ASSERT_EQ(screen->content(), GroupMembersScreen::Content::list);
    // The time is printed for information; no limit is checked.
    std::cout << "[ figures  ] 301 members loaded and shown in " << clock.elapsed() << " ms\n";
    EXPECT_EQ(screen->activeHeading()->text(), QStringLiteral("Active members (301)"));
    // One row per member and no more: the active heading is a label and not a row, and no other
    // section exists here.
    EXPECT_EQ(screen->model()->rowCount(), 301);
    // Rows are painted, not built: the list holds only its own scroll machinery.
    EXPECT_LT(screen->list()->findChildren<QWidget*>().size(), 20);

    // The last member can be reached and its menu opened.
    QMenu* menu = clickMenuButton(screen, members.last());
    EXPECT_FALSE(menuValues(menu).isEmpty());
}

TEST_F(GroupMembersScreenTest, KeyboardOpensTheMenuOfTheCurrentMemberAndBackReportsChanges) {
    w_.addGroup(QStringLiteral("g1"), {w_.me, bob_}, {{"admins", QStringList{w_.me}}});
    GroupMembersScreen* screen = w_.open(QStringLiteral("g1"));
    screen->list()->setFocus();
    // Return acts on the current row, so Bob's must be chosen before the key is sent.
    screen->list()->setCurrentIndex(screen->model()->index(screen->model()->rowOf(bob_)));
    QTest::keyClick(screen->list(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([screen] { return screen->memberMenu() && screen->memberMenu()->isVisible(); }));
    EXPECT_TRUE(menuValues(screen->memberMenu()).contains(QStringLiteral("make_admin")));
    choose(screen->memberMenu(), QStringLiteral("make_admin"));
    // Back is pressed after the change has come through, so that there is a change to report.
    ASSERT_TRUE(GroupMembersWorld::waitForData(
        screen, [&](const GroupMembersData& d) { return d.admins.contains(bob_); }));

    QTest::mouseClick(screen->header()->backButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return w_.popped; }));
    // What is handed back on leaving tells that the group was changed.
    EXPECT_TRUE(w_.poppedWith);
}

}  // namespace
}  // namespace quorvel
