/*
 * Exercises the local account service from the caller's side: registration, sign-in, sessions,
 * mailed links, limits, the state feed, threads and what ends up on disk. Each test gets its own
 * world with a database, config folders, a clock moved by hand and a mailbox, and
 * world.service(name) opens another copy of the service on the same database with its own session
 * folder. Errors are thrown; authErrorOf() runs a call and returns what it threw, so tests can
 * compare code and message. Time limits are tested by advancing the clock to just before or after
 * the edge.
 */
#include "support/auth_test_support.h"
#include "support/case_text.h"

#include "shared/auth/totp.h"
#include "shared/platform/private_file.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <future>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

const QString kPassword = QStringLiteral("Tr0ub4dor&3");
// Shared by two different error codes on purpose of the tests below: the text must not tell
// whether the address exists.
const QString kCombinedMessage = QStringLiteral("The email address or password is incorrect.");

class LocalAuthServiceTest : public ::testing::Test {
  protected:
    AuthTestWorld world;
    // Built from world, so it has to be declared after it; it is also destroyed before the
    // database folder goes away.
    std::unique_ptr<LocalAuthService> auth = world.service();
};

TEST_F(LocalAuthServiceTest, CreatingAnAccountSignsInTheNewUserWithATrimmedAddress) {
    const AuthUser user =
        auth->createUserWithEmailAndPassword(QStringLiteral("  Ann@Example.com "), kPassword);

    // A user id is exactly 28 letters and digits; the anchors make the pattern reject anything
    // longer.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{28}$")).match(user.uid).hasMatch())
        << user.uid.toStdString();
    EXPECT_EQ(user.email, QStringLiteral("Ann@Example.com"));
    EXPECT_FALSE(user.emailVerified);
    EXPECT_EQ(user.providerIds, QStringList{kPasswordProviderId});
    EXPECT_FALSE(user.displayName.has_value());
    ASSERT_TRUE(auth->currentUser().has_value());
    EXPECT_EQ(*auth->currentUser(), user);
}

TEST_F(LocalAuthServiceTest, UserIdsDifferBetweenAccounts) {
    QSet<QString> ids;
    for (int i = 0; i < 5; ++i) {
        ids.insert(
            auth->createUserWithEmailAndPassword(QStringLiteral("user%1@example.com").arg(i), kPassword).uid);
    }
    // A set drops duplicates, so five entries mean five different ids.
    EXPECT_EQ(ids.size(), 5);
}

TEST_F(LocalAuthServiceTest, AnAddressIsTakenWhateverItsCase) {
    auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
    auth->signOut();

    // The second attempt differs in case, leading space and password, and must still meet the
    // first account.
    const AuthError error = authErrorOf([&] {
        auth->createUserWithEmailAndPassword(QStringLiteral(" ANN@Example.COM"),
                                             QStringLiteral("other-pass"));
    });

    EXPECT_EQ(error.code(), QStringLiteral("email-already-in-use"));
    EXPECT_EQ(error.message(), QStringLiteral("The email address is already in use by another account."));
    // A failed registration must not sign anybody in, not even the existing owner of the address.
    EXPECT_FALSE(auth->currentUser().has_value());
    EXPECT_EQ(auth->listAccounts().size(), 1u);
}

struct RejectedRegistration {
    const char* email;
    const char* password;
    const char* code;
    const char* message;
};

void PrintTo(const RejectedRegistration& c, std::ostream* out) {
    *out << "email " << caseText(c.email) << " password " << caseText(c.password);
}

// Each row gets a fresh world, so an empty account list at the end proves that the refused call
// stored nothing.
class RejectedRegistrationTest : public LocalAuthServiceTest,
                                 public ::testing::WithParamInterface<RejectedRegistration> {};

TEST_P(RejectedRegistrationTest, IsRefusedWithCodeAndMessage) {
    const RejectedRegistration& c = GetParam();
    const AuthError error = authErrorOf([&] {
        auth->createUserWithEmailAndPassword(QString::fromUtf8(c.email), QString::fromUtf8(c.password));
    });

    EXPECT_EQ(error.code(), QString::fromUtf8(c.code));
    EXPECT_EQ(error.message(), QString::fromUtf8(c.message));
    EXPECT_FALSE(auth->currentUser().has_value());
    EXPECT_TRUE(auth->listAccounts().empty());
}

const char* const kBadlyFormatted = "The email address is badly formatted.";
const char* const kWeak = "Password should be at least 6 characters.";

// Each row breaks one field and keeps the other valid, so the expected code has only one possible
// cause. The row with a line break and "Bcc:" matters because the address is later written into
// mail headers.
INSTANTIATE_TEST_SUITE_P(
    Cases, RejectedRegistrationTest,
    ::testing::Values(
        RejectedRegistration{"", "secret1", "invalid-email", kBadlyFormatted},
        RejectedRegistration{"   ", "secret1", "invalid-email", kBadlyFormatted},
        RejectedRegistration{"plainaddress", "secret1", "invalid-email", kBadlyFormatted},
        RejectedRegistration{"ann@localhost", "secret1", "invalid-email", kBadlyFormatted},
        RejectedRegistration{"ann smith@example.com", "secret1", "invalid-email", kBadlyFormatted},
        RejectedRegistration{"ann@@example.com", "secret1", "invalid-email", kBadlyFormatted},
        RejectedRegistration{"@example.com", "secret1", "invalid-email", kBadlyFormatted},
        RejectedRegistration{"ann@example.com>\r\nBcc: x@y.z", "secret1", "invalid-email", kBadlyFormatted},
        RejectedRegistration{"ann@example.com", "", "weak-password", kWeak},
        RejectedRegistration{"ann@example.com", "12345", "weak-password", kWeak}));

