/*
 * Checks one-time codes at two levels: Totp alone against published test vectors, and the two-step
 * sign-in of LocalAuthService. The fixture enrols one account with a known secret, so a test can
 * compute the right code for whatever time it sets on the manual clock. A sign-in then runs in two
 * parts: the password raises MultiFactorError, and the resolver in that error takes the code.
 * Clock and database belong to the shared test world, so moving the clock ages codes and
 * resolvers, and a second service sees what the first one stored.
 */
#include "support/auth_test_support.h"

#include "shared/auth/totp.h"

#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

const QString kEmail = QStringLiteral("ann@example.com");
const QString kPassword = QStringLiteral("Tr0ub4dor&3");
// The SHA-1 seed of RFC 6238's test vectors.
const QByteArray kRfcSecret = QByteArrayLiteral("12345678901234567890");

// A moment in Unix seconds and the eight-digit code due at it. The six-digit code for the same
// moment is its last six digits: 94287082 gives 287082.
struct RfcVector {
    qint64 unixSeconds;
    const char* eightDigits;
};

const RfcVector kRfcVectors[] = {
    {59, "94287082"},         {1111111109, "07081804"}, {1111111111, "14050471"},
    {1234567890, "89005924"}, {2000000000, "69279037"}, {20000000000, "65353130"},
};

// The clock counts in microseconds, so 59 seconds are set as 59,000,000.
void setClockSeconds(ManualClock& clock, qint64 unixSeconds) {
    clock.set(Timestamp::fromMicros(unixSeconds * 1'000'000));
}

class TotpSignInTest : public ::testing::Test {
  protected:
    // Registers, signs out and then enrols, so each test starts with nobody signed in and a second
    // factor already required.
    void SetUp() override {
        auth->createUserWithEmailAndPassword(kEmail, kPassword);
        auth->signOut();
        enrolment = auth->enrolTotp(kEmail, QStringLiteral("Phone"), kRfcSecret);
    }

    // Signs in with the password and gives the resolver of the second step.
    std::shared_ptr<MultiFactorResolver> firstFactor(LocalAuthService& service) {
        // Here the exception is the expected path. A sign-in that returns normally means the
        // second factor was skipped: that is recorded as a failure and the caller gets null, which
        // it must check for. Other errors pass through to the test.
        try {
            service.signInWithEmailAndPassword(kEmail, kPassword);
        } catch (const MultiFactorError& error) {
            return error.resolver();
        }
        ADD_FAILURE() << "no second factor was asked for";
        return nullptr;
    }

    // Goes through both steps with a new resolver and returns the resulting error code, which is
    // empty when the sign-in succeeded. The text "no resolver" equals none of the expected codes,
    // so a failed first step can't pass for a result.
    QString resolveCode(LocalAuthService& service, const QString& code) {
        auto resolver = firstFactor(service);
        if (!resolver) return QStringLiteral("no resolver");
        const AuthError error = authErrorOf([&] {
            resolver->resolveSignIn(resolver->assertionForSignIn(resolver->hints().at(0).uid, code));
        });
        return error.code();
    }

    QString codeAtStep(qint64 step) const { return Totp::code(kRfcSecret, step); }

    // Must stay above auth, whose initialiser calls world.service(). It is also destroyed after
    // auth, since members go in reverse order.
    AuthTestWorld world;
    std::unique_ptr<LocalAuthService> auth = world.service();
    TotpEnrolment enrolment;
};

// A step lasts 30 seconds, so second 59 falls in step 1. The last argument asks for eight digits;
// the sign-in tests leave it out and get six.
TEST(TotpCodeTest, GivesTheRfcEightDigitCodes) {
    for (const RfcVector& v : kRfcVectors) {
        EXPECT_EQ(Totp::code(kRfcSecret, Totp::stepAt(v.unixSeconds), 8), QString::fromLatin1(v.eightDigits))
            << v.unixSeconds;
    }
}

