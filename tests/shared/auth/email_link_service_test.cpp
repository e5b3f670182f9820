/*
 * Checks how emailed action links are parsed and then spent on address verification or password
 * reset. The parse tests pass text straight to the static parser, while the fixture tests let the
 * auth service send a mail, read the link back out of it and hand it to the link service. Both
 * services share one auth object, so a test acts through the link service and checks the effect
 * through the auth service. Expiry is reached by moving the test world's clock forward.
 */
#include "shared/auth/email_link_service.h"
#include "support/auth_test_support.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Kind = EmailLinkError::Kind;

const QString kCode = QStringLiteral("AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde");  // 43 characters

// When parse does not throw, this returns an error of kind failed with the text "parsed", so a
// link accepted by mistake fails the caller's check for Kind::malformed.
EmailLinkError parseError(const QString& text) {
    try {
        EmailLinkService::parse(text);
    } catch (const EmailLinkError& error) {
        return error;
    }
    return EmailLinkError(Kind::failed, QStringLiteral("parsed"));
}

// Gives std::nullopt when the call throws nothing. Exceptions of other types pass through and fail
// the test, which shows that the link service let a foreign error out.
template <typename F>
std::optional<EmailLinkError> linkErrorOf(F&& call) {
    try {
        call();
    } catch (const EmailLinkError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(EmailLinkServiceParse, TakesTheProgramsLinksOlderWebLinksAndWholeMails) {
    struct Case {
        const char* name;
        QString text;
        EmailActionLink::Mode mode;
    };
    const std::vector<Case> cases = {
        {"own scheme", QStringLiteral("quorvel://auth-action?mode=verifyEmail&oobCode=") + kCode,
         EmailActionLink::Mode::VerifyEmail},
        {"own scheme, reset", QStringLiteral("quorvel://auth-action?mode=resetPassword&oobCode=") + kCode,
         EmailActionLink::Mode::ResetPassword},
        {"older web link",
         QStringLiteral("https://quorvel.test/auth/action?mode=verifyEmail&oobCode=") + kCode,
         EmailActionLink::Mode::VerifyEmail},
        {"spaces around",
         QStringLiteral("  quorvel://auth-action?oobCode=") + kCode + QStringLiteral("&mode=resetPassword\n"),
         EmailActionLink::Mode::ResetPassword},
        {"a whole mail",
         QStringLiteral(
             "Hello,\r\n\r\nFollow this link:\r\n\r\nquorvel://auth-action?mode=verifyEmail&oobCode=") +
             kCode + QStringLiteral("\r\n\r\nThanks"),
         EmailActionLink::Mode::VerifyEmail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EmailActionLink link = EmailLinkService::parse(c.text);
        EXPECT_EQ(link.mode, c.mode);
        EXPECT_EQ(link.code, kCode);
    }
}

TEST(EmailLinkServiceParse, RefusesWhatIsNotACompleteLink) {
    // The last three texts probe the code itself: 30 characters are too few, 42 plus "%27" decode
    // to 43 characters but one is an apostrophe, and 43 plus "x" makes 44.
    const QStringList texts = {
        QString(),
        QStringLiteral("hello"),
        QStringLiteral("quorvel://auth-action?mode=verifyEmail"),
        QStringLiteral("quorvel://auth-action?mode=signIn&oobCode=") + kCode,
        QStringLiteral("quorvel://auth-action?mode=verifyEmail&oobCode=") + kCode.left(30),
        QStringLiteral("quorvel://auth-action?mode=verifyEmail&oobCode=") + kCode.left(42) +
            QStringLiteral("%27"),
        QStringLiteral("quorvel://auth-action?mode=verifyEmail&oobCode=") + kCode + QStringLiteral("x"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const EmailLinkError error = parseError(text);
        EXPECT_EQ(error.kind(), Kind::malformed);
        EXPECT_EQ(error.message(), EmailLinkService::kMalformedMessage);
    }
}

class EmailLinkServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auth_->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"),
                                              QStringLiteral("Correct horse 1!"));
        // Empties the mailbox so that mailedLink() later counts just the mail its own test caused.
        world_.takeMails();
    }

    // Taking the mails also removes them, so a test that needs two links must call this after each
    // send. With no mail, value(0) yields an empty string and parse throws instead of reading out
    // of range.
    EmailActionLink mailedLink() {
        const QStringList mails = world_.takeMails();
        EXPECT_EQ(mails.size(), 1);
        return EmailLinkService::parse(mails.value(0));
    }

    // Reloads first because the cached user keeps its old emailVerified flag until then. It needs
    // a signed-in user, since the result is dereferenced unchecked.
    bool verified() { return auth_->reload()->emailVerified; }

    // The declaration order matters: auth_ is built from world_ and service_ from auth_, and they
    // are destroyed in reverse.
    testing::AuthTestWorld world_;
    std::shared_ptr<LocalAuthService> auth_ = world_.service();
    EmailLinkService service_{auth_};
};

TEST_F(EmailLinkServiceTest, VerifiesOnceThenTellsAUsedLinkFromAnAlteredOne) {
    auth_->sendEmailVerification();
    const EmailActionLink link = mailedLink();
    EXPECT_EQ(service_.check(link), QStringLiteral("ann@example.com"));
    EXPECT_EQ(service_.verify(link), QStringLiteral("ann@example.com"));
    EXPECT_TRUE(verified());

    const auto again = linkErrorOf([&] { service_.verify(link); });
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->kind(), Kind::used);
    EXPECT_EQ(again->message(), QStringLiteral("This verification link has already been used."));

    EmailActionLink altered = link;
    // Picks a letter that surely differs from the first one while keeping length and alphabet, so
    // the code still looks well formed and is refused because it is unknown.
    altered.code[0] = altered.code[0] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    const auto forged = linkErrorOf([&] { service_.verify(altered); });
    ASSERT_TRUE(forged.has_value());
    EXPECT_EQ(forged->kind(), Kind::invalid);
    EXPECT_EQ(forged->message(), EmailLinkService::kInvalidMessage);
}

