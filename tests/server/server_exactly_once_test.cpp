/*
 * Proves that a commit sent again after a lost answer takes effect once. Every test starts from a
 * group made with mutation id 1, sends the same expense batch under chosen ids, and reads the
 * number of scope g:trip to see how often the store really changed. Pausing, killing and
 * restarting the server places the loss before or after the commit. Refused batches are covered
 * too: a gap in the ids leaves the id free, a failed precondition uses it up.
 */
#include "server_backends_world.h"

#include <future>

namespace quorvel::servertest {
namespace {

class ServerExactlyOnceTest : public BothBackendsTest, public ::testing::WithParamInterface<Backend> {
  protected:
    Backend backend() const override { return GetParam(); }
    // The base set-up runs first because it provides the server and the client. Creating the group
    // uses up id 1 of "laptop" and brings g:trip to 1, so the tests go on with id 2.
    void SetUp() override {
        BothBackendsTest::SetUp();
        frank_ = client_->signUp(QStringLiteral("frank@example.org"));
        const Reply created = client_->post(
            QStringLiteral("/v1/commit"),
            batch(QStringLiteral("laptop"), 1,
                  {setWrite(QStringLiteral("groups/trip"), groupData(QStringLiteral("Trip"), {frank_.uid}))}),
            frank_.token);
        ASSERT_EQ(created.status, 200) << created.body;
        ASSERT_EQ(scopeNumber(created, QStringLiteral("g:trip")), 1);
    }

    // The expense batch every test retries: its own document plus an array union on the group.
    QJsonObject expenseBatch(qint64 mutationId) {
        // The same id always builds the same batch, which is what makes a second send a true
        // retry. Applied once, the whole batch moves g:trip by one, from 1 to 2, although it holds
        // two writes. The array union alone would hide a second run, as adding "food" twice leaves
        // one tag; the scope number shows it.
        return batch(QStringLiteral("laptop"), mutationId,
                     {setWrite(QStringLiteral("groups/trip/expenses/e1"), {{QStringLiteral("amount"), 4200}}),
                      setWrite(QStringLiteral("groups/trip"),
                               {{QStringLiteral("tags"), Value::arrayUnion({Value(QStringLiteral("food"))})}},
                               "update")});
    }

    // Reads the number out of the pull cursor, which is base64url text around a JSON object whose
    // "s" maps scopes to numbers written as strings. If any step of that is missing the result is
    // 0, which matches none of the expected numbers.
    qint64 tripNumber() {
        const Reply pulled = client_->get(QStringLiteral("/v1/pull"), frank_.token);
        const QByteArray cursor =
            QByteArray::fromBase64(pulled.json().value(QStringLiteral("cursor")).toString().toLatin1(),
                                   QByteArray::Base64UrlEncoding);
        return QJsonDocument::fromJson(cursor)
            .object()
            .value(QStringLiteral("s"))
            .toObject()
            .value(QStringLiteral("g:trip"))
            .toString()
            .toLongLong();
    }