// Together with the "12345" row above this fixes the lower bound: five characters are refused, six
// are enough.
TEST_F(LocalAuthServiceTest, SixCharactersAreEnoughForTheService) {
    EXPECT_NO_THROW(
        auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), QStringLiteral("123456")));
}

TEST_F(LocalAuthServiceTest, SignInFindsTheAccountByTrimmedCaseInsensitiveAddressAndExactPassword) {
    // The spaces at both ends are part of the password. Addresses are trimmed, passwords are not,
    // so the trimmed form has to fail.
    const QString passwordWithSpaces = QStringLiteral(" spaced pass ");
    const AuthUser created =
        auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), passwordWithSpaces);
    auth->signOut();

    EXPECT_EQ(authErrorOf([&] {
                  auth->signInWithEmailAndPassword(QStringLiteral("ann@example.com"),
                                                   passwordWithSpaces.trimmed());
              }).code(),
              QStringLiteral("wrong-password"));
    const AuthUser user =
        auth->signInWithEmailAndPassword(QStringLiteral(" ANN@example.com "), passwordWithSpaces);

    EXPECT_EQ(user.uid, created.uid);
    EXPECT_EQ(auth->currentUser()->uid, created.uid);
}

TEST_F(LocalAuthServiceTest, WrongPasswordAndUnknownAddressShowTheSameMessage) {
    auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
    auth->signOut();

    const AuthError wrong = authErrorOf([&] {
        auth->signInWithEmailAndPassword(QStringLiteral("ann@example.com"), QStringLiteral("nope!!"));
    });
    const AuthError unknown =
        authErrorOf([&] { auth->signInWithEmailAndPassword(QStringLiteral("bob@example.com"), kPassword); });

    // Callers can still tell the cases apart by code; only the message meant for the user is the
    // same.
    EXPECT_EQ(wrong.code(), QStringLiteral("wrong-password"));
    EXPECT_EQ(unknown.code(), QStringLiteral("user-not-found"));
    EXPECT_EQ(wrong.message(), kCombinedMessage);
    EXPECT_EQ(unknown.message(), kCombinedMessage);
    EXPECT_FALSE(auth->currentUser().has_value());
}

TEST_F(LocalAuthServiceTest, FiveFailuresLockTheAddressUntilTheWindowPasses) {
    auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
    auth->createUserWithEmailAndPassword(QStringLiteral("bob@example.com"), kPassword);
    auth->signOut();

    // Each round advances the clock first, so the failures happen at 60, 120, 180, 240 and 300
    // seconds.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        world.clock->advanceSeconds(60);
        EXPECT_EQ(authErrorOf([&] {
                      auth->signInWithEmailAndPassword(QStringLiteral("ann@example.com"),
                                                       QStringLiteral("wrong-one"));
                  }).code(),
                  QStringLiteral("wrong-password"))
            << "attempt " << attempt;
    }

    // The right password is used here, in another spelling of the address: the lock is checked
    // regardless of the password, and it is held under the address without regard to case.
    const AuthError locked =
        authErrorOf([&] { auth->signInWithEmailAndPassword(QStringLiteral("Ann@Example.com"), kPassword); });
    EXPECT_EQ(locked.code(), QStringLiteral("too-many-requests"));
    EXPECT_EQ(locked.message(),
              QStringLiteral("Too many failed sign-in attempts. Try again in 15 minutes, or reset your "
                             "password with \"Forgot password?\" to sign in now."));
    EXPECT_FALSE(auth->currentUser().has_value());
    // Another address is not affected.
    EXPECT_NO_THROW(auth->signInWithEmailAndPassword(QStringLiteral("bob@example.com"), kPassword));
    auth->signOut();

    // The first failure came 4 minutes before the last one: 11 minutes on, it leaves the 15-minute window.
    world.clock->advanceSeconds(11 * 60 - 1);
    // The clock stands at 300 + 659 = 959 seconds, and the failure at 60 is 899 seconds old, just
    // inside the window of 900. One second later it drops out and four remain. The refused tries
    // at 300 and 959 must not count as failures, or the lock would still hold at 960.
    EXPECT_EQ(authErrorOf([&] {
                  auth->signInWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
              }).code(),
              QStringLiteral("too-many-requests"));
    world.clock->advanceSeconds(1);
    EXPECT_EQ(auth->signInWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword).email,
              QStringLiteral("ann@example.com"));
}

