/*
 * Runs links from captured mails through EmailLinkOpener inside a real App frame and judges the
 * result by the finished signal, the snack bar and the stored account. The fixture keeps one
 * database file in a temporary world; the frame uses one account service on it, and further
 * services made under other names play a second copy of the program or an onlooker. A test signs
 * up, cuts a link out of the mail, starts the frame and then opens the link, because open is
 * handed the running frame. Verification links finish without questions, while reset links wait
 * for the new-password dialog, so those tests watch the signal themselves.
 */
#include "features/account/email_link_opener.h"
#include "app/app.h"
#include "features/account/login_screen.h"
#include "features/account/new_password_dialog.h"
#include "features/account/reset_password_dialog.h"
#include "features/groups/list/email_verification_banner_widget.h"
#include "features/groups/list/group_list_housekeeping.h"
#include "features/groups/list/group_list_screen.h"
#include "shared/auth/email_link_service.h"
#include "shared/store/sqlite_document_store.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/snack_bar_messenger.h"
#include "support/auth_test_support.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

constexpr const char* kPassword = "Correct horse 1!";
// Has to satisfy the dialog's password rules: 17 characters with an upper-case B, lower-case
// letters, the digit 2 and a question mark. It differs from kPassword so that a later sign-in
// shows which of the two is stored.
constexpr const char* kNewPassword = "Battery staple 2?";

