/*
 * Exercises the screen for adding members to a group, from typing a search to the stored result,
 * together with its dialog for creating people who have no account yet. Typing starts a timer, the
 * timer starts a search on a worker pool, and ticked results are kept across searches until they
 * are added. Both ways of adding end in a message and, if somebody was added, in the screen
 * closing with true. The tests use real key and mouse events, wait for the work to settle, and
 * then look at the widgets and at the group and user documents. A last set of cases checks that
 * the dialog fits windows of different heights.
 */
#include "features/groups/members/add_members_screen.h"
#include "features/groups/members/add_members_create_dialog.h"
#include "features/groups/members/group_members_test_world.h"
#include "shared/view_components/app_header.h"
#include "support/screenshot_checks.h"
#include "support/wait_until.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quorvel {
namespace {

using testing::GroupMembersWorld;

class AddMembersScreenTest : public ::testing::Test {
  protected:
    // The four users differ in what a search must handle: Bob is already a member, Bea is pending
    // and has capitals in her address, Ben has no display name, and Bert is archived in the group.
    void SetUp() override {
        bob_ = w_.addUser(QStringLiteral("Bob Jones"), QStringLiteral("bob@example.com"));
        bea_ =
            w_.addUser(QStringLiteral("Bea Smith"), QStringLiteral("Bea@Example.com"), {{"isPending", true}});
        ben_ = w_.addUser(QString(), QStringLiteral("ben@example.com"));
        archived_ = w_.addUser(QStringLiteral("Bert Old"), QStringLiteral("bert@example.com"));
        w_.addGroup(QStringLiteral("g1"), {w_.me, bob_}, {{"archivedMembers", QStringList{archived_}}});
    }

    // Pushes the screen onto the world's navigator and records in w_ whether it was closed and
    // with what result. The list passed in names the people who must not be offered, archived ones
    // included.
    AddMembersScreen* open() {
        auto* screen = new AddMembersScreen(w_.services(), QStringLiteral("g1"), QStringLiteral("Flat 4"),
                                            {w_.me, bob_, archived_});
        w_.navigator->push(screen, [this](bool changed) {
            w_.popped = true;
            w_.poppedWith = changed;
        });
        // Lets queued show and layout events run, so that visibility can be checked right away.
        QCoreApplication::processEvents();
        return screen;
    }

    // Both conditions are needed: a stopped timer alone may mean that a search is still running,
    // and a running timer means that one is yet to come. The result says whether this was reached
    // in time, so callers assert on it.
    static bool settled(AddMembersScreen* screen) {
        return waitUntil([screen] { return !screen->searchTimer()->isActive() && !screen->isSearching(); });
    }

    // Reads the stored document and not the screen, so it shows what was really written.
    QStringList groupMembers() const {
        return w_.group(QStringLiteral("g1")).value("members").toStringList();
    }

