/*
 * Checks the account rules at their edges: password length, the form of a mail address, the
 * lifetime of mailed links, and the limits on repeated attempts. The first three are plain
 * function calls fed from value tables. The attempt limits run against an account store in a
 * temporary directory, with the time passed in as microseconds, so no test has to wait.
 */
#include "support/case_text.h"

#include "shared/auth/account_policy.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

struct PasswordCase {
    int length;
    const char* refusal;  // the code, none when empty
};

void PrintTo(const PasswordCase& c, std::ostream* out) { *out << c.length << " characters"; }

class StoredPasswordTest : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(StoredPasswordTest, IsTakenOnlyBetweenTheShortestAndTheLongest) {
    const auto refusal = AccountPolicy::passwordRefusal(QString(GetParam().length, QLatin1Char('x')));
    // No refusal is turned into a null QString, which compares equal to an empty one, so the
    // accepted rows can give "" as their code.
    EXPECT_EQ(refusal ? refusal->code : QString(), QString::fromLatin1(GetParam().refusal));
}

// The rows sit on both sides of each bound: 5 is refused and 6 taken, 1024 taken and 1025 refused.
// Too short and too long carry different codes.
INSTANTIATE_TEST_SUITE_P(Cases, StoredPasswordTest,
                         ::testing::Values(PasswordCase{0, "weak-password"}, PasswordCase{5, "weak-password"},
                                           PasswordCase{6, ""}, PasswordCase{1024, ""},
                                           PasswordCase{1025, "invalid-argument"}));

struct AddressCase {
    QString typed;
    std::optional<QString> taken;
};

void PrintTo(const AddressCase& c, std::ostream* out) {
    *out << caseText(c.typed.left(40).toStdString()) << " of " << c.typed.size() << " characters";
}

class AddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressTest, IsTakenTrimmedOrRefused) {
    EXPECT_EQ(AccountPolicy::plainAddress(GetParam().typed), GetParam().taken);
}

// 254 characters in all, the most a mail address may have.
const QString kLongest = QString(64, QLatin1Char('a')) + QStringLiteral("@") +
                         QString(185, QLatin1Char('b')) + QStringLiteral(".com");

// kLongest is 64 + 1 + 185 + 4 = 254 characters. One more letter makes 255 and a domain ending in
// ".comm", which is still well formed, so only the length can be the reason for that refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddressTest,
    ::testing::Values(AddressCase{QStringLiteral("  Ann@Example.com "), QStringLiteral("Ann@Example.com")},
                      AddressCase{QStringLiteral("ann@mail.example.co.uk"),
                                  QStringLiteral("ann@mail.example.co.uk")},
                      AddressCase{kLongest, kLongest}, AddressCase{kLongest + QLatin1Char('m'), std::nullopt},
                      AddressCase{QStringLiteral("ann@localhost"), std::nullopt},
                      AddressCase{QStringLiteral("ann@exam\u0007ple.com"), std::nullopt},
                      AddressCase{QStringLiteral("ann@example.com\r\nBcc: x@y.z"), std::nullopt},
                      AddressCase{QStringLiteral("<ann@example.com>"), std::nullopt}));

TEST(AccountPolicyTest, AnAddressIsKeyedWhateverItsCase) {
    EXPECT_EQ(AccountPolicy::addressKey(QStringLiteral("Ann@Example.COM")),
              QStringLiteral("ann@example.com"));
}

TEST(AccountPolicyTest, LinksForResettingLastAnHourAndForVerifyingThreeDays) {
    // Lifetimes are in microseconds: an hour is 3,600,000,000, already too large for 32 bits,
    // hence the LL factor in the product.
    EXPECT_EQ(AccountPolicy::linkLifetime(EmailActionLink::Mode::ResetPassword), 3600LL * 1'000'000);
    EXPECT_EQ(AccountPolicy::linkLifetime(EmailActionLink::Mode::VerifyEmail), 3 * 24 * 3600LL * 1'000'000);
}

// Attempts counted in a real account table.
class AttemptLimitTest : public ::testing::Test {
  protected:
    QTemporaryDir dir_;
    // Declared after dir_ because its path comes from there; it is also destroyed first, so the
    // store is gone before the directory is removed.
    AuthAccountStore store_{dir_.filePath(QStringLiteral("quorvel.db"))};
    const AccountPolicy::AttemptLimit& limit_ = AccountPolicy::kResetMails;
    const QString subject_ = QStringLiteral("ann@example.com");
    const qint64 start_ = 1'700'000'000LL * 1'000'000;
};

TEST_F(AttemptLimitTest, ClaimsUpToTheCountThenRefusesUntilTheWindowHasPassed) {
    // Claims are spaced one microsecond apart, so that later on exactly one of them falls out of
    // the window at a time.
    for (int i = 0; i < limit_.count; ++i) EXPECT_TRUE(limit_.claim(store_, subject_, start_ + i)) << i;
    EXPECT_TRUE(limit_.reached(store_, subject_, start_ + limit_.count));
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(limit_.claim(store_, subject_, start_ + limit_.count + i)) << i;

    // Refusals left no trace: the first claim leaves the window and makes room for exactly one.
    EXPECT_EQ(store_.countAttempts(limit_.kindName(), subject_, start_ - 1), limit_.count);
    // At this moment the claim made at start_ is exactly one window old and no longer counts,
    // while the one at start_ + 1 still does. One place is free: the next claim takes it and the
    // one after is refused.
    const qint64 later = start_ + limit_.window;
    EXPECT_FALSE(limit_.reached(store_, subject_, later));
    EXPECT_TRUE(limit_.claim(store_, subject_, later));
    EXPECT_FALSE(limit_.claim(store_, subject_, later));
    // Another subject and another kind have their own counts.
    EXPECT_TRUE(limit_.claim(store_, QStringLiteral("bob@example.com"), later));
    EXPECT_TRUE(AccountPolicy::kFailedSignIns.claim(store_, subject_, later));
}

// Sixteen threads claim for the same subject at the same instant. If counting and recording were
// separate steps, two threads could both see the last free place and both take it.
TEST_F(AttemptLimitTest, ParallelClaimsGetNoMoreThanTheCount) {
    const AccountPolicy::AttemptLimit& limit = AccountPolicy::kFailedSignIns;
    std::atomic<int> granted{0};
    std::vector<std::future<void>> callers;
    for (int i = 0; i < 16; ++i) {
        callers.push_back(std::async(std::launch::async, [&] {
            if (limit.claim(store_, subject_, start_)) ++granted;
        }));
    }
    // get() waits for each thread and rethrows what it threw; the lambdas use locals by reference,
    // so all must end before the counters are read.
    for (auto& caller : callers) caller.get();
    EXPECT_LE(granted.load(), limit.count);
    EXPECT_TRUE(limit.reached(store_, subject_, start_));
}

}  // namespace
