#include "features/groups/list/group_list_housekeeping.h"
#include "shared/services/group_repository.h"
#include "support/forwarding_database.h"
#include "support/record_store_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace quorvel {
namespace {

constexpr qint64 kDay = 86'400LL * 1'000'000;

const QStringList kSubtree{"expenses", "splits", "items", "payments", "activity"};

// The real store, noting the size of every committed batch; from a chosen commit on it stops the way a killed
// program would: that commit and every later one never happen.
class PurgeRecordingDatabase : public testing::ForwardingDatabase {
  public:
    using ForwardingDatabase::ForwardingDatabase;

    void commit(const std::vector<WriteOperation>& writes) override {
        {
            std::lock_guard lock(mutex_);
            if (killAt_ > 0 && static_cast<int>(sizes_.size()) + 1 >= killAt_) {
                throw StoreError(QStringLiteral("aborted"), QStringLiteral("the program was killed"));
            }
        }
        ForwardingDatabase::commit(writes);
        std::lock_guard lock(mutex_);
        sizes_.push_back(static_cast<int>(writes.size()));
    }

    // The commit numbered n (from 1) and all after it are lost.
    void killAtCommit(int n) {
        std::lock_guard lock(mutex_);
        killAt_ = n;
    }
    std::vector<int> batchSizes() const {
        std::lock_guard lock(mutex_);
        return sizes_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<int> sizes_;
    int killAt_ = 0;
};

class GroupPurgeTest : public RecordStoreFixture {
  protected:
    void SetUp() override {
        RecordStoreFixture::SetUp();
        clock_->set(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC));
    }

    // A group of the user with `expenses` expenses of two splits and one item each, three payments and four
    // activity entries; soft-deleted `deletedAgo` before now, or not deleted at all.
    void seedGroup(const QString& id, int expenses, std::optional<qint64> deletedAgo) {
        const QString root = QStringLiteral("groups/") + id;
        ValueMap group{{"name", id}, {"members", QStringList{"me", "bo"}}};
        if (deletedAgo) {
            group.insert("deleted", true);
            group.insert("deletedAt", Timestamp::fromMicros(clock_->now().micros - *deletedAgo));
        }
        db_->doc(root).set(group);
        WriteBatch batch = db_->batch();
        auto flush = [&] {
            if (batch.size() >= 400) {
                batch.commit();
                batch = db_->batch();
            }
        };
        for (int e = 0; e < expenses; ++e) {
            const QString expense = root + QStringLiteral("/expenses/e%1").arg(e, 4, 10, QLatin1Char('0'));
            batch.set(db_->doc(expense), {{"title", QStringLiteral("Expense %1").arg(e)}, {"amount", 10.0}});
            batch.set(db_->doc(expense + "/splits/s1"), {{"userId", "me"}, {"amount", 5.0}});
            batch.set(db_->doc(expense + "/splits/s2"), {{"userId", "bo"}, {"amount", 5.0}});
            batch.set(db_->doc(expense + "/items/i1"), {{"name", "Bread"}, {"price", 10.0}});
            flush();
        }
        for (int p = 0; p < 3; ++p)
            batch.set(db_->doc(root + QStringLiteral("/payments/p%1").arg(p)), {{"amount", 1.0}});
        for (int a = 0; a < 4; ++a)
            batch.set(db_->doc(root + QStringLiteral("/activity/a%1").arg(a)), {{"type", "x"}});
        batch.commit();
    }

    // How many documents of each kind lie under the group, in kSubtree order.
    std::vector<std::size_t> countsUnder(const QString& id) const {
        std::vector<std::size_t> counts;
        for (const QString& collectionId : kSubtree) {
            counts.push_back(db_->collectionGroup(collectionId)
                                 .withinDocument(QStringLiteral("groups/") + id)
                                 .get()
                                 .size());
        }
        return counts;
    }
    std::size_t totalUnder(const QString& id) const {
        std::size_t total = 0;
        for (std::size_t n : countsUnder(id)) total += n;
        return total;
    }
    bool groupExists(const QString& id) const {
        return db_->doc(QStringLiteral("groups/") + id).get().exists();
    }