    GroupMembersWorld w_;
    // Ids handed out by addUser, filled in by SetUp.
    QString bob_, bea_, ben_, archived_;
};

TEST_F(AddMembersScreenTest, StartsWithAHintAndADisabledAddButton) {
    AddMembersScreen* screen = open();
    EXPECT_EQ(screen->header()->title(), QStringLiteral("Add members to Flat 4"));
    EXPECT_EQ(screen->searchField()->placeholderText(), QStringLiteral("Search by email address"));
    EXPECT_EQ(screen->messageLabel()->text(),
              QStringLiteral("Type an email address above to search for users."));
    EXPECT_TRUE(screen->messageLabel()->isVisible());
    EXPECT_EQ(screen->addSelectedButton()->text(), QStringLiteral("Select members to add"));
    EXPECT_FALSE(screen->addSelectedButton()->isEnabled());
    EXPECT_FALSE(screen->clearButton()->isVisible());
}

TEST_F(AddMembersScreenTest, TypingQuicklyRunsOneSearchFourHundredMillisecondsAfterTheLastKey) {
    AddMembersScreen* screen = open();
    EXPECT_EQ(screen->searchTimer()->interval(), 400);
    QElapsedTimer sinceLastKey;
    // Keys come about 80 ms apart, well within the 400 ms delay, so each must restart the timer.
    // Without a restart the search would come 400 ms after the first key, only about 160 ms after
    // the last one.
    for (const QChar c : QStringLiteral("b@ex")) {
        // Started just before the key is sent, so the measured time also covers the key event and
        // cannot come out shorter than the delay itself.
        sinceLastKey.start();
        QTest::keyClick(screen->searchField(), c.toLatin1());
        QTest::qWait(80);
    }
    // The screen counts as searching as soon as a key is typed, although the timer has not started
    // a query yet.
    EXPECT_TRUE(screen->isSearching());
    EXPECT_EQ(screen->searchesStarted(), 0);
    // The query reaching the database is awaited first, to time it; its result arrives at the
    // screen later, which the next wait covers.
    ASSERT_TRUE(waitUntil([&] { return w_.db->searches() == 1; }));
    EXPECT_GE(sinceLastKey.elapsed(), 400);
    ASSERT_TRUE(settled(screen));
    // Only the timer starts a search: stopped, and the pool done, no second one can come.
    ASSERT_TRUE(settle({GroupMembersScreen::workerPool()}));
    EXPECT_FALSE(screen->searchTimer()->isActive());
    EXPECT_EQ(w_.db->searches(), 1);
    EXPECT_EQ(screen->searchesStarted(), 1);
}

TEST_F(AddMembersScreenTest, SpacesOnlyFindNobodyAndRunNoQuery) {
    AddMembersScreen* screen = open();
    QTest::keyClicks(screen->searchField(), QStringLiteral("   "));
    EXPECT_FALSE(screen->isSearching());
    // The message appears at once and repeats the three spaces as typed.
    EXPECT_EQ(screen->messageLabel()->text(), QStringLiteral("No users found matching \"   \""));
    // Only the timer starts a search, and it is not running.
    EXPECT_FALSE(screen->searchTimer()->isActive());
    ASSERT_TRUE(settle({GroupMembersScreen::workerPool()}));
    EXPECT_EQ(w_.db->searches(), 0);
}

TEST_F(AddMembersScreenTest, MembersAreNeverOfferedAndTicksSurviveNewSearches) {
    AddMembersScreen* screen = open();
    // Shortens the delay so that the searches in this test do not wait 400 ms each.
    screen->setSearchDelayMs(10);
    QTest::keyClicks(screen->searchField(), QStringLiteral("be"));
    ASSERT_TRUE(settled(screen));
    QStringList found;
    for (const User& user : screen->results()) found << user.id;
    // "bert@" is archived in the group; Bob is a member and does not match anyway.
    EXPECT_EQ(QSet<QString>(found.cbegin(), found.cend()), (QSet<QString>{bea_, ben_}));

    // Looked up by user id; the result is null when that user is not among the rows shown.
    QCheckBox* bea = screen->resultCheckBox(bea_);
    ASSERT_NE(bea, nullptr);
    QTest::mouseClick(bea, Qt::LeftButton);
    EXPECT_EQ(screen->addSelectedButton()->text(), QStringLiteral("Add selected (1)"));

    // A new search keeps the tick; Bea comes back ticked.
    screen->searchField()->clear();
    QTest::keyClicks(screen->searchField(), QStringLiteral("ben"));
    ASSERT_TRUE(settled(screen));
    ASSERT_NE(screen->resultCheckBox(ben_), nullptr);
    // Bea no longer matches and has no row, but her tick must still count: ticking Ben brings the
    // button to 2, not 1.
    EXPECT_EQ(screen->resultCheckBox(bea_), nullptr);
    QTest::mouseClick(screen->resultCheckBox(ben_), Qt::LeftButton);
    EXPECT_EQ(screen->addSelectedButton()->text(), QStringLiteral("Add selected (2)"));
    QTest::mouseClick(screen->clearButton(), Qt::LeftButton);
    QTest::keyClicks(screen->searchField(), QStringLiteral("bea"));
    ASSERT_TRUE(settled(screen));
    ASSERT_NE(screen->resultCheckBox(bea_), nullptr);
    // Her first row went away with the earlier results, so the tick has to come from the kept
    // selection.
    EXPECT_TRUE(screen->resultCheckBox(bea_)->isChecked());

    QTest::mouseClick(screen->addSelectedButton(), Qt::LeftButton);
    // Adding runs in the background, and the screen closes itself when it is done.
    ASSERT_TRUE(waitUntil([&] { return w_.popped; }));
    EXPECT_TRUE(w_.poppedWith);
    EXPECT_EQ(w_.snackText(), QStringLiteral("2 member(s) added"));
    const QStringList members = groupMembers();
    EXPECT_TRUE(members.contains(bea_));
    EXPECT_TRUE(members.contains(ben_));
}

TEST_F(AddMembersScreenTest, NoMatchNamesTheQueryAsTyped) {
    AddMembersScreen* screen = open();
    screen->setSearchDelayMs(10);
    QTest::keyClicks(screen->searchField(), QStringLiteral("Zo"));
    ASSERT_TRUE(settled(screen));
    // The capital Z must survive, even though the search itself ignores case.
    EXPECT_EQ(screen->messageLabel()->text(), QStringLiteral("No users found matching \"Zo\""));
}

TEST_F(AddMembersScreenTest, TheCreateDialogChecksEveryEntry) {
    AddMembersScreen* screen = open();
    QTest::mouseClick(screen->createRow(), Qt::LeftButton);
    AddMembersCreateDialog* dialog = screen->createDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("Add member"));
    // A single entry cannot be removed, so its button is hidden; with a second entry, the first
    // one gets its button too.
    EXPECT_FALSE(dialog->entry(0).remove->isVisible());

