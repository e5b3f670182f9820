/*
 * Runs the screen of soft-deleted groups against a test world, both on its own and opened from the
 * group list. Groups are written with a deletion time in the past, then the screen or the list is
 * put into a navigator inside a real window. Loading and restoring finish later than the call that
 * starts them, so the tests poll for the expected state before they check it. The results are read
 * back from the widgets, the message bar and the stored documents.
 */
#include "features/groups/list/recently_deleted_screen.h"

#include "app/app.h"
#include "features/groups/list/group_list_screen.h"
#include "features/groups/list/pending_deletion_banner_widget.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/navigator.h"
#include "support/group_list_test_world.h"
#include "support/screenshot_checks.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Upper limit for a wait: qWaitFor returns as soon as its condition holds, so a passing test does
// not spend the full ten seconds.
constexpr int kWaitMs = 10000;
// One hour in microseconds, the unit that Timestamp::fromMicros takes.
constexpr qint64 kHour = 3'600LL * 1'000'000;

// Groups of the signed-in user, soft-deleted some time ago, in a frame with a navigator and a message bar.
class RecentlyDeletedScreenTest : public ::testing::Test {
  protected:
    // The navigator goes first because the layout made it a child of host_: deleting host_ first
    // would delete it too, and navigator_ would then delete it a second time. The wait lets
    // running jobs end while world_ still exists.
    void TearDown() override {
        navigator_.reset();
        host_.reset();
        RecentlyDeletedScreen::workerPool()->waitForDone();
    }

    // Writes a group with the signed-in user and ann as members. The deletion time is counted back
    // from the world's clock, so agoMicros is the age of the deletion by that clock; the admins
    // decide who may restore it.
    void addDeleted(const QString& id, const QString& name, qint64 agoMicros, const QStringList& admins) {
        world_.addGroup(id,
                        {{QStringLiteral("name"), name},
                         {QStringLiteral("members"), Value(QStringList{world_.me, QStringLiteral("ann")})},
                         {QStringLiteral("admins"), Value(admins)},
                         {QStringLiteral("deleted"), true},
                         {QStringLiteral("deletedAt"),
                          Timestamp::fromMicros(world_.auth.clock->now().micros - agoMicros)}});
    }

    // Builds the window around a home screen. It has to run before a test reads messenger_ or
    // navigator_, which are null until then.
    QWidget* frame(QWidget* home) {
        host_ = std::make_unique<QWidget>();
        host_->resize(700, 600);
        auto* layout = new QVBoxLayout(host_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        messenger_ = new SnackBarMessenger(host_.get());
        navigator_ = std::make_unique<Navigator>();
        navigator_->setHome(home);
        layout->addWidget(navigator_.get());
        host_->show();
        return home;
    }

    // Shows the screen alone and waits until it has left the loading state. The wait uses EXPECT
    // because gtest's ASSERT macros need a function that returns void, so the screen is returned
    // even after a timeout and callers check its content themselves.
    RecentlyDeletedScreen* open() {
        auto* screen = new RecentlyDeletedScreen(world_.services());
        frame(screen);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return screen->content() != RecentlyDeletedScreen::Content::loading; }, kWaitMs));
        return screen;
    }

    // Collects the text of the labels that are not hidden within the screen. The note is left out
    // by its pointer, since its own mention of days could be mistaken for a row; the text shown
    // for an empty list is included.
    static QStringList rowTexts(RecentlyDeletedScreen* screen) {
        QStringList texts;
        for (QLabel* label : screen->findChildren<QLabel*>()) {
            if (label->isVisibleTo(screen) && label != screen->noteLabel()) texts << label->text();
        }
        return texts;
    }

    // Declared first and therefore destroyed last, after the widgets that were built from its
    // services.
    testing::GroupListTestWorld world_;
    std::unique_ptr<QWidget> host_;
    std::unique_ptr<Navigator> navigator_;
    // Not deleted by the fixture; it is created for host_ and must not be used once host_ is gone.
    SnackBarMessenger* messenger_ = nullptr;
};

