/*
 * Runs two server processes for the same data and checks that they act as one: a batch sent to
 * either or to both is applied once, and its stored answer, the used ids and the group members are
 * known to both. SetUp signs Frank up and creates the group through the first server, using id 1
 * of the client "laptop". The tests then act through one server and check through the other. What
 * they compare is the reply text and the group's number, which rises by one for each applied
 * batch.
 */
#include "server_postgres_world.h"

#include <future>

namespace quorvel::servertest {
namespace {

class ServerPostgresExactlyOnceTest : public PostgresServerTestBase {
  protected:
    // An ASSERT leaves just the function it stands in, so a failure inside the base's SetUp or
    // startServer() would not stop this one. HasFatalFailure() is asked after them, before their
    // results are used.
    void SetUp() override {
        PostgresServerTestBase::SetUp();
        if (HasFatalFailure()) return;
        first_ = &startServer();
        second_ = &startServer();
        if (HasFatalFailure()) return;
        onFirst_ = std::make_unique<Client>(*first_);
        onSecond_ = std::make_unique<Client>(*second_);
        // Frank signs up on the first server, yet his token is used on both, so accounts and
        // sessions have to be shared.
        frank_ = onFirst_->signUp(QStringLiteral("frank@example.org"));
        const Reply created = onFirst_->post(
            QStringLiteral("/v1/commit"),
            batch(QStringLiteral("laptop"), 1,
                  {setWrite(QStringLiteral("groups/trip"), groupData(QStringLiteral("Trip"), {frank_.uid}))}),
            frank_.token);
        ASSERT_EQ(created.status, 200) << created.body;
        ASSERT_EQ(scopeNumber(created, QStringLiteral("g:trip")), 1);
    }
    // The clients were made from the servers, so they go before the base tears down its part.
    void TearDown() override {
        onFirst_.reset();
        onSecond_.reset();
        PostgresServerTestBase::TearDown();
    }

    // An expense plus an array union on the group: applied twice, the group's number would show it.
    QJsonObject expenseBatch(qint64 mutationId) {
        // The batch names a fixed expense and a union, so repeating it leaves equal contents; the
        // tests watch the number instead.
        return batch(QStringLiteral("laptop"), mutationId,
                     {setWrite(QStringLiteral("groups/trip/expenses/e1"), {{QStringLiteral("amount"), 4200}}),
                      setWrite(QStringLiteral("groups/trip"),
                               {{QStringLiteral("tags"), Value::arrayUnion({Value(QStringLiteral("food"))})}},
                               "update")});
    }

