/*
 * Checks what the two member dialogs write to the user and group documents, which mails go out,
 * and what stays untouched when input is refused or sending fails. A dialog test calls open() to
 * store the group and show its screen, then openFromMenu() to reach the dialog as a user would.
 * Saving and sending finish later, so a test waits for a message, a document or a closed dialog
 * before it checks. Where nothing should happen there is nothing to wait for, and settle() lets
 * the worker pool run out instead. The mail text and the rate form are also tested alone, without
 * a screen.
 */
#include "features/groups/members/contribution_rate_dialog.h"
#include "features/groups/members/contribution_rate_form.h"
#include "features/groups/members/group_members_list_widget.h"
#include "features/groups/members/group_members_test_world.h"
#include "features/groups/members/member_invitation.h"
#include "features/groups/members/member_invitation_dialog.h"
#include "shared/services/group_repository.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::GroupMembersWorld;
using testing::menuAction;
using testing::visibleDialog;

// The invitation and contribution-rate dialogs, opened from a member's menu on a real members screen.
class MemberDialogsTest : public ::testing::Test {
  protected:
    // Gus is pending and Bob is registered. The difference decides whether a name or address
    // changed in the invitation dialog is stored.
    void SetUp() override {
        guest_ =
            w_.addUser(QStringLiteral("Gus Guest"), QStringLiteral("gus@example.com"), {{"isPending", true}});
        bob_ = w_.addUser(QStringLiteral("Bob Jones"), QStringLiteral("bob@example.com"));
    }

    // The group is stored with the extra fields before the screen opens, so a rate passed in here
    // is there at the first load.
    GroupMembersScreen* open(ValueMap extra = {}) {
        w_.addGroup(QStringLiteral("g1"), {w_.me, guest_, bob_}, std::move(extra));
        return w_.open(QStringLiteral("g1"));
    }

    // Returns null if the menu lacks the entry or the dialog does not appear in time. A fatal
    // assertion cannot be used in a function that returns a value, so callers assert on the
    // result.
    template <typename Dialog>
    Dialog* openFromMenu(GroupMembersScreen* screen, const QString& userId, const QString& value) {
        QMenu* menu = screen->openMemberMenu(userId, false, screen->mapToGlobal(QPoint(100, 100)));
        QAction* action = menuAction(menu, value);
        EXPECT_NE(action, nullptr);
        if (!action) return nullptr;
        action->trigger();
        Dialog* dialog = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (dialog = visibleDialog<Dialog>()) != nullptr; }));
        return dialog;
    }

    // Reads the stored group on each call, which lets a test poll it until a save has arrived.
    ValueMap rates() const { return w_.group(QStringLiteral("g1")).value("memberRates").toMap(); }

    GroupMembersWorld w_;
    QString guest_;
    QString bob_;
};

