/*
 * Plays a random run of two members who write to one group through two servers on the same
 * database, while requests time out, servers are killed and listening connections are cut. Each
 * member queues numbered batches, sends the front one until it is acknowledged, and merges pulls
 * into a local copy that is checked on every pull. At the end the servers are brought back, the
 * queues drained, and the copies, the group's number and the split sums compared with what the
 * server holds. One seeded generator makes all the choices.
 */
#include "server_postgres_world.h"

#include <QRandomGenerator>

#include <cstdio>

namespace quorvel::servertest {
namespace {

constexpr int kSplits = 3;
const QString kGroup = QStringLiteral("g:trip");

// The group scope's number in a pull cursor.
qint64 cursorNumber(const QString& cursor) {
    // A cursor is base64url JSON with the numbers as strings under "s": {"s":{"g:trip":"12"}}
    // gives 12. An empty or unreadable cursor gives 0, since each missing step yields an empty
    // value.
    const QByteArray json = QByteArray::fromBase64(cursor.toLatin1(), QByteArray::Base64UrlEncoding);
    return QJsonDocument::fromJson(json)
        .object()
        .value(QStringLiteral("s"))
        .toObject()
        .value(kGroup)
        .toString()
        .toLongLong();
}

// A member's program reduced to the protocol: a queue of batches numbered 1, 2, 3… sent (and re-sent with the
// same number) to either server, and a copy of the group kept by pulling with a cursor.
struct SoakMember {
    QString name;
    Account account;
    QString clientId;
    // Goes up when a batch is queued, not when it is sent, so that every further try of a batch
    // carries the same id.
    qint64 nextMutation = 1;
    // The body is built once and sent unchanged on each try. The expense and amount are kept
    // beside it for the checks in pull and send.
    struct Pending {
        qint64 mutationId = 0;
        QString expenseId;
        int amount = 0;
        QJsonObject body;
    };
    // Sent strictly from the front; a batch leaves the queue only when the server has answered
    // 200.
    std::vector<Pending> queue;
    // Expense -> (group number of the commit, amount), for every batch the server acknowledged.
    std::map<QString, std::vector<std::pair<qint64, int>>> acknowledged;
    // Batches known to be applied. Both members' counts together must equal the group's final
    // number.
    int applied = 0;
    QString cursor;
    qint64 lastNumber = 0;
    std::map<QString, ValueMap> copy;