TEST_F(TotpSignInTest, TheRfcVectorsSignInAsTheirSixLowDigits) {
    // The vectors run forward in time and no two share a step, so the rule that a code works once
    // doesn't get in the way. The second and third are only two seconds apart, yet they fall in
    // steps 37037036 and 37037037.
    for (const RfcVector& v : kRfcVectors) {
        setClockSeconds(*world.clock, v.unixSeconds);
        auto resolver = firstFactor(*auth);
        ASSERT_TRUE(resolver);
        EXPECT_FALSE(auth->currentUser().has_value());

        const QString sixDigits = QString::fromLatin1(v.eightDigits).right(6);
        const AuthUser user =
            resolver->resolveSignIn(resolver->assertionForSignIn(enrolment.enrolmentId, sixDigits));

        EXPECT_EQ(user.email, kEmail) << v.unixSeconds;
        EXPECT_EQ(auth->currentUser()->uid, user.uid);
        // Needed so that the next round's check for no current user starts from a signed-out
        // service.
        auth->signOut();
    }
}

TEST_F(TotpSignInTest, TheResolverListsTheEnrolledFactor) {
    auto resolver = firstFactor(*auth);
    ASSERT_TRUE(resolver);
    const auto hints = resolver->hints();
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints[0].uid, enrolment.enrolmentId);
    EXPECT_EQ(hints[0].displayName, QStringLiteral("Phone"));
    EXPECT_EQ(hints[0].factorId, QStringLiteral("totp"));
}