TEST_F(MemberDialogsTest, InvitingWithTheFieldsUnchangedWritesOnlyTheInvitationTimeAndMailsTheGuest) {
    GroupMembersScreen* screen = open();
    auto* dialog = openFromMenu<MemberInvitationDialog>(screen, guest_, QStringLiteral("invite"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Send invitation"));
    EXPECT_EQ(dialog->nameField()->text(), QStringLiteral("Gus Guest"));
    EXPECT_EQ(dialog->emailField()->text(), QStringLiteral("gus@example.com"));
    // Taken just before the click, so that a later difference can come only from sending.
    const ValueMap before = w_.user(guest_);

    QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
    // The message marks the end of sending. By then the dialog must be gone and the document
    // written, so the checks below need no wait of their own.
    ASSERT_TRUE(
        waitUntil([&] { return w_.snackText() == QStringLiteral("Invitation sent to gus@example.com"); }));
    EXPECT_FALSE(visibleDialog<MemberInvitationDialog>());

    ValueMap after = w_.user(guest_);
    ASSERT_TRUE(after.value("inviteSentAt").isTimestamp());
    // With the one expected field removed, the documents are compared whole. This also catches a
    // field that was added or rewritten by mistake, which checks of single fields would miss.
    after.remove(QStringLiteral("inviteSentAt"));
    EXPECT_EQ(after, before);

    // Taking the mails empties the outbox, so the list is kept for the checks that follow.
    const QStringList mails = w_.takeMails();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_TRUE(mails[0].contains(QStringLiteral("To: gus@example.com")));
    EXPECT_TRUE(mails[0].contains(QStringLiteral("Flat 4")));
    EXPECT_TRUE(mails[0].contains(QStringLiteral("register with this e-mail address")));
    EXPECT_TRUE(mails[0].contains(QStringLiteral("Ada Lovelace")));

    // The row shows the invitation.
    ASSERT_TRUE(GroupMembersWorld::waitForData(screen, [&](const GroupMembersData& d) {
        const User* gus = d.user(guest_);
        return gus && gus->inviteSentAt.has_value();
    }));
    // The row is looked up by user id after the reload, since positions may have changed.
    const GroupMembersRow& row = screen->model()->row(screen->model()->rowOf(guest_));
    ASSERT_EQ(row.badges.size(), 2u);
    // Only the start of the text is compared, as the test does not fix the time of sending that
    // may follow.
    EXPECT_TRUE(row.badges[1].text.startsWith(QStringLiteral("Invited ")));
}

TEST_F(MemberDialogsTest, EscapeClosesTheInvitationWithoutSending) {
    GroupMembersScreen* screen = open();
    auto* dialog = openFromMenu<MemberInvitationDialog>(screen, guest_, QStringLiteral("invite"));
    ASSERT_NE(dialog, nullptr);
    // The key goes where the opened dialog put the focus, as a keyboard user's would.
    dialog->activateWindow();
    // Opening and focusing a window take effect through events. Before that there may be no focus
    // widget, and the key press would have no target.
    ASSERT_TRUE(waitUntil(
        [dialog] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == dialog; }));
    const ValueMap before = w_.user(guest_);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([] { return visibleDialog<MemberInvitationDialog>() == nullptr; }));
    // A key press that a dialog does not use up can pass on to its parent, so the screen is
    // checked as well.
    EXPECT_TRUE(screen->isVisible()) << "Escape closed the members screen under the dialog";
    EXPECT_TRUE(w_.takeMails().isEmpty());
    EXPECT_EQ(w_.user(guest_), before);
}

TEST_F(MemberDialogsTest, ACorrectedAddressIsStoredAsTypedAndNormalisedInLowerCase) {
    GroupMembersScreen* screen = open();
    auto* dialog = openFromMenu<MemberInvitationDialog>(screen, guest_, QStringLiteral("invite"));
    ASSERT_NE(dialog, nullptr);
    // The prefilled text is cleared first, because typed keys would otherwise be added to it.
    dialog->emailField()->clear();
    QTest::keyClicks(dialog->emailField(), QStringLiteral("Gus.Real@Example.COM"));
    dialog->nameField()->clear();
    QTest::keyClicks(dialog->nameField(), QStringLiteral("Gus Real"));
    // Return in the address field has to send just as the button does.
    QTest::keyClick(dialog->emailField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return w_.user(guest_).value("inviteSentAt").isTimestamp(); }));
    const ValueMap user = w_.user(guest_);
    // The capitals survive in email, while emailNormalised holds the lower-case form that searches
    // compare with.
    EXPECT_EQ(user.value("email").toString(), QStringLiteral("Gus.Real@Example.COM"));
    EXPECT_EQ(user.value("emailNormalised").toString(), QStringLiteral("gus.real@example.com"));
    EXPECT_EQ(user.value("displayName").toString(), QStringLiteral("Gus Real"));
    // The mail goes out before the document is written, so once the invitation time is stored the
    // mail is already in the outbox.
    ASSERT_EQ(w_.takeMails().size(), 1);
}

TEST_F(MemberDialogsTest, ARegisteredMembersNameAndAddressStayTheirOwn) {
    GroupMembersScreen* screen = open();
    auto* dialog = openFromMenu<MemberInvitationDialog>(screen, bob_, QStringLiteral("invite"));
    ASSERT_NE(dialog, nullptr);
    // Both fields can be edited for a registered member too, but the new address serves only as
    // the destination of this mail.
    dialog->nameField()->setText(QStringLiteral("Bobby"));
    dialog->emailField()->setText(QStringLiteral("bobby@example.com"));
    QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return w_.snackText() == QStringLiteral("Invitation sent to bobby@example.com"); }));
    // Of the whole attempt the user document keeps just the invitation time. Name and address are
    // still those from SetUp.
    const ValueMap user = w_.user(bob_);
    EXPECT_TRUE(user.value("inviteSentAt").isTimestamp());
    EXPECT_EQ(user.value("displayName").toString(), QStringLiteral("Bob Jones"));
    EXPECT_EQ(user.value("email").toString(), QStringLiteral("bob@example.com"));
    const QStringList mails = w_.takeMails();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_TRUE(mails[0].contains(QStringLiteral("To: bobby@example.com")));
}