    void write(QRandomGenerator& random, int expenseCount) {
        // The member's name is part of the id, so the two never write the same expense. With an
        // expenseCount of 4, ann has only ann-0 to ann-3 and soon overwrites her own.
        const QString expenseId = QStringLiteral("%1-%2").arg(name).arg(random.bounded(expenseCount));
        const int amount = 100 + random.bounded(10000);
        const QString path = QStringLiteral("groups/trip/expenses/") + expenseId;
        QJsonArray writes{setWrite(path, {{QStringLiteral("amount"), amount}})};
        // Splits that add up to the amount, replaced whole with it.
        int left = amount;
        for (int s = 0; s < kSplits; ++s) {
            // The last split takes whatever is left: for 1000, draws of 400 and 250 leave 350.
            // bounded() excludes its upper limit, so left + 1 lets a share take everything and
            // still works when left is 0.
            const int share = s == kSplits - 1 ? left : random.bounded(left + 1);
            left -= share;
            writes.append(
                setWrite(path + QStringLiteral("/splits/s%1").arg(s), {{QStringLiteral("amount"), share}}));
        }
        queue.push_back(Pending{nextMutation, expenseId, amount, batch(clientId, nextMutation, writes)});
        ++nextMutation;
    }
};

class ServerPostgresSoakTest : public PostgresServerTestBase {};

TEST_F(ServerPostgresSoakTest, TwoMembersTwoServersRandomDropsAndKillsEndInAgreement) {
    ServerProcess* servers[2] = {&startServer(), &startServer()};
    ASSERT_FALSE(HasFatalFailure());
    const Client clients[2] = {Client(*servers[0]), Client(*servers[1])};
    // QUORVEL_SOAK_SEED replays a run.
    bool seeded = false;
    // toUInt clears seeded when the variable is unset or not a number, and a random seed is used
    // instead.
    const quint32 given = qEnvironmentVariable("QUORVEL_SOAK_SEED").toUInt(&seeded);
    const quint32 seed = seeded ? given : QRandomGenerator::global()->generate();
    std::printf("[ soak ] seed %u\n", seed);
    QRandomGenerator random(seed);

    SoakMember members[2];
    members[0].name = QStringLiteral("ann");
    members[1].name = QStringLiteral("bob");
    for (int m = 0; m < 2; ++m) {
        members[m].account = clients[m].signUp(members[m].name + QStringLiteral("@example.org"));
        members[m].clientId = members[m].name + QStringLiteral("-pc");
    }
    const QJsonObject group = batch(
        members[0].clientId, members[0].nextMutation++,
        {setWrite(QStringLiteral("groups/trip"),
                  groupData(QStringLiteral("Trip"), {members[0].account.uid, members[1].account.uid}))});
    ASSERT_EQ(clients[0].post(QStringLiteral("/v1/commit"), group, members[0].account.token).status, 200);
    // Counted by hand, because the group's creation does not go through send, yet it gives the
    // group its number 1.
    members[0].applied = 1;

    const auto alive = [&](int s) { return servers[s]->running(); };
    // Fetches what changed since the member's cursor and merges it. Any status but 200 returns
    // false and leaves the member as it was, so the next pull starts from the same cursor.
    const auto pull = [&](SoakMember& member, const Client& client) {
        const Reply reply =
            client.get(QStringLiteral("/v1/pull?cursor=") + member.cursor, member.account.token);
        if (reply.status != 200) return false;
        const QJsonObject json = reply.json();
        const bool reset = json.value(QStringLiteral("scopesReset")).toArray().contains(kGroup);
        // The copy is only merged into, never cleared, so it could keep outdated documents if the
        // group's scope were reset.
        EXPECT_FALSE(reset) << "one epoch throughout";
        for (const auto& [path, data] : pulledDocuments(reply)) {
            if (data)
                member.copy[path] = *data;
            else
                member.copy.erase(path);
        }
        member.cursor = json.value(QStringLiteral("cursor")).toString();
        const qint64 number = cursorNumber(member.cursor);
        EXPECT_GE(number, member.lastNumber) << member.name.toStdString() << "'s cursor went back";
        member.lastNumber = number;
        // Reads its own writes: every acknowledged write the cursor covers is there, or a later one of its
        // own.
        for (const auto& [expenseId, acks] : member.acknowledged) {
            // Looks for the last acknowledged amount that the cursor covers. With acknowledgements
            // (5, 200) and (9, 300), a cursor at 7 expects 200 and one at 9 expects 300. Amounts
            // start at 100, so -1 can stand for none.
            int expected = -1;
            for (const auto& [seq, amount] : acks) {
                if (seq <= number) expected = amount;
            }
            if (expected < 0) continue;
            const auto found = member.copy.find(QStringLiteral("groups/trip/expenses/") + expenseId);
            EXPECT_NE(found, member.copy.end()) << expenseId.toStdString();
            if (found == member.copy.end()) continue;
            const int seen = found->second.value(QStringLiteral("amount")).toInt();
            bool laterOwn = false;
            // A batch may have been committed though its answer was lost. It is then still queued
            // here while its amount already shows in the pull, which is correct.
            for (const SoakMember::Pending& pending : member.queue)
                laterOwn |= pending.expenseId == expenseId && pending.amount == seen;
            EXPECT_TRUE(seen == expected || laterOwn)
                << expenseId.toStdString() << ": " << seen << " instead of " << expected;
        }
        return true;
    };
    const auto send = [&](SoakMember& member, int s, long timeoutMs) {
        if (member.queue.empty()) return;
        const SoakMember::Pending& head = member.queue.front();
        const Reply reply =
            clients[s].request("POST", QStringLiteral("/v1/commit"),
                               QJsonDocument(head.body).toJson(QJsonDocument::Compact).toStdString(),
                               member.account.token, timeoutMs);
        // No answer leaves it open whether the batch was committed. It stays at the front, and the
        // server has to recognise the repeated id and not apply it twice.
        if (reply.status == 0 || reply.status >= 500) return;  // dropped: the same id goes again later
        // A fatal assertion in a lambda only leaves the lambda, which is why the loops that call
        // send also test HasFatalFailure().
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.json().value(QStringLiteral("status")).toString(), QStringLiteral("applied"));
        member.acknowledged[head.expenseId].emplace_back(scopeNumber(reply, kGroup), head.amount);
        ++member.applied;
        // head refers to this element, so the erase has to come after its last use.
        member.queue.erase(member.queue.begin());
    };

