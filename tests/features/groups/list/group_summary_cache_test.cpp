/*
 * Drives GroupSummaryCache by hand, without threads, to pin down its queue, its limit on running
 * jobs and the life of an entry. A lookup queues a group as pending, takeStartable hands out jobs
 * while slots are free, and finish stores the result and frees the slot. The tests play the worker
 * themselves, so the order of these calls decides what each one returns.
 */
#include "features/groups/list/group_summary_cache.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

GroupSummaryRequest request(const char* groupId) {
    GroupSummaryRequest r;
    r.groupId = QString::fromLatin1(groupId);
    r.userId = QStringLiteral("me");
    return r;
}

QStringList idsOf(const std::vector<GroupSummaryCache::Job>& jobs) {
    QStringList ids;
    for (const auto& job : jobs) ids << job.request.groupId;
    return ids;
}

GroupSummary summaryOf(int expenses) {
    GroupSummary s;
    s.expenseCount = expenses;
    return s;
}

TEST(GroupSummaryCacheTest, StartsAtMostTheLimitAndTheNextOnlyWhenOneFinishes) {
    GroupSummaryCache cache(2);
    for (const char* id : {"a", "b", "c"})
        EXPECT_EQ(cache.lookup(request(id)).state, GroupSummaryCache::State::pending);
    std::vector<GroupSummaryCache::Job> first = cache.takeStartable();
    EXPECT_EQ(idsOf(first), (QStringList{"a", "b"}));
    // Both slots are taken by a and b, so c stays queued although nothing else is ahead of it.
    EXPECT_TRUE(cache.takeStartable().empty());

    EXPECT_TRUE(cache.finish(first[0], summaryOf(3)));
    EXPECT_EQ(idsOf(cache.takeStartable()), QStringList{"c"});
    const GroupSummaryCache::Entry a = cache.lookup(request("a"));
    EXPECT_EQ(a.state, GroupSummaryCache::State::finished);
    ASSERT_TRUE(a.summary.has_value());
    EXPECT_EQ(a.summary->expenseCount, 3);
    // A finished entry is reused: asking again queues nothing.
    EXPECT_EQ(cache.queuedCount(), 0);
}

TEST(GroupSummaryCacheTest, ADroppedEntryIgnoresItsRunningJobAndIsComputedAgain) {
    GroupSummaryCache cache(1);
    cache.lookup(request("a"));
    // The job is kept past the drop so that it can report for an entry that no longer exists.
    const GroupSummaryCache::Job stale = cache.takeStartable().at(0);
    cache.drop(QStringLiteral("a"));
    EXPECT_EQ(cache.find(QStringLiteral("a")), nullptr);
    cache.lookup(request("a"));
    // The stale job still holds the only slot until it reports.
    EXPECT_TRUE(cache.takeStartable().empty());
    // The late report is refused and the new entry stays pending, yet the slot comes free, which
    // is why the next takeStartable returns a job.
    EXPECT_FALSE(cache.finish(stale, summaryOf(1)));
    EXPECT_EQ(cache.find(QStringLiteral("a"))->state, GroupSummaryCache::State::pending);
    const std::vector<GroupSummaryCache::Job> again = cache.takeStartable();
    ASSERT_EQ(again.size(), 1u);
    // A job that ends without a summary still finishes its entry, so a reader has to check the
    // summary as well as the state.
    EXPECT_TRUE(cache.finish(again[0], std::nullopt));
    EXPECT_EQ(cache.find(QStringLiteral("a"))->state, GroupSummaryCache::State::finished);
    EXPECT_FALSE(cache.find(QStringLiteral("a"))->summary.has_value());
}

TEST(GroupSummaryCacheTest, PrioritizedGroupsStartFirstInTheGivenOrder) {
    GroupSummaryCache cache(2);
    for (const char* id : {"a", "b", "c", "d", "e"}) cache.lookup(request(id));
    // The unknown id is skipped and takes up no slot: d and c start, and a, b and e remain queued.
    cache.prioritize({QStringLiteral("d"), QStringLiteral("x-unknown"), QStringLiteral("c")});
    EXPECT_EQ(idsOf(cache.takeStartable()), (QStringList{"d", "c"}));
    EXPECT_EQ(cache.queuedCount(), 3);
}

TEST(GroupSummaryCacheTest, DroppingAQueuedGroupTakesItOutOfTheQueue) {
    GroupSummaryCache cache(1);
    for (const char* id : {"a", "b"}) cache.lookup(request(id));
    cache.drop(QStringLiteral("a"));
    EXPECT_EQ(idsOf(cache.takeStartable()), QStringList{"b"});
    EXPECT_EQ(cache.queuedCount(), 0);
}

}  // namespace
}  // namespace quorvel