// What the throttling message promises: a reset lifts the lock at once.
TEST_F(LocalAuthServiceTest, APasswordResetLiftsTheSignInLock) {
    auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
    auth->signOut();
    // The clock is not moved in this test, so the five failures stay in the window until the end
    // and only the reset can lift the lock.
    for (int attempt = 0; attempt < 5; ++attempt) {
        authErrorOf([&] {
            auth->signInWithEmailAndPassword(QStringLiteral("ann@example.com"), QStringLiteral("wrong"));
        });
    }
    // Makes sure the lock is really in place; otherwise the sign-in at the end would prove
    // nothing.
    ASSERT_EQ(authErrorOf([&] {
                  auth->signInWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
              }).code(),
              QStringLiteral("too-many-requests"));

    auth->sendPasswordResetEmail(QStringLiteral("ann@example.com"));
    const QStringList mails = world.takeMails();
    ASSERT_EQ(mails.size(), 1);
    const auto link = EmailActionLink::findInText(mails[0]);
    ASSERT_TRUE(link.has_value());
    // The code from the mail is enough; nobody is signed in at this point.
    auth->confirmPasswordReset(link->code, QStringLiteral("brand-new-pass"));

    EXPECT_EQ(
        auth->signInWithEmailAndPassword(QStringLiteral("ann@example.com"), QStringLiteral("brand-new-pass"))
            .email,
        QStringLiteral("ann@example.com"));
}

// An address without an account locks after five failures too. If it did not, the missing lock
// would reveal that the address is unknown.
TEST_F(LocalAuthServiceTest, FailuresOnUnknownAddressesAreThrottledToo) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        authErrorOf(
            [&] { auth->signInWithEmailAndPassword(QStringLiteral("ghost@example.com"), kPassword); });
    }
    EXPECT_EQ(authErrorOf([&] {
                  auth->signInWithEmailAndPassword(QStringLiteral("ghost@example.com"), kPassword);
              }).code(),
              QStringLiteral("too-many-requests"));
}

TEST_F(LocalAuthServiceTest, TheSessionSurvivesARestartUntilSignOut) {
    const AuthUser user = auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
    const QString tokenFile = LocalAuthService::sessionFilePath(world.configDirectory());
    ASSERT_TRUE(QFile::exists(tokenFile));
    // Masks out the owner's bits and expects the rest to be empty: neither the group nor others
    // may read or write the token file.
    EXPECT_EQ(QFileInfo(tokenFile).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    // Destroying the service is the end of the program here. It must leave the session alone, in
    // contrast to signOut().
    auth.reset();

    auto restarted = world.service();
    ASSERT_TRUE(restarted->currentUser().has_value());
    EXPECT_EQ(*restarted->currentUser(), user);

    restarted->signOut();
    EXPECT_FALSE(restarted->currentUser().has_value());
    EXPECT_FALSE(QFile::exists(tokenFile));
    // A third start after the sign-out finds no session to restore.
    EXPECT_FALSE(world.service()->currentUser().has_value());
}

TEST_F(LocalAuthServiceTest, ACopiedTokenFileIsUselessAfterSignOut) {
    auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
    const QString tokenFile = LocalAuthService::sessionFilePath(world.configDirectory());
    // The copy is taken before the sign-out, because signing out deletes the original file.
    QFile::copy(tokenFile, world.dir.filePath(QStringLiteral("stolen.token")));
    auth->signOut();

    // QFile::copy() does not create folders and reports failure only by its return value, so the
    // folder has to exist first.
    QDir().mkpath(world.configDirectory(QStringLiteral("other")));
    QFile::copy(world.dir.filePath(QStringLiteral("stolen.token")),
                LocalAuthService::sessionFilePath(world.configDirectory(QStringLiteral("other"))));
    // The copied token is put where this service looks for its own session, and it still must not
    // restore a user.
    EXPECT_FALSE(world.service(QStringLiteral("other"))->currentUser().has_value());
}

TEST_F(LocalAuthServiceTest, TwoConfigFoldersHoldTwoDifferentUsersOnOneDatabase) {
    // Both services share accounts but not the session, which belongs to the config folder.
    auto second = world.service(QStringLiteral("config-b"));
    const AuthUser ann = auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
    const AuthUser bob = second->createUserWithEmailAndPassword(QStringLiteral("bob@example.com"), kPassword);

    EXPECT_EQ(auth->currentUser()->uid, ann.uid);
    EXPECT_EQ(second->currentUser()->uid, bob.uid);

    second->signOut();
    // reload() asks the database again, so this would show if the other copy's sign-out had ended
    // this session as well.
    EXPECT_EQ(auth->reload()->uid, ann.uid);
    EXPECT_EQ(world.service(QStringLiteral("config"))->currentUser()->uid, ann.uid);
    EXPECT_FALSE(world.service(QStringLiteral("config-b"))->currentUser().has_value());
}

TEST_F(LocalAuthServiceTest, DeletingNeedsASignInOfTheLastFiveMinutes) {
    auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
    // 301 seconds after the sign-in is one too many; further down, exactly 300 are still accepted,
    // so the limit includes its last second.
    world.clock->advanceSeconds(5 * 60 + 1);

    const AuthError error = authErrorOf([&] { auth->deleteCurrentUser(); });
    EXPECT_EQ(error.code(), QStringLiteral("requires-recent-login"));
    EXPECT_FALSE(error.message().isEmpty());
    EXPECT_TRUE(auth->currentUser().has_value());
    EXPECT_EQ(auth->listAccounts().size(), 1u);

    // A restored session keeps its old sign-in time.
    auth.reset();
    // The old copy is closed first and the session restored from disk. If restoring counted as a
    // sign-in, a restart would be enough to get round the five minutes.
    auth = world.service();
    EXPECT_EQ(authErrorOf([&] { auth->deleteCurrentUser(); }).code(),
              QStringLiteral("requires-recent-login"));

    // Only entering the password again renews the time.
    auth->signOut();
    auth->signInWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
    world.clock->advanceSeconds(5 * 60);
    auth->deleteCurrentUser();

    EXPECT_FALSE(auth->currentUser().has_value());
    EXPECT_TRUE(auth->listAccounts().empty());
    // The code is user-not-found and not wrong-password, so the account itself is gone and not
    // just its session.
    EXPECT_EQ(authErrorOf([&] {
                  auth->signInWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
              }).code(),
              QStringLiteral("user-not-found"));
    EXPECT_FALSE(world.service()->currentUser().has_value());
}

TEST_F(LocalAuthServiceTest, CallsThatNeedAUserFailWithoutOne) {
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { auth->deleteCurrentUser(); }, [&] { auth->sendEmailVerification(); },
             [&] { auth->updateDisplayName(QStringLiteral("Ann")); }}) {
        EXPECT_EQ(authErrorOf(call).code(), QStringLiteral("no-current-user"));
    }
    // reload() is the exception: without a user it returns an empty value and does not throw.
    EXPECT_FALSE(auth->reload().has_value());
}

