/*
 * Drives the sign-in page with simulated keys and clicks, mostly inside a real App frame, over
 * real accounts and a real store sharing one database file. A test arranges accounts, settings and
 * the account service first and then calls start, which waits for the signed-out gate and returns
 * the page. Sign-in, mail and logo work runs in the background, so expected results are polled
 * with a time limit, and checks that nothing happened first let the worker pools settle. For
 * Google sign-in the browser opener is replaced, and the test itself plays the browser's answer.
 * Parameterised suites cover the password rules, refused registrations and the look of both
 * themes.
 */
#include "features/account/login_screen.h"
#include "app/app.h"
#include "features/account/reset_password_dialog.h"
#include "features/account/two_factor_dialog.h"
#include "shared/auth/totp.h"
#include "shared/platform/app_config.h"
#include "shared/platform/http_client.h"
#include "shared/services/theme_service.h"
#include "shared/services/user_repository.h"
#include "shared/store/sqlite_document_store.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/snack_bar_messenger.h"
#include "support/auth_test_support.h"
#include "support/case_text.h"
#include "support/fixture_http_server.h"
#include "support/screenshot_checks.h"
#include "support/wait_until.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QUrlQuery>

#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::clippedTexts;
using testing::colourAt;
using testing::colourDistance;
using testing::inkColour;
using testing::inkContrast;
using testing::missingTexts;

// Written in lower case throughout, so it equals its own normalised form and can be compared
// directly with the emailNormalised field of a profile.
const QString kEmail = QStringLiteral("ada@example.com");
// Keeps every rule of the page: 15 characters, upper and lower case, a digit, and hyphens as
// special characters.
const QString kPassword = QStringLiteral("Correct-Horse-1");
// Enrolled in the account and also used by the tests to compute codes, so both sides work from the
// same secret.
const QByteArray kTotpSecret = QByteArray("12345678901234567890");

// The sign-in page as the frame shows it while nobody is signed in: real accounts, real store, one database
// file.
class LoginScreenTest : public ::testing::Test {
  protected:
    // Settings and configuration paths move into the test's own directory before the account
    // service, the store or the page can look at them.
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           world_.dir.filePath(QStringLiteral("settings")));
        previousConfigHome_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", world_.dir.filePath(QStringLiteral("xdg")).toUtf8());
        // No Google logo fetch unless a test serves one.
        AppConfig::setValue(LoginScreen::kGoogleLogoUrlKey, QString());
        // The clock stands at a fixed moment. One-time codes are computed from it, so a code stays
        // good however slowly a test runs.
        world_.clock->set(QDateTime(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC));
        // With Google sign-in set up, the screen shows every control it can have.
        useGoogleClient();
        database_ = SqliteDocumentStore::open(world_.databasePath(), world_.clock);
    }
    // The frame is destroyed while the configuration path still points into the test directory;
    // only then does the old value return.
    void TearDown() override {
        app_.reset();
        qputenv("XDG_CONFIG_HOME", previousConfigHome_);
    }

    // Accounts with Google sign-in set up, as a client id in the settings gives.
    void useGoogleClient() {
        LocalAuthSettings settings = world_.settings();
        settings.google.clientId = QStringLiteral("quorvel-test-client");
        // Replaces auth_ as a whole. This has an effect on the page only before start, because the
        // frame is handed the pointer there.
        auth_ = std::make_shared<LocalAuthService>(world_.databasePath(), world_.configDirectory(),
                                                   world_.clock, settings, world_.mailerSettings());
    }

    // Starts the frame signed out and gives its sign-in page.
    LoginScreen* start() {
        // Whatever auth_ points to now is what the frame uses, so tests that want a different
        // service assign it before calling start.
        app_ = std::make_unique<App>(AppServices{database_, auth_, world_.clock});
        app_->show();
        // EXPECT and not ASSERT, since the method returns a value. An account that is still signed
        // in would never reach this gate and would run out the five seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return app_->gate() == App::Gate::signedOut; }, 5000));
        auto* screen = qobject_cast<LoginScreen*>(app_->navigator()->home());
        EXPECT_NE(screen, nullptr);
        return screen;
    }

    // An existing account, signed out again.
    void createAccount(const QString& email = kEmail, const QString& password = kPassword) {
        // Creating an account signs it in, so it has to be signed out again for start to find the
        // sign-in page. The mails go too, so that later counts cover only what the page caused.
        auth_->createUserWithEmailAndPassword(email, password);
        auth_->signOut();
        world_.takeMails();
    }

    // Adds to what the fields already hold, without clearing them. A second attempt on the same
    // page has to keep the text, replace it with setText or clear it first.
    static void type(LoginScreen* screen, const QString& email, const QString& password) {
        QTest::keyClicks(screen->emailField(), email);
        QTest::keyClicks(screen->passwordField(), password);
    }

    // False also while there is no frame, so it may be asked before start.
    bool signedIn() const { return app_ && app_->gate() == App::Gate::signedIn; }
    QString homeRoute() const { return app_->navigator()->home()->property("route").toString(); }

    // The mails written so far, gathered until at least `count` arrived.
    QStringList waitForMails(int count) {
        // takeMails hands over a mail once, so the batches are added up across polls. On timeout
        // the shorter list is returned, and callers check its size.
        QStringList mails;
        (void)QTest::qWaitFor(
            [&] {
                mails += world_.takeMails();
                return mails.size() >= count;
            },
            5000);
        return mails;
    }

    // Reads the store anew on each call. The profile is written separately from the sign-in, so
    // callers poll until the snapshot exists.
    DocumentSnapshot profileOf(const QString& uid) const {
        return database_->doc(QStringLiteral("users/") + uid).get();
    }

    // Declared first so that it outlives the accounts, the store and the frame, which use its
    // directory and clock.
    testing::AuthTestWorld world_;
    std::shared_ptr<LocalAuthService> auth_;
    std::shared_ptr<SqliteDocumentStore> database_;
    std::unique_ptr<App> app_;
    QByteArray previousConfigHome_;
};

// ---- password rules

struct PasswordCase {
    const char* password;
    const char* message;  // empty: every rule holds
};

// GoogleTest finds this overload through the argument's namespace and prints the password in
// readable form in place of the raw bytes of the struct.
void PrintTo(const PasswordCase& c, std::ostream* out) {
    *out << "password " << testing::caseText(c.password);
}

// Needs no fixture, because validatePassword is static and can be asked without a page.
class PasswordRulesTest : public ::testing::TestWithParam<PasswordCase> {};

// validatePassword returns no value when all rules hold and otherwise the message of the first one
// broken. The order is length, upper case, lower case, number, special character.
TEST_P(PasswordRulesTest, FirstBrokenRuleInOrder) {
    const std::optional<QString> problem =
        LoginScreen::validatePassword(QString::fromUtf8(GetParam().password));
    const QString expected = QString::fromUtf8(GetParam().message);
    if (expected.isEmpty()) {
        // The text after << is evaluated only when the check fails, which is when problem holds a
        // value, so the dereference is sound.
        EXPECT_FALSE(problem.has_value()) << problem->toStdString();
    } else {
        ASSERT_TRUE(problem.has_value());
        EXPECT_EQ(*problem, expected);
    }
}

