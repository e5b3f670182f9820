/*
 * Puts a shared group through spells without a connection, then checks what the member programs
 * show against what the server stored. The fixture gives each test a fresh server, two signed-in
 * members and one group; the test then stops or disconnects a program or the server, queues writes
 * and syncs again. A program name selects a cache folder, so starting the same name again carries
 * on from what the previous process left on disk, and the tests end that process first. Server
 * results are read apart from the members, through the test's own session or straight from the
 * database file.
 */
#include "sharing_world.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <iostream>

namespace quorvel {
namespace {

using sharingtest::command;
using sharingtest::must;
using sharingtest::SharedGroup;
using sharingtest::SharingWorld;

constexpr int kQueued = 200;
// In seconds, the unit member() passes on as the clock offset: 86400.
constexpr qint64 kOneDay = 24 * 60 * 60;

class SharingOfflineTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on both
    // programs, both uids and the group id being there.
    void SetUp() override { ASSERT_TRUE(flat_.setUp()); }

    // Reads with Ana's session, so it works while her program is offline or stopped. The number
    // travels as a string; text that doesn't parse gives 0 and an absent document gives -1, so
    // callers test for a value above 0.
    qint64 seqOnServer(const QString& expenseId) {
        const auto document = world_.serverDocument(flat_.ana, flat_.expensePath(expenseId));
        return document ? document->value(QStringLiteral("seq")).toString().toLongLong() : -1;
    }