    QTest::mouseClick(dialog->addAnotherButton(), Qt::LeftButton);
    ASSERT_EQ(dialog->entryCount(), 2);
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("Add 2 members"));
    EXPECT_TRUE(dialog->entry(0).remove->isVisible());
    EXPECT_TRUE(dialog->entry(1).divider->isVisible());

    QTest::keyClicks(dialog->entry(0).name, QStringLiteral("Sam"));
    QTest::keyClicks(dialog->entry(1).name, QStringLiteral("Lee"));
    // The address lacks a dot after the @, which is enough to refuse it. Only this entry gets a
    // message, and the dialog stays open.
    QTest::keyClicks(dialog->entry(1).email, QStringLiteral("lee@example"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->entry(0).error->isVisible());
    EXPECT_TRUE(dialog->entry(1).error->isVisible());
    EXPECT_EQ(dialog->entry(1).error->text(), QStringLiteral("Enter a valid email address"));

    // An empty name is caught too; typing in it clears the message.
    dialog->entry(0).name->clear();
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->entry(0).error->text(), QStringLiteral("Name is required"));
    QTest::keyClicks(dialog->entry(0).name, QStringLiteral("S"));
    EXPECT_FALSE(dialog->entry(0).error->isVisible());

    // Removing an entry takes it away.
    QTest::mouseClick(dialog->entry(1).remove, Qt::LeftButton);
    // The entry may disappear only after the click has been handled, so the count is polled.
    ASSERT_TRUE(waitUntil([&] { return dialog->entryCount() == 1; }));
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("Add member"));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // Once cancelled, the dialog is gone for the screen as well, while the screen itself stays
    // open.
    EXPECT_TRUE(waitUntil([&] { return screen->createDialog() == nullptr; }));
    EXPECT_FALSE(w_.popped);
}