    Account frank_;
};

TEST_P(ServerExactlyOnceTest, BatchRetriedAfterTheServerDiedBeforeItsCommitIsAppliedOnce) {
    // The server stops dead while the batch is on its way: the request is never answered.
    server_->pause();
    // Sent from another thread with a limit of 1.5 seconds. The paused server cannot answer, so
    // the request ends with status 0.
    auto lost = std::async(std::launch::async, [&] {
        return client_->request("POST", QStringLiteral("/v1/commit"),
                                QJsonDocument(expenseBatch(2)).toJson().toStdString(), frank_.token, 1500);
    });
    EXPECT_EQ(lost.get().status, 0);
    // Killed while still paused, so it gets no chance to work on the waiting request.
    server_->kill();
    server_->start();
    // The number is still 1, so id 2 is unused and the next send counts as the first.
    EXPECT_EQ(tripNumber(), 1) << "the batch must not have been applied";

    const Reply first = client_->post(QStringLiteral("/v1/commit"), expenseBatch(2), frank_.token);
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.json().value(QStringLiteral("status")).toString(), QStringLiteral("applied"));
    const Reply retry = client_->post(QStringLiteral("/v1/commit"), expenseBatch(2), frank_.token);
    EXPECT_EQ(retry.status, 200);
    // The whole body is compared, so the retry must repeat "applied" and the same numbers, not
    // report a duplicate.
    EXPECT_EQ(retry.body, first.body);
    EXPECT_EQ(tripNumber(), 2);
}

TEST_P(ServerExactlyOnceTest, BatchRetriedAfterTheServerDiedAfterItsCommitReturnsTheStoredResult) {
    // Committed, but the answer is lost: the server is killed before the client reads it.
    const Reply committed = client_->post(QStringLiteral("/v1/commit"), expenseBatch(2), frank_.token);
    ASSERT_EQ(committed.status, 200) << committed.body;
    // The test did receive this answer and keeps it for comparison. For the server the situation
    // is the same as a lost one, as all it knows after the restart is what it had stored.
    server_->kill();
    server_->start();

    const Reply retry = client_->post(QStringLiteral("/v1/commit"), expenseBatch(2), frank_.token);
    EXPECT_EQ(retry.status, 200);
    EXPECT_EQ(retry.body, committed.body) << "a retry returns the stored result";
    // The number inside the stored answer and the one in a fresh pull agree on 2. A second run
    // would have moved the pull to 3.
    EXPECT_EQ(scopeNumber(retry, QStringLiteral("g:trip")), 2);
    EXPECT_EQ(tripNumber(), 2) << "applied a second time";
    const Reply group = client_->get(QStringLiteral("/v1/documents/groups/trip"), frank_.token);
    EXPECT_EQ(group.json().value(QStringLiteral("seq")).toString(), QStringLiteral("2"));

    // And the client goes on with the next id.
    EXPECT_EQ(client_->post(QStringLiteral("/v1/commit"), expenseBatch(3), frank_.token).status, 200);
    EXPECT_EQ(tripNumber(), 3);
}

// The last id used is 1, so 4 skips 2 and 3. The refusal must leave no trace: the number stays at
// 1, the expense does not exist, and id 2 is still accepted afterwards.
TEST_P(ServerExactlyOnceTest, MutationIdGapIsRefusedAndUsesNothingUp) {
    const Reply gap = client_->post(QStringLiteral("/v1/commit"), expenseBatch(4), frank_.token);
    EXPECT_EQ(gap.status, 409);
    EXPECT_EQ(gap.errorCode(), QStringLiteral("mutation-id-gap"));
    EXPECT_EQ(tripNumber(), 1);
    EXPECT_EQ(client_->get(QStringLiteral("/v1/documents/groups/trip/expenses/e1"), frank_.token).status,
              404);

    // Id 0 lies below the first valid id and is a malformed request, 400, not a conflict.
    const Reply old =
        client_->post(QStringLiteral("/v1/commit"), batch(QStringLiteral("laptop"), 0, {}), frank_.token);
    EXPECT_EQ(old.status, 400);
    EXPECT_EQ(client_->post(QStringLiteral("/v1/commit"), expenseBatch(2), frank_.token).status, 200);
    // By now 2 is the latest id, so 1 lies behind it and is refused as a conflict.
    EXPECT_EQ(
        client_->post(QStringLiteral("/v1/commit"), batch(QStringLiteral("laptop"), 1, {}), frank_.token)
            .status,
        409);
}

TEST_P(ServerExactlyOnceTest, RejectedBatchUsesUpItsIdAndReturnsTheServersCopies) {
    // Based on a version of the group that is not the server's: rejected whole, and said so on every retry.
    QJsonObject stale = expenseBatch(2);
    // The group is at 1, so a batch that claims to be based on 7 cannot pass.
    stale.insert(QStringLiteral("preconditions"),
                 QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("groups/trip")},
                                        {QStringLiteral("seq"), 7}}});
    const Reply rejected = client_->post(QStringLiteral("/v1/commit"), stale, frank_.token);
    EXPECT_EQ(rejected.status, 409) << rejected.body;
    EXPECT_EQ(rejected.errorCode(), QStringLiteral("failed-precondition"));
    const std::map<QString, std::optional<ValueMap>> copies = pulledDocuments(rejected);
    ASSERT_TRUE(copies.count(QStringLiteral("groups/trip")));
    // The copy sent back has no tags, so the union in the refused batch was not applied in part
    // either.
    EXPECT_FALSE(copies.at(QStringLiteral("groups/trip"))->contains(QStringLiteral("tags")));
    // The refusal is stored under id 2 like a result, and a retry gets the same bytes.
    EXPECT_EQ(client_->post(QStringLiteral("/v1/commit"), stale, frank_.token).body, rejected.body);
    EXPECT_EQ(tripNumber(), 1);

    // The right base passes.
    QJsonObject current = expenseBatch(3);
    // Built with id 3, because the refused batch used up id 2. The base is still 1, since the
    // refusal did not move the group.
    current.insert(QStringLiteral("preconditions"),
                   QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("groups/trip")},
                                          {QStringLiteral("seq"), 1}}});
    EXPECT_EQ(client_->post(QStringLiteral("/v1/commit"), current, frank_.token).status, 200);
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerExactlyOnceTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), backendTestName);

}  // namespace
}  // namespace quorvel::servertest