TEST_F(EmailLinkServiceTest, ALinkWhoseModeWasSwappedDoesNothing) {
    auth_->sendEmailVerification();
    EmailActionLink link = mailedLink();
    // The code was issued for verification, so calling it a reset link must not let it set a
    // password.
    link.mode = EmailActionLink::Mode::ResetPassword;
    const auto error = linkErrorOf([&] { service_.resetPassword(link, QStringLiteral("Another horse 2?")); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), Kind::invalid);
    EXPECT_FALSE(verified());
    // Signing in with the old password from a separate config folder proves that the password was
    // left alone.
    EXPECT_NO_THROW(world_.service(QStringLiteral("other"))
                        ->signInWithEmailAndPassword(QStringLiteral("ann@example.com"),
                                                     QStringLiteral("Correct horse 1!")));
}

TEST_F(EmailLinkServiceTest, ExpiredLinksSayWhatToDoForEachKind) {
    auth_->sendEmailVerification();
    const EmailActionLink verify = mailedLink();
    auth_->sendPasswordResetEmail(QStringLiteral("ann@example.com"));
    const EmailActionLink reset = mailedLink();
    // That is 259,201 seconds, one past the three days of a verification link and far past the
    // hour of a reset link.
    world_.clock->advanceSeconds(3 * 24 * 3600 + 1);

    const auto verifyError = linkErrorOf([&] { service_.verify(verify); });
    ASSERT_TRUE(verifyError.has_value());
    EXPECT_EQ(verifyError->kind(), Kind::expired);
    EXPECT_EQ(verifyError->message(),
              QStringLiteral("This verification link has expired. Use Resend to get a new one."));
    const auto resetError = linkErrorOf([&] { service_.check(reset); });
    ASSERT_TRUE(resetError.has_value());
    EXPECT_EQ(resetError->kind(), Kind::expired);
    EXPECT_EQ(
        resetError->message(),
        QStringLiteral("This password reset link has expired. Use \"Forgot password?\" to get a new one."));
    EXPECT_FALSE(verified());
}

TEST_F(EmailLinkServiceTest, ResetSetsThePasswordAndATooShortOneChangesNothing) {
    auth_->sendPasswordResetEmail(QStringLiteral("ann@example.com"));
    const EmailActionLink link = mailedLink();

    // The refused password must not use up the link, because the same link has to work further
    // down.
    const auto weak = linkErrorOf([&] { service_.resetPassword(link, QStringLiteral("abc")); });
    ASSERT_TRUE(weak.has_value());
    EXPECT_EQ(weak->kind(), Kind::weakPassword);
    EXPECT_TRUE(auth_->currentUser().has_value());

    EXPECT_EQ(service_.resetPassword(link, QStringLiteral("Another horse 2?")),
              QStringLiteral("ann@example.com"));
    EXPECT_FALSE(auth_->currentUser().has_value());  // the reset ended this session too
    EXPECT_NO_THROW(world_.service(QStringLiteral("other"))
                        ->signInWithEmailAndPassword(QStringLiteral("ann@example.com"),
                                                     QStringLiteral("Another horse 2?")));
}

}  // namespace
}  // namespace quorvel
