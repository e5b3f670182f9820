/*
 * Runs RemoteAuthService against a live server process and checks both sides of each change of
 * session: what the service reports, and what the server, its outbox folder and the session file
 * on disk show. The fixture gives every test its own server data folder and its own config folder.
 * Services built for the same program name share one session file, so building a second one stands
 * for a restart of the program. Tokens read from a service, or caught by its token handler, are
 * sent back to the server to see whether it still honours them.
 */
#include "shared/auth/remote_auth_service.h"

#include "shared/auth/totp.h"
#include "shared/store/remote/remote_store_world.h"
#include "support/test_programs.h"
#include "support/wait_until.h"

#include <QDateTime>
#include <QDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quorvel {
namespace {

using remotetest::ServerProcess;

class RemoteAuthServiceTest : public ::testing::Test {
  protected:
    void SetUp() override { server_.start(); }

    // With the default name this is desk/session.json below the config folder. Another program
    // name gives another folder and so a separate session.
    QString sessionFile(const QString& program = QStringLiteral("desk")) const {
        return configFolder_.filePath(program + QStringLiteral("/session.json"));
    }
    // Each call builds a new service with nothing carried over in memory, so whatever user it
    // reports at once must have come from the session file.
    std::unique_ptr<RemoteAuthService> service(const QString& program = QStringLiteral("desk")) {
        return std::make_unique<RemoteAuthService>(server_.endpoint(), sessionFile(program));
    }
    // Whether the server still takes this token.
    long statusWith(const QString& token) {
        // The tests tell two answers apart: 200 while the token's session lives, 401 once the
        // server has dropped it.
        return server_.endpoint()->request("GET", QStringLiteral("/v1/pull"), {}, token).status;
    }
    // Counts the .eml files the server has written so far. No test here empties the outbox, so
    // expected numbers add up over a test and include the mail sent at registration.
    int mailsInOutbox() const {
        return static_cast<int>(QDir(QDir(serverFolder_.path()).filePath(QStringLiteral("outbox")))
                                    .entryList({QStringLiteral("*.eml")})
                                    .size());
    }