// Several inputs break more than one rule to pin the order: "abcdef1234" lacks an upper-case
// letter and a special character and is told about the first. In the last two, 8 units plus 2 for
// the emoji make 10 and pass, while 7 plus 2 make 9 and fail.
INSTANTIATE_TEST_SUITE_P(
    LoginScreen, PasswordRulesTest,
    ::testing::Values(PasswordCase{"", "Password must be at least 10 characters"},
                      PasswordCase{"abcde", "Password must be at least 10 characters"},
                      // Length is checked before anything else, even when other rules break too.
                      PasswordCase{"Ab1!xyz", "Password must be at least 10 characters"},
                      PasswordCase{"abcdef1234", "Password must include an uppercase letter"},
                      PasswordCase{"ABCDEF1234", "Password must include a lowercase letter"},
                      PasswordCase{"Abcdefghij", "Password must include a number"},
                      PasswordCase{"Abcdefghi1", "Password must include a special character"},
                      // Letters outside A-Z count as special characters, not as upper-case ones.
                      PasswordCase{"ÄBCDEFGHI1abc", ""}, PasswordCase{"Abcdefgh1 ", ""},
                      PasswordCase{"Correct-Horse-1", ""},
                      // Lengths count UTF-16 units: the emoji is two of the ten.
                      PasswordCase{"Abcdef1!\xF0\x9F\x98\x80", ""},
                      PasswordCase{"Abcde1!\xF0\x9F\x98\x80", "Password must be at least 10 characters"}));

// ---- creating an account

struct RejectedRegistration {
    const char* password;
    const char* message;
};

void PrintTo(const RejectedRegistration& c, std::ostream* out) {
    *out << "password " << testing::caseText(c.password);
}

// LoginScreenTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in that base a second time.
class LoginScreenRejectedRegistrationTest : public LoginScreenTest,
                                            public ::testing::WithParamInterface<RejectedRegistration> {};

TEST_P(LoginScreenRejectedRegistrationTest, ShowsTheRuleAndCreatesNothing) {
    LoginScreen* screen = start();
    type(screen, QStringLiteral("new@example.com"), QString::fromUtf8(GetParam().password));
    QTest::mouseClick(screen->createAccountButton(), Qt::LeftButton);
    // The rules are checked within the click itself, so the message is there at once and the page
    // never goes into its loading state.
    EXPECT_EQ(screen->errorMessage(), QString::fromUtf8(GetParam().message));
    EXPECT_TRUE(screen->errorLabel()->isVisible());
    EXPECT_FALSE(screen->isLoading());
    // Whatever background work the click started has run out.
    ASSERT_TRUE(settle({LoginScreen::workerPool(), QThreadPool::globalInstance()}));
    // A second line of defence: even if the page showed the message, an account, a session or a
    // mail would betray that the request went out anyway.
    EXPECT_TRUE(auth_->listAccounts().empty());
    EXPECT_FALSE(auth_->currentUser().has_value());
    EXPECT_TRUE(world_.takeMails().isEmpty());
    EXPECT_EQ(app_->gate(), App::Gate::signedOut);
}

// The first password fails on length. The second has exactly ten characters, passes that check and
// fails on the missing upper-case letter.
INSTANTIATE_TEST_SUITE_P(
    Rules, LoginScreenRejectedRegistrationTest,
    ::testing::Values(RejectedRegistration{"abcde", "Password must be at least 10 characters"},
                      RejectedRegistration{"abcde12345", "Password must include an uppercase letter"}));

TEST_F(LoginScreenTest, ValidRegistrationSignsInWritesTheProfileAndSendsAVerificationMail) {
    LoginScreen* screen = start();
    // The spaces and capitals are there on purpose: the address is trimmed, keeps its capitals as
    // the account's email, and is lowered only in emailNormalised.
    type(screen, QStringLiteral("  Ada@Example.com "), kPassword);
    QTest::mouseClick(screen->createAccountButton(), Qt::LeftButton);

    ASSERT_TRUE(QTest::qWaitFor([&] { return signedIn(); }, 10000));
    EXPECT_EQ(homeRoute(), QStringLiteral("/groups"));
    const std::optional<AuthUser> user = auth_->currentUser();
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->email.value_or(QString()), QStringLiteral("Ada@Example.com"));

    // Being signed in does not mean the profile is written yet, so the store is polled before the
    // fields are read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return profileOf(user->uid).exists(); }, 5000));
    const DocumentSnapshot profile = profileOf(user->uid);
    EXPECT_EQ(profile.get(QStringLiteral("email")).toString(), QStringLiteral("Ada@Example.com"));
    EXPECT_EQ(profile.get(QStringLiteral("emailNormalised")).toString(), QStringLiteral("ada@example.com"));
    EXPECT_TRUE(profile.get(QStringLiteral("updatedAt")).isTimestamp());

    const QStringList mails = waitForMails(1);
    ASSERT_EQ(mails.size(), 1);
    EXPECT_TRUE(mails.front().contains(QStringLiteral("Ada@Example.com"), Qt::CaseInsensitive));
    // The link must be of the verifying kind; the reset mail is searched the same way and differs
    // in the mode.
    const std::optional<EmailActionLink> link = EmailActionLink::findInText(mails.front());
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->mode, EmailActionLink::Mode::VerifyEmail);
}

TEST_F(LoginScreenTest, RegistrationWithATakenAddressShowsTheServiceMessage) {
    createAccount();
    LoginScreen* screen = start();
    // This password keeps all the rules, so the attempt gets past the page and the refusal comes
    // from the account service.
    type(screen, kEmail, QStringLiteral("Another-Pass-2"));
    QTest::mouseClick(screen->createAccountButton(), Qt::LeftButton);
    // Both conditions are needed. Not loading alone also describes the page before an attempt, and
    // the text shows that the answer has come in.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !screen->isLoading() && !screen->errorMessage().isEmpty(); }, 10000));
    EXPECT_EQ(screen->errorMessage(),
              QStringLiteral("The email address is already in use by another account."));
    EXPECT_FALSE(signedIn());
    EXPECT_EQ(auth_->listAccounts().size(), 1u);
}

// ---- signing in

