/*
 * Checks the upkeep that runs beside the rows of the group list: purging and announcing
 * soft-deleted groups, asking for email verification, and joining pending accounts for a verified
 * user. The tests seed the world before starting the screen, since the upkeep begins with it. Its
 * results come later, so they are awaited through the banner, the message text or the database.
 * The verified-state rule is checked directly, without a screen.
 */
#include "features/groups/list/group_list_housekeeping.h"
#include "features/groups/list/email_verification_banner_widget.h"
#include "features/groups/list/group_list_screen.h"
#include "features/groups/list/pending_deletion_banner_widget.h"
#include "support/group_list_test_world.h"
#include "support/wait_until.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::GroupListTestWorld;

// An upper limit: a wait returns as soon as its condition holds, so a passing test rarely needs
// this long.
constexpr int kWaitMs = 10000;
// These spans are in microseconds, the unit of Timestamp::fromMicros. An hour is 3,600,000,000 of
// them, too many for 32 bits, hence qint64.
constexpr qint64 kSecond = 1'000'000;
constexpr qint64 kHour = 3600 * kSecond;
constexpr qint64 kDay = 24 * kHour;

class GroupListHousekeepingTest : public ::testing::Test {
  protected:
    // A soft-deleted group of the user, deleted `ago` microseconds before the clock's now (none: not set
    // yet).
    void addDeleted(const QString& id, std::optional<qint64> ago, const std::optional<QString>& name,
                    const QStringList& members = {}) {
        // A missing name or time leaves its field out of the document instead of storing an empty
        // value, so the tests can tell "absent" from "blank".
        ValueMap data{{QStringLiteral("deleted"), true}};
        if (name) data.insert(QStringLiteral("name"), *name);
        if (ago)
            data.insert(QStringLiteral("deletedAt"),
                        Timestamp::fromMicros(world_.auth.clock->now().micros - *ago));
        // Without a list the field is left to addGroup; the tests here rely on such a group
        // counting as the user's own.
        if (!members.isEmpty()) data.insert(QStringLiteral("members"), Value(members));
        world_.addGroup(id, data);
    }

    // Reads the database itself and not the screen, so it tells a purged group from one that is
    // merely not listed.
    bool exists(const QString& id) const {
        return world_.database->doc(QStringLiteral("groups/") + id).get().exists();
    }

    // Hides the message once seen, so that a later wait cannot be met by an old text. A timeout
    // records a failure with the text shown, and the test carries on.
    void waitForMessage(const QString& text) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return world_.messenger->currentText() == text; }, kWaitMs))
            << "shown: " << world_.messenger->currentText().toStdString();
        world_.messenger->hideCurrent();
    }

    GroupListTestWorld world_;
};