TEST_F(MemberDialogsTest, BadAddressesAreRefusedAndNothingIsSent) {
    GroupMembersScreen* screen = open();
    auto* dialog = openFromMenu<MemberInvitationDialog>(screen, guest_, QStringLiteral("invite"));
    ASSERT_NE(dialog, nullptr);
    // One input with the error expected under each field; an empty string means that the field
    // shows no error.
    struct Case {
        QString name;
        QString email;
        QString nameError;
        QString emailError;
    };
    // Fields of blanks count as empty: "   " gives "Enter an email" and not the message about an
    // invalid address.
    const Case cases[] = {
        {"Gus", "gus@example", "", "Enter a valid email address"},
        {"Gus", "   ", "", "Enter an email"},
        {"  ", "gus@example.com", "Enter a name", ""},
        // A line break could smuggle a header into the mail.
        {"Gus", "gus@example.com\r\nBcc: all@example.com", "", "Enter a valid email address"},
    };
    // One dialog serves all the cases in turn, so old errors must also disappear. The third case
    // expects no address error although the second has just shown one.
    for (const Case& c : cases) {
        dialog->nameField()->setText(c.name);
        dialog->emailField()->setText(c.email);
        QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
        // A refusal gives no signal to wait for. Letting the pool finish gives a mail sent by
        // mistake the time to show up.
        ASSERT_TRUE(settle({GroupMembersScreen::workerPool()}));
        EXPECT_TRUE(dialog->isVisible()) << c.email.toStdString();
        // A hidden label reads as an empty string here, so one comparison covers both its
        // visibility and its text.
        EXPECT_EQ(dialog->nameError()->isVisible() ? dialog->nameError()->text() : QString(), c.nameError);
        EXPECT_EQ(dialog->emailError()->isVisible() ? dialog->emailError()->text() : QString(), c.emailError)
            << c.email.toStdString();
    }
    ASSERT_TRUE(settle({GroupMembersScreen::workerPool()}));
    EXPECT_TRUE(w_.takeMails().isEmpty());
    EXPECT_FALSE(w_.user(guest_).contains(QStringLiteral("inviteSentAt")));
}

TEST_F(MemberDialogsTest, AMailThatCannotGoOutKeepsTheDialogAndTheDocument) {
    GroupMembersScreen* screen = open();
    // The outbox cannot be created under a plain file.
    QFile blocker(w_.auth.dir.filePath(QStringLiteral("blocker")));
    // Opening for writing creates the file, and closing it leaves an empty one in the place where
    // a directory would be needed.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    MailerSettings broken = w_.mailer();
    broken.outboxDirectory = blocker.fileName() + QStringLiteral("/outbox");
    // Opening the screen gave it working settings. They are replaced before the dialog opens, so
    // that this send uses the broken ones.
    screen->setMailerSettings(broken);
    const ValueMap before = w_.user(guest_);

    auto* dialog = openFromMenu<MemberInvitationDialog>(screen, guest_, QStringLiteral("invite"));
    ASSERT_NE(dialog, nullptr);
    dialog->nameField()->setText(QStringLiteral("Gus Renamed"));
    QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
    // Only the start of the message is compared, because the rest carries the reason for the
    // failure.
    ASSERT_TRUE(
        waitUntil([&] { return w_.snackText().startsWith(QStringLiteral("Error sending invite: ")); }));
    // After a failure the user can try again: the dialog is open, the button works and the typed
    // name is still there.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isSending());
    EXPECT_TRUE(dialog->sendButton()->isEnabled());
    EXPECT_EQ(dialog->nameField()->text(), QStringLiteral("Gus Renamed"));
    // The new name was not stored either, which shows that the document is written only after the
    // mail has gone out.
    EXPECT_EQ(w_.user(guest_), before);
}

TEST(MemberInvitationMailTest, UserTextCannotAddHeaders) {
    // The line breaks sit in the recipient's name and in the group's name, two texts that users
    // choose themselves.
    const MailMessage mail = MemberInvitation::invitationMail(
        QStringLiteral("gus@example.com"), QStringLiteral("Gus\r\nBcc: x@y.z"),
        QStringLiteral("Flat\nBcc: evil@example.com"), QStringLiteral("Ada"));
    EXPECT_FALSE(mail.subject.contains(QLatin1Char('\n')));
    EXPECT_FALSE(mail.subject.contains(QLatin1Char('\r')));
    // The line break turns into a single space, so "Flat", a break and "Bcc:" become "Flat Bcc:"
    // within one subject line. The text stays, but it can no longer begin a header.
    EXPECT_EQ(mail.subject,
              QStringLiteral("You're invited to join \"Flat Bcc: evil@example.com\" on Quorvel"));
    // The body may have several lines, so the check is that no line in it starts with the text
    // from the name.
    EXPECT_FALSE(mail.body.contains(QStringLiteral("\nBcc:")));
    // The part before the break would be valid by itself, as the next check shows. The break alone
    // must make the whole text invalid.
    EXPECT_FALSE(MemberInvitation::isValidEmail(QStringLiteral("a@b.c\nBcc: d@e.f")));
    EXPECT_TRUE(MemberInvitation::isValidEmail(QStringLiteral("a@b.c")));
}