TEST_F(LoginScreenTest, EnterInThePasswordFieldSignsIn) {
    createAccount();
    LoginScreen* screen = start();
    // The spaces around the address must be trimmed for sign-in as they are for registration, or
    // the account would not be found.
    type(screen, QStringLiteral(" ") + kEmail + QStringLiteral(" "), kPassword);
    QTest::keyClick(screen->passwordField(), Qt::Key_Return);
    // Depending on timing the sign-in is still running or already through, so either state is
    // accepted here.
    EXPECT_TRUE(screen->progressIndicator()->isVisible() || signedIn());
    ASSERT_TRUE(QTest::qWaitFor([&] { return signedIn(); }, 10000));
    EXPECT_EQ(homeRoute(), QStringLiteral("/groups"));
    const QString uid = auth_->currentUser()->uid;
    ASSERT_TRUE(QTest::qWaitFor([&] { return profileOf(uid).exists(); }, 5000));
    EXPECT_EQ(profileOf(uid).get(QStringLiteral("email")).toString(), kEmail);
}

TEST_F(LoginScreenTest, VerifiedSignInMergesPendingMembersOfTheSameAddress) {
    // The address is verified and the account signed out again before the page starts. The test
    // covers the merge for an account whose address is already proven.
    auth_->createUserWithEmailAndPassword(kEmail, kPassword);
    auth_->sendEmailVerification();
    auth_->applyEmailVerificationCode(world_.takeOnlyMailCode());
    auth_->signOut();
    // The guest is stored with capitals in the address, so the merge has to match on the
    // normalised form and not on the text as typed.
    const QString pendingId = UserRepository(database_, auth_, world_.clock)
                                  .createGuestUser(QStringLiteral("ADA@example.com"), QStringLiteral("g1"),
                                                   QStringLiteral("Ada (guest)"));
    // Shows that the pending member exists now, so that its disappearance after the sign-in can be
    // put down to the merge.
    ASSERT_TRUE(database_->doc(QStringLiteral("users/") + pendingId).get().exists());

    LoginScreen* screen = start();
    type(screen, kEmail, kPassword);
    QTest::mouseClick(screen->signInButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return signedIn(); }, 10000));
    const QString uid = auth_->currentUser()->uid;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !database_->doc(QStringLiteral("users/") + pendingId).get().exists(); }, 10000));
    // The guest's name fills the empty display name of the account.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return profileOf(uid).get(QStringLiteral("displayName")).toString() ==
                   QStringLiteral("Ada (guest)");
        },
        5000));
}

TEST_F(LoginScreenTest, WrongPasswordShowsTheServiceMessageInRed) {
    createAccount();
    LoginScreen* screen = start();
    type(screen, kEmail, QStringLiteral("not-the-password"));
    QTest::mouseClick(screen->signInButton(), Qt::LeftButton);
    // While the attempt runs, the progress indicator takes the place of the sign-in button, which
    // also keeps a second click from starting another attempt.
    EXPECT_TRUE(screen->isLoading());
    EXPECT_FALSE(screen->signInButton()->isVisible());
    EXPECT_TRUE(screen->progressIndicator()->isVisible());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isLoading(); }, 10000));
    EXPECT_EQ(screen->errorMessage(), QStringLiteral("The email address or password is incorrect."));
    QLabel* error = screen->errorLabel();
    EXPECT_TRUE(error->isVisible());
    // A style sheet's colours reach the palette when the widget is polished, so this comes before
    // the palette is read.
    error->ensurePolished();
    EXPECT_EQ(error->palette().color(QPalette::WindowText), AppThemes::current().danger);
    EXPECT_TRUE(screen->signInButton()->isVisible());
    EXPECT_FALSE(screen->progressIndicator()->isVisible());
    EXPECT_FALSE(signedIn());

    // The next attempt clears the line before it starts.
    QTest::mouseClick(screen->signInButton(), Qt::LeftButton);
    EXPECT_TRUE(screen->errorMessage().isEmpty());
    // Waits for the second attempt as well, so that none is left running when the fixture is taken
    // down.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isLoading(); }, 10000));
}

TEST_F(LoginScreenTest, TypingStartsInTheEmailField) {
    LoginScreen* screen = start();
    // Qt reports a focus widget only while one of the program's windows is active, so the window
    // is activated before focus is checked.
    app_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app_.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == screen->emailField(); }, 5000))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
}

TEST_F(LoginScreenTest, AFailedSignInIsHeardWithItsFieldsAndLeavesTheKeyboardInThePassword) {
    createAccount();
    LoginScreen* screen = start();
    app_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app_.get()));
    type(screen, kEmail, QStringLiteral("not-the-password"));
    // By keyboard: the focused button is hidden while the sign-in runs.
    screen->signInButton()->setFocus();
    // Space presses the button that has the focus. Starting it by keyboard matters, because hiding
    // a focused button makes Qt move the focus elsewhere.
    QTest::keyClick(screen->signInButton(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->isLoading(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isLoading(); }, 10000));
    const QString message = QStringLiteral("The email address or password is incorrect.");
    ASSERT_EQ(screen->errorMessage(), message);
    // Both fields carry the message as their accessible description, as the service does not say
    // which of the two was wrong.
    for (QLineEdit* field : {screen->emailField(), screen->passwordField()}) {
        EXPECT_TRUE(
            QAccessible::queryAccessibleInterface(field)->text(QAccessible::Description).contains(message))
            << field->accessibleName().toStdString();
    }
    // The focus must not stay wherever hiding the button sent it; the password is what a person
    // would correct next.
    EXPECT_EQ(QApplication::focusWidget(), screen->passwordField());

    // Typing again unties nothing yet; the next attempt clears the line and the fields' descriptions.
    screen->passwordField()->setText(kPassword);
    // setText above replaced the wrong password, where keyClicks would have added to it. The
    // address is still in its field, so this attempt can succeed.
    QTest::keyClick(screen->passwordField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return signedIn(); }, 10000));
}

TEST_F(LoginScreenTest, SignInDoesNotCheckThePasswordRules) {
    // "simplepass" has ten characters but no capital, digit or special character. The page would
    // refuse it for a new account, so the account is made through the service directly.
    createAccount(QStringLiteral("old@example.com"), QStringLiteral("simplepass"));
    LoginScreen* screen = start();
    type(screen, QStringLiteral("old@example.com"), QStringLiteral("simplepass"));
    QTest::mouseClick(screen->signInButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return signedIn(); }, 10000));
}

