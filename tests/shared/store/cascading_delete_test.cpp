/*
 * Checks how CascadingDelete::expand widens a batch of writes, using plain path strings and no
 * store. The tests hand it livePathsBelow as the source of existing documents, and pathsOf
 * flattens the outcome to signed paths, so one list comparison shows which deletes were added,
 * where they stand and that no document is named twice.
 */
#include "shared/store/cascading_delete.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Kind = WriteOperation::Kind;

WriteOperation write(Kind kind, const QString& path) { return WriteOperation{kind, path, {}}; }

QStringList pathsOf(const std::vector<WriteOperation>& writes) {
    QStringList paths;
    // Only a delete is told apart; Set and Update both show as "+".
    for (const WriteOperation& w : writes) paths << (w.kind == Kind::Delete ? "-" : "+") + w.documentPath;
    return paths;
}

// The live documents of a small group: an expense with two splits (one written by another member) and an
// item.
QStringList livePathsBelow(const QString& from, const QString& to) {
    // The order here is kept in the result and shows up in the group test's expectation. It is not
    // sorted order: e1-old stands last although it sorts before e1/items.
    const QStringList all{
        "groups/g/expenses/e1",
        "groups/g/expenses/e1/items/i1",
        "groups/g/expenses/e1/splits/s1",
        "groups/g/expenses/e1/splits/s9",
        "groups/g/expenses/e10",
        "groups/g/expenses/e10/splits/s1",
        "groups/g/expenses/e1-old/splits/s1",
    };
    QStringList below;
    // The range is half-open and compares characters: '-' sorts before '/' and '0' right after it.
    // From "groups/g/expenses/e1/" up to "groups/g/expenses/e10" it therefore holds just what lies
    // below e1.
    for (const QString& path : all)
        if (path >= from && path < to) below << path;
    return below;
}

TEST(CascadingDeleteTest, ADeletedExpenseTakesEverythingBelowItThatTheBatchDidNotName) {
    const auto expanded = CascadingDelete::expand(
        {write(Kind::Delete, "groups/g/expenses/e1/splits/s1"), write(Kind::Delete, "groups/g/expenses/e1"),
         write(Kind::Set, "groups/g/activity/a1")},
        livePathsBelow);
    // s1 was named by the batch, so it keeps its place and appears once. The found i1 and s9 go in
    // directly before the delete of e1, and the activity write stays last.
    EXPECT_EQ(
        pathsOf(expanded),
        (QStringList{"-groups/g/expenses/e1/splits/s1", "-groups/g/expenses/e1/items/i1",
                     "-groups/g/expenses/e1/splits/s9", "-groups/g/expenses/e1", "+groups/g/activity/a1"}))
        << "neighbours whose ids only start alike (e10, e1-old) are left alone";
}

TEST(CascadingDeleteTest, ADeletedGroupTakesEverythingBelowIt) {
    const auto expanded = CascadingDelete::expand({write(Kind::Delete, "groups/g")}, livePathsBelow);
    EXPECT_EQ(pathsOf(expanded),
              (QStringList{"-groups/g/expenses/e1", "-groups/g/expenses/e1/items/i1",
                           "-groups/g/expenses/e1/splits/s1", "-groups/g/expenses/e1/splits/s9",
                           "-groups/g/expenses/e10", "-groups/g/expenses/e10/splits/s1",
                           "-groups/g/expenses/e1-old/splits/s1", "-groups/g"}));
    EXPECT_EQ(pathsOf(CascadingDelete::expand({write(Kind::Delete, "groups/g2")}, livePathsBelow)),
              QStringList{"-groups/g2"})
        << "another group's documents stay";
}

TEST(CascadingDeleteTest, BatchesWithoutADeletedExpenseStayAsTheyAre) {
    struct Case {
        const char* name;
        std::vector<WriteOperation> writes;
    };
    // In the fourth case e1 is set again after its delete, so its live items and splits are left
    // in place although the batch does contain a delete of an expense.
    const std::vector<Case> cases{
        {"an edit",
         {write(Kind::Update, "groups/g/expenses/e1"), write(Kind::Set, "groups/g/expenses/e1/splits/s2")}},
        {"a split deleted alone", {write(Kind::Delete, "groups/g/expenses/e1/splits/s9")}},
        {"a payment deleted", {write(Kind::Delete, "groups/g/payments/p1")}},
        {"deleted, then written again",
         {write(Kind::Delete, "groups/g/expenses/e1"), write(Kind::Set, "groups/g/expenses/e1")}},
        {"a group's document written", {write(Kind::Update, "groups/g")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pathsOf(CascadingDelete::expand(c.writes, livePathsBelow)), pathsOf(c.writes)) << c.name;
    }
}

}  // namespace
}  // namespace quorvel