TEST_F(MemberDialogsTest, AWeightedRateOfFiftyReopensAsAReducedContributionOfFifty) {
    // The rate is stored as the whole number 50 and has to come back in the dialog as "50.0".
    GroupMembersScreen* screen =
        open({{"memberRates", ValueMap{{bob_, ValueMap{{"type", "weightedParticipant"}, {"value", 50}}}}}});
    // This menu is opened only to read the label, which says "Edit" because Bob has a rate. It is
    // closed before openFromMenu() opens another.
    QMenu* menu = screen->openMemberMenu(bob_, false, screen->mapToGlobal(QPoint(100, 100)));
    ASSERT_NE(menuAction(menu, QStringLiteral("set_rate")), nullptr);
    EXPECT_EQ(menuAction(menu, QStringLiteral("set_rate"))->text(), QStringLiteral("Edit contribution rate"));
    menu->close();

    auto* dialog = openFromMenu<ContributionRateDialog>(screen, bob_, QStringLiteral("set_rate"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Contribution rate — Bob Jones"));
    EXPECT_FALSE(dialog->fullShareButton()->isChecked());
    EXPECT_TRUE(dialog->reducedButton()->isChecked());
    // Both types can hold a 50, so the choice of button is the only sign that the stored type was
    // kept.
    EXPECT_TRUE(dialog->typeButton(MemberRateType::weightedParticipant)->isChecked());
    EXPECT_FALSE(dialog->typeButton(MemberRateType::percentageOfShare)->isChecked());
    EXPECT_TRUE(dialog->valueField()->isVisible());
    EXPECT_EQ(dialog->valueField()->text(), QStringLiteral("50.0"));
    EXPECT_EQ(dialog->valueLabel()->text(), QStringLiteral("Percentage (1–99)"));
}

TEST_F(MemberDialogsTest, ABudgetCapToASpecificMemberStoresTheMemberTheListShows) {
    GroupMembersScreen* screen = open();
    auto* dialog = openFromMenu<ContributionRateDialog>(screen, bob_, QStringLiteral("set_rate"));
    ASSERT_NE(dialog, nullptr);
    // Bob has no rate yet, so the dialog starts at the full share with the rate types hidden.
    EXPECT_TRUE(dialog->fullShareButton()->isChecked());
    EXPECT_FALSE(dialog->typeButton(MemberRateType::budgetCap)->isVisible());

    // The reduced choice has to come first, because it brings up the type buttons, and the budget
    // cap among them is clicked next.
    QTest::mouseClick(dialog->reducedButton(), Qt::LeftButton);
    ASSERT_TRUE(dialog->typeButton(MemberRateType::budgetCap)->isVisible());
    QTest::mouseClick(dialog->typeButton(MemberRateType::budgetCap), Qt::LeftButton);
    EXPECT_EQ(dialog->valueLabel()->text(), QStringLiteral("Budget total"));
    QTest::keyClicks(dialog->valueField(), QStringLiteral("120"));
    ASSERT_TRUE(dialog->overflowModeField()->isVisible());
    EXPECT_FALSE(dialog->overflowMemberField()->isVisible());
    // Index 1 is the entry for a specific member, stored as "specific" below. The signal is
    // emitted by hand because changing the index from code does not emit activated.
    dialog->overflowModeField()->setCurrentIndex(1);
    emit dialog->overflowModeField()->activated(1);
    ASSERT_TRUE(dialog->overflowMemberField()->isVisible());
    // The other members in order: Ada first.
    EXPECT_EQ(dialog->overflowMemberField()->currentText(), QStringLiteral("Ada Lovelace"));
    // Nothing was chosen in the member list. Saving must take the member it displays, even though
    // the user never touched it.
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return rates().contains(bob_); }));
    const ValueMap rate = rates().value(bob_).toMap();
    EXPECT_EQ(rate.value("type").toString(), QStringLiteral("budgetCap"));
    EXPECT_DOUBLE_EQ(rate.value("value").toDouble(), 120.0);
    EXPECT_EQ(rate.value("overflowMode").toString(), QStringLiteral("specific"));
    // The id stored is that of Ada, the signed-in user, whose name the list showed.
    EXPECT_EQ(rate.value("overflowUid").toString(), w_.me);
    ASSERT_TRUE(GroupMembersWorld::waitForData(
        screen, [&](const GroupMembersData& d) { return d.memberRates.contains(bob_); }));
    // The cap's badge is expected last, so other badges of the row may stand before it.
    const GroupMembersRow& row = screen->model()->row(screen->model()->rowOf(bob_));
    ASSERT_FALSE(row.badges.empty());
    EXPECT_EQ(row.badges.back().text, QStringLiteral("Budget cap"));
}