TEST_F(LoginScreenTest, TotpAccountAsksForTheCodeAndACorrectCodeSignsIn) {
    createAccount();
    // With a second factor enrolled, a correct password no longer completes the sign-in; it leads
    // to the code dialog.
    auth_->enrolTotp(kEmail, QStringLiteral("Phone"), kTotpSecret);
    LoginScreen* screen = start();
    type(screen, kEmail, kPassword);
    QTest::mouseClick(screen->signInButton(), Qt::LeftButton);

    TwoFactorDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The dialog opens after the password has been checked in the background, so it is
            // looked up again on each poll.
            dialog = screen->findChild<TwoFactorDialog*>();
            return dialog && dialog->isVisible();
        },
        10000));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Two-Factor Verification"));
    EXPECT_TRUE(dialog->isModal());
    // While the dialog is open the page waits for a person and not for the service, so it shows no
    // progress.
    EXPECT_FALSE(screen->isLoading());
    EXPECT_FALSE(signedIn());
    EXPECT_EQ(dialog->codeField()->accessibleName(), QStringLiteral("Verification code"));
    EXPECT_EQ(dialog->codeField()->maxLength(), 6);
    // Its label stays while the field is focused (a placeholder would be gone), and the digits are large.
    EXPECT_TRUE(dialog->codeField()->hasFocus());
    ASSERT_NE(dialog->codeLabel(), nullptr);
    EXPECT_TRUE(dialog->codeLabel()->isVisible());
    EXPECT_EQ(dialog->codeLabel()->text(), QStringLiteral("Verification code"));
    // QFontInfo tells the size of the font really in use, whereas QFont gives only the one
    // requested.
    EXPECT_EQ(QFontInfo(dialog->codeField()->font()).pixelSize(), 24);
    EXPECT_EQ(testing::clippedTexts(*dialog), std::vector<std::string>{});

    // Escape does not dismiss it.
    QTest::keyClick(dialog, Qt::Key_Escape);
    // Escape closes a QDialog by default. Events are run here so that a closing still on its way
    // would show in the next check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());

    // Letters are not taken; the code is cut at six digits.
    const qint64 step = Totp::stepAt(world_.clock->now().micros / 1'000'000);
    // The clock counts microseconds and the step is taken from whole seconds. As the clock stands
    // still, this is also the step at which the code will be checked.
    const QString code = Totp::code(kTotpSecret, step);
    // Eight characters are typed: the x is refused, the six digits fill the field and the 9 finds
    // no room. If the x took a place, the last digit of the code would be lost.
    QTest::keyClicks(dialog->codeField(), QStringLiteral("x") + code + QStringLiteral("9"));
    EXPECT_EQ(dialog->codeField()->text(), code);
    EXPECT_TRUE(dialog->codeLabel()->isVisible());
    // Light comes last, so the theme shared by the whole process is back on light for what
    // follows.
    for (const AppThemeMode mode : {AppThemeMode::dark, AppThemeMode::light}) {
        AppThemes::apply(mode);
        EXPECT_EQ(testing::clippedTexts(*dialog), std::vector<std::string>{});
        testing::saveScreenshot(dialog->grab().toImage(),
                                QStringLiteral("two_factor_code_%1.png").arg(AppThemeModeX::name(mode)));
    }
    QTest::mouseClick(dialog->verifyButton(), Qt::LeftButton);

    ASSERT_TRUE(QTest::qWaitFor([&] { return signedIn(); }, 10000));
    const QString uid = auth_->currentUser()->uid;
    ASSERT_TRUE(QTest::qWaitFor([&] { return profileOf(uid).exists(); }, 5000));
    // kEmail can stand in for the normalised address because it has no capitals.
    EXPECT_EQ(profileOf(uid).get(QStringLiteral("emailNormalised")).toString(), kEmail);
}

TEST_F(LoginScreenTest, WrongTwoFactorCodeShowsTheServiceMessageAndCancelSendsNothing) {
    createAccount();
    auth_->enrolTotp(kEmail, QStringLiteral("Phone"), kTotpSecret);
    LoginScreen* screen = start();
    type(screen, kEmail, kPassword);

    // Signs in with whatever the fields hold and waits for the code dialog. Gives null on timeout,
    // so each caller asserts on the result.
    auto openDialog = [&]() -> TwoFactorDialog* {
        QTest::mouseClick(screen->signInButton(), Qt::LeftButton);
        TwoFactorDialog* dialog = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                dialog = screen->findChild<TwoFactorDialog*>();
                return dialog && dialog->isVisible();
            },
            10000);
        return dialog;
    };

    TwoFactorDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    const qint64 step = Totp::stepAt(world_.clock->now().micros / 1'000'000);
    // A code from five steps ahead has the right form but does not belong to the present time.
    // Secret and clock are fixed, so it is the same code in every run and cannot match by chance.
    const QString wrong = Totp::code(kTotpSecret, step + 5);
    QTest::keyClicks(dialog->codeField(), wrong);
    QTest::keyClick(dialog->codeField(), Qt::Key_Return);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !screen->errorMessage().isEmpty() && !screen->isLoading(); }, 10000));
    // The dialog's outcome is reported on the page, in the same line as a wrong password.
    EXPECT_EQ(screen->errorMessage(), QStringLiteral("The verification code is invalid."));
    EXPECT_FALSE(signedIn());

    // Deletes the first dialog for good, so that the search in openDialog cannot come upon it
    // again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Address and password are still in their fields, so one more click is enough to reach the
    // dialog a second time.
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(screen->isLoading());
    EXPECT_FALSE(signedIn());
}

// A resolver offering only a factor the screen cannot handle.
class PhoneOnlyResolver : public MultiFactorResolver {
  public:
    std::vector<MultiFactorInfo> hints() const override {
        return {MultiFactorInfo{QStringLiteral("f1"), QStringLiteral("Phone"), QStringLiteral("phone")}};
    }
    // The page has to turn away after reading the hints. A call that got this far would throw and
    // so would not pass unnoticed.
    AuthUser resolveSignIn(const MultiFactorAssertion&) override { throw std::logic_error("not reachable"); }
};

TEST_F(LoginScreenTest, SecondFactorOfAnotherKindIsReportedAsUnsupported) {
    LoginScreen* screen = start();
    // Hands the resolver straight to the page, so no account with such a factor has to be set up.
    // The message is there when the call returns, and no code dialog has been opened.
    screen->completeMfaSignIn(std::make_shared<PhoneOnlyResolver>());
    EXPECT_EQ(screen->errorMessage(),
              QStringLiteral("Unsupported two-factor method. Please contact support."));
    EXPECT_EQ(screen->findChild<TwoFactorDialog*>(), nullptr);
}

// ---- password reset

TEST_F(LoginScreenTest, ResetDialogCancelOrAnEmptyAddressSendsNothing) {
    createAccount();
    LoginScreen* screen = start();
    // The dialog takes over the address from the page without the spaces, as the comparison with
    // kEmail below shows.
    QTest::keyClicks(screen->emailField(), QStringLiteral("  ") + kEmail + QStringLiteral(" "));
    QTest::mouseClick(screen->forgotPasswordButton(), Qt::LeftButton);
    auto* dialog = screen->findChild<ResetPasswordDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Reset Password"));
    EXPECT_EQ(dialog->emailField()->text(), kEmail);
    EXPECT_EQ(dialog->emailField()->accessibleName(), QStringLiteral("Email"));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // The cancelled dialog is deleted now, or findChild could return it in place of the second one
    // further down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A mail is sent in the background, so its absence means something only once the pools are at
    // rest.
    ASSERT_TRUE(settle({LoginScreen::workerPool(), QThreadPool::globalInstance()}));
    EXPECT_TRUE(world_.takeMails().isEmpty());
    EXPECT_FALSE(app_->messenger()->isShowing());

    // Emptied field, then "Send reset link": still nothing.
    QTest::mouseClick(screen->forgotPasswordButton(), Qt::LeftButton);
    dialog = screen->findChild<ResetPasswordDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->emailField()->clear();
    // Spaces alone count as an empty address, so pressing the send button leads neither to a mail
    // nor to a message.
    QTest::keyClicks(dialog->emailField(), QStringLiteral("   "));
    QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(settle({LoginScreen::workerPool(), QThreadPool::globalInstance()}));
    EXPECT_TRUE(world_.takeMails().isEmpty());
    EXPECT_FALSE(app_->messenger()->isShowing());
}