    int kills = 0, drops = 0, listenKills = 0;
    for (int step = 0; step < 160 && !HasFatalFailure(); ++step) {
        SoakMember& member = members[random.bounded(2)];
        const int s = random.bounded(2);
        const int dice = random.bounded(100);
        // Out of 100 steps about 35 write, 30 send, 10 send with a very short timeout, 18 pull, 4
        // kill or restart a server and 3 cut the listening connections.
        if (dice < 35) {
            member.write(random, 4);
        } else if (dice < 65) {
            if (alive(s)) send(member, s, 20000);
        } else if (dice < 75) {
            // A connection that drops before the answer comes.
            if (alive(s)) send(member, s, 1 + random.bounded(40));
            ++drops;
        } else if (dice < 93) {
            if (alive(s)) pull(member, clients[s]);
        } else if (dice < 97) {
            // A server is killed only while the other one runs, so one is always up. A server that
            // is down comes back when this branch draws it again.
            if (alive(s) && alive(1 - s)) {
                servers[s]->kill();
                ++kills;
            } else if (!alive(s)) {
                servers[s]->start();
            }
        } else {
            sql(QStringLiteral(
                "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query LIKE 'LISTEN%'"));
            ++listenKills;
        }
    }
    for (ServerProcess* server : servers) {
        if (!server->running()) server->start();
    }
    ASSERT_FALSE(HasFatalFailure());
    // Drain the queues, then both members catch up.
    for (SoakMember& member : members) {
        // Tries alternate between the servers, so a batch first sent to one may be repeated to the
        // other. The limit keeps a batch that is never accepted from looping forever.
        for (int attempt = 0; !member.queue.empty() && attempt < 200 && !HasFatalFailure(); ++attempt)
            send(member, attempt % 2, 20000);
        EXPECT_TRUE(member.queue.empty());
    }
    // Pulled only once both queues are empty, since a copy taken earlier would lack the other
    // member's last batches.
    for (int m = 0; m < 2; ++m) ASSERT_TRUE(pull(members[m], clients[m]));

    // Every batch applied exactly once: each bumped the group's number once.
    const int batches = members[0].applied + members[1].applied;
    std::printf("[ soak ] %d batches, %d dropped sends, %d server kills, %d listening connections killed\n",
                batches, drops, kills, listenKills);
    // With the creation, 30 batches of ann's and 25 of bob's the number must be 56. A higher one
    // would mean that a repeated batch was applied twice, a lower one that an acknowledged batch
    // was lost.
    EXPECT_EQ(members[0].lastNumber, batches);
    EXPECT_EQ(members[1].lastNumber, batches);

    // Both end equal to the server, and every expense's splits add up to it.
    const std::map<QString, std::optional<ValueMap>> server =
        pulledDocuments(clients[0].get(QStringLiteral("/v1/pull"), members[1].account.token));
    std::map<QString, ValueMap> truth;
    for (const auto& [path, data] : server) {
        if (data) truth[path] = *data;
    }
    // Only the group's documents are compared, as other paths in a pull need not be the same for
    // both members.
    const auto groupPart = [](const std::map<QString, ValueMap>& documents) {
        std::map<QString, ValueMap> part;
        for (const auto& [path, data] : documents) {
            if (path.startsWith(QLatin1String("groups/"))) part.emplace(path, data);
        }
        return part;
    };
    EXPECT_EQ(groupPart(members[0].copy), groupPart(truth));
    EXPECT_EQ(groupPart(members[1].copy), groupPart(truth));
    int expenses = 0;
    for (const auto& [path, data] : truth) {
        // An expense path such as groups/trip/expenses/ann-0 has three slashes; its splits have
        // five and are looked up below.
        if (path.count(QLatin1Char('/')) != 3 || !path.startsWith(QLatin1String("groups/trip/expenses/")))
            continue;
        ++expenses;
        int sum = 0;
        for (int s = 0; s < kSplits; ++s) {
            const auto split = truth.find(path + QStringLiteral("/splits/s%1").arg(s));
            ASSERT_NE(split, truth.end()) << path.toStdString();
            sum += split->second.value(QStringLiteral("amount")).toInt();
        }
        EXPECT_EQ(sum, data.value(QStringLiteral("amount")).toInt()) << path.toStdString();
    }
    // Keeps the loop from passing without having checked a single expense.
    EXPECT_GT(expenses, 0);
}

}  // namespace
}  // namespace quorvel::servertest