TEST_F(TotpSignInTest, ACodeIsAcceptedOnlyOnce) {
    // Second 1,700,000,000 lies 20 seconds into step 56666666. Adding 30 seconds later in the test
    // therefore lands in step 56666667, whose code has not been used.
    setClockSeconds(*world.clock, 1'700'000'000);
    const QString code = codeAtStep(Totp::stepAt(1'700'000'000));
    EXPECT_EQ(resolveCode(*auth, code), QString());
    auth->signOut();

    EXPECT_EQ(resolveCode(*auth, code), QStringLiteral("invalid-verification-code"));
    EXPECT_FALSE(auth->currentUser().has_value());
    // Nor from another copy of the program on the same database.
    auto other = world.service(QStringLiteral("other"));
    EXPECT_EQ(resolveCode(*other, code), QStringLiteral("invalid-verification-code"));
    // The next step's code still works.
    world.clock->advanceSeconds(30);
    EXPECT_EQ(resolveCode(*other, codeAtStep(Totp::stepAt(1'700'000'030))), QString());
}

// How many steps the code is away from the current one, and whether it should still sign in.
struct StepCase {
    int offset;
    bool accepted;
};

// Found by GoogleTest when it prints a parameter, so a failing case shows its offset instead of
// raw bytes.
void PrintTo(const StepCase& c, std::ostream* out) { *out << "offset " << c.offset; }

// Takes the enrolled account from the fixture and the offset from the parameter. Each offset gets
// a fresh fixture, so no code used by one case can affect another.
class TotpWindowTest : public TotpSignInTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(TotpWindowTest, AcceptsOneStepEitherSide) {
    // This second is 5 seconds into step 56666667. Offset -1 gives the code of step 56666666,
    // which is still taken; offset -2 gives that of 56666665, which is not. The window allows for
    // a phone clock that runs a little slow or fast.
    const qint64 now = 1'700'000'015;
    setClockSeconds(*world.clock, now);
    const QString result = resolveCode(*auth, codeAtStep(Totp::stepAt(now) + GetParam().offset));
    EXPECT_EQ(result, GetParam().accepted ? QString() : QStringLiteral("invalid-verification-code"));
    EXPECT_EQ(auth->currentUser().has_value(), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(Steps, TotpWindowTest,
                         ::testing::Values(StepCase{-2, false}, StepCase{-1, true}, StepCase{0, true},
                                           StepCase{1, true}, StepCase{2, false}));

TEST_F(TotpSignInTest, MalformedCodesAreRefused) {
    setClockSeconds(*world.clock, 1'700'000'000);
    const QString good = codeAtStep(Totp::stepAt(1'700'000'000));
    // Empty, one digit short, one digit too long, and six characters that aren't digits. Four
    // tries stay below the five wrong codes after which the next test expects too-many-requests.
    for (const QString& code : {QString(), good.left(5), good + QLatin1Char('0'), QStringLiteral("abcdef")}) {
        EXPECT_EQ(resolveCode(*auth, code), QStringLiteral("invalid-verification-code"))
            << code.toStdString();
    }
}

TEST_F(TotpSignInTest, WrongCodesCountTowardsTheSignInLimit) {
    setClockSeconds(*world.clock, 1'700'000'000);
    auto resolver = firstFactor(*auth);
    ASSERT_TRUE(resolver);
    // One resolver takes all five wrong codes and answers each the same way. The limit shows only
    // on the sixth try.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(authErrorOf([&] {
                      resolver->resolveSignIn(
                          resolver->assertionForSignIn(enrolment.enrolmentId, QStringLiteral("000000")));
                  }).code(),
                  QStringLiteral("invalid-verification-code"));
    }
    // The correct code for the current step, so its refusal can come only from the limit. The
    // password step is then refused too, although the password is right: both steps come under the
    // same limit.
    const QString good = codeAtStep(Totp::stepAt(1'700'000'000));
    EXPECT_EQ(authErrorOf([&] {
                  resolver->resolveSignIn(resolver->assertionForSignIn(enrolment.enrolmentId, good));
              }).code(),
              QStringLiteral("too-many-requests"));
    EXPECT_EQ(authErrorOf([&] { auth->signInWithEmailAndPassword(kEmail, kPassword); }).code(),
              QStringLiteral("too-many-requests"));
}

TEST_F(TotpSignInTest, AResolverExpiresAfterFiveMinutesAndWorksOnce) {
    setClockSeconds(*world.clock, 1'700'000'000);
    auto late = firstFactor(*auth);
    ASSERT_TRUE(late);
    // At 301 seconds the resolver is one second past its five minutes. The code is computed for
    // this new time, so the age of the resolver is the only thing wrong.
    world.clock->advanceSeconds(5 * 60 + 1);
    const QString code = codeAtStep(Totp::stepAt(1'700'000'000 + 5 * 60 + 1));
    EXPECT_EQ(authErrorOf([&] {
                  late->resolveSignIn(late->assertionForSignIn(enrolment.enrolmentId, code));
              }).code(),
              QStringLiteral("session-expired"));

    auto fresh = firstFactor(*auth);
    ASSERT_TRUE(fresh);
    // The code refused a moment ago with the expired resolver now works, so that attempt did not
    // count as using it.
    fresh->resolveSignIn(fresh->assertionForSignIn(enrolment.enrolmentId, code));
    // Moves on to the next step to get an unused code. With the old one the second try could fail
    // for being a repeat, and the test would not show that the resolver itself is spent.
    world.clock->advanceSeconds(30);
    const QString next = codeAtStep(Totp::stepAt(1'700'000'000 + 5 * 60 + 31));
    EXPECT_EQ(authErrorOf([&] {
                  fresh->resolveSignIn(fresh->assertionForSignIn(enrolment.enrolmentId, next));
              }).code(),
              QStringLiteral("session-expired"));
}

TEST_F(TotpSignInTest, AnUnknownEnrolmentIsRefused) {
    auto resolver = firstFactor(*auth);
    ASSERT_TRUE(resolver);
    // The manual clock holds microseconds and stepAt wants seconds. The code is valid, which
    // leaves the unknown enrolment id as the reason for the refusal.
    const QString code = codeAtStep(Totp::stepAt(world.clock->now().micros / 1'000'000));
    EXPECT_EQ(authErrorOf([&] {
                  resolver->resolveSignIn(resolver->assertionForSignIn(QStringLiteral("nope"), code));
              }).code(),
              QStringLiteral("invalid-verification-code"));
}

// Authenticator apps read the kind of code from the host and the label from the path, here issuer
// and account joined by a colon. Digits and period must match what the service checks, or the app
// would show codes that don't fit.
TEST_F(TotpSignInTest, TheOtpauthAddressCarriesTheSecretForAnAuthenticatorApp) {
    const QUrl uri(enrolment.otpauthUri);
    EXPECT_EQ(uri.scheme(), QStringLiteral("otpauth"));
    EXPECT_EQ(uri.host(), QStringLiteral("totp"));
    EXPECT_EQ(uri.path(), QStringLiteral("/Quorvel:ann@example.com"));
    const QUrlQuery query(uri);
    EXPECT_EQ(Totp::fromBase32(query.queryItemValue(QStringLiteral("secret"))), kRfcSecret);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("issuer")), QStringLiteral("Quorvel"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("digits")), QStringLiteral("6"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("period")), QStringLiteral("30"));
}

TEST_F(TotpSignInTest, AFreshEnrolmentGetsARandomTwentyByteSecret) {
    auth->createUserWithEmailAndPassword(QStringLiteral("bob@example.com"), kPassword);
    const TotpEnrolment a = auth->enrolTotp(QStringLiteral("bob@example.com"));
    const TotpEnrolment b = auth->enrolTotp(QStringLiteral("bob@example.com"));
    // A secret that can't be decoded turns into an empty array, which then fails the size check
    // instead of throwing.
    const auto secretOf = [](const TotpEnrolment& e) {
        return Totp::fromBase32(QUrlQuery(QUrl(e.otpauthUri)).queryItemValue(QStringLiteral("secret")))
            .value_or(QByteArray());
    };
    EXPECT_EQ(secretOf(a).size(), Totp::kSecretBytes);
    EXPECT_NE(secretOf(a), secretOf(b));
    EXPECT_NE(a.enrolmentId, b.enrolmentId);
}

// The second service opens the same database with a different device key file. The password step
// still yields a resolver, as resolveCode would otherwise return "no resolver"; the failure comes
// when the stored secret is needed. It is reported as internal-error, so it can't be mistaken for
// a mistyped code.
TEST_F(TotpSignInTest, ASecretSealedUnderAnotherDeviceKeyCannotBeUsed) {
    LocalAuthSettings otherKey = world.settings();
    otherKey.deviceKeyPath = world.dir.filePath(QStringLiteral("other.key"));
    LocalAuthService elsewhere(world.databasePath(), world.configDirectory(QStringLiteral("elsewhere")),
                               world.clock, otherKey, world.mailerSettings());
    const QString code = codeAtStep(Totp::stepAt(world.clock->now().micros / 1'000'000));
    EXPECT_EQ(resolveCode(elsewhere, code), QStringLiteral("internal-error"));
    EXPECT_FALSE(elsewhere.currentUser().has_value());
}

// Twenty bytes are 160 bits, which at five bits a character make exactly 32 characters without
// padding. "foo" has 24 bits, so it takes five characters and three padding signs. Reading accepts
// lower case and the spaces apps put between groups, but a character outside the alphabet, such as
// the exclamation mark, gives no value at all.
TEST(TotpBase32Test, RoundTripsAndReadsWhatAppsShow) {
    EXPECT_EQ(Totp::base32(kRfcSecret), QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"));
    EXPECT_EQ(Totp::fromBase32(QStringLiteral("gezd gnbv gy3t qojq gezd gnbv gy3t qojq")), kRfcSecret);
    EXPECT_EQ(Totp::fromBase32(QStringLiteral("MZXW6===")), QByteArrayLiteral("foo"));
    EXPECT_FALSE(Totp::fromBase32(QStringLiteral("not base32!")).has_value());
}

}  // namespace