TEST_F(LoginScreenTest, ResetDialogSendsTheLinkAndConfirmsInASnackBar) {
    createAccount();
    LoginScreen* screen = start();
    QTest::mouseClick(screen->forgotPasswordButton(), Qt::LeftButton);
    auto* dialog = screen->findChild<ResetPasswordDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->emailField()->text().isEmpty());
    // Typed with a leading space, which must be trimmed for the account to be found and the mail
    // to be sent.
    QTest::keyClicks(dialog->emailField(), QStringLiteral(" ") + kEmail);
    QTest::keyClick(dialog->emailField(), Qt::Key_Return);

    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->messenger()->isShowing(); }, 10000));
    EXPECT_EQ(app_->messenger()->currentText(),
              QStringLiteral("Password reset email sent — check your inbox."));
    EXPECT_EQ(app_->messenger()->currentDurationMs(), 4000);
    const QStringList mails = waitForMails(1);
    ASSERT_EQ(mails.size(), 1);
    // The reset mode is what makes this link ask for a new password instead of verifying the
    // address.
    const std::optional<EmailActionLink> link = EmailActionLink::findInText(mails.front());
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->mode, EmailActionLink::Mode::ResetPassword);
}

// With the address carried over from the sign-in screen, focus starts on "Send reset link" and Return sends.
TEST_F(LoginScreenTest, ResetDialogWithTheAddressFilledInSendsOnReturn) {
    createAccount();
    LoginScreen* screen = start();
    QTest::keyClicks(screen->emailField(), kEmail);
    QTest::mouseClick(screen->forgotPasswordButton(), Qt::LeftButton);
    auto* dialog = screen->findChild<ResetPasswordDialog*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isVisible(); }, 5000));
    // Asks the dialog for its own focus widget, which is known even if the window is not the
    // active one. QApplication::focusWidget would need activation first.
    EXPECT_EQ(dialog->focusWidget(), dialog->sendButton());
    QTest::keyClick(dialog->sendButton(), Qt::Key_Return);

    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->messenger()->isShowing(); }, 10000));
    EXPECT_EQ(app_->messenger()->currentText(),
              QStringLiteral("Password reset email sent — check your inbox."));
    EXPECT_EQ(waitForMails(1).size(), 1);
}

// ---- Google

QByteArray pngBytes();

// Without a client id Google sign-in cannot work: the screen neither offers it nor fetches its logo.
TEST_F(LoginScreenTest, GoogleSignInThatIsNotSetUpIsNotOffered) {
    // A logo is really on offer, so a fetch made by mistake would succeed and show up in the
    // request count.
    testing::FixtureHttpServer server;
    server.serve(QStringLiteral("/logo.png"), testing::FixtureReply{200, pngBytes(), "image/png", {}});
    // Overrides the empty address from SetUp, and does so before start, because the page looks for
    // its logo when it is built.
    AppConfig::setValue(LoginScreen::kGoogleLogoUrlKey, server.baseUrl() + QStringLiteral("/logo.png"));
    auth_ = world_.service();  // no client id
    LoginScreen* screen = start();
    // A fetch runs in the background; without this wait the count could be zero merely because the
    // request had not arrived yet.
    ASSERT_TRUE(settle({LoginScreen::workerPool(), QThreadPool::globalInstance()}));

    EXPECT_FALSE(screen->googleButton()->isVisible());
    EXPECT_TRUE(screen->signInButton()->isVisible());
    // The "or" between the two ways to sign in must go along with the Google button.
    EXPECT_FALSE(testing::labelShowing(*screen, QStringLiteral("or")));
    EXPECT_EQ(server.requestCount(QStringLiteral("/logo.png")), 0);
    EXPECT_FALSE(screen->hasGoogleLogo());
    testing::saveScreenshot(screen->window()->grab().toImage(), QStringLiteral("login_without_google.png"));
}

// Looks at the built-in default itself, since SetUp writes an empty address into the settings and
// would hide a change to it from the other tests.
TEST_F(LoginScreenTest, NoGoogleLogoIsFetchedFromTheWebByDefault) {
    EXPECT_TRUE(LoginScreen::kDefaultGoogleLogoUrl.isEmpty());
}

TEST_F(LoginScreenTest, ClosingTheGoogleAccountChooserShowsNoError) {
    LocalAuthSettings settings = world_.settings();
    settings.google.clientId = QStringLiteral("quorvel-test-client");
    auth_ = std::make_shared<LocalAuthService>(world_.databasePath(), world_.configDirectory(), world_.clock,
                                               settings, world_.mailerSettings());
    // The user closes the chooser: the browser comes back with "access_denied".
    std::thread browser;
    // Stands in for opening the system browser. The redirect is requested on a thread of its own,
    // so the opener can return at once while the answer is on its way.
    auth_->setGoogleBrowserOpener([&browser](const QUrl& url) {
        // The redirect address is percent-encoded inside the opened URL and has to be decoded
        // fully before it can be requested.
        const QString redirect =
            QUrlQuery(url).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
        browser = std::thread([redirect] {
            HttpRequest request;
            request.url = redirect + QStringLiteral("?error=access_denied");
            HttpClient().get(request);
        });
    });
    LoginScreen* screen = start();
    // Watched from before the click, so the end of the operation cannot be missed.
    QSignalSpy finished(screen, &LoginScreen::operationFinished);
    QTest::mouseClick(screen->googleButton(), Qt::LeftButton);
    EXPECT_TRUE(screen->isLoading());
    ASSERT_TRUE(finished.wait(10000));
    // A std::thread that is destroyed while joinable ends the program. The check covers the case
    // that the opener was never called and no thread was started.
    if (browser.joinable()) browser.join();
    EXPECT_FALSE(screen->isLoading());
    // Closing the chooser is the person's own decision and not a failure, so the page returns to
    // rest without a message.
    EXPECT_TRUE(screen->errorMessage().isEmpty());
    EXPECT_FALSE(screen->errorLabel()->isVisible());
    EXPECT_FALSE(signedIn());
}