TEST_F(LocalAuthServiceTest, DisplayNameIsStoredAndEmptyClearsIt) {
    auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
    auth->updateDisplayName(QStringLiteral("Ann Lee"));
    EXPECT_EQ(auth->currentUser()->displayName, QStringLiteral("Ann Lee"));
    // A second service on the same folder reads the name from storage, which shows that it was
    // written and not only kept in memory.
    EXPECT_EQ(world.service()->currentUser()->displayName, QStringLiteral("Ann Lee"));

    // An empty name is turned into no name at all, so callers have one form of "not set" to check
    // for.
    auth->updateDisplayName(QString());
    EXPECT_FALSE(auth->currentUser()->displayName.has_value());
}

TEST_F(LocalAuthServiceTest, VerificationLinkMarksTheAddressVerifiedOnce) {
    auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
    auth->sendEmailVerification();

    const QStringList mails = world.takeMails();
    // The mail is only indexed after this check, as reading the first entry of an empty list would
    // be an error.
    ASSERT_EQ(mails.size(), 1);
    EXPECT_TRUE(mails[0].contains(QStringLiteral("To: ann@example.com\r\n")));
    EXPECT_TRUE(mails[0].contains(QStringLiteral("Subject: Verify your email for Quorvel\r\n")));
    EXPECT_TRUE(
        mails[0].contains(QStringLiteral("https://quorvel.test/auth/action?mode=verifyEmail&oobCode=")));
    const auto link = EmailActionLink::findInText(mails[0]);
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->mode, EmailActionLink::Mode::VerifyEmail);

    // Another copy of the program applies the link (the operator tool does).
    auto tool = world.service(QStringLiteral("tool"));
    // Checking a code tells whose it is without using it up: applying it right afterwards still
    // works.
    EXPECT_EQ(tool->checkActionCode(link->code).email, QStringLiteral("ann@example.com"));
    tool->applyEmailVerificationCode(link->code);

    // currentUser() returns the state this copy last knew. The change made by the other copy
    // becomes visible through reload(), which also updates what currentUser() returns.
    EXPECT_FALSE(auth->currentUser()->emailVerified);  // until reloaded
    EXPECT_TRUE(auth->reload()->emailVerified);
    EXPECT_TRUE(auth->currentUser()->emailVerified);
    // A code works once; the second use is refused as invalid, not as expired.
    EXPECT_EQ(authErrorOf([&] { tool->applyEmailVerificationCode(link->code); }).code(),
              QStringLiteral("invalid-action-code"));
}

TEST_F(LocalAuthServiceTest, VerificationLinksExpireAfterThreeDays) {
    auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
    auth->sendEmailVerification();
    const QString code = world.takeOnlyMailCode();
    ASSERT_FALSE(code.isEmpty());

    // Three days are 259,200 seconds, and the clock goes one second past them.
    world.clock->advanceSeconds(3 * 24 * 3600 + 1);
    const AuthError error = authErrorOf([&] { auth->applyEmailVerificationCode(code); });
    // An expired code has its own error, so the user can be told to ask for a new link.
    EXPECT_EQ(error.code(), QStringLiteral("expired-action-code"));
    EXPECT_FALSE(auth->reload()->emailVerified);
}

TEST_F(LocalAuthServiceTest, AnUnknownOrForeignCodeIsRefused) {
    auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
    auth->sendPasswordResetEmail(QStringLiteral("ann@example.com"));
    // A genuine, unused and unexpired code, so its refusal below can only be due to its purpose.
    const QString resetCode = world.takeOnlyMailCode();

    EXPECT_EQ(authErrorOf([&] { auth->applyEmailVerificationCode(QStringLiteral("made-up")); }).code(),
              QStringLiteral("invalid-action-code"));
    // A reset code does not verify an address.
    EXPECT_EQ(authErrorOf([&] { auth->applyEmailVerificationCode(resetCode); }).code(),
              QStringLiteral("invalid-action-code"));
    EXPECT_FALSE(auth->reload()->emailVerified);
}