TEST_F(AddMembersScreenTest, CreatingThreePeopleOfWhomOneFailsAddsTheOthersAndCloses) {
    AddMembersScreen* screen = open();
    // Refuses only the user document named Lee, so the group and the other two people can still be
    // written.
    w_.db->failWrites([](const WriteOperation& write) {
        return write.documentPath.startsWith(QStringLiteral("users/")) &&
               write.data.value(QStringLiteral("displayName")).toString() == QStringLiteral("Lee");
    });
    screen->openCreateDialog();
    AddMembersCreateDialog* dialog = screen->createDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->addEntry();
    dialog->addEntry();
    // The blanks around name and address are there to be trimmed.
    QTest::keyClicks(dialog->entry(0).name, QStringLiteral("  Sam  "));
    QTest::keyClicks(dialog->entry(0).email, QStringLiteral(" Sam@Example.com "));
    QTest::keyClicks(dialog->entry(1).name, QStringLiteral("Lee"));
    QTest::keyClicks(dialog->entry(2).name, QStringLiteral("Kim"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return w_.popped; }));
    EXPECT_TRUE(w_.poppedWith);
    EXPECT_EQ(w_.snackText(), QStringLiteral("2 added. Failed: Lee"));

    const QStringList members = groupMembers();
    // The signed-in user and Bob were there already; Sam and Kim follow at positions 2 and 3.
    ASSERT_EQ(members.size(), 4);
    const ValueMap sam = w_.user(members[2]);
    EXPECT_EQ(sam.value("displayName").toString(), QStringLiteral("Sam"));
    // The address is stored trimmed but with its capitals, next to a lower-case copy.
    EXPECT_EQ(sam.value("email").toString(), QStringLiteral("Sam@Example.com"));
    EXPECT_EQ(sam.value("emailNormalised").toString(), QStringLiteral("sam@example.com"));
    EXPECT_TRUE(sam.value("isPending").toBool());
    EXPECT_EQ(sam.value("invitedToGroups").toStringList(), QStringList{QStringLiteral("g1")});
    const ValueMap kim = w_.user(members[3]);
    EXPECT_EQ(kim.value("displayName").toString(), QStringLiteral("Kim"));
    // Without an address the field is left out altogether, not stored empty.
    EXPECT_FALSE(kim.contains(QStringLiteral("email")));
}

TEST_F(AddMembersScreenTest, WhenEveryCreationFailsTheScreenStays) {
    AddMembersScreen* screen = open();
    w_.db->failWrites(
        [](const WriteOperation& write) { return write.documentPath.startsWith(QStringLiteral("users/")); });
    screen->openCreateDialog();
    QTest::keyClicks(screen->createDialog()->entry(0).name, QStringLiteral("Lee"));
    // Return in the name field confirms the dialog just like its button.
    QTest::keyClick(screen->createDialog()->entry(0).name, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return w_.snackText() == QStringLiteral("0 added. Failed: Lee"); }));
    // With the pool finished, no late result can close the screen after the next check.
    ASSERT_TRUE(settle({GroupMembersScreen::workerPool()}));
    EXPECT_FALSE(w_.popped);
    // The screen must be usable again after a failure, so that the user can retry.
    EXPECT_FALSE(screen->isBusy());
}

TEST_F(AddMembersScreenTest, OnePersonCreatedIsNamedInTheMessage) {
    AddMembersScreen* screen = open();
    screen->openCreateDialog();
    QTest::keyClicks(screen->createDialog()->entry(0).name, QStringLiteral("Sam"));
    QTest::mouseClick(screen->createDialog()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return w_.popped; }));
    EXPECT_EQ(w_.snackText(), QStringLiteral("Sam added"));
}