// A Google set-up whose browser never answers by itself: the test holds the address the screen opened.
class LoginScreenGoogleWaitTest : public LoginScreenTest {
  protected:
    void SetUp() override {
        // The base prepares paths, clock and store first; the service it made is then replaced by
        // one whose opener only notes the address.
        LoginScreenTest::SetUp();
        LocalAuthSettings settings = world_.settings();
        settings.google.clientId = QStringLiteral("quorvel-test-client");
        // Points at the local machine. The opener below never loads the address, so nothing has to
        // answer there.
        settings.google.authEndpoint = QStringLiteral("http://127.0.0.1:1/auth");
        auth_ = std::make_shared<LocalAuthService>(world_.databasePath(), world_.configDirectory(),
                                                   world_.clock, settings, world_.mailerSettings());
        auth_->setGoogleBrowserOpener([this](const QUrl& url) {
            // The opener may be called on a worker thread while the test polls opened() on its
            // own, so both take the lock.
            std::lock_guard lock(mutex_);
            opened_ = url;
        });
    }

    QUrl opened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }

    // What the browser would send back after the user chose an account, as it arrives at the listener.
    bool answerLikeTheBrowser() {
        // Needs an address noted by the opener, since both the place to answer and the state value
        // are read from it. Returns whether the listener replied with success, so false once
        // nobody is listening.
        const QUrlQuery query(opened());
        QUrl back(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        // The state is taken still encoded because it is pasted into a query string as it stands.
        // The redirect address is decoded because it is parsed as a URL of its own.
        back.setQuery(QStringLiteral("code=auth-code-1&state=") +
                      query.queryItemValue(QStringLiteral("state"), QUrl::FullyEncoded));
        HttpRequest request;
        request.url = back.toString(QUrl::FullyEncoded);
        // Keeps a late answer from holding up the test if the port is silent and does not refuse.
        request.timeout = std::chrono::seconds(3);
        return HttpClient().get(request).ok();
    }

    // Guards opened_, the address last handed to the opener; it is empty until a Google sign-in
    // has got that far.
    std::mutex mutex_;
    QUrl opened_;
};

TEST_F(LoginScreenGoogleWaitTest, CancelRestoresTheButtonsAtOnceAndALateBrowserAnswerChangesNothing) {
    LoginScreen* screen = start();
    EXPECT_FALSE(screen->cancelGoogleButton()->isVisible());
    QTest::mouseClick(screen->googleButton(), Qt::LeftButton);
    // An address that has been handed out shows that the wait for the browser has begun, which is
    // the state to be cancelled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened().isEmpty(); }, 5000));
    EXPECT_TRUE(screen->isLoading());
    EXPECT_TRUE(screen->progressIndicator()->isVisible());
    ASSERT_TRUE(screen->cancelGoogleButton()->isVisible());
    ASSERT_TRUE(screen->googleWaitLabel()->isVisible());
    EXPECT_EQ(screen->googleWaitLabel()->text(), QStringLiteral("Finish signing in in your browser"));
    testing::saveScreenshot(screen->window()->grab().toImage(), QStringLiteral("login_google_wait.png"));
    EXPECT_EQ(screen->cancelGoogleButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(screen->cancelGoogleButton()->accessibleName(), QStringLiteral("Cancel"));
    // The wait holds a thread of the screen's own pool, none of Qt's shared one.
    EXPECT_GE(LoginScreen::workerPool()->activeThreadCount(), 1);
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(3000));  // comes to rest while the wait goes on
    EXPECT_TRUE(screen->isWaitingForGoogle());

    QTest::mouseClick(screen->cancelGoogleButton(), Qt::LeftButton);
    // At once, without waiting for the browser: the buttons are back and nothing is said.
    EXPECT_FALSE(screen->isLoading());
    // All of this is checked without a wait: the page is usable the moment Cancel is clicked,
    // while the worker thread may take a little longer to stop.
    EXPECT_TRUE(screen->googleButton()->isVisible());
    EXPECT_TRUE(screen->signInButton()->isVisible());
    EXPECT_FALSE(screen->cancelGoogleButton()->isVisible());
    EXPECT_FALSE(screen->googleWaitLabel()->isVisible());
    EXPECT_TRUE(screen->errorMessage().isEmpty());
    EXPECT_FALSE(screen->errorLabel()->isVisible());
    // The listener stops soon after and frees its thread.
    EXPECT_TRUE(LoginScreen::workerPool()->waitForDone(5000));

    // The browser comes back late: nobody is listening any more, nobody is signed in, nothing is stored.
    EXPECT_FALSE(answerLikeTheBrowser());
    // The late answer could have started some work, so the pools come to rest before the accounts
    // are checked.
    ASSERT_TRUE(settle({LoginScreen::workerPool(), QThreadPool::globalInstance()}));
    EXPECT_FALSE(signedIn());
    EXPECT_FALSE(auth_->currentUser().has_value());
    EXPECT_TRUE(auth_->listAccounts().empty());
    EXPECT_FALSE(screen->isLoading());
    EXPECT_TRUE(screen->errorMessage().isEmpty());

    // A new attempt starts cleanly, and Escape cancels it too.
    {
        std::lock_guard lock(mutex_);
        // Forgets the first address. Otherwise the next wait would pass at once on the old value,
        // before the new attempt had opened anything.
        opened_ = QUrl();
    }
    QTest::mouseClick(screen->googleButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened().isEmpty(); }, 5000));
    EXPECT_TRUE(screen->isWaitingForGoogle());
    QTest::keyClick(screen->cancelGoogleButton(), Qt::Key_Escape);
    EXPECT_FALSE(screen->isLoading());
    EXPECT_FALSE(screen->isWaitingForGoogle());
    // Escape has to end the background wait as well, and not merely restore the buttons.
    EXPECT_TRUE(LoginScreen::workerPool()->waitForDone(5000));
}

TEST_F(LoginScreenGoogleWaitTest, ClosingTheProgramDuringTheWaitEndsItAtOnceAndSignsNobodyInLater) {
    LoginScreen* screen = start();
    QTest::mouseClick(screen->googleButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened().isEmpty(); }, 5000));
    // Makes sure that a wait is really in progress, or closing the program would have nothing to
    // end.
    ASSERT_GE(LoginScreen::workerPool()->activeThreadCount(), 1);

    app_->close();
    // The page is destroyed while its job may still be running, so the job must end without
    // needing the page.
    app_.reset();
    // Nothing keeps the process alive: the wait ends instead of running out its five minutes.
    EXPECT_TRUE(LoginScreen::workerPool()->waitForDone(5000));
    // The noted address and auth_ belong to the fixture and outlive the frame, so a late answer
    // can still be tried and its effect on the accounts looked up.
    EXPECT_FALSE(answerLikeTheBrowser());
    EXPECT_FALSE(auth_->currentUser().has_value());
    EXPECT_TRUE(auth_->listAccounts().empty());
}

