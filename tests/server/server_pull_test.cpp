/*
 * Checks that a pull gives a consistent picture and that its cursor marks the right place to go on
 * from. One test commits steadily while a second thread pulls, keeps its own model of the expected
 * documents and compares full, partial and empty pulls with it at the end. The other hands the
 * server a cursor it never issued and expects the scope to be reset. Both run on either backend.
 */
#include "server_backends_world.h"

#include <QRandomGenerator>

#include <future>

namespace quorvel::servertest {
namespace {

class ServerPullTest : public BothBackendsTest, public ::testing::WithParamInterface<Backend> {
  protected:
    Backend backend() const override { return GetParam(); }
};

// Each commit writes one group's two twin documents with the same counter, so any one snapshot shows them
// equal.
TEST_P(ServerPullTest,
       PullAfterTwoHundredCommitsInThreeGroupsReturnsEachDocumentsLastStateOnceFromOneSnapshot) {
    const Account gina = client_->signUp(QStringLiteral("gina@example.org"));
    const QStringList groups{QStringLiteral("g1"), QStringLiteral("g2"), QStringLiteral("g3")};
    qint64 id = 0;
    // Each group gets a batch of its own and so uses ids 1 to 3. The main loop goes on from there:
    // commit n carries id n + 3, up to 203.
    for (const QString& group : groups) {
        ASSERT_EQ(
            client_
                ->post(QStringLiteral("/v1/commit"),
                       batch(QStringLiteral("desk"), ++id,
                             {setWrite(QStringLiteral("groups/") + group, groupData(group, {gina.uid}))}),
                       gina.token)
                .status,
            200);
    }

    // What the documents should end as, by path; nullopt: deleted.
    std::map<QString, std::optional<ValueMap>> expected;
    for (const QString& group : groups)
        expected[QStringLiteral("groups/") + group] = groupData(group, {gina.uid});
    std::atomic<bool> writing{true};
    std::atomic<int> pulls{0};
    // Assertions made on this thread would not stop the test, so the outcome is returned as a
    // value and judged on the main thread. The reader has a client of its own, and what both
    // threads change is atomic.
    auto reader = std::async(std::launch::async, [&] {
        Client own(*server_);
        while (writing.load()) {
            const Reply pulled = own.get(QStringLiteral("/v1/pull"), gina.token);
            if (pulled.status != 200) return ::testing::AssertionFailure() << "pull failed: " << pulled.body;
            const auto documents = pulledDocuments(pulled);
            for (const QString& group : groups) {
                const auto a = documents.find(QStringLiteral("groups/%1/twins/a").arg(group));
                const auto b = documents.find(QStringLiteral("groups/%1/twins/b").arg(group));
                // Both twins are written in one batch, so a pull must show both or neither. Past
                // this check, finding one twin means that the other is there too, which makes the
                // comparison below valid.
                if ((a == documents.end()) != (b == documents.end()))
                    return ::testing::AssertionFailure() << "half a commit in a pull";
                if (a != documents.end() &&
                    a->second->value(QStringLiteral("n")) != b->second->value(QStringLiteral("n"))) {
                    return ::testing::AssertionFailure() << "twins differ: the pull mixed two states";
                }
            }
            ++pulls;
        }
        return ::testing::AssertionSuccess();
    });

    // A fixed seed repeats the same choices in each run, so both backends get the same commits.
    QRandomGenerator random(7);
    QString halfway;
    for (int n = 1; n <= 200; ++n) {
        // Three groups with twelve expense names each give 36 possible paths. Over 200 commits
        // many are written again, deleted or brought back, and the model keeps just the last state
        // of each.
        const QString group = QStringLiteral("groups/") + groups[random.bounded(3)];
        const QString expense = group + QStringLiteral("/expenses/e%1").arg(random.bounded(12));
        QJsonArray writes{setWrite(group + QStringLiteral("/twins/a"), {{QStringLiteral("n"), n}}),
                          setWrite(group + QStringLiteral("/twins/b"), {{QStringLiteral("n"), n}})};
        // About one commit in five deletes. The chosen expense may never have existed or may be
        // gone already; the model records nullopt in either case.
        if (random.bounded(5) == 0) {
            writes.append(deleteWrite(expense));
            expected[expense] = std::nullopt;
        } else {
            const ValueMap data{{QStringLiteral("amount"), n},
                                {QStringLiteral("note"), QStringLiteral("commit %1").arg(n)}};
            writes.append(setWrite(expense, data));
            expected[expense] = data;
        }
        expected[group + QStringLiteral("/twins/a")] = ValueMap{{QStringLiteral("n"), n}};
        expected[group + QStringLiteral("/twins/b")] = ValueMap{{QStringLiteral("n"), n}};
        const Reply reply = client_->post(QStringLiteral("/v1/commit"),
                                          batch(QStringLiteral("desk"), ++id, writes), gina.token);
        ASSERT_EQ(reply.status, 200) << reply.body;
        // Remembers the cursor right after commit 100, while the reader is still pulling, for the
        // partial pull further down.
        if (n == 100)
            halfway = client_->get(QStringLiteral("/v1/pull"), gina.token)
                          .json()
                          .value(QStringLiteral("cursor"))
                          .toString();
    }
    // The flag has to be cleared before get(), which waits for the reader; the other way round,
    // the wait would never end.
    writing = false;
    const ::testing::AssertionResult concurrent = reader.get();
    EXPECT_TRUE(concurrent) << concurrent.message();
    EXPECT_GT(pulls.load(), 5) << "the pulls did not run alongside the commits";

    int count = 0;
    const Reply full = client_->get(QStringLiteral("/v1/pull"), gina.token);
    const auto documents = pulledDocuments(full, &count);
    // The map folds repeated paths into one entry, so a count higher than its size gives a
    // duplicate away.
    EXPECT_EQ(count, static_cast<int>(documents.size())) << "a document came twice";
    std::map<QString, std::optional<ValueMap>> live;
    for (const auto& [path, data] : expected) {
        if (data) live[path] = data;
    }
    EXPECT_EQ(documents, live)
        << "a fresh pull holds every live document in its last state and no deletion markers";

    // From the halfway cursor: only what changed since, with markers for what was deleted since.
    const Reply rest = client_->get(QStringLiteral("/v1/pull?cursor=") + halfway, gina.token);
    int restCount = 0;
    const auto changed = pulledDocuments(rest, &restCount);
    EXPECT_EQ(restCount, static_cast<int>(changed.size()));
    // The partial pull may hold deletion markers, which the full one leaves out, so it can be the
    // larger of the two; the bound leaves room for that.
    EXPECT_LT(changed.size(), documents.size() + 12);
    // For a deleted expense both sides must be nullopt. A path that was never committed makes at()
    // throw.
    for (const auto& [path, data] : changed) EXPECT_EQ(data, expected.at(path)) << path.toStdString();
    EXPECT_TRUE(rest.json().value(QStringLiteral("scopesAdded")).toArray().isEmpty());

    // And from the final cursor: nothing.
    const Reply none = client_->get(
        QStringLiteral("/v1/pull?cursor=") + full.json().value(QStringLiteral("cursor")).toString(),
        gina.token);
    EXPECT_TRUE(none.json().value(QStringLiteral("documents")).toArray().isEmpty()) << none.body;
}

TEST_P(ServerPullTest, CursorOfAnotherServerEpochResetsItsScopes) {
    const Account hal = client_->signUp(QStringLiteral("hal@example.org"));
    ASSERT_EQ(
        client_
            ->post(QStringLiteral("/v1/commit"),
                   batch(QStringLiteral("c"), 1,
                         {setWrite(QStringLiteral("groups/h"), groupData(QStringLiteral("H"), {hal.uid}))}),
                   hal.token)
            .status,
        200);
    // A cursor made by hand: compact JSON in unpadded base64url, which can stand in a query
    // without escaping. It claims to have seen g:h up to 5 under a foreign epoch. If that number
    // were believed, Hal could miss the group just written.
    const QString foreign = QString::fromLatin1(
        QJsonDocument(
            QJsonObject{{QStringLiteral("e"), QStringLiteral("elsewhere")},
                        {QStringLiteral("s"), QJsonObject{{QStringLiteral("g:h"), QStringLiteral("5")}}}})
            .toJson(QJsonDocument::Compact)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const Reply pulled = client_->get(QStringLiteral("/v1/pull?cursor=") + foreign, hal.token);
    ASSERT_EQ(pulled.status, 200);
    EXPECT_EQ(pulled.json().value(QStringLiteral("scopesReset")).toArray(),
              QJsonArray{QStringLiteral("g:h")});
    EXPECT_TRUE(pulledDocuments(pulled).count(QStringLiteral("groups/h")));
    // Text that is no cursor at all is refused with 400, whereas a well-formed one from elsewhere
    // gets a reset.
    EXPECT_EQ(client_->get(QStringLiteral("/v1/pull?cursor=%%%"), hal.token).status, 400);
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerPullTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         backendTestName);

}  // namespace
}  // namespace quorvel::servertest