    std::vector<PendingDeletion> runHousekeeping(std::shared_ptr<DocumentDatabase> db) const {
        return GroupListHousekeeping(std::move(db), nullptr, clock_)
            .checkExpiredSoftDeletions(QStringLiteral("me"));
    }
};

TEST_F(GroupPurgeTest, AnExpiredGroupGoesWithEverythingUnderItAndNothingElse) {
    seedGroup("expired", 5, 3 * kDay + 1'000'000);
    seedGroup("recent", 2, kDay);
    seedGroup("alive", 2, std::nullopt);
    // A split written where no expense document exists any more still belongs to the group.
    db_->doc("groups/expired/expenses/gone/splits/s9").set({{"userId", "me"}, {"amount", 1.0}});
    ASSERT_EQ(countsUnder("expired"), (std::vector<std::size_t>{5, 11, 5, 3, 4}));

    const std::vector<PendingDeletion> pending = runHousekeeping(db_);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending.front().id, QStringLiteral("recent"));

    EXPECT_FALSE(groupExists("expired"));
    EXPECT_EQ(totalUnder("expired"), 0u);
    EXPECT_TRUE(db_->collectionGroup("splits").withinDocument("groups/expired").get().empty());
    // Collection-group reads across every group no longer find any of it.
    for (const QString& collectionId : kSubtree) {
        for (const DocumentSnapshot& doc : db_->collectionGroup(collectionId).get().docs) {
            EXPECT_FALSE(doc.path().startsWith(QStringLiteral("groups/expired/")))
                << doc.path().toStdString();
        }
    }
    // The other groups keep every document.
    EXPECT_TRUE(groupExists("recent"));
    EXPECT_TRUE(groupExists("alive"));
    EXPECT_EQ(countsUnder("recent"), (std::vector<std::size_t>{2, 4, 2, 3, 4}));
    EXPECT_EQ(countsUnder("alive"), (std::vector<std::size_t>{2, 4, 2, 3, 4}));
}

TEST_F(GroupPurgeTest, ALargeGroupIsRemovedInBatchesOfAtMost500Writes) {
    seedGroup("big", 700, 4 * kDay);
    auto recording = std::make_shared<PurgeRecordingDatabase>(db_);
    runHousekeeping(recording);

    EXPECT_FALSE(groupExists("big"));
    EXPECT_EQ(totalUnder("big"), 0u);
    const std::vector<int> sizes = recording->batchSizes();
    int written = 0;
    for (int size : sizes) {
        EXPECT_LE(size, GroupRepository::kMaxBatchWrites);
        EXPECT_GT(size, 0);
        written += size;
    }
    // 1,400 splits, 700 items, 700 expenses, 3 payments, 4 activity entries and the group.
    EXPECT_EQ(written, 1400 + 700 + 700 + 3 + 4 + 1);
    EXPECT_GE(sizes.size(), 7u);
}

TEST_F(GroupPurgeTest, APurgeKilledHalfWayIsCompletedByTheNextStart) {
    seedGroup("big", 700, 4 * kDay);
    const std::size_t before = totalUnder("big");
    auto dying = std::make_shared<PurgeRecordingDatabase>(db_);
    dying->killAtCommit(4);  // three batches go through, then the program dies
    EXPECT_THROW(runHousekeeping(dying), StoreError);

    // Half done: some documents are gone, the rest is still reachable from the soft-deleted group.
    EXPECT_TRUE(groupExists("big"));
    const std::size_t left = totalUnder("big");
    EXPECT_LT(left, before);
    EXPECT_GT(left, 0u);
    EXPECT_TRUE(db_->doc("groups/big").get().data().value("deleted").toBool());

    // The next start's housekeeping finds the group again and finishes.
    const std::vector<PendingDeletion> pending = runHousekeeping(db_);
    EXPECT_TRUE(pending.empty());
    EXPECT_FALSE(groupExists("big"));
    EXPECT_EQ(totalUnder("big"), 0u);
}

TEST_F(GroupPurgeTest, PermanentlyDeletingAGroupWithNothingUnderItRemovesItsDocument) {
    db_->doc("groups/bare").set({{"name", "Bare"}});
    GroupRepository(db_, nullptr).permanentlyDeleteGroup("bare");
    EXPECT_FALSE(groupExists("bare"));
}

}  // namespace
}  // namespace quorvel