    // Declared before server_ because server_ is built from this folder's path. Members are
    // destroyed in reverse order, so the folder also outlives the server process that uses it.
    QTemporaryDir serverFolder_;
    QTemporaryDir configFolder_;
    ServerProcess server_{serverFolder_.path()};
};

TEST_F(RemoteAuthServiceTest, RegistrationSignsInAndTheSessionSurvivesARestart) {
    auto auth = service();
    // The spaces around the address are deliberate: the account must come back with the trimmed
    // address.
    const AuthUser created =
        auth->createUserWithEmailAndPassword(QStringLiteral(" ida@example.com "), QStringLiteral("secret-1"));
    EXPECT_EQ(created.email, QStringLiteral("ida@example.com"));
    EXPECT_FALSE(created.emailVerified);
    ASSERT_TRUE(auth->session().has_value());
    EXPECT_EQ(statusWith(auth->session()->token), 200);
    EXPECT_EQ(mailsInOutbox(), 1);  // the verification mail

    auto restarted = service();
    ASSERT_TRUE(restarted->currentUser().has_value());
    EXPECT_EQ(restarted->currentUser()->uid, created.uid);
    // Masking leaves just the two read bits for group and others. An empty result means neither is
    // set, so on that score the token in the file is readable by its owner alone.
    EXPECT_EQ(QFile(sessionFile()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());

    QObject context;
    std::optional<AuthUser> delivered;
    // Kept apart from delivered because an empty user is also a valid delivery. Without the flag,
    // "nothing arrived yet" and "arrived, signed out" would look the same.
    bool deliveredOnce = false;
    // The handler writes to the locals above by reference. The registration is declared after them
    // and is therefore destroyed first. The callback needs waiting for, so the test doesn't rely
    // on it running inside this call.
    ListenerRegistration registration =
        restarted->authStateChanges(&context, [&](const std::optional<AuthUser>& user) {
            delivered = user;
            deliveredOnce = true;
        });
    ASSERT_TRUE(waitUntil([&] { return deliveredOnce; }));
    ASSERT_TRUE(delivered.has_value());
    EXPECT_EQ(delivered->uid, created.uid);
}

TEST_F(RemoteAuthServiceTest, ServerErrorsArriveWithTheProgramsCodes) {
    auto auth = service();
    auth->createUserWithEmailAndPassword(QStringLiteral("ida@example.com"), QStringLiteral("secret-1"));
    // Registration has signed the user in. Without this sign-out the sendEmailVerification case
    // would have a current user and could not give no-current-user.
    auth->signOut();
    // Each row pairs a call with the code it must fail with. An unknown address gives the same
    // wrong-password as a bad password, so the answer doesn't reveal which addresses are
    // registered.
    const struct {
        std::function<void()> call;
        const char* code;
    } cases[] = {
        {[&] {
             auth->signInWithEmailAndPassword(QStringLiteral("ida@example.com"), QStringLiteral("wrong-1"));
         },
         "wrong-password"},
        {[&] {
             auth->signInWithEmailAndPassword(QStringLiteral("nobody@example.com"),
                                              QStringLiteral("secret-1"));
         },
         "wrong-password"},
        {[&] {
             auth->createUserWithEmailAndPassword(QStringLiteral("ida@example.com"),
                                                  QStringLiteral("other-1"));
         },
         "email-already-in-use"},
        {[&] {
             auth->createUserWithEmailAndPassword(QStringLiteral("not-an-address"),
                                                  QStringLiteral("secret-1"));
         },
         "invalid-email"},
        {[&] {
             auth->createUserWithEmailAndPassword(QStringLiteral("jo@example.com"), QStringLiteral("123"));
         },
         "weak-password"},
        {[&] { auth->sendEmailVerification(); }, "no-current-user"},
        {[&] { auth->signInWithGoogle(); }, "operation-not-allowed"},
    };
    for (const auto& testCase : cases) {
        try {
            testCase.call();
            // ADD_FAILURE records the failure without leaving the loop, so one call that wrongly
            // succeeds doesn't hide the rows after it.
            ADD_FAILURE() << "no error, expected " << testCase.code;
        } catch (const AuthError& error) {
            EXPECT_EQ(error.code(), QLatin1String(testCase.code)) << error.message().toStdString();
            EXPECT_FALSE(error.message().isEmpty());
        }
    }
    // None of the failed calls, registrations included, may leave a user behind.
    EXPECT_FALSE(auth->currentUser().has_value());

    // The credentials used next are the right ones, so the missing server is the only reason left
    // for the sign-in to fail.
    server_.kill();
    try {
        auth->signInWithEmailAndPassword(QStringLiteral("ida@example.com"), QStringLiteral("secret-1"));
        ADD_FAILURE() << "signed in without a server";
    } catch (const AuthError& error) {
        EXPECT_EQ(error.code(), QStringLiteral("network-request-failed"));
    }
}

TEST_F(RemoteAuthServiceTest, SignOutEndsTheServerSessionAndReloadHandsOnANewToken) {
    auto auth = service();
    auth->createUserWithEmailAndPassword(QStringLiteral("ida@example.com"), QStringLiteral("secret-1"));
    QStringList tokens;
    // Set after registration so that the list starts empty: entry 0 comes from reload and entry 1
    // from the sign-out.
    auth->setTokenHandler([&](const QString&, const QString& token) { tokens << token; });
    const QString first = auth->session()->token;

    ASSERT_TRUE(auth->reload().has_value());
    ASSERT_EQ(tokens.size(), 1);
    // Reload swaps the token instead of keeping it: the new one gets 200 and the old one 401
    // straight away. Code that holds on to a token must therefore take over what the handler
    // passes.
    EXPECT_NE(tokens[0], first);
    EXPECT_EQ(statusWith(tokens[0]), 200);
    EXPECT_EQ(statusWith(first), 401);

    auth->sendEmailVerification();
    // The first mail is from the registration, the second from this request.
    EXPECT_EQ(mailsInOutbox(), 2);

    auth->signOut();
    EXPECT_EQ(tokens.size(), 2);
    // An empty token tells the handler that the session is over.
    EXPECT_TRUE(tokens[1].isEmpty());
    EXPECT_EQ(statusWith(tokens[0]), 401);
    EXPECT_FALSE(service()->currentUser().has_value());
    EXPECT_FALSE(QFile::exists(sessionFile()));

    // The account is found although the case differs, and the address comes back in lower case as
    // it was registered.
    const AuthUser again =
        auth->signInWithEmailAndPassword(QStringLiteral("IDA@example.com"), QStringLiteral("secret-1"));
    EXPECT_EQ(again.email, QStringLiteral("ida@example.com"));
    auth->sendPasswordResetEmail(QStringLiteral("ida@example.com"));
    // Signing in adds no mail, so the reset mail is the third.
    EXPECT_EQ(mailsInOutbox(), 3);
}

// Changes of session happen one at a time: a sign-out landing among other changes is the last word, in memory
// and in the file the next start reads.
TEST_F(RemoteAuthServiceTest, ASignOutAmongNameChangesStaysSignedOutHereAndAfterARestart) {
    auto auth = service();
    auth->createUserWithEmailAndPassword(QStringLiteral("ida@example.com"), QStringLiteral("secret-1"));
    // Atomic because the renamer thread counts up while the test thread polls the value.
    std::atomic<int> renamed{0};
    std::thread renamer([&] {
        // The bound only keeps the loop finite. It is meant to end through the AuthError that
        // updateDisplayName raises after the sign-out. The catch has to sit inside the thread,
        // since an exception leaving a thread function terminates the program.
        for (int i = 0; i < 2000; ++i) {
            try {
                auth->updateDisplayName(QStringLiteral("Ida %1").arg(i));
            } catch (const AuthError&) {
                return;  // signed out
            }
            ++renamed;
        }
    });
    // Waiting for 20 finished renames makes the sign-out land in the middle of a running series,
    // not before the thread has begun.
    ASSERT_TRUE(waitUntil([&] { return renamed.load() >= 20; }));
    auth->signOut();
    // Joining first lets a rename that was under way at the sign-out finish. If it wrote its
    // session back, the checks below would see it.
    renamer.join();

    EXPECT_FALSE(auth->currentUser().has_value());
    EXPECT_FALSE(QFile::exists(sessionFile()));
    EXPECT_FALSE(service()->currentUser().has_value());
}

TEST_F(RemoteAuthServiceTest, ASecondFactorIsAskedForAndAcceptedOnce) {
    auto auth = service();
    auth->createUserWithEmailAndPassword(QStringLiteral("ida@example.com"), QStringLiteral("secret-1"));
    auth->signOut();
    // Enrolment goes through the admin program, a separate process working on the same data folder
    // as the running server. It prints the otpauth address, from whose secret item the test
    // computes codes.
    QProcess admin;
    admin.start(quorvel::testing::adminProgram(),
                {QStringLiteral("--data-dir"), serverFolder_.path(), QStringLiteral("enrol-totp"),
                 QStringLiteral("ida@example.com")});
    ASSERT_TRUE(admin.waitForFinished(60000));
    const QString uri = QString::fromUtf8(admin.readAllStandardOutput()).trimmed();
    const auto secret =
        Totp::fromBase32(QUrlQuery(QUrl(uri).query()).queryItemValue(QStringLiteral("secret")));
    ASSERT_TRUE(secret.has_value()) << uri.toStdString();

    // Declared outside the try because the resolver is needed after the handler has ended and the
    // error object is gone.
    std::shared_ptr<MultiFactorResolver> resolver;
    try {
        auth->signInWithEmailAndPassword(QStringLiteral("ida@example.com"), QStringLiteral("secret-1"));
        ADD_FAILURE() << "signed in without the second factor";
    } catch (const MultiFactorError& error) {
        resolver = error.resolver();
    }
    ASSERT_TRUE(resolver);
    EXPECT_FALSE(auth->currentUser().has_value());
    ASSERT_EQ(resolver->hints().size(), 1u);
    // The same resolver is used again below with the right code, so a single wrong code must not
    // use it up.
    EXPECT_THROW(resolver->resolveSignIn(
                     resolver->assertionForSignIn(resolver->hints()[0].uid, QStringLiteral("000000"))),
                 AuthError);

    // The server process runs on real time, so the step comes from the system clock and not from a
    // manual one.
    const QString code = Totp::code(*secret, Totp::stepAt(QDateTime::currentSecsSinceEpoch()));
    const AuthUser user =
        resolver->resolveSignIn(resolver->assertionForSignIn(resolver->hints()[0].uid, code));
    EXPECT_EQ(user.email, QStringLiteral("ida@example.com"));
    EXPECT_TRUE(auth->currentUser().has_value());

    // The same code does not sign in a second time.
    auth->signOut();
    // The password step still succeeds and hands out a new resolver. It is the code, already spent
    // by the first sign-in, that gets refused.
    try {
        auth->signInWithEmailAndPassword(QStringLiteral("ida@example.com"), QStringLiteral("secret-1"));
        ADD_FAILURE() << "signed in without the second factor";
    } catch (const MultiFactorError& error) {
        try {
            error.resolver()->resolveSignIn(
                error.resolver()->assertionForSignIn(QStringLiteral("totp"), code));
            ADD_FAILURE() << "a used code was accepted again";
        } catch (const AuthError& again) {
            EXPECT_EQ(again.code(), QStringLiteral("invalid-verification-code"));
        }
    }
    EXPECT_FALSE(auth->currentUser().has_value());
}

}  // namespace
}  // namespace quorvel