TEST_F(LocalAuthServiceTest, VerificationMailIsLimitedToThreeInTenMinutes) {
    auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
    // Mails go out at 0, 60 and 120 seconds, and the loop leaves the clock at 180.
    for (int i = 0; i < 3; ++i) {
        auth->sendEmailVerification();
        world.clock->advanceSeconds(60);
    }
    EXPECT_EQ(world.takeMails().size(), 3);

    EXPECT_EQ(authErrorOf([&] { auth->sendEmailVerification(); }).code(),
              QStringLiteral("too-many-requests"));
    // A refused request must not send the mail and then report the error.
    EXPECT_TRUE(world.takeMails().isEmpty());

    world.clock->advanceSeconds(8 * 60);  // the first send is now older than 10 minutes
    // The clock is at 180 + 480 = 660 seconds. The mail sent at 0 no longer counts, which leaves
    // room for one more.
    EXPECT_NO_THROW(auth->sendEmailVerification());
    EXPECT_EQ(world.takeMails().size(), 1);
}

TEST_F(LocalAuthServiceTest, ResetLinkSetsANewPasswordOnceAndEndsSessions) {
    auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
    auth->sendPasswordResetEmail(QStringLiteral(" Ann@example.com "));
    const QStringList mails = world.takeMails();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_TRUE(mails[0].contains(QStringLiteral("Subject: Reset your password for Quorvel\r\n")));
    const auto link = EmailActionLink::findInText(mails[0]);
    ASSERT_TRUE(link.has_value());
    ASSERT_EQ(link->mode, EmailActionLink::Mode::ResetPassword);

    // A copy with its own folder, where nobody is signed in, stands for the tool that handles the
    // link.
    auto tool = world.service(QStringLiteral("tool"));
    const ActionCodeInfo info = tool->checkActionCode(link->code);
    EXPECT_EQ(info.mode, EmailActionLink::Mode::ResetPassword);
    EXPECT_EQ(info.email, QStringLiteral("ann@example.com"));
    // A password that is refused must not use up the code, or the user would need a new mail after
    // a simple typing mistake. The next call succeeds with the same code.
    EXPECT_EQ(authErrorOf([&] { tool->confirmPasswordReset(link->code, QStringLiteral("short")); }).code(),
              QStringLiteral("weak-password"));
    tool->confirmPasswordReset(link->code, QStringLiteral("brand-new-pass"));

    EXPECT_FALSE(auth->reload().has_value());  // the reset ended the signed-in session
    // The old password must stop working as soon as the new one is set.
    EXPECT_EQ(authErrorOf([&] {
                  auth->signInWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
              }).code(),
              QStringLiteral("wrong-password"));
    EXPECT_NO_THROW(auth->signInWithEmailAndPassword(QStringLiteral("ann@example.com"),
                                                     QStringLiteral("brand-new-pass")));
    // After a successful reset the code is spent, even for another valid password.
    EXPECT_EQ(
        authErrorOf([&] { tool->confirmPasswordReset(link->code, QStringLiteral("another-pass")); }).code(),
        QStringLiteral("invalid-action-code"));
}

TEST_F(LocalAuthServiceTest, ResetLinksExpireAfterAnHour) {
    auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
    auth->sendPasswordResetEmail(QStringLiteral("ann@example.com"));
    const QString code = world.takeOnlyMailCode();
    ASSERT_FALSE(code.isEmpty());

    // One second beyond the hour that a reset link lasts.
    world.clock->advanceSeconds(3600 + 1);
    EXPECT_EQ(authErrorOf([&] { auth->confirmPasswordReset(code, QStringLiteral("brand-new-pass")); }).code(),
              QStringLiteral("expired-action-code"));
    auth->signOut();
    // The expired link has changed nothing, so the old password still signs in.
    EXPECT_NO_THROW(auth->signInWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword));
}

TEST_F(LocalAuthServiceTest, ResetForAnUnknownAddressSendsNothingAndSaysNothing) {
    // The caller gets no sign that the address is unknown; only the empty mailbox shows it.
    EXPECT_NO_THROW(auth->sendPasswordResetEmail(QStringLiteral("nobody@example.com")));
    EXPECT_TRUE(world.takeMails().isEmpty());
    // A badly formed address may be refused openly, since that depends on the text alone and says
    // nothing about accounts.
    EXPECT_EQ(authErrorOf([&] { auth->sendPasswordResetEmail(QStringLiteral("not an address")); }).code(),
              QStringLiteral("invalid-email"));
}