TEST(GuestCreationResultTest, MessagesFollowTheOutcome) {
    // The first list holds the names added, the second those that failed. One success is named,
    // several are counted, and any failure switches to the form with both.
    EXPECT_EQ((GuestCreationResult{{"Sam"}, {}}).message(), QStringLiteral("Sam added"));
    EXPECT_EQ((GuestCreationResult{{"Sam", "Kim", "Lee"}, {}}).message(), QStringLiteral("3 members added"));
    EXPECT_EQ((GuestCreationResult{{"Sam"}, {"Lee", "Kim"}}).message(),
              QStringLiteral("1 added. Failed: Lee, Kim"));
    EXPECT_FALSE((GuestCreationResult{{}, {"Lee"}}).closesScreen());
    // With a blank name and a bad address, the address is reported first; the name is reported
    // only when the address raises no error.
    EXPECT_EQ(AddMembersCreation::entryError(QStringLiteral(" "), QStringLiteral("x@y")),
              QStringLiteral("Enter a valid email address"));
    EXPECT_EQ(AddMembersCreation::entryError(QStringLiteral(" "), QString()),
              QStringLiteral("Name is required"));
    EXPECT_EQ(AddMembersCreation::entryError(QStringLiteral("Sam"), QStringLiteral("sam@x.io")), QString());
}

struct FitCase {
    std::string name;
    int windowHeight;
    int entries;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

// The fixture it extends is already a gtest Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class AddMembersCreateDialogFitTest : public AddMembersScreenTest,
                                      public ::testing::WithParamInterface<FitCase> {};

// However many people are entered, the dialog stays inside its window with its buttons in reach; the entries
// scroll inside it.
TEST_P(AddMembersCreateDialogFitTest, TheDialogFitsItsWindowAndTheEntriesScroll) {
    // Resized before the dialog opens, so that the dialog meets the final window height.
    w_.frame.resize(900, GetParam().windowHeight);
    AddMembersScreen* screen = open();
    screen->openCreateDialog();
    AddMembersCreateDialog* dialog = screen->createDialog();
    ASSERT_NE(dialog, nullptr);
    // Counts from 1 because a new dialog already has one entry: for 49 entries, addEntry runs 48
    // times.
    for (int i = 1; i < GetParam().entries; ++i) dialog->addEntry();
    ASSERT_EQ(dialog->entryCount(), GetParam().entries);
    // Adding entries changes the layout, and the geometry below is right only once that has been
    // processed.
    ASSERT_TRUE(settle());

    // All rectangles are compared in screen coordinates. The dialog's frameGeometry is already in
    // them as it is a window, while the frame and the button have to be mapped.
    const QRect window(w_.frame.mapToGlobal(QPoint(0, 0)), w_.frame.size());
    const QRect shown = dialog->frameGeometry();
    EXPECT_TRUE(window.contains(shown)) << "dialog " << shown.y() << "+" << shown.height() << " in window "
                                        << window.y() << "+" << window.height();
    const QRect confirm(dialog->confirmButton()->mapToGlobal(QPoint(0, 0)), dialog->confirmButton()->size());
    EXPECT_TRUE(window.contains(confirm));
    EXPECT_TRUE(dialog->confirmButton()->isVisible());
    auto* scroll = dialog->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The last entry can be reached by scrolling.
    scroll->ensureWidgetVisible(dialog->entry(GetParam().entries - 1).name);
    const QWidget* last = dialog->entry(GetParam().entries - 1).name;
    // Taken relative to the viewport, so the check holds only if the whole name field is visible,
    // not just a part of it.
    const QRect lastShown(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(lastShown));
    // The picture is for looking at; whether it could be saved does not affect the test.
    testing::saveScreenshot(
        dialog->grab().toImage(),
        QStringLiteral("create_members_%1.png").arg(QString::fromStdString(GetParam().name)));
    // Closes the dialog before the fixture is torn down.
    dialog->reject();
}

// Many entries in a tall window, a few in a low one, and a single entry as the plain case. The
// names also become part of the test and picture names, so they must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sizes, AddMembersCreateDialogFitTest,
                         ::testing::Values(FitCase{"forty_nine_entries_860", 860, 49},
                                           FitCase{"three_entries_small_window", 420, 3},
                                           FitCase{"one_entry", 720, 1}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvel
