#include "shared/models/id_index.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quorvel;

namespace {

// A copy of the text in memory of its own, as a second reader of the store would hold it.
QString separateCopy(const QString& text) { return QString(text.constData(), text.size()); }

}  // namespace

TEST(IdIndexTest, GivesPositionsInFirstMetOrderWhateverCopyOfAnIdIsAsked) {
    IdIndex index;
    EXPECT_EQ(index.insert(QStringLiteral("ana")), std::make_pair(std::size_t{0}, true));
    EXPECT_EQ(index.insert(QStringLiteral("ben")), std::make_pair(std::size_t{1}, true));
    EXPECT_EQ(index.insert(separateCopy(QStringLiteral("ana"))), std::make_pair(std::size_t{0}, false));
    EXPECT_EQ(index.find(separateCopy(QStringLiteral("ben"))), std::size_t{1});
    EXPECT_EQ(index.find(QStringLiteral("bem")), std::nullopt);
    EXPECT_EQ(index.find(QStringLiteral("an")), std::nullopt);
    EXPECT_EQ(index.find(QString()), std::nullopt);
    EXPECT_EQ(index.insert(QString()), std::make_pair(std::size_t{2}, true));
    EXPECT_EQ(index.size(), 3u);
    EXPECT_EQ(index.id(1), QStringLiteral("ben"));
}

TEST(IdIndexTest, KeepsEveryPositionWhenManyIdsOutgrowTheList) {
    IdIndex index;
    std::vector<QString> ids;
    for (int i = 0; i < 300; ++i) ids.push_back(QStringLiteral("user-%1").arg(i));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ASSERT_EQ(index.insert(ids[i]), std::make_pair(i, true)) << i;
        // Every id met so far is still found, in whichever way the index looks now.
        ASSERT_EQ(index.find(separateCopy(ids[i / 2])), i / 2) << i;
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(index.insert(separateCopy(ids[i])), std::make_pair(i, false));
        EXPECT_EQ(index.id(i), ids[i]);
    }
    EXPECT_EQ(index.find(QStringLiteral("user-300")), std::nullopt);
}

TEST(IdIndexTest, AnIdsMemoryReusedForAnotherIdIsNotMistakenForIt) {
    IdIndex index;
    index.insert(QStringLiteral("ana"));
    index.insert(QStringLiteral("ben"));
    for (int round = 0; round < 200; ++round) {
        // A fresh copy is looked up and freed; the next fresh string may take its memory.
        ASSERT_EQ(index.find(separateCopy(QStringLiteral("ana"))), std::size_t{0});
        ASSERT_EQ(index.find(separateCopy(QStringLiteral("ben"))), std::size_t{1});
        ASSERT_EQ(index.find(separateCopy(QStringLiteral("cat"))), std::nullopt) << round;
    }
}