TEST_F(LocalAuthServiceTest, ResetMailsAreLimitedPerAddressKnownOrNot) {
    auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
    // The known and the unknown address are put through the same four requests and must behave
    // alike, with the fourth refused in the same words. A limit that applied only to existing
    // accounts would give them away.
    for (const QString& email : {QStringLiteral("ann@example.com"), QStringLiteral("nobody@example.com")}) {
        for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(auth->sendPasswordResetEmail(email)) << i;
        const AuthError refused = authErrorOf([&] { auth->sendPasswordResetEmail(email); });
        EXPECT_EQ(refused.code(), QStringLiteral("too-many-requests")) << email.toStdString();
        EXPECT_EQ(refused.message(),
                  QStringLiteral("Too many attempts. Please wait a few minutes and try again."));
    }
    // Six requests were accepted, but only the three for the existing account produced a mail.
    EXPECT_EQ(world.takeMails().size(), 3);

    // Any spelling of the address counts against the same limit, until the hour has passed.
    EXPECT_EQ(authErrorOf([&] { auth->sendPasswordResetEmail(QStringLiteral(" ANN@example.com")); }).code(),
              QStringLiteral("too-many-requests"));
    // The clock has not moved before this, so all requests are now exactly 3600 seconds old and
    // none counts any longer.
    world.clock->advanceSeconds(3600);
    EXPECT_NO_THROW(auth->sendPasswordResetEmail(QStringLiteral("ann@example.com")));
    EXPECT_EQ(world.takeMails().size(), 1);
}

TEST_F(LocalAuthServiceTest, APasswordTooLongToHashIsRefusedAndTheLinkStaysUsable) {
    const QString tooLong(1025, QLatin1Char('x'));
    const AuthError refused = authErrorOf(
        [&] { auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), tooLong); });
    EXPECT_EQ(refused.code(), QStringLiteral("invalid-argument"));
    EXPECT_EQ(refused.message(), QStringLiteral("The password is too long."));
    EXPECT_TRUE(auth->listAccounts().empty());

    // 1024 characters are the longest password accepted; together with the 1025 above this fixes
    // the upper bound.
    const QString longest(1024, QLatin1Char('x'));
    auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), longest);
    auth->sendPasswordResetEmail(QStringLiteral("ann@example.com"));
    const QString code = world.takeOnlyMailCode();
    ASSERT_FALSE(code.isEmpty());
    // The length is refused before the code is spent, so the same code still sets an acceptable
    // password on the next line.
    EXPECT_EQ(authErrorOf([&] { auth->confirmPasswordReset(code, tooLong); }).code(),
              QStringLiteral("invalid-argument"));
    auth->confirmPasswordReset(code, QStringLiteral("brand-new-pass"));
    EXPECT_NO_THROW(auth->signInWithEmailAndPassword(QStringLiteral("ann@example.com"),
                                                     QStringLiteral("brand-new-pass")));
}

TEST_F(LocalAuthServiceTest, UndeliverableMailIsANetworkFailure) {
    MailerSettings unreachable = world.mailerSettings();
    // Nothing is expected to listen on port 1, so the delivery fails at the connection. The short
    // timeout keeps the test quick if a system drops the attempt silently.
    unreachable.smtpUrl = QStringLiteral("smtp://127.0.0.1:1");
    unreachable.timeoutSeconds = 5;
    LocalAuthService service(world.databasePath(), world.configDirectory(), world.clock, world.settings(),
                             unreachable);
    // Registration sends no mail, so it works with an unreachable mail server.
    service.createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);

    const AuthError error = authErrorOf([&] { service.sendEmailVerification(); });
    EXPECT_EQ(error.code(), QStringLiteral("network-request-failed"));
    EXPECT_TRUE(world.takeMails().isEmpty());
}

TEST_F(LocalAuthServiceTest, ADisabledAccountCannotSignInAndIsSignedOutOnReload) {
    auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
    // The account is disabled through another copy, so this one learns of it only when it reloads.
    world.service(QStringLiteral("tool"))->setAccountDisabled(QStringLiteral("ann@example.com"), true);

    // Here reload() throws, unlike for a deleted account, where it returns an empty value. The
    // user is signed out in both cases.
    EXPECT_EQ(authErrorOf([&] { auth->reload(); }).code(), QStringLiteral("user-disabled"));
    EXPECT_FALSE(auth->currentUser().has_value());
    // The password is right, yet the account stays closed, and the message may say so.
    const AuthError error =
        authErrorOf([&] { auth->signInWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword); });
    EXPECT_EQ(error.code(), QStringLiteral("user-disabled"));
    EXPECT_EQ(error.message(), QStringLiteral("This account has been disabled."));
}

TEST_F(LocalAuthServiceTest, AnAccountDeletedElsewhereSignsThisCopyOutOnReload) {
    auto other = world.service(QStringLiteral("other"));
    auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
    other->signInWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
    other->deleteCurrentUser();

    // Deliveries are queued to the thread of this object, so nothing arrives until
    // deliverQueuedEvents() runs.
    QObject context;
    std::vector<std::optional<AuthUser>> seen;
    auto registration =
        auth->authStateChanges(&context, [&](const std::optional<AuthUser>& u) { seen.push_back(u); });
    EXPECT_FALSE(auth->reload().has_value());
    deliverQueuedEvents();

    ASSERT_EQ(seen.size(), 2u);
    // The first delivery was queued at registration and still shows the user, although reload()
    // has removed them by the time it arrives. Each delivery carries the state from when it was
    // queued.
    EXPECT_TRUE(seen[0].has_value());
    EXPECT_FALSE(seen[1].has_value());
}

