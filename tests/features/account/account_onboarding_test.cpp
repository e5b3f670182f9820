/*
 * Takes accounts through sign-up, sign-in, second factor and password reset, and checks what is
 * left behind: who is signed in, which profile documents exist and which mails went out.
 * Preparation mostly goes straight to auth_ and database_, while the step under test goes through
 * a fresh AccountOnboarding. Accounts, store and onboarding share one clock that SetUp puts at a
 * fixed time, so a one-time code computed in a test matches the one the service expects.
 */
#include "features/account/account_onboarding.h"

#include "shared/auth/totp.h"
#include "shared/services/user_repository.h"
#include "shared/store/sqlite_document_store.h"
#include "support/auth_test_support.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

const QString kEmail = QStringLiteral("ada@example.com");
const QString kPassword = QStringLiteral("Correct-Horse-1");
const QByteArray kTotpSecret = QByteArray("12345678901234567890");

// Real accounts and a real store in one database file, without any screen.
class AccountOnboardingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world_.clock->set(QDateTime(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC));
        auth_ = world_.service();
        database_ = SqliteDocumentStore::open(world_.databasePath(), world_.clock);
    }

    // Built anew for every call, so nothing carries over between two steps except what the account
    // service and the store hold.
    AccountOnboarding onboarding() const {
        return AccountOnboarding(AppServices{database_, auth_, world_.clock});
    }
    DocumentSnapshot profileOf(const QString& uid) const {
        return database_->doc(QStringLiteral("users/") + uid).get();
    }

    // An account whose address is verified, signed out again.
    void createVerifiedAccount() {
        // Creating the account signs it in, and the mail is requested for that signed-in user;
        // signing out therefore has to come last.
        auth_->createUserWithEmailAndPassword(kEmail, kPassword);
        auth_->sendEmailVerification();
        auth_->applyEmailVerificationCode(world_.takeOnlyMailCode());
        auth_->signOut();
    }
    QString addPendingGuest() const {
        return UserRepository(database_, auth_, world_.clock)
            .createGuestUser(QStringLiteral("ADA@example.com"), QStringLiteral("g1"),
                             QStringLiteral("Ada (guest)"));
    }

    // Declared first and so destroyed last, after the service and the store that were opened on
    // its file.
    testing::AuthTestWorld world_;
    std::shared_ptr<LocalAuthService> auth_;
    std::shared_ptr<SqliteDocumentStore> database_;
};

TEST_F(AccountOnboardingTest, ANewAccountIsSignedInWithItsProfileAndAVerificationMail) {
    onboarding().createAccount(kEmail, kPassword);
    const std::optional<AuthUser> user = auth_->currentUser();
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(profileOf(user->uid).get(QStringLiteral("email")).toString(), kEmail);
    EXPECT_EQ(world_.takeMails().size(), 1);
}

TEST_F(AccountOnboardingTest, AVerifiedSignInMergesThePendingGuestOfItsAddress) {
    createVerifiedAccount();
    const QString guest = addPendingGuest();
    onboarding().signIn(kEmail, kPassword);
    const QString uid = auth_->currentUser()->uid;
    EXPECT_FALSE(database_->doc(QStringLiteral("users/") + guest).get().exists());
    // The guest is not just deleted: its display name has moved to the account's profile.
    EXPECT_EQ(profileOf(uid).get(QStringLiteral("displayName")).toString(), QStringLiteral("Ada (guest)"));
}

TEST_F(AccountOnboardingTest, AnUnverifiedSignInLeavesThePendingGuestAlone) {
    auth_->createUserWithEmailAndPassword(kEmail, kPassword);
    auth_->signOut();
    const QString guest = addPendingGuest();
    onboarding().signIn(kEmail, kPassword);
    ASSERT_TRUE(auth_->currentUser().has_value());
    // The address is not proven yet, so the guest stays, but the sign-in itself succeeds and still
    // gets its profile.
    EXPECT_TRUE(database_->doc(QStringLiteral("users/") + guest).get().exists());
    EXPECT_TRUE(profileOf(auth_->currentUser()->uid).exists());
}

TEST_F(AccountOnboardingTest, AWrongPasswordSignsNobodyInAndWritesNoProfile) {
    auth_->createUserWithEmailAndPassword(kEmail, kPassword);
    // Read before signing out, since currentUser() is empty afterwards.
    const QString uid = auth_->currentUser()->uid;
    auth_->signOut();
    // Clears any profile the account may have, so one found at the end could only come from the
    // failed sign-in.
    database_->doc(QStringLiteral("users/") + uid).remove();
    EXPECT_THROW(onboarding().signIn(kEmail, QStringLiteral("not-the-password")), AuthError);
    EXPECT_FALSE(auth_->currentUser().has_value());
    EXPECT_FALSE(profileOf(uid).exists());
}

TEST_F(AccountOnboardingTest, ASecondFactorIsAskedForAndItsCodeFinishesTheSignIn) {
    auth_->createUserWithEmailAndPassword(kEmail, kPassword);
    auth_->signOut();
    auth_->enrolTotp(kEmail, QStringLiteral("Phone"), kTotpSecret);
    // Lives outside the try block because the error is gone after the catch. If signIn() throws no
    // such error, it stays null and the assertion below fails.
    std::shared_ptr<MultiFactorResolver> resolver;
    try {
        onboarding().signIn(kEmail, kPassword);
    } catch (const MultiFactorError& error) {
        resolver = error.resolver();
    }
    ASSERT_NE(resolver, nullptr);
    EXPECT_FALSE(auth_->currentUser().has_value());
    const std::optional<QString> enrolment = AccountOnboarding::totpEnrolment(resolver.get());
    ASSERT_TRUE(enrolment.has_value());

    // The clock counts microseconds and stepAt() is given whole seconds. SetUp's 2 March 2026,
    // 09:30 UTC is 1772443800 seconds since 1970.
    const QString code = Totp::code(kTotpSecret, Totp::stepAt(world_.clock->now().micros / 1'000'000));
    onboarding().completeSecondFactor(*resolver, *enrolment, code);
    ASSERT_TRUE(auth_->currentUser().has_value());
    EXPECT_EQ(profileOf(auth_->currentUser()->uid).get(QStringLiteral("emailNormalised")).toString(), kEmail);
}

// A resolver offering only a factor the program cannot ask a code for.
class PhoneOnlyResolver : public MultiFactorResolver {
  public:
    std::vector<MultiFactorInfo> hints() const override {
        return {MultiFactorInfo{QStringLiteral("f1"), QStringLiteral("Phone"), QStringLiteral("phone")}};
    }
    // Must be defined because it is pure virtual. Picking a factor needs no more than hints(), so
    // a call that lands here breaks the test.
    AuthUser resolveSignIn(const MultiFactorAssertion&) override { throw std::logic_error("not reachable"); }
};

TEST_F(AccountOnboardingTest, OnlyAnAuthenticatorFactorIsOffered) {
    const PhoneOnlyResolver phone;
    EXPECT_FALSE(AccountOnboarding::totpEnrolment(&phone).has_value());
    EXPECT_FALSE(AccountOnboarding::totpEnrolment(nullptr).has_value());
}

TEST_F(AccountOnboardingTest, APasswordResetMailsTheAddress) {
    auth_->createUserWithEmailAndPassword(kEmail, kPassword);
    auth_->signOut();
    // Empties the mailbox, so the count below covers the reset mail alone.
    world_.takeMails();
    onboarding().sendPasswordReset(kEmail);
    EXPECT_EQ(world_.takeMails().size(), 1);
}

}  // namespace
}  // namespace quorvel