// A link from a mail, applied in the running frame on the real account service and store file.
class EmailLinkOpenerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // setPath reaches only QSettings objects created after it, so both formats are redirected
        // before the store, the accounts or the frame come to life.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           world_.dir.filePath(QStringLiteral("settings")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           world_.dir.filePath(QStringLiteral("settings")));
        // The clipboard belongs to the whole process; a link left there by an earlier test could
        // otherwise be pasted in this one.
        QGuiApplication::clipboard()->clear();
        database_ = SqliteDocumentStore::open(world_.databasePath(), world_.clock);
        accounts_ = world_.service();
    }

    // The order matters: dialogs close while their frame still exists, the frame goes next so that
    // it starts no more work, and then the pools run dry before the world with its database file
    // is destroyed.
    void TearDown() override {
        // topLevelWidgets returns its list by value, so closing dialogs does not disturb the loop.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(widget)) widget->close();
        }
        app_.reset();
        EmailLinkOpener::workerPool()->waitForDone();
        GroupListHousekeeping::workerPool()->waitForDone();
        App::workerPool()->waitForDone();
        // Objects released with deleteLater need their DeferredDelete events sent by name here, as
        // no event loop is returning to do it. The processEvents call after it delivers what the
        // finished jobs still had queued.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    AppServices services() const { return AppServices{database_, accounts_, world_.clock}; }

    // Returns once the gate has left progress. Which gate follows depends on the account state at
    // that moment, so a test signs up or signs out before calling this. The wait uses EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    App& start() {
        app_ = std::make_unique<App>(services(), App::defaultHooks(services()));
        app_->show();
        EXPECT_TRUE(waitUntil([&] { return app_->gate() != App::Gate::progress; }));
        return *app_;
    }

    // Leaves the new user signed in on accounts_, which verificationLink needs. Mails written so
    // far are dropped so that onlyMailLink can insist on exactly one.
    void signUp() {
        accounts_->createUserWithEmailAndPassword(QStringLiteral("ada@example.com"),
                                                  QString::fromLatin1(kPassword));
        world_.takeMails();
    }

    // Each call sends one mail and takes it out again, so a test may call this twice and hold two
    // separate links.
    QString verificationLink() {
        accounts_->sendEmailVerification();
        return onlyMailLink();
    }

    QString resetLink() {
        accounts_->sendPasswordResetEmail(QStringLiteral("ada@example.com"));
        return onlyMailLink();
    }

    // A wrong number of mails or a mail without a link is recorded as a failure, yet the method
    // goes on and returns an empty string in the second case. The isEmpty check keeps front() off
    // an empty list.
    QString onlyMailLink() {
        const QStringList mails = world_.takeMails();
        EXPECT_EQ(mails.size(), 1);
        const auto link = mails.isEmpty() ? std::nullopt : EmailActionLink::findInText(mails.front());
        EXPECT_TRUE(link.has_value());
        // The link as the desktop hands it over: the program's own scheme.
        return link ? link->toUrl(QStringLiteral("quorvel://auth-action")) : QString();
    }

    // Reads through a separate service, so the answer comes from the stored account and not from
    // what accounts_ remembers. An account that is not found gives false too.
    bool isVerified() {
        for (const AccountSummary& account : world_.service(QStringLiteral("operator"))->listAccounts()) {
            if (account.email == QStringLiteral("ada@example.com")) return account.emailVerified;
        }
        return false;
    }

    // The home widget may be the list itself or a page around it, and findChild does not look at
    // the object it is called on, so both are tried. Gives null while another page, such as the
    // sign-in page, is home.
    GroupListScreen* groupList() const {
        QWidget* home = app_->navigator()->home();
        if (auto* screen = qobject_cast<GroupListScreen*>(home)) return screen;
        return home ? home->findChild<GroupListScreen*>() : nullptr;
    }

    // Applies a link as the command line does and waits until it is dealt with.
    std::pair<EmailLinkOpener::Outcome, QString> openAndWait(const QString& link) {
        // The spy records from its construction on, so it has to exist before open; a result
        // emitted during the call would be lost otherwise.
        QSignalSpy finished(&EmailLinkOpener::instance(), &EmailLinkOpener::finished);
        EmailLinkOpener::instance().open(link, app_.get());
        EXPECT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
        if (finished.isEmpty()) return {EmailLinkOpener::Outcome::failed, QString()};
        return {finished.front().at(0).value<EmailLinkOpener::Outcome>(), finished.front().at(1).toString()};
    }

    // The dialog appears some time after open, so the top-level widgets are searched again until
    // one is visible. Gives null on timeout, which is why callers assert on it before use.
    static NewPasswordDialog* waitForPasswordDialog() {
        NewPasswordDialog* dialog = nullptr;
        waitUntil([&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* found = qobject_cast<NewPasswordDialog*>(widget); found && found->isVisible())
                    dialog = found;
            }
            return dialog != nullptr;
        });
        return dialog;
    }

    // Clears first, so a second attempt replaces the text: without it, "short" followed by the new
    // password would read "shortBattery staple 2?".
    static void type(QLineEdit* field, const QString& text) {
        field->clear();
        QTest::keyClicks(field, text);
    }

    QString shownMessage() const { return app_->messenger()->currentText(); }

    // Declared first and therefore destroyed last: the store, the accounts and the frame below
    // work with its files and its clock.
    testing::AuthTestWorld world_;
    std::shared_ptr<SqliteDocumentStore> database_;
    std::shared_ptr<LocalAuthService> accounts_;
    std::unique_ptr<App> app_;
};

// The link is taken before the frame starts but not applied, so the frame opens on an unverified
// account and has a banner to lose.
TEST_F(EmailLinkOpenerTest, VerificationLinkMarksTheAddressVerifiedAndTheBannerGoes) {
    signUp();
    const QString link = verificationLink();
    start();
    ASSERT_EQ(app_->gate(), App::Gate::signedIn);
    ASSERT_NE(groupList(), nullptr);
    // The banner has to be seen first, or its absence at the end would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return groupList()->verificationBanner() != nullptr; }));

    const auto [outcome, message] = openAndWait(link);

    EXPECT_EQ(outcome, EmailLinkOpener::Outcome::verified);
    EXPECT_EQ(message, QStringLiteral("Email verified: ada@example.com"));
    EXPECT_EQ(shownMessage(), message);
    EXPECT_TRUE(isVerified());
    // The message is there when the signal arrives, but the banner may follow later and is
    // therefore polled.
    EXPECT_TRUE(waitUntil([&] { return groupList()->verificationBanner() == nullptr; }));
    EXPECT_TRUE(groupList()->isEmailVerified());
}