// The default settings of the world carry no client id; the call has to fail right away instead of
// opening a browser.
TEST_F(LocalAuthServiceTest, GoogleSignInWithoutAClientIdIsNotAllowed) {
    const AuthError error = authErrorOf([&] { auth->signInWithGoogle(); });
    EXPECT_EQ(error.code(), QStringLiteral("operation-not-allowed"));
    EXPECT_EQ(error.message(), QStringLiteral("Google sign-in is not configured."));
}

// ---- the state feed ----

TEST_F(LocalAuthServiceTest, TheFeedDeliversNowAndOnEverySignInAndSignOut) {
    QObject context;
    std::vector<std::optional<AuthUser>> seen;
    auto registration =
        auth->authStateChanges(&context, [&](const std::optional<AuthUser>& u) { seen.push_back(u); });
    // A new listener gets the current state without waiting for a change; here that is an empty
    // value.
    deliverQueuedEvents();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].has_value());

    const AuthUser ann = auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
    auth->updateDisplayName(QStringLiteral("Ann"));  // not a sign-in: no delivery
    auth->signOut();
    auth->signInWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
    deliverQueuedEvents();

    // One delivery at registration plus three for creating the account, signing out and signing
    // in. The change of name adds none, but the last sign-in carries the new name.
    ASSERT_EQ(seen.size(), 4u);
    // ann was captured before the name was changed, and the delivery still equals it, although it
    // arrives after the change.
    EXPECT_EQ(seen[1], ann);
    EXPECT_FALSE(seen[2].has_value());
    ASSERT_TRUE(seen[3].has_value());
    EXPECT_EQ(seen[3]->displayName, QStringLiteral("Ann"));

    registration.remove();
    // Once the registration is removed, even a real change of state is no longer delivered.
    auth->signOut();
    deliverQueuedEvents();
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(LocalAuthServiceTest, TheFeedStartsWithARestoredUser) {
    const AuthUser ann = auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
    // The new service is created before the assignment destroys the old one, so for a moment both
    // use the same folder. Destroying the old copy must not end the session.
    auth = world.service();
    QObject context;
    std::vector<std::optional<AuthUser>> seen;
    auto registration =
        auth->authStateChanges(&context, [&](const std::optional<AuthUser>& u) { seen.push_back(u); });
    deliverQueuedEvents();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], ann);
}

TEST_F(LocalAuthServiceTest, TheFeedStopsWhenItsContextIsDestroyed) {
    int deliveries = 0;
    // Declared outside the block, so the registration outlives its context and only the end of the
    // context can stop the feed.
    ListenerRegistration registration;
    {
        QObject context;
        registration =
            auth->authStateChanges(&context, [&](const std::optional<AuthUser>&) { ++deliveries; });
        auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
    }  // both queued deliveries die with the context
    // This change happens after the context is gone, and the service must neither call the
    // listener nor touch the destroyed object.
    auth->signOut();
    deliverQueuedEvents();
    EXPECT_EQ(deliveries, 0);
}

TEST_F(LocalAuthServiceTest, TheFeedDeliversOnTheContextsThread) {
    QThread thread;
    thread.start();
    QObject context;
    // The object has to belong to the thread before it is registered, because the first delivery
    // is queued straight away.
    context.moveToThread(&thread);
    // A promise accepts one value only. That fits, since nobody signs in or out here and just the
    // first delivery takes place.
    std::promise<QThread*> deliveredOn;
    auto registration = auth->authStateChanges(
        &context, [&](const std::optional<AuthUser>&) { deliveredOn.set_value(QThread::currentThread()); });
    auto future = deliveredOn.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(future.get(), &thread);
    // Remove the listener, then stop the thread and wait for it: the context and the promise are
    // locals, and no delivery may run while they are being destroyed.
    registration.remove();
    thread.quit();
    thread.wait();
}

// ---- several threads, several copies ----