    // Takes the client as a parameter so that a test can ask either server. The number is a string
    // under "s" in the base64url cursor, and a missing scope gives 0.
    qint64 tripNumber(const Client& client) {
        const Reply pulled = client.get(QStringLiteral("/v1/pull"), frank_.token);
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

    // Plain pointers to what startServer() returned; this class does not delete them.
    ServerProcess* first_ = nullptr;
    ServerProcess* second_ = nullptr;
    std::unique_ptr<Client> onFirst_, onSecond_;
    Account frank_;
};

TEST_F(ServerPostgresExactlyOnceTest, RetryOnTheOtherServerAfterTheFirstDiedReturnsTheStoredResult) {
    const Reply committed = onFirst_->post(QStringLiteral("/v1/commit"), expenseBatch(2), frank_.token);
    ASSERT_EQ(committed.status, 200) << committed.body;
    // The first server is not started again, so what follows depends on what it had stored before
    // it died.
    first_->kill();

    const Reply retry = onSecond_->post(QStringLiteral("/v1/commit"), expenseBatch(2), frank_.token);
    EXPECT_EQ(retry.status, 200);
    EXPECT_EQ(retry.body, committed.body) << "a retry returns the stored result";
    EXPECT_EQ(tripNumber(*onSecond_), 2) << "applied a second time";
    // The second server also takes the next id, so it knows that 2 was used on the first.
    EXPECT_EQ(onSecond_->post(QStringLiteral("/v1/commit"), expenseBatch(3), frank_.token).status, 200);
    EXPECT_EQ(tripNumber(*onSecond_), 3);
}

TEST_F(ServerPostgresExactlyOnceTest, BatchLostWithAStoppedServerIsAppliedOnceOnTheOther) {
    first_->pause();
    // The paused server cannot answer, so the request ends after 1.5 seconds with status 0. The
    // result is awaited before the kill, which keeps the order fixed.
    auto lost = std::async(std::launch::async, [&] {
        return onFirst_->request("POST", QStringLiteral("/v1/commit"),
                                 QJsonDocument(expenseBatch(2)).toJson().toStdString(), frank_.token, 1500);
    });
    EXPECT_EQ(lost.get().status, 0);
    first_->kill();
    // Still 1, the state after SetUp, so id 2 is free and the batch below counts as new.
    EXPECT_EQ(tripNumber(*onSecond_), 1) << "the batch must not have been applied";

    const Reply applied = onSecond_->post(QStringLiteral("/v1/commit"), expenseBatch(2), frank_.token);
    ASSERT_EQ(applied.status, 200) << applied.body;
    EXPECT_EQ(applied.json().value(QStringLiteral("status")).toString(), QStringLiteral("applied"));
    EXPECT_EQ(onSecond_->post(QStringLiteral("/v1/commit"), expenseBatch(2), frank_.token).body,
              applied.body);
    EXPECT_EQ(tripNumber(*onSecond_), 2);
}

// Ten rounds, with ids 2 to 11, give the two servers repeated chances to collide on one batch.
TEST_F(ServerPostgresExactlyOnceTest, SameBatchSentToBothServersAtOnceIsAppliedOnce) {
    for (qint64 id = 2; id < 12; ++id) {
        // The lambda captures id by reference, which works because both results are fetched before
        // the loop moves on.
        auto viaFirst = std::async(std::launch::async, [&] {
            return onFirst_->post(QStringLiteral("/v1/commit"), expenseBatch(id), frank_.token);
        });
        auto viaSecond = std::async(std::launch::async, [&] {
            return onSecond_->post(QStringLiteral("/v1/commit"), expenseBatch(id), frank_.token);
        });
        const Reply a = viaFirst.get();
        const Reply b = viaSecond.get();
        ASSERT_EQ(a.status, 200) << a.body;
        ASSERT_EQ(b.status, 200) << b.body;
        EXPECT_EQ(a.body, b.body) << "one of them is the stored result of the other";
        // The group starts at 1 and each round adds one, so its number equals the id. Had both
        // servers applied the batch with id 2, it would be 3 here.
        EXPECT_EQ(tripNumber(*onFirst_), id) << "batch " << id;
    }
}

TEST_F(ServerPostgresExactlyOnceTest, MutationIdGapIsRefusedAndUsesNothingUp) {
    // Id 2 is next, so 4 leaves a gap. The second server has to know this although id 1 was
    // committed through the first.
    const Reply gap = onSecond_->post(QStringLiteral("/v1/commit"), expenseBatch(4), frank_.token);
    EXPECT_EQ(gap.status, 409);
    EXPECT_EQ(gap.errorCode(), QStringLiteral("mutation-id-gap"));
    EXPECT_EQ(tripNumber(*onFirst_), 1);
    EXPECT_EQ(onFirst_->get(QStringLiteral("/v1/documents/groups/trip/expenses/e1"), frank_.token).status,
              404);

    EXPECT_EQ(onFirst_->post(QStringLiteral("/v1/commit"), expenseBatch(2), frank_.token).status, 200);
    const Reply old =
        onSecond_->post(QStringLiteral("/v1/commit"), batch(QStringLiteral("laptop"), 1, {}), frank_.token);
    // Id 1 was used in SetUp and id 2 has followed it, so 1 is now refused and does not bring back
    // its old result.
    EXPECT_EQ(old.status, 409);
    EXPECT_EQ(old.errorCode(), QStringLiteral("aborted"));

    // Another account may not use the client id.
    const Account eve = onSecond_->signUp(QStringLiteral("eve@example.org"));
    // Id 3 is the next one for "laptop", so the number is right and the account is what is wrong.
    // Frank can still use 3 afterwards, so the refusal did not use it up.
    const Reply stolen =
        onSecond_->post(QStringLiteral("/v1/commit"), batch(QStringLiteral("laptop"), 3, {}), eve.token);
    EXPECT_EQ(stolen.status, 403);
    EXPECT_EQ(onFirst_->post(QStringLiteral("/v1/commit"), expenseBatch(3), frank_.token).status, 200);
}

TEST_F(ServerPostgresExactlyOnceTest, RejectedBatchUsesUpItsIdAndReturnsTheServersCopies) {
    QJsonObject stale = expenseBatch(2);
    // The group stands at 1, so a base of 7 fails and the whole batch is rejected.
    stale.insert(QStringLiteral("preconditions"),
                 QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("groups/trip")},
                                        {QStringLiteral("seq"), 7}}});
    const Reply rejected = onFirst_->post(QStringLiteral("/v1/commit"), stale, frank_.token);
    EXPECT_EQ(rejected.status, 409) << rejected.body;
    EXPECT_EQ(rejected.errorCode(), QStringLiteral("failed-precondition"));
    const std::map<QString, std::optional<ValueMap>> copies = pulledDocuments(rejected);
    ASSERT_TRUE(copies.count(QStringLiteral("groups/trip")));
    // The entry is optional, so it has to hold a value before the next line looks inside it.
    ASSERT_TRUE(copies.at(QStringLiteral("groups/trip")).has_value());
    EXPECT_FALSE(copies.at(QStringLiteral("groups/trip"))->contains(QStringLiteral("tags")));
    // The rejection is stored like a success: the other server repeats it word for word.
    EXPECT_EQ(onSecond_->post(QStringLiteral("/v1/commit"), stale, frank_.token).body, rejected.body);
    EXPECT_EQ(tripNumber(*onSecond_), 1);