TEST_F(RecentlyDeletedScreenTest, ListsEveryGroupPendingDeletionWithItsDaysLeftAndRestoreForAdmins) {
    // The ages probe the three-day period. Half an hour ago leaves 71.5 hours, shown as "3 days
    // left"; two days and an hour leave 23 hours, shown as "1 day left". Part of a day thus counts
    // as a whole one.
    addDeleted(QStringLiteral("mine"), QStringLiteral("Flat"), kHour / 2, {world_.me});
    addDeleted(QStringLiteral("anns"), QStringLiteral("Ski trip"), 2 * 24 * kHour + kHour,
               {QStringLiteral("ann")});
    // Exactly three days old leaves nothing, yet the group is still listed, as "less than a day
    // left". The next group is one second older and is no longer shown.
    addDeleted(QStringLiteral("late"), QStringLiteral("Old"), 3 * 24 * kHour, {world_.me});
    addDeleted(QStringLiteral("gone"), QStringLiteral("Expired"), 3 * 24 * kHour + 1'000'000, {world_.me});
    world_.addGroup(QStringLiteral("live"), {{QStringLiteral("name"), "Live"}});
    RecentlyDeletedScreen* screen = open();
    ASSERT_EQ(screen->content(), RecentlyDeletedScreen::Content::list);

    EXPECT_EQ(screen->header()->title(), QStringLiteral("Recently Deleted"));
    EXPECT_TRUE(screen->noteLabel()->text().contains(QStringLiteral("3 days")));
    const QStringList texts = rowTexts(screen);
    for (const char* shown : {"Flat", "3 days left", "Ski trip", "1 day left", "Only an admin can restore it",
                              "Old", "less than a day left"}) {
        EXPECT_TRUE(texts.contains(QString::fromUtf8(shown))) << shown;
    }
    EXPECT_FALSE(texts.contains(QStringLiteral("Expired")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Live")));
    ASSERT_NE(screen->restoreButton(QStringLiteral("mine")), nullptr);
    EXPECT_EQ(screen->restoreButton(QStringLiteral("mine"))->accessibleName(),
              QStringLiteral("Restore Flat"));
    // Only ann is an admin of this group, so its row has the explanation in place of a button, and
    // the lookup returns null.
    EXPECT_EQ(screen->restoreButton(QStringLiteral("anns")), nullptr);
    // Looking is not purging: the expired group waits for the group list's start.
    EXPECT_TRUE(world_.database->doc(QStringLiteral("groups/gone")).get().exists());
    EXPECT_TRUE(testing::saveScreenshot(host_->grab().toImage(), QStringLiteral("recently_deleted.png")));
}

TEST_F(RecentlyDeletedScreenTest, RestoreBringsTheGroupBackWithAllItsExpenses) {
    addDeleted(QStringLiteral("mine"), QStringLiteral("Flat"), kHour, {world_.me});
    // One expense paid by each member, so the check after the restore covers documents from both.
    // The returned ids are needed later to build the document paths.
    const QString first = world_.addExpense(QStringLiteral("mine"), world_.me, 12,
                                            {{world_.me, 6}, {QStringLiteral("ann"), 6}});
    const QString second =
        world_.addExpense(QStringLiteral("mine"), QStringLiteral("ann"), 4, {{world_.me, 4}});
    RecentlyDeletedScreen* screen = open();
    QPushButton* restore = screen->restoreButton(QStringLiteral("mine"));
    ASSERT_NE(restore, nullptr);
    // From the keyboard: Tab reaches the button, Enter presses it.
    restore->setFocus(Qt::TabFocusReason);
    QTest::keyClick(restore, Qt::Key_Return);
    // This was the only deleted group, so the screen turns empty once the restore has gone
    // through.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return screen->content() == RecentlyDeletedScreen::Content::empty; }, kWaitMs));
    EXPECT_EQ(messenger_->currentText(), QStringLiteral("Group restored"));
    const ValueMap group = world_.database->doc(QStringLiteral("groups/mine")).get().data();
    // Both fields must be gone from the document; a "deleted" field set to false would fail here.
    EXPECT_FALSE(group.contains(QStringLiteral("deleted")));
    EXPECT_FALSE(group.contains(QStringLiteral("deletedAt")));
    EXPECT_EQ(group.value(QStringLiteral("name")).toString(), QStringLiteral("Flat"));
    for (const QString& id : {first, second}) {
        EXPECT_TRUE(world_.database->doc(QStringLiteral("groups/mine/expenses/") + id).get().exists())
            << id.toStdString();
    }
    EXPECT_TRUE(rowTexts(screen).contains(QStringLiteral("No recently deleted groups.")));
}

TEST_F(RecentlyDeletedScreenTest, TheGroupListsMenuOpensItAndARestoredGroupIsListedAgain) {
    addDeleted(QStringLiteral("mine"), QStringLiteral("Flat"), kHour, {world_.me});
    world_.addGroup(QStringLiteral("live"), {{QStringLiteral("name"), "Live"}});
    auto* list = new GroupListScreen(world_.services());
    frame(list);
    // Waiting for exactly this list also shows that the deleted group is kept out of it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return list->visibleGroupIds() == QStringList{QStringLiteral("live")}; }, kWaitMs));
    auto* banner = list->findChild<PendingDeletionBanner*>();
    ASSERT_NE(banner, nullptr);
    // The banner exists from the start but appears only once the deleted group has been found,
    // hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->isVisible(); }, kWaitMs));

    QAction* entry = list->recentlyDeletedAction();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QStringLiteral("Recently Deleted"));
    EXPECT_TRUE(list->header()->menu()->entries()->actions().contains(entry));
    entry->trigger();
    // The new screen is on top as soon as the action has run, but its rows load afterwards, so
    // only the button needs a wait.
    auto* screen = qobject_cast<RecentlyDeletedScreen*>(navigator_->top());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return screen->restoreButton(QStringLiteral("mine")) != nullptr; }, kWaitMs));
    QTest::mouseClick(screen->restoreButton(QStringLiteral("mine")), Qt::LeftButton);
    // The list lies underneath the other screen at this point and still has to pick up the
    // restored group without being reopened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->visibleGroupIds().size() == 2; }, kWaitMs));
    EXPECT_FALSE(banner->isVisible());
    // Escape goes back to the list.
    QTest::keyClick(screen, Qt::Key_Escape);
    // From here on only the list is used, as the screen that was left may already be deleted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator_->top() == list; }, kWaitMs));
}

TEST_F(RecentlyDeletedScreenTest, TheWarningAboveTheListOpensItToo) {
    addDeleted(QStringLiteral("mine"), QStringLiteral("Flat"), kHour, {world_.me});
    auto* list = new GroupListScreen(world_.services());
    frame(list);
    auto* banner = list->findChild<PendingDeletionBanner*>();
    ASSERT_NE(banner, nullptr);
    // The button can be clicked only after the banner has appeared, which depends on the list
    // finding the deleted group.
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->isVisible(); }, kWaitMs));
    EXPECT_EQ(banner->openButton()->accessibleName(), QStringLiteral("Open Recently Deleted"));
    EXPECT_TRUE(
        testing::saveScreenshot(host_->grab().toImage(), QStringLiteral("pending_deletion_banner.png")));
    QTest::mouseClick(banner->openButton(), Qt::LeftButton);
    auto* screen = qobject_cast<RecentlyDeletedScreen*>(navigator_->top());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return screen->restoreButton(QStringLiteral("mine")) != nullptr; }, kWaitMs));
}

}  // namespace
}  // namespace quorvel