TEST_F(MemberDialogsTest, InvalidValuesCloseWithoutTouchingTheOldRateAndFullShareRemovesIt) {
    GroupMembersScreen* screen =
        open({{"memberRates", ValueMap{{bob_, ValueMap{{"type", "percentageOfShare"}, {"value", 25}}}}}});
    // Zero, text that is no number and an empty field are each refused. The dialog closes all the
    // same, so every round opens it again from the menu.
    for (const QString& text : {QStringLiteral("0"), QStringLiteral("abc"), QString()}) {
        auto* dialog = openFromMenu<ContributionRateDialog>(screen, bob_, QStringLiteral("set_rate"));
        ASSERT_NE(dialog, nullptr);
        dialog->valueField()->setText(text);
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !visibleDialog<ContributionRateDialog>(); }));
        // No write is expected, so the pool is given time to finish one made by mistake before the
        // old 25 is checked.
        ASSERT_TRUE(settle({GroupMembersScreen::workerPool()}));
        EXPECT_DOUBLE_EQ(rates().value(bob_).toMap().value("value").toDouble(), 25.0) << text.toStdString();
    }

    auto* dialog = openFromMenu<ContributionRateDialog>(screen, bob_, QStringLiteral("set_rate"));
    ASSERT_NE(dialog, nullptr);
    // The full share needs no number, so the value field goes away. Saving then removes Bob's
    // entry from the group and does not store a rate of 100.
    QTest::mouseClick(dialog->fullShareButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->valueField()->isVisible());
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !rates().contains(bob_); }));
}

TEST(ContributionRateFormTest, PreparesAndReadsBackTheStoredForm) {
    // A whole number keeps one decimal, 50 as "50.0", and 0.1 is written briefly, without the
    // digits of its inexact binary form.
    EXPECT_EQ(ContributionRateForm::decimalText(50), QStringLiteral("50.0"));
    EXPECT_EQ(ContributionRateForm::decimalText(12.5), QStringLiteral("12.5"));
    EXPECT_EQ(ContributionRateForm::decimalText(0.1), QStringLiteral("0.1"));

    // Without a stored rate the form starts at the full share, and saving that means clearing. The
    // type is preset so that a switch to a reduced share has one selected.
    ContributionRateForm form = ContributionRateForm::fromRate(std::nullopt);
    EXPECT_TRUE(form.isFullShare);
    EXPECT_EQ(form.type, MemberRateType::percentageOfShare);
    EXPECT_EQ(form.outcome(), ContributionRateForm::Outcome::clear);
    form.isFullShare = false;
    // The blanks around the number are dropped: the same text is accepted further down and read as
    // 150.
    form.valueText = QStringLiteral(" 150 ");  // a share of more than the whole is refused
    EXPECT_EQ(form.outcome(), ContributionRateForm::Outcome::nothing);
    form.type = MemberRateType::weightedParticipant;  // a weight of 150 is one and a half shares
    // Just the type has changed since the refusal, so the upper limit on the value depends on the
    // type.
    EXPECT_EQ(form.outcome(), ContributionRateForm::Outcome::set);
    const MemberRate rate = form.rate(QStringLiteral("u1"), QStringLiteral("u2"));
    EXPECT_DOUBLE_EQ(rate.value, 150.0);
    EXPECT_FALSE(rate.overflowUid.has_value());  // only a specific overflow names a member
    // A weight has no upper limit at 150 but must still be positive, so -3 gives nothing to store.
    form.valueText = QStringLiteral("-3");
    EXPECT_EQ(form.outcome(), ContributionRateForm::Outcome::nothing);
}

}  // namespace
}  // namespace quorvel