    // The right base passes; someone outside the group is turned away without learning anything.
    QJsonObject current = expenseBatch(3);
    // Id 2 went to the rejected batch, hence 3, while the group's number stayed at 1 and is the
    // right base.
    current.insert(QStringLiteral("preconditions"),
                   QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("groups/trip")},
                                          {QStringLiteral("seq"), 1}}});
    EXPECT_EQ(onSecond_->post(QStringLiteral("/v1/commit"), current, frank_.token).status, 200);
    const Account eve = onSecond_->signUp(QStringLiteral("eve@example.org"));
    // Eve uses a client id of her own starting at 1, so neither the id nor its owner can be the
    // cause of the 403.
    const Reply denied = onFirst_->post(
        QStringLiteral("/v1/commit"),
        batch(QStringLiteral("eve-pc"), 1,
              {setWrite(QStringLiteral("groups/trip/expenses/x"), {{QStringLiteral("amount"), 1}})}),
        eve.token);
    EXPECT_EQ(denied.status, 403) << denied.body;
    EXPECT_EQ(denied.json().value(QStringLiteral("documents")).toArray().size(), 0);
    // Frank's accepted batch raised the number from 1 to 2; Eve's added nothing.
    EXPECT_EQ(tripNumber(*onFirst_), 2);
}

TEST_F(ServerPostgresExactlyOnceTest, MembersAddedAndRemovedThroughOneServerAreKnownToTheOther) {
    const Account gus = onSecond_->signUp(QStringLiteral("gus@example.org"));
    // Asking before the change matters: if the second server held on to this refusal, the same
    // request would fail after Gus is added.
    EXPECT_EQ(onSecond_->get(QStringLiteral("/v1/documents/groups/trip"), gus.token).status, 403);
    const Reply added =
        onFirst_->post(QStringLiteral("/v1/commit"),
                       batch(QStringLiteral("laptop"), 2,
                             {setWrite(QStringLiteral("groups/trip"),
                                       groupData(QStringLiteral("Trip"), {frank_.uid, gus.uid}))}),
                       frank_.token);
    ASSERT_EQ(added.status, 200) << added.body;
    EXPECT_EQ(onSecond_->get(QStringLiteral("/v1/documents/groups/trip"), gus.token).status, 200);
    const Reply pulled = onSecond_->get(QStringLiteral("/v1/pull"), gus.token);
    EXPECT_TRUE(
        pulled.json().value(QStringLiteral("scopesAdded")).toArray().contains(QStringLiteral("g:trip")));
    // This cursor covers g:trip. The later pull needs it, since the server can report the scope as
    // removed only to a client that says it had it.
    const QString cursor = pulled.json().value(QStringLiteral("cursor")).toString();

    // Writes the group again with Frank as its sole member, which takes Gus out.
    ASSERT_EQ(onFirst_
                  ->post(QStringLiteral("/v1/commit"),
                         batch(QStringLiteral("laptop"), 3,
                               {setWrite(QStringLiteral("groups/trip"),
                                         groupData(QStringLiteral("Trip"), {frank_.uid}))}),
                         frank_.token)
                  .status,
              200);
    const Reply after = onSecond_->get(QStringLiteral("/v1/pull?cursor=") + cursor, gus.token);
    EXPECT_TRUE(
        after.json().value(QStringLiteral("scopesRemoved")).toArray().contains(QStringLiteral("g:trip")))
        << after.body;
    // The second server let Gus in a moment ago and must not go on doing so after a change made
    // through the first.
    EXPECT_EQ(onSecond_->get(QStringLiteral("/v1/documents/groups/trip"), gus.token).status, 403);
}

}  // namespace
}  // namespace quorvel::servertest