TEST_F(EmailLinkOpenerTest, BrokenLinksShowWhyAndChangeNothing) {
    signUp();
    const QString used = verificationLink();
    // Applied once already (in another copy, say); the second click must not pass for a fresh one.
    world_.service(QStringLiteral("operator"))
        ->applyEmailVerificationCode(EmailLinkService::parse(used).code);

    struct Case {
        const char* name;
        QString link;
        QString message;
    };
    // Unlike the "no code" case this link does carry a code, just one of three letters, so it is
    // the form of the code that gets it refused.
    const QString malformedCode = QStringLiteral("quorvel://auth-action?mode=verifyEmail&oobCode=abc");
    const std::vector<Case> cases = {
        {"used", used, QStringLiteral("This verification link has already been used.")},
        {"no code", QStringLiteral("quorvel://auth-action?mode=verifyEmail"),
         EmailLinkService::kMalformedMessage},
        {"cut short", malformedCode, EmailLinkService::kMalformedMessage},
        {"not a link", QStringLiteral("hello"), EmailLinkService::kMalformedMessage},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [outcome, message] = openAndWait(c.link);
        EXPECT_EQ(outcome, EmailLinkOpener::Outcome::failed);
        EXPECT_EQ(message, c.message);
        EXPECT_TRUE(waitUntil([&] { return shownMessage() == c.message; }));
        // Three of the four cases expect the same text. Hiding the bar keeps the message of one
        // case from satisfying the wait of the next.
        app_->messenger()->hideCurrent();
    }
}

TEST_F(EmailLinkOpenerTest, TamperedAndExpiredVerificationLinksLeaveTheAddressUnverified) {
    signUp();
    QString tampered = verificationLink();
    const QString code = EmailLinkService::parse(tampered).code;
    QString altered = code;
    // Changes one character and keeps the length: an A at index 5 becomes B, anything else becomes
    // A, so the altered code can never equal the real one.
    altered[5] = altered[5] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    tampered.replace(code, altered);
    // Taken before the clock moves, so the link's age is counted from the present time.
    const QString expired = verificationLink();
    start();

    auto [outcome, message] = openAndWait(tampered);
    EXPECT_EQ(outcome, EmailLinkOpener::Outcome::failed);
    EXPECT_EQ(message, EmailLinkService::kInvalidMessage);
    EXPECT_FALSE(isVerified());

    // Moves the shared clock 73 hours, 262800 seconds, ahead without waiting. The second link was
    // untouched until now, so its age is what gets it refused.
    world_.clock->advanceSeconds((72 + 1) * 3600);
    std::tie(outcome, message) = openAndWait(expired);
    EXPECT_EQ(outcome, EmailLinkOpener::Outcome::failed);
    EXPECT_EQ(message, QStringLiteral("This verification link has expired. Use Resend to get a new one."));
    EXPECT_FALSE(isVerified());
    EXPECT_NE(groupList()->verificationBanner(), nullptr);
}