// The limit is three days. Deleted 30 minutes ago leaves 71.5 hours, shown as 3 days; 2 days and 1
// hour leaves 23 hours, shown as 1. Exactly 3 days leaves 0 and is still listed, while one second
// more is purged.
TEST_F(GroupListHousekeepingTest, ExpiredSoftDeletionsArePurgedAndTheOthersListedWithTheirDaysLeft) {
    addDeleted(QStringLiteral("a-recent"), 30 * 60 * kSecond, QStringLiteral("Flat"));
    addDeleted(QStringLiteral("b-older"), 2 * kDay + kHour, QStringLiteral("Lisbon"));
    addDeleted(QStringLiteral("c-expired"), 3 * kDay + kSecond, QStringLiteral("Old trip"));
    // Without a deletion time there is nothing to count from, so the group is neither listed nor
    // purged.
    addDeleted(QStringLiteral("d-pending-time"), std::nullopt, QStringLiteral("Just now"));
    addDeleted(QStringLiteral("e-nameless"), 3 * kDay, std::nullopt);
    // Well past the limit, yet it must survive: the user is not among its members, and the purge
    // keeps to the user's own groups.
    addDeleted(QStringLiteral("f-not-mine"), 5 * kDay, QStringLiteral("Theirs"),
               {QStringLiteral("someone-else")});

    GroupListScreen* screen = world_.start();
    // The expired group is checked below without another wait, so the purge has to be done by the
    // time the list reaches the screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->pendingDeletions().empty(); }, kWaitMs));

    const std::vector<PendingDeletion> expected{
        {3, QStringLiteral("a-recent"), QStringLiteral("Flat")},
        {1, QStringLiteral("b-older"), QStringLiteral("Lisbon")},
        {0, QStringLiteral("e-nameless"), QStringLiteral("Group")},
    };
    EXPECT_EQ(screen->pendingDeletions(), expected);
    EXPECT_FALSE(exists(QStringLiteral("c-expired")));
    EXPECT_TRUE(exists(QStringLiteral("d-pending-time")));
    EXPECT_TRUE(exists(QStringLiteral("f-not-mine")));

    PendingDeletionBanner* banner = screen->pendingDeletionBanner();
    EXPECT_TRUE(banner->isVisible());
    EXPECT_TRUE(banner->isExpanded());
    EXPECT_EQ(banner->titleLabel()->text(), QStringLiteral("3 groups pending deletion"));
    EXPECT_EQ(banner->lines(),
              (QStringList{
                  QStringLiteral("\"Flat\" will be permanently deleted in 3 days. Restore it from Recently "
                                 "Deleted to keep it."),
                  QStringLiteral("\"Lisbon\" will be permanently deleted in 1 day. Restore it from Recently "
                                 "Deleted to keep it."),
                  QStringLiteral(
                      "\"Group\" will be permanently deleted in less than a day. Restore it from Recently "
                      "Deleted to keep it."),
              }));
    // Collapsing hides the lines but must leave the count in the title.
    QTest::mouseClick(banner->toggleButton(), Qt::LeftButton);
    EXPECT_FALSE(banner->isExpanded());
    EXPECT_EQ(banner->titleLabel()->text(), QStringLiteral("3 groups pending deletion"));
}

TEST_F(GroupListHousekeepingTest, OnePendingGroupIsNamedInTheSingular) {
    addDeleted(QStringLiteral("g"), kHour, QStringLiteral("Flat"));
    GroupListScreen* screen = world_.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->pendingDeletionBanner()->isVisible(); }, kWaitMs));
    EXPECT_EQ(screen->pendingDeletionBanner()->titleLabel()->text(),
              QStringLiteral("1 group pending deletion"));
}

TEST_F(GroupListHousekeepingTest, NoSoftDeletedGroupsLeavesThePanelHidden) {
    world_.addGroup(QStringLiteral("g"), {{QStringLiteral("name"), "Flat"}});
    GroupListScreen* screen = world_.start();
    // The row is awaited first, so the banner is judged on a list that has loaded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->visibleGroupIds().size() == 1; }, kWaitMs));
    // The soft-deleted groups are looked up on the housekeeping pool; the banner shows what it found.
    ASSERT_TRUE(settle({GroupListHousekeeping::workerPool()}));
    EXPECT_FALSE(screen->pendingDeletionBanner()->isVisible());
}

TEST_F(GroupListHousekeepingTest, VerifiedStateCountsGoogleAccountsAndNobodySignedInAsVerified) {
    struct Case {
        const char* name;
        std::optional<AuthUser> user;
        bool verified;
    };
    // Each variant changes one field of this user. The Google one keeps emailVerified false, so
    // its true result can come from the provider alone.
    AuthUser unverified{QStringLiteral("u"),  QStringLiteral("ada@example.com"), false, {}, {},
                        {kPasswordProviderId}};
    AuthUser verified = unverified;
    verified.emailVerified = true;
    AuthUser google = unverified;
    google.providerIds = QStringList{kGoogleProviderId};
    const std::vector<Case> cases{
        {"unverified password account", unverified, false},
        {"verified password account", verified, true},
        {"Google account with unverified flag", google, true},
        {"nobody signed in", std::nullopt, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GroupListHousekeeping::isVerified(c.user), c.verified) << c.name;
    }
}