    // Declared before flat_, which keeps a reference to it. Members are destroyed in reverse
    // order, so the member programs end before the server and the temporary folder go.
    SharingWorld world_;
    SharedGroup flat_{world_};
};

TEST_F(SharingOfflineTest, ADayOfWritesQueuedOfflineSurvivesAKilledProgramAndAKilledServer) {
    // The server goes away; Ana's computer runs a day ahead while she keeps writing.
    flat_.anaProgram.reset();
    world_.server().kill();
    auto ana = world_.member(QStringLiteral("ana-desk"), kOneDay);
    // The server is down and the program's arguments name no account, so the uid has to come from
    // what the first run stored.
    ASSERT_EQ(must(*ana, command("status")).value(QStringLiteral("uid")).toString().toStdString(),
              flat_.ana.uid.toStdString());
    std::vector<QString> written;
    for (int i = 1; i <= kQueued; ++i) {
        const QString id =
            flat_.addExpense(*ana, {{QStringLiteral("title"), QStringLiteral("Item %1").arg(i)},
                                    {QStringLiteral("amount"), double(i)}});
        ASSERT_FALSE(id.isEmpty()) << "write " << i;
        // Kept in the order of writing: written[0] is "Item 1". The checks on confirmed writes and
        // on order both index into this list.
        written.push_back(id);
    }
    EXPECT_EQ(must(*ana, command("status")).value(QStringLiteral("pending")).toInt(), kQueued);

    // The program is killed outright and started again: nothing it showed is lost.
    ana->kill();
    // The new process starts before the assignment destroys the old object, so the kill() above
    // must come first, or two processes would share one cache folder. It also leaves the old
    // object nothing to send "quit" to.
    ana = world_.member(QStringLiteral("ana-desk"), kOneDay);
    EXPECT_EQ(must(*ana, command("status")).value(QStringLiteral("pending")).toInt(), kQueued);
    EXPECT_EQ(must(*ana, command("expenses", {{QStringLiteral("group"), flat_.group}}))
                  .value(QStringLiteral("expenses"))
                  .toArray()
                  .size(),
              kQueued);

    // The server comes back and is killed again while the queue drains, right after it acknowledged some.
    world_.startServer();
    QElapsedTimer drain;
    drain.start();
    int pending = kQueued;
    // Ends once at least 20 of the 200 writes have left the queue, that is at 180 pending or
    // fewer. An answer without the field counts as 200, so the loop then runs into the time limit
    // instead of passing.
    while (pending > kQueued - 20) {
        ASSERT_LT(drain.elapsed(), 180000) << "the queue did not start draining";
        pending = must(*ana, command("status")).value(QStringLiteral("pending")).toInt(kQueued);
    }
    world_.server().kill();
    // What Ana's program holds as sent for good: everything no longer queued. It stays away from the server
    // while the server's copies are checked.
    must(*ana, command("offline"));
    pending = must(*ana, command("status")).value(QStringLiteral("pending")).toInt(-1);
    ASSERT_GE(pending, 0);
    // With 175 still pending, 25 are confirmed, and the loop below looks up written[0] to
    // written[24]. Taking the first ones relies on the queue being sent in the order of writing.
    const int confirmed = kQueued - pending;
    std::cout << "[          ] server killed after acknowledging " << confirmed << " of " << kQueued
              << " batches" << std::endl;
    world_.startServer();
    for (int i = 0; i < confirmed; ++i) {
        ASSERT_GT(seqOnServer(written[static_cast<std::size_t>(i)]), 0)
            << "write " << i + 1 << " was confirmed to the program but the server lost it";
    }

    must(*ana, command("online"));
    // Both counts below default to -1, so an answer that lacks them fails instead of reading as
    // zero.
    const QJsonObject synced = must(*ana, command("sync", {{QStringLiteral("timeoutMs"), 180000}}));
    EXPECT_EQ(synced.value(QStringLiteral("pending")).toInt(-1), 0);
    EXPECT_EQ(synced.value(QStringLiteral("rejected")).toInt(-1), 0);
    // The timer has run since the first restart, so the figure includes the kill, the second start
    // and the lookups in between.
    std::cout << "[          ] " << kQueued << " queued writes drained (with one server kill) in "
              << drain.elapsed() << " ms" << std::endl;

    // Every write is on the server once, in the order it was made.
    qint64 previous = 0;
    for (int i = 0; i < kQueued; ++i) {
        const qint64 seq = seqOnServer(written[static_cast<std::size_t>(i)]);
        // Strictly greater, starting from 0: sequence numbers 4, 5, 9 pass, while a repeat, a step
        // back or a missing document (-1) stops the test.
        ASSERT_GT(seq, previous) << "write " << i + 1 << " out of order";
        previous = seq;
    }
    // The creation times are the server's, not the estimates of a clock a day ahead.
    const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000;
    for (const QJsonValue& expense : must(*ana, command("expenses", {{QStringLiteral("group"), flat_.group}}))
                                         .value(QStringLiteral("expenses"))
                                         .toArray()) {
        const qint64 created = expense.toObject().value(QStringLiteral("createdAt")).toString().toLongLong();
        // The window runs from an hour before now to a minute after. A stamp from the shifted
        // clock would lie about 86400 seconds ahead, far past the upper bound.
        ASSERT_LT(created, now + 60LL * 1'000'000) << "a creation time from the clock a day ahead";
        ASSERT_GT(created, now - 3600LL * 1'000'000);
    }
    // And Ben, who stayed put, sees all of them.
    must(*flat_.benProgram, command("sync"));
    EXPECT_EQ(must(*flat_.benProgram, command("expenses", {{QStringLiteral("group"), flat_.group}}))
                  .value(QStringLiteral("expenses"))
                  .toArray()
                  .size(),
              kQueued);
}

TEST_F(SharingOfflineTest, AMemberRemovedWhileOfflineLosesTheGroupFromItsCacheAtTheNextPull) {
    const QString rent = flat_.addExpense(
        *flat_.anaProgram,
        {{QStringLiteral("title"), QStringLiteral("Rent")}, {QStringLiteral("amount"), 800.0}});
    flat_.syncBoth();
    must(*flat_.benProgram, command("sync"));
    ASSERT_FALSE(flat_.expenseOn(*flat_.benProgram, rent).isEmpty());
    const QString cache =
        must(*flat_.benProgram, command("status")).value(QStringLiteral("cache")).toString();
    const QString groupPath = QStringLiteral("groups/") + flat_.group;
    // Both tables must hold rows of the group now, otherwise the zero counts at the end would
    // prove nothing.
    ASSERT_GT(SharingWorld::rowsUnder(cache, "documents", groupPath), 0);
    ASSERT_GT(SharingWorld::rowsUnder(cache, "remote_base", groupPath), 0);

    // Ben, offline, writes to the group; meanwhile Ana takes him out of it.
    must(*flat_.benProgram, command("offline"));
    const QString late = flat_.addExpense(
        *flat_.benProgram,
        {{QStringLiteral("title"), QStringLiteral("Pizza")}, {QStringLiteral("amount"), 18.0}});
    EXPECT_FALSE(flat_.expenseOn(*flat_.benProgram, late).isEmpty());
    must(*flat_.anaProgram, command("remove-member", {{QStringLiteral("group"), flat_.group},
                                                      {QStringLiteral("uid"), flat_.ben.uid}}));
    // Ana's removal has to reach the server before Ben reconnects, so that his queued expense
    // arrives when he is no longer a member.
    must(*flat_.anaProgram, command("sync"));

    must(*flat_.benProgram, command("online"));
    const QJsonObject synced = must(*flat_.benProgram, command("sync"));
    // A refused write also leaves the queue: nothing is pending, and the expense turns up in the
    // rejections instead.
    EXPECT_EQ(synced.value(QStringLiteral("pending")).toInt(-1), 0);
    // The default of true makes a missing field fail the check.
    EXPECT_FALSE(must(*flat_.benProgram, command("has-group", {{QStringLiteral("group"), flat_.group}}))
                     .value(QStringLiteral("exists"))
                     .toBool(true));
    const QJsonArray rejected = flat_.rejectionsOf(*flat_.benProgram);
    ASSERT_EQ(rejected.size(), 1);
    EXPECT_EQ(rejected[0].toObject().value(QStringLiteral("code")).toString(),
              QStringLiteral("permission-denied"));

    // Gone from the file itself, the view and the server copies alike, also once the program has ended.
    EXPECT_EQ(SharingWorld::rowsUnder(cache, "documents", groupPath), 0);
    EXPECT_EQ(SharingWorld::rowsUnder(cache, "remote_base", groupPath), 0);
    flat_.benProgram.reset();
    EXPECT_EQ(SharingWorld::rowsUnder(cache, "documents", groupPath), 0);
    EXPECT_EQ(SharingWorld::rowsUnder(cache, "remote_base", groupPath), 0);
    // The group itself goes on for Ana, without Ben's late expense.
    EXPECT_FALSE(flat_.expenseOn(*flat_.anaProgram, rent).isEmpty());
    EXPECT_TRUE(flat_.expenseOn(*flat_.anaProgram, late).isEmpty());
    // Counts rows in the server's database file, so access rules cannot hide a stored expense from
    // the check.
    EXPECT_EQ(world_.serverRowsUnder(flat_.expensePath(late)), 0);
}

// What a member's group page and total-balance screen name, in one line each, for readable failures.
QStringList namesShown(sharingtest::MemberProcess& member, const QString& group) {
    const QJsonObject answer = must(member, command("names", {{QStringLiteral("group"), group}}));
    QStringList shown;
    // Each entry gets its list's name in front, as in "members: Ana". The lists come in a fixed
    // order with payers last, which lets two results be compared as a whole.
    for (const char* list : {"members", "settlements", "totals"}) {
        for (const QJsonValue& text : answer.value(QLatin1String(list)).toArray())
            shown << QLatin1String(list) + QStringLiteral(": ") + text.toString();
    }
    for (const QJsonValue& row : answer.value(QStringLiteral("payers")).toArray()) {
        shown << QStringLiteral("payers: ") + row.toObject().value(QStringLiteral("title")).toString() +
                     QStringLiteral(" paid by ") + row.toObject().value(QStringLiteral("payer")).toString();
    }
    return shown;
}

std::string lines(const QStringList& shown) { return shown.join(QLatin1Char('\n')).toStdString(); }

TEST_F(SharingOfflineTest, AnExpenseAddedByAMemberWhoStartedOfflineIsSplitWithEveryMemberByName) {
    // Ben's program starts while the server is down: what it knows of Ana is what earlier pulls brought.
    flat_.benProgram.reset();
    world_.server().kill();
    auto ben = world_.member(QStringLiteral("ben-laptop"));
    ASSERT_FALSE(must(*ben, command("status")).value(QStringLiteral("online")).toBool(true));

    // Sent directly instead of through addExpense(), which returns just the id; the splits in the
    // answer are needed here too.
    const QJsonObject added =
        must(*ben, command("add-expense", {{QStringLiteral("group"), flat_.group},
                                           {QStringLiteral("title"), QStringLiteral("Train tickets")},
                                           {QStringLiteral("amount"), 40.0}}));
    const QString train = added.value(QStringLiteral("expense")).toString();
    ASSERT_FALSE(train.isEmpty());
    const QJsonArray splits = added.value(QStringLiteral("splits")).toArray();
    ASSERT_EQ(splits.size(), 2) << sharingtest::text(added);
    for (const QJsonValue& split : splits) {
        const QString user = split.toObject().value(QStringLiteral("user")).toString();
        EXPECT_TRUE(user == flat_.ana.uid || user == flat_.ben.uid) << user.toStdString();
        EXPECT_DOUBLE_EQ(split.toObject().value(QStringLiteral("share")).toDouble(), 20.0);
    }

    const QStringList benOffline = namesShown(*ben, flat_.group);
    for (const QString& expected :
         {QStringLiteral("members: Ana"), QStringLiteral("members: Ben"),
          QStringLiteral("payers: Train tickets paid by Ben"), QStringLiteral("settlements: Ana pays Ben"),
          QStringLiteral("totals: Ana pays Ben \u00A320.00"), QStringLiteral("totals: Ana \u00A3-20.00")}) {
        EXPECT_TRUE(benOffline.contains(expected)) << expected.toStdString() << " not in\n"
                                                   << lines(benOffline);
    }

    // Back online, the expense reaches Ana split the same way, and both name each other.
    world_.startServer();
    const QJsonObject synced = must(*ben, command("sync", {{QStringLiteral("timeoutMs"), 120000}}));
    EXPECT_EQ(synced.value(QStringLiteral("pending")).toInt(-1), 0);
    EXPECT_EQ(synced.value(QStringLiteral("rejected")).toInt(-1), 0);
    must(*flat_.anaProgram, command("sync"));
    const QJsonObject onAna = flat_.expenseOn(*flat_.anaProgram, train);
    ASSERT_FALSE(onAna.isEmpty());
    EXPECT_EQ(onAna.value(QStringLiteral("splits")).toArray().size(), 2);
    EXPECT_NEAR(SharedGroup::splitSum(onAna), 40.0, 1e-9);
    const QJsonObject balances =
        must(*flat_.anaProgram, command("balances", {{QStringLiteral("group"), flat_.group}}))
            .value(QStringLiteral("balances"))
            .toObject();
    // A negative balance means the member owes: Ana is at -20 and Ben at +20, which cancel out.
    EXPECT_NEAR(balances.value(flat_.ana.uid).toDouble(), -20.0, 1e-9);
    EXPECT_NEAR(balances.value(flat_.ben.uid).toDouble(), 20.0, 1e-9);

    const QStringList anaOnline = namesShown(*flat_.anaProgram, flat_.group);
    // The same debt from Ana's side: her totals address her as "You" and show Ben with a plus,
    // while the settlement line still names both.
    for (const QString& expected :
         {QStringLiteral("members: Ana"), QStringLiteral("members: Ben"),
          QStringLiteral("payers: Train tickets paid by Ben"), QStringLiteral("settlements: Ana pays Ben"),
          QStringLiteral("totals: You pay Ben \u00A320.00"), QStringLiteral("totals: Ben +\u00A320.00")}) {
        EXPECT_TRUE(anaOnline.contains(expected)) << expected.toStdString() << " not in\n"
                                                  << lines(anaOnline);
    }
    const QStringList benOnline = namesShown(*ben, flat_.group);
    // Going online must not change a line or its position in Ben's view.
    EXPECT_EQ(benOnline, benOffline);
    for (const QStringList* shown : {&benOffline, &anaOnline, &benOnline}) {
        EXPECT_FALSE(lines(*shown).find("Unknown") != std::string::npos) << lines(*shown);
        // The search is case-sensitive and includes the trailing space, so the "members: " prefix
        // of the ordinary lines does not match.
        EXPECT_FALSE(lines(*shown).find("Member ") != std::string::npos) << lines(*shown);
    }
}

}  // namespace
}  // namespace quorvel