TEST_F(EmailLinkOpenerTest, ResetLinkAsksForARulesKeepingPasswordSetsItAndEndsEverySession) {
    signUp();
    // A second copy of the program signed in to the same account.
    std::unique_ptr<LocalAuthService> otherCopy = world_.service(QStringLiteral("other-copy"));
    // This session must exist before the reset, so that its end can be observed through reload
    // further down.
    otherCopy->signInWithEmailAndPassword(QStringLiteral("ada@example.com"), QString::fromLatin1(kPassword));
    const QString link = resetLink();
    start();
    ASSERT_EQ(app_->gate(), App::Gate::signedIn);

    // openAndWait would not do here: finished is not emitted until the dialog has been answered,
    // and the test has to answer it.
    QSignalSpy finished(&EmailLinkOpener::instance(), &EmailLinkOpener::finished);
    EmailLinkOpener::instance().open(link, app_.get());
    NewPasswordDialog* dialog = waitForPasswordDialog();
    ASSERT_NE(dialog, nullptr);

    // The sign-in screen's rules hold here too; nothing is sent until they do and both fields agree.
    type(dialog->passwordField(), QStringLiteral("short"));
    type(dialog->repeatField(), QStringLiteral("short"));
    // Both fields agree on "short", so the complaint can only be about the rule: five characters
    // where ten are needed.
    QTest::keyClick(dialog->repeatField(), Qt::Key_Return);
    EXPECT_EQ(dialog->errorMessage(), QStringLiteral("Password must be at least 10 characters"));
    EXPECT_TRUE(dialog->isVisible());
    type(dialog->passwordField(), QString::fromLatin1(kNewPassword));
    type(dialog->repeatField(), QStringLiteral("Battery staple 2"));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->errorMessage(), NewPasswordDialog::kMismatchMessage);
    // Neither refused attempt may end the opening; the dialog stays in charge until a password is
    // accepted or it is cancelled.
    EXPECT_TRUE(finished.isEmpty());

    // Only the second field is typed again, as the first still holds the new password after the
    // mismatch.
    type(dialog->repeatField(), QString::fromLatin1(kNewPassword));
    QTest::keyClick(dialog->repeatField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(finished.front().at(0).value<EmailLinkOpener::Outcome>(),
              EmailLinkOpener::Outcome::passwordChanged);
    EXPECT_EQ(shownMessage(), EmailLinkOpener::kPasswordChanged);

    // This copy is back at the sign-in page, the other copy's session is gone, and only the new password
    // works.
    EXPECT_TRUE(waitUntil([&] { return app_->gate() == App::Gate::signedOut; }));
    EXPECT_FALSE(otherCopy->reload().has_value());
    // A service without a session of its own, so each sign-in below is decided by the stored
    // password alone.
    std::unique_ptr<LocalAuthService> fresh = world_.service(QStringLiteral("fresh"));
    EXPECT_EQ(testing::authErrorOf([&] {
                  fresh->signInWithEmailAndPassword(QStringLiteral("ada@example.com"),
                                                    QString::fromLatin1(kPassword));
              }).code(),
              QStringLiteral("wrong-password"));
    EXPECT_NO_THROW(fresh->signInWithEmailAndPassword(QStringLiteral("ada@example.com"),
                                                      QString::fromLatin1(kNewPassword)));

    // The same link a second time says so and asks for nothing.
    const auto [outcome, message] = openAndWait(link);
    EXPECT_EQ(outcome, EmailLinkOpener::Outcome::failed);
    EXPECT_EQ(message, QStringLiteral("This password reset link has already been used."));
}

TEST_F(EmailLinkOpenerTest, CancellingTheNewPasswordKeepsTheOldOneAndTheLinkUsable) {
    signUp();
    const QString link = resetLink();
    start();
    QSignalSpy finished(&EmailLinkOpener::instance(), &EmailLinkOpener::finished);
    EmailLinkOpener::instance().open(link, app_.get());
    NewPasswordDialog* dialog = waitForPasswordDialog();
    ASSERT_NE(dialog, nullptr);
    // Something is typed before Escape so that cancelling has a password to throw away.
    type(dialog->passwordField(), QString::fromLatin1(kNewPassword));
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(finished.front().at(0).value<EmailLinkOpener::Outcome>(), EmailLinkOpener::Outcome::cancelled);
    EXPECT_EQ(app_->gate(), App::Gate::signedIn);
    EXPECT_NO_THROW(
        world_.service(QStringLiteral("fresh"))
            ->signInWithEmailAndPassword(QStringLiteral("ada@example.com"), QString::fromLatin1(kPassword)));
    // The code must still be accepted after the dialog was opened and left: opening a reset link
    // does not use it up, saving a password does.
    EXPECT_NO_THROW(
        world_.service(QStringLiteral("operator"))->checkActionCode(EmailLinkService::parse(link).code));
}