TEST_F(GroupListHousekeepingTest, VerificationBannerResendsChecksAndDisappearsOnceVerified) {
    // Empties the mailbox, so that the code taken further down belongs to the mail sent by the
    // resend button.
    world_.auth.takeMails();  // the registration's own mail
    GroupListScreen* screen = world_.start();
    EXPECT_FALSE(screen->isEmailVerified());
    EmailVerificationBanner* banner = screen->verificationBanner();
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->textLabel()->text(),
              QStringLiteral("Verify your email to activate group invitations. Check "
                             "your spam/junk folder if the email does not arrive."));

    // Pressed too early, the button must report and come back, and the banner must stay the same
    // object, as the pointer comparison below checks.
    QTest::mouseClick(banner->doneButton(), Qt::LeftButton);
    waitForMessage(QStringLiteral("Email not yet verified — check your inbox."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->doneButton()->isVisible(); }, kWaitMs));
    EXPECT_EQ(screen->verificationBanner(), banner);

    QTest::mouseClick(banner->resendButton(), Qt::LeftButton);
    EXPECT_FALSE(banner->resendButton()->isVisible());  // busy until the service answers
    waitForMessage(QStringLiteral("Verification email sent — check your inbox and spam/junk folder."));
    const QString code = world_.auth.takeOnlyMailCode();
    ASSERT_FALSE(code.isEmpty());
    // Applied through the account service and not through the screen, so the banner is still up
    // and the second press on the done button makes the screen look again.
    world_.accounts->applyEmailVerificationCode(code);

    ASSERT_TRUE(QTest::qWaitFor([&] { return banner->doneButton()->isVisible(); }, kWaitMs));
    QTest::mouseClick(banner->doneButton(), Qt::LeftButton);
    // The accessor gives null once the banner is gone; the pointer kept in `banner` must not be
    // used after this.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->verificationBanner() == nullptr; }, kWaitMs));
    EXPECT_TRUE(screen->isEmailVerified());
}

TEST_F(GroupListHousekeepingTest, ResendPressedRepeatedlyEndsWithTheTooManyAttemptsMessage) {
    GroupListScreen* screen = world_.start();
    EmailVerificationBanner* banner = screen->verificationBanner();
    ASSERT_NE(banner, nullptr);
    QString last;
    // The service decides which press it refuses. The loop stops at the first refusal and gives up
    // after six presses.
    for (int attempt = 0;
         attempt < 6 && last != QStringLiteral("Too many attempts — wait a minute then try again.");
         ++attempt) {
        // The button is hidden while a request runs, so the next press waits for it to return.
        ASSERT_TRUE(QTest::qWaitFor([&] { return banner->resendButton()->isVisible(); }, kWaitMs));
        QTest::mouseClick(banner->resendButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return world_.messenger->isShowing(); }, kWaitMs));
        last = world_.messenger->currentText();
        // Without this the next round's wait for a message would be met at once by the old one.
        world_.messenger->hideCurrent();
    }
    EXPECT_EQ(last, QStringLiteral("Too many attempts — wait a minute then try again."));
}

TEST_F(GroupListHousekeepingTest, AVerifiedUserSeesNoBannerAndHasPendingAccountsJoined) {
    world_.auth.takeMails();
    // The address is verified before the screen starts, so the missing banner can be checked right
    // after start, without a wait.
    world_.accounts->sendEmailVerification();
    world_.accounts->applyEmailVerificationCode(world_.auth.takeOnlyMailCode());
    // A pending account with the user's own address. Its document disappearing is the sign that it
    // was joined to the real one.
    world_.database->collection(QStringLiteral("users"))
        .doc(QStringLiteral("pending-ada"))
        .set({
            {QStringLiteral("email"), "ada@example.com"},
            {QStringLiteral("emailNormalised"), "ada@example.com"},
            {QStringLiteral("isPending"), true},
        });
    GroupListScreen* screen = world_.start();
    EXPECT_EQ(screen->verificationBanner(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !world_.database->doc(QStringLiteral("users/pending-ada")).get().exists(); }, kWaitMs));
}

}  // namespace
}  // namespace quorvel
