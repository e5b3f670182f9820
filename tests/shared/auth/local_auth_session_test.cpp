#include "support/auth_test_support.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <future>
#include <sstream>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

const QString kPassword = QStringLiteral("Tr0ub4dor&3");

std::string shown(const std::optional<AuthUser>& user) {
    if (!user) return "nobody";
    return (user->uid + QLatin1Char(' ') + user->email.value_or(QString()) + QLatin1Char(' ') +
            user->displayName.value_or(QString()))
        .toStdString();
}

// Two named accounts, signed out: a session that mixed the two would show.
class LocalAuthSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ann_ = named(QStringLiteral("ann@example.com"), QStringLiteral("Ann Lee"));
        bob_ = named(QStringLiteral("bob@example.com"), QStringLiteral("Bob Roy"));
        auth_->signOut();
    }

    AuthUser named(const QString& email, const QString& name) {
        auth_->createUserWithEmailAndPassword(email, kPassword);
        auth_->updateDisplayName(name);
        return auth_->currentUser().value();
    }

    // Who is signed in after `changes` changes of the round ann, nobody, bob, nobody, ann, ...
    std::optional<AuthUser> afterChanges(int changes) const {
        if (changes == 0 || changes % 2 == 0) return std::nullopt;
        return changes % 4 == 1 ? ann_ : bob_;
    }

    void change(int index) {
        const std::optional<AuthUser> next = afterChanges(index + 1);
        if (next) {
            auth_->signInWithEmailAndPassword(next->email.value(), kPassword);
        } else {
            auth_->signOut();
        }
    }

    AuthTestWorld world_;
    std::unique_ptr<LocalAuthService> auth_ = world_.service();
    AuthUser ann_;
    AuthUser bob_;
};

TEST_F(LocalAuthSessionTest, ReadersOnOtherThreadsSeeWholeSessionsNoOlderThanTheLastFinishedChange) {
    constexpr int kChanges = 41;
    std::atomic<int> finished{0};
    std::atomic<bool> done{false};

    auto changer = std::async(std::launch::async, [&] {
        std::vector<std::string> faults;
        for (int i = 0; i < kChanges; ++i) {
            change(i);
            finished.store(i + 1);
            // The thread that made the change sees it the moment the call returns.
            if (auth_->currentUser() != afterChanges(i + 1))
                faults.push_back("change " + std::to_string(i + 1) + " not in force on return");
        }
        done.store(true);
        return faults;
    });
    const auto reader = [&] {
        std::vector<std::string> faults;
        int reads = 0;
        while (!done.load()) {
            const int before = finished.load();
            const std::optional<AuthUser> seen = auth_->currentUser();
            const int after = finished.load();
            ++reads;
            // Only a state from the last change finished before the read up to one still under way.
            bool known = false;
            for (int k = before; k <= std::min(after + 1, kChanges); ++k)
                known = known || seen == afterChanges(k);
            if (!known)
                faults.push_back("saw " + shown(seen) + " between changes " + std::to_string(before) +
                                 " and " + std::to_string(after + 1));
        }
        return std::make_pair(reads, faults);
    };
    std::vector<std::future<std::pair<int, std::vector<std::string>>>> readers;
    for (int i = 0; i < 3; ++i) readers.push_back(std::async(std::launch::async, reader));

    const std::vector<std::string> changerFaults = changer.get();
    EXPECT_TRUE(changerFaults.empty()) << changerFaults.front();
    for (auto& future : readers) {
        const auto [reads, faults] = future.get();
        EXPECT_TRUE(faults.empty()) << faults.size() << " bad reads, the first: " << faults.front();
        // The reads overlapped the changes, or the test showed nothing.
        EXPECT_GT(reads, kChanges);
    }
    // The token file names the session in force when the last change returned.
    ASSERT_EQ(auth_->currentUser(), ann_);
    EXPECT_EQ(world_.service()->currentUser(), ann_);
}

// Another program on the same file holds its write lock for as long as it likes.
class DatabaseWriteLock {
  public:
    explicit DatabaseWriteLock(const QString& path) {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        taken_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~DatabaseWriteLock() {
        release();
        sqlite3_close(db_);
    }
    bool taken() const { return taken_; }
    void release() {
        if (taken_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        taken_ = false;
    }

  private:
    sqlite3* db_ = nullptr;
    bool taken_ = false;
};

TEST_F(LocalAuthSessionTest, TheSignedInUserIsReadWhileASignOutWaitsForTheDatabase) {
    auth_->signInWithEmailAndPassword(ann_.email.value(), kPassword);
    DatabaseWriteLock lock(world_.databasePath());
    ASSERT_TRUE(lock.taken());

    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::atomic<long> wrongReads{0};
    auto reader = std::async(std::launch::async, [&] {
        while (!stop.load()) {
            if (auth_->currentUser() != ann_) ++wrongReads;
            ++reads;
        }
    });
    auto signOut = std::async(std::launch::async, [&] { auth_->signOut(); });
    const long from = reads.load();

    // Reads go on by the thousand while the sign-out is held up, and still find the session in force.
    EXPECT_TRUE(waitUntil([&] { return reads.load() > from + 20000; }, 5000)) << reads.load() - from;
    EXPECT_EQ(signOut.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(auth_->currentUser(), ann_);

    stop.store(true);
    reader.get();
    EXPECT_EQ(wrongReads.load(), 0);
    lock.release();
    signOut.get();
    EXPECT_FALSE(auth_->currentUser().has_value());
    EXPECT_FALSE(world_.service()->currentUser().has_value());
}

}  // namespace