TEST_F(EmailLinkOpenerTest, PasteLinkOnTheBannerVerifiesFromTheClipboard) {
    signUp();
    const QString link = verificationLink();
    start();
    ASSERT_TRUE(waitUntil([&] { return groupList()->verificationBanner() != nullptr; }));
    // This pointer is good only while the banner is shown; after the successful paste below the
    // test asks groupList again instead of using it.
    EmailVerificationBanner* banner = groupList()->verificationBanner();
    EXPECT_EQ(banner->pasteLinkButton()->text(), QStringLiteral("Paste link"));

    // Nothing useful on the clipboard: say so, change nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("see you at eight"));
    QTest::mouseClick(banner->pasteLinkButton(), Qt::LeftButton);
    // Read straight after the click, without a wait: a clipboard without a link is answered on the
    // spot.
    EXPECT_EQ(shownMessage(), EmailLinkOpener::kNoLinkOnClipboard);
    EXPECT_FALSE(isVerified());
    app_->messenger()->hideCurrent();

    // The whole mail copied works as well as the bare link.
    QGuiApplication::clipboard()->setText(QStringLiteral("Hello,\n\nFollow this link to verify:\n\n") + link +
                                          QStringLiteral("\n\nThanks"));
    QTest::mouseClick(banner->pasteLinkButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return groupList()->verificationBanner() == nullptr; }));
    EXPECT_TRUE(isVerified());
    EXPECT_EQ(shownMessage(), QStringLiteral("Email verified: ada@example.com"));
}

TEST_F(EmailLinkOpenerTest, PasteLinkInTheResetDialogAsksForTheNewPassword) {
    signUp();
    const QString link = resetLink();
    // signUp leaves a session behind, and the reset dialog is reached from the sign-in page, which
    // is home only when nobody is signed in.
    accounts_->signOut();
    start();
    ASSERT_EQ(app_->gate(), App::Gate::signedOut);
    auto* login = app_->navigator()->home()->findChild<LoginScreen*>();
    if (!login) login = qobject_cast<LoginScreen*>(app_->navigator()->home());
    ASSERT_NE(login, nullptr);

    QTest::mouseClick(login->forgotPasswordButton(), Qt::LeftButton);
    ResetPasswordDialog* reset = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (reset = login->findChild<ResetPasswordDialog*>()) && reset->isVisible(); }));
    EXPECT_EQ(reset->pasteLinkButton()->text(), QStringLiteral("Paste link"));

    QGuiApplication::clipboard()->setText(QStringLiteral("not a link"));
    QTest::mouseClick(reset->pasteLinkButton(), Qt::LeftButton);
    EXPECT_TRUE(reset->isVisible());
    // Here the complaint appears inside the dialog, which stays open for another try, where the
    // banner's button uses the snack bar.
    EXPECT_TRUE(reset->pasteMessage()->isVisible());
    EXPECT_EQ(reset->pasteMessage()->text(), EmailLinkOpener::kNoLinkOnClipboard);

    QGuiApplication::clipboard()->setText(link);
    QSignalSpy finished(&EmailLinkOpener::instance(), &EmailLinkOpener::finished);
    QTest::mouseClick(reset->pasteLinkButton(), Qt::LeftButton);
    NewPasswordDialog* dialog = waitForPasswordDialog();
    ASSERT_NE(dialog, nullptr);
    // Searched for anew instead of asking reset, since that pointer may already refer to a deleted
    // dialog.
    EXPECT_TRUE(waitUntil([&] { return !login->findChild<ResetPasswordDialog*>(); }));
    type(dialog->passwordField(), QString::fromLatin1(kNewPassword));
    type(dialog->repeatField(), QString::fromLatin1(kNewPassword));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(finished.front().at(0).value<EmailLinkOpener::Outcome>(),
              EmailLinkOpener::Outcome::passwordChanged);
    EXPECT_NO_THROW(world_.service(QStringLiteral("fresh"))
                        ->signInWithEmailAndPassword(QStringLiteral("ada@example.com"),
                                                     QString::fromLatin1(kNewPassword)));
}

}  // namespace
}  // namespace quorvel