// Gives a 32 by 32 image in one opaque colour, so any pixel away from the edge identifies it after
// scaling.
QByteArray pngBytes() {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(QColor(0xFF4285F4));
    QByteArray bytes;
    // The buffer writes into bytes through the pointer, so the array must outlive it and is
    // complete once save has returned.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST_F(LoginScreenTest, GoogleLogoComesFromTheAddressInTheSettings) {
    testing::FixtureHttpServer server;
    server.serve(QStringLiteral("/logo.png"), testing::FixtureReply{200, pngBytes(), "image/png", {}});
    // Set before start, because the page begins the fetch when it is built.
    AppConfig::setValue(LoginScreen::kGoogleLogoUrlKey, server.baseUrl() + QStringLiteral("/logo.png"));
    LoginScreen* screen = start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->hasGoogleLogo(); }, 10000));
    EXPECT_EQ(server.requestCount(QStringLiteral("/logo.png")), 1);
    const QImage shown = screen->googleButton()->icon().pixmap(18, 18).toImage();
    // The centre is worked out from the real size of the image, as a screen with a higher pixel
    // ratio may give more than 18 by 18 pixels. It also stays clear of blended edges.
    EXPECT_EQ(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)), QColor(0xFF4285F4));
}

TEST_F(LoginScreenTest, GoogleLogoThatCannotLoadLeavesTheFallbackIcon) {
    testing::FixtureHttpServer server;  // nothing served: 404
    AppConfig::setValue(LoginScreen::kGoogleLogoUrlKey, server.baseUrl() + QStringLiteral("/missing.png"));
    // Builds the page without a frame, so the spy is attached before the event loop runs again.
    // With start, the result could arrive during its wait and be missed.
    auto screen = std::make_unique<LoginScreen>(AppServices{database_, auth_, world_.clock});
    QSignalSpy settled(screen.get(), &LoginScreen::googleLogoSettled);
    ASSERT_TRUE(settled.wait(10000));
    EXPECT_EQ(server.requestCount(QStringLiteral("/missing.png")), 1);
    // The signal's argument says whether a logo was loaded. It is also emitted after a failure,
    // which is why the test can wait for it.
    EXPECT_FALSE(settled.front().front().toBool());
    EXPECT_FALSE(screen->hasGoogleLogo());
    EXPECT_FALSE(screen->googleButton()->icon().isNull());
}

// ---- layout

// A message on the sign-in screen (after a reset mail, say) must leave the server choice in reach.
TEST_F(LoginScreenTest, ASnackBarLeavesTheServerLinkUncovered) {
    LoginScreen* screen = start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->serverButton()->isVisible(); }, 5000));
    app_->messenger()->show(QStringLiteral("Password reset email sent — check your inbox."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->messenger()->bar()->isVisible(); }, 5000));

    QWidget* bar = app_->messenger()->bar();
    QWidget* link = screen->serverButton();
    // Bar and link have different parents, so both rectangles are mapped to the screen before they
    // can be compared.
    const QRect barArea(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    const QRect linkArea(link->mapToGlobal(QPoint(0, 0)), link->size());
    EXPECT_FALSE(barArea.intersects(linkArea));
    testing::saveScreenshot(screen->window()->grab().toImage(), QStringLiteral("login_snack_bar.png"));
}

TEST_F(LoginScreenTest, LogoAssetLoadsAndAMissingOneLeavesTheBand) {
    LoginScreen* screen = start();
    auto* logo = screen->findChild<QLabel*>(QStringLiteral("LoginLogo"));
    ASSERT_NE(logo, nullptr);
    EXPECT_FALSE(logo->pixmap().isNull());
    EXPECT_EQ(screen->findChild<QWidget*>(QStringLiteral("LoginLogoFallback")), nullptr);

    // Asks the static builder for a picture that does not exist. The widget comes without a
    // parent, so the unique_ptr has to own it.
    std::unique_ptr<QWidget> fallback(
        LoginScreen::buildLogo(QStringLiteral(":/assets/images/no-such-logo.png")));
    EXPECT_EQ(fallback->objectName(), QStringLiteral("LoginLogoFallback"));
    EXPECT_EQ(fallback->height(), 80);
    // With the minimum at 80 as well, a layout cannot squeeze the band when the picture is
    // missing.
    EXPECT_EQ(fallback->minimumHeight(), 80);
}

TEST_F(LoginScreenTest, FieldsCarryTheirLabelsAndTheEyeButtonTogglesThePassword) {
    LoginScreen* screen = start();
    EXPECT_EQ(screen->emailField()->accessibleName(), QStringLiteral("Email"));
    EXPECT_EQ(screen->passwordField()->accessibleName(), QStringLiteral("Password"));
    EXPECT_TRUE(screen->emailField()->text().isEmpty());
    EXPECT_TRUE(screen->passwordField()->text().isEmpty());
    auto* help = screen->findChild<QLabel*>(QStringLiteral("LoginPasswordHelp"));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->text(),
              QStringLiteral("10+ characters · upper & lower case · number · special character"));

    EXPECT_EQ(screen->passwordField()->echoMode(), QLineEdit::Password);
    // The tool tip names what the next click will do and not the present state: "Show password"
    // while the text is hidden.
    EXPECT_EQ(screen->obscureToggle()->toolTip(), QStringLiteral("Show password"));
    screen->obscureToggle()->trigger();
    EXPECT_EQ(screen->passwordField()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(screen->obscureToggle()->toolTip(), QStringLiteral("Hide password"));
    // A second trigger has to hide the password again, so the action works in both directions.
    screen->obscureToggle()->trigger();
    EXPECT_EQ(screen->passwordField()->echoMode(), QLineEdit::Password);

    EXPECT_EQ(screen->signInButton()->text(), QStringLiteral("Sign in"));
    EXPECT_EQ(screen->createAccountButton()->text(), QStringLiteral("Create account"));
    EXPECT_EQ(screen->googleButton()->text(), QStringLiteral("Continue with Google"));
    EXPECT_EQ(screen->forgotPasswordButton()->text(), QStringLiteral("Forgot password?"));
    EXPECT_FALSE(screen->googleButton()->icon().isNull());
}