TEST_F(LocalAuthServiceTest, ConcurrentRegistrationsOfOneAddressLeaveOneAccount) {
    // Four services on one database behave like four running programs, so no lock inside a single
    // service can decide who wins.
    std::vector<std::unique_ptr<LocalAuthService>> copies;
    for (int i = 0; i < 4; ++i) copies.push_back(world.service(QStringLiteral("copy%1").arg(i)));
    std::vector<std::future<QString>> outcomes;
    for (auto& copy : copies) {
        // Captures a reference to the element in the vector. The vector is complete before the
        // first thread starts, so no element moves while a thread uses it.
        outcomes.push_back(std::async(std::launch::async, [&copy] {
            return authErrorOf([&] {
                       copy->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
                   })
                .code();
        }));
    }
    int created = 0;
    for (auto& outcome : outcomes) {
        const QString code = outcome.get();
        // An empty code means the call threw nothing, so this copy created the account. All the
        // others must get the ordinary error for a taken address, not a database error.
        if (code.isEmpty()) {
            ++created;
        } else {
            EXPECT_EQ(code, QStringLiteral("email-already-in-use"));
        }
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(auth->listAccounts().size(), 1u);
}

TEST_F(LocalAuthServiceTest, OneServiceServesSeveralThreadsAtOnce) {
    std::vector<std::future<void>> workers;
    for (int i = 0; i < 4; ++i) {
        // All workers share the one service and therefore its single current user, while each has
        // an address of its own. The value copies of i matter, as the loop goes on while the
        // workers run.
        workers.push_back(std::async(std::launch::async, [this, i] {
            const QString email = QStringLiteral("user%1@example.com").arg(i);
            auth->createUserWithEmailAndPassword(email, kPassword);
            for (int round = 0; round < 3; ++round) {
                auth->signInWithEmailAndPassword(email, kPassword);
                // Another thread may have signed in since, but someone is signed in and whole.
                const auto current = auth->currentUser();
                // An ASSERT in a lambda leaves only this lambda, so the other workers carry on and
                // the failure is still recorded.
                ASSERT_TRUE(current.has_value());
                EXPECT_TRUE(current->email.value_or(QString()).endsWith(QStringLiteral("@example.com")));
                auth->reload();
            }
        }));
    }
    // get() also rethrows, so an exception in a worker fails the test instead of vanishing.
    for (auto& worker : workers) worker.get();
    EXPECT_EQ(auth->listAccounts().size(), 4u);
    ASSERT_TRUE(auth->currentUser().has_value());
    // Whoever signed in last is the one restored.
    EXPECT_EQ(world.service()->currentUser(), auth->currentUser());
}

// ---- what the database holds ----

QString dumpAllTables(const QString& databasePath) {
    // Opens a connection of its own, read-only, while the service still has the database open, so
    // the dump cannot change what it examines.
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    QString dump;
    QStringList tables;
    sqlite3_stmt* list = nullptr;
    // The names come from the schema, so a table added later is searched without changing this
    // test.
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW)
        tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    sqlite3_finalize(list);
    for (const QString& table : tables) {
        sqlite3_stmt* rows = nullptr;
        sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table.toUtf8() + "\"").constData(), -1, &rows, nullptr);
        while (sqlite3_step(rows) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(rows); ++c) {
                // The pointer from SQLite is valid only until the next step, and QByteArray copies
                // the bytes. A NULL column gives a null pointer with length 0, hence an empty
                // value.
                const QByteArray bytes(static_cast<const char*>(sqlite3_column_blob(rows, c)),
                                       sqlite3_column_bytes(rows, c));
                // Each value is written as it is, in hex and in base64. A secret that was stored
                // as raw bytes can thus be found by its encoded forms as well.
                dump += QString::fromLatin1(bytes) + QLatin1Char('|') + QString::fromLatin1(bytes.toHex()) +
                        QLatin1Char('|') + QString::fromLatin1(bytes.toBase64()) + QLatin1Char('\n');
            }
        }
        sqlite3_finalize(rows);
    }
    sqlite3_close(db);
    return dump;
}

TEST_F(LocalAuthServiceTest, TheDatabaseHoldsNoSecretInTheClear) {
    const QString password = QStringLiteral("CorrectHorse9!");
    auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), password);
    // Readable bytes, 20 of them, so that the secret would stand out in the dump in its raw form
    // too.
    const QByteArray totpSecret = QByteArrayLiteral("totp-secret-20-bytes");
    const TotpEnrolment enrolment =
        auth->enrolTotp(QStringLiteral("ann@example.com"), QStringLiteral("Phone"), totpSecret);
    auth->sendEmailVerification();
    // Each mailbox is emptied before the next mail is sent, so each code can be told by being the
    // only one.
    const QString verifyCode = world.takeOnlyMailCode();
    auth->sendPasswordResetEmail(QStringLiteral("ann@example.com"));
    const QString resetCode = world.takeOnlyMailCode();
    const QString sessionToken = QString::fromLatin1(
        PrivateFile::read(LocalAuthService::sessionFilePath(world.configDirectory())).value_or(QByteArray()));
    // A secret that could not be collected has to stop the test here, as searching the dump for an
    // empty text says nothing about what is stored.
    ASSERT_FALSE(verifyCode.isEmpty());
    ASSERT_FALSE(resetCode.isEmpty());
    ASSERT_FALSE(sessionToken.isEmpty());

    const QString dump = dumpAllTables(world.databasePath());

    EXPECT_TRUE(dump.contains(QStringLiteral("ann@example.com")));  // the dump does read the tables
    // The marker of an Argon2id hash shows that the password is stored as a hash and that the dump
    // reaches the place where it is kept.
    EXPECT_TRUE(dump.contains(QStringLiteral("$argon2id$")));
    // The TOTP secret is looked for in raw, hex, base64 and base32 form, the last being what its
    // enrolment address uses. The mailed codes and the session token are searched as the user or
    // the file holds them.
    for (const QString& secret :
         {password, QString::fromLatin1(totpSecret), QString::fromLatin1(totpSecret.toHex()),
          QString::fromLatin1(totpSecret.toBase64()), Totp::base32(totpSecret), verifyCode, resetCode,
          sessionToken}) {
        EXPECT_FALSE(dump.contains(secret)) << secret.toStdString();
    }
    // The secret is handed out in the enrolment address, so its absence from the dump is not
    // because a different secret was enrolled.
    EXPECT_TRUE(enrolment.otpauthUri.contains(Totp::base32(totpSecret)));
}

}  // namespace