TEST_F(LoginScreenTest, TabOrderFollowsTheLayout) {
    LoginScreen* screen = start();
    app_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app_.get()));
    screen->emailField()->setFocus();
    // The Google button can come last because SetUp configures a client id; without one it would
    // be hidden and Tab would pass it by.
    const std::vector<QWidget*> expected{screen->passwordField(), screen->forgotPasswordButton(),
                                         screen->signInButton(), screen->createAccountButton(),
                                         screen->googleButton()};
    for (QWidget* next : expected) {
        // The key goes to whichever widget has the focus now, so the loop follows the real chain
        // from the email field on.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

TEST_F(LoginScreenTest, CardIsCentredWithABoundedWidthOnAWideWindow) {
    LoginScreen* screen = start();
    app_->resize(1600, 900);
    // Lets the resize and the layout that follows from it take effect before sizes are read.
    QCoreApplication::processEvents();
    auto* card = screen->findChild<QWidget*>(QStringLiteral("LoginCard"));
    ASSERT_NE(card, nullptr);
    EXPECT_LE(card->width(), LoginScreen::kMaxCardWidth);
    // On a window this wide the card must reach its limit and not merely stay below it; two pixels
    // are left for rounding.
    EXPECT_GE(card->width(), LoginScreen::kMaxCardWidth - 2);
    const QPoint centre = card->mapTo(screen, card->rect().center());
    // The card's centre is first mapped to the page's coordinates. On a page 1600 wide it has to
    // lie between 788 and 812.
    EXPECT_NEAR(centre.x(), screen->width() / 2, 12);
}

// ---- screenshots: what a person sees on them is asserted, and they stay for a look

class LoginScreenScreenshotTest : public LoginScreenTest, public ::testing::WithParamInterface<AppThemeMode> {
  protected:
    void TearDown() override {
        // The theme is shared by the whole process, so light is restored for the tests that
        // follow.
        ThemeService::instance().setMode(AppThemeMode::light);
        LoginScreenTest::TearDown();
    }
    // Puts the files into a screenshots directory next to the one holding the test program and
    // creates it when needed. The theme is part of the name, so the two runs do not overwrite each
    // other.
    static QString out(const QString& name) {
        const QString dir =
            QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots"));
        QDir().mkpath(dir);
        return QDir(dir).filePath(
            QStringLiteral("login_%1_%2.png").arg(name, AppThemeModeX::name(GetParam())));
    }
};

TEST_P(LoginScreenScreenshotTest, RendersTheScreenAndItsDialogs) {
    // Chosen before the frame is built, so that the page takes its colours from this theme from
    // the beginning.
    ThemeService::instance().setMode(GetParam());
    createAccount();
    LoginScreen* screen = start();
    const AppTheme& theme = AppThemes::current();
    ASSERT_EQ(theme.mode, GetParam());
    app_->resize(1100, 760);
    const QStringList wanted{QStringLiteral("Quorvel"),          QStringLiteral("Welcome back"),
                             QStringLiteral("Forgot password?"), QStringLiteral("Sign in"),
                             QStringLiteral("Create account"),   QStringLiteral("Continue with Google")};
    // The result is not checked here, because the next line looks again and names the texts that
    // are still missing.
    waitUntil([&] { return missingTexts(*app_, wanted).empty(); });
    EXPECT_THAT(missingTexts(*app_, wanted), ::testing::IsEmpty());
    // One picture serves for the file and for the measurements, so what is asserted is what can be
    // looked at later.
    QImage image = app_->grab().toImage();
    ASSERT_TRUE(image.save(out(QStringLiteral("screen"))));
    EXPECT_THAT(clippedTexts(*app_), ::testing::IsEmpty());
    QPushButton* signIn = screen->signInButton();
    // Three pixels below the top edge, in the middle, lies above the caption, so the plain button
    // colour is measured and not the text.
    EXPECT_EQ(colourAt(image, *app_, *signIn, QPoint(signIn->width() / 2, 3)), theme.buttonBackground);
    EXPECT_GE(inkContrast(image, *app_, *signIn), 4.5);
    // Eight pixels in from the lower left corner there is nothing but the page itself.
    EXPECT_EQ(colourAt(image, *app_, *app_, QPoint(8, app_->height() - 8)), theme.pageBackground);

    type(screen, kEmail, QStringLiteral("wrong-password"));
    QTest::mouseClick(screen->signInButton(), Qt::LeftButton);
    // Asserted straight after the click, so the picture taken next really shows the running
    // attempt.
    ASSERT_TRUE(screen->isLoading());
    ASSERT_TRUE(app_->grab().save(out(QStringLiteral("loading"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isLoading(); }, 10000));
    // The refusal is rendered in a smaller window, where a long message is more likely to be cut
    // off.
    app_->resize(760, 600);
    // The refusal is written out in full in the theme's danger colour.
    const QString refusal = screen->errorLabel()->text();
    ASSERT_FALSE(refusal.isEmpty());
    waitUntil([&] { return missingTexts(*app_, {refusal, QStringLiteral("Sign in")}).empty(); });
    EXPECT_THAT(missingTexts(*app_, {refusal, QStringLiteral("Sign in")}), ::testing::IsEmpty());
    image = app_->grab().toImage();
    ASSERT_TRUE(image.save(out(QStringLiteral("error"))));
    EXPECT_THAT(clippedTexts(*app_), ::testing::IsEmpty());
    // Glyph edges are blended with the background, so the colour read from the picture may differ
    // slightly from the theme's.
    EXPECT_LE(colourDistance(inkColour(image, *app_, *screen->errorLabel()), theme.danger), 8);

    QTest::mouseClick(screen->forgotPasswordButton(), Qt::LeftButton);
    auto* reset = screen->findChild<ResetPasswordDialog*>();
    ASSERT_NE(reset, nullptr);
    image = reset->grab().toImage();
    ASSERT_TRUE(image.save(out(QStringLiteral("reset"))));
    EXPECT_THAT(clippedTexts(*reset), ::testing::IsEmpty());
    EXPECT_THAT(missingTexts(*reset, {reset->cancelButton()->text(), reset->sendButton()->text()}),
                ::testing::IsEmpty());
    EXPECT_GE(inkContrast(image, *reset, *reset->sendButton()), 3.0);
    // Closed before the next dialog opens, so the two do not stand on the page together.
    reset->reject();

    // Made directly on the page, without an account that has a second factor, as only its look
    // matters here. WA_DeleteOnClose makes the reject at the end free it.
    auto* twoFactor = new TwoFactorDialog(screen);
    twoFactor->setAttribute(Qt::WA_DeleteOnClose);
    twoFactor->show();
    QTest::keyClicks(twoFactor->codeField(), QStringLiteral("123456"));
    QCoreApplication::processEvents();
    image = twoFactor->grab().toImage();
    ASSERT_TRUE(image.save(out(QStringLiteral("two_factor"))));
    EXPECT_THAT(clippedTexts(*twoFactor), ::testing::IsEmpty());
    EXPECT_THAT(
        missingTexts(*twoFactor, {twoFactor->cancelButton()->text(), twoFactor->verifyButton()->text()}),
        ::testing::IsEmpty());
    EXPECT_GE(inkContrast(image, *twoFactor, *twoFactor->verifyButton()), 3.0);
    twoFactor->reject();
}

INSTANTIATE_TEST_SUITE_P(Themes, LoginScreenScreenshotTest,
                         ::testing::Values(AppThemeMode::light, AppThemeMode::dark),
                         [](const ::testing::TestParamInfo<AppThemeMode>& info) {
                             // Names each run after its theme. GoogleTest allows only letters,
                             // digits and underscores in such a name, so a theme's name has to
                             // keep to them.
                             return AppThemeModeX::name(info.param).toStdString();
                         });

}  // namespace
}  // namespace quorvel
