/*
 * Checks over HTTP and the event stream who may read, pull, watch and write which documents, with
 * the same cases on SQLite and on PostgreSQL. SetUp signs up two accounts and lets both commit a
 * group of their own. Writes go through commit(), which numbers the batches per client id in ids_;
 * reads go through client_ directly or through documentOf(), which decodes the fields. The steps
 * inside a test build on each other: later ones count on what earlier commits stored and on
 * refused commits having left nothing behind.
 */
#include "server_backends_world.h"

#include "shared/auth/email_action_link.h"

#include <QDirIterator>
#include <QFile>

namespace quorvel::servertest {
namespace {

// Anna is in group A, Ben in group B.
class ServerAccessTest : public BothBackendsTest, public ::testing::WithParamInterface<Backend> {
  protected:
    // The test parameter decides whether the base SetUp starts the server on SQLite or on a new
    // PostgreSQL database.
    Backend backend() const override { return GetParam(); }
    void SetUp() override {
        BothBackendsTest::SetUp();
        anna_ = client_->signUp(QStringLiteral("anna@example.org"));
        ben_ = client_->signUp(QStringLiteral("ben@example.org"));
        // Group and expense go in one batch, so the scope g:A moves by one number and not by two;
        // the stream check in the first test counts on the following batch being 2. This needs the
        // base SetUp to have run, as it starts the server and makes client_.
        ASSERT_EQ(
            commit(anna_, QStringLiteral("anna-pc"),
                   {setWrite(QStringLiteral("groups/A"), groupData(QStringLiteral("Flat A"), {anna_.uid})),
                    setWrite(QStringLiteral("groups/A/expenses/a1"), {{QStringLiteral("amount"), 10}})})
                .status,
            200);
        ASSERT_EQ(
            commit(ben_, QStringLiteral("ben-pc"),
                   {setWrite(QStringLiteral("groups/B"), groupData(QStringLiteral("Flat B"), {ben_.uid}))})
                .status,
            200);
    }

    // Hides the base class's commit(), where the caller passes the mutation number. Here
    // ++ids_[clientId] makes it: an unknown client id starts from the map's default 0, so its
    // first batch is 1 and its second 2. The number is taken before the reply is known, so a
    // refused batch uses one up as well.
    Reply commit(const Account& account, const QString& clientId, const QJsonArray& writes) {
        return client_->post(QStringLiteral("/v1/commit"), batch(clientId, ++ids_[clientId], writes),
                             account.token);
    }

    // Does not look at the status. If the reply has no "fields" object, toObject() gives an empty
    // one, so a refusal shows up in the caller's comparison and not here.
    ValueMap documentOf(const Account& account, const QString& path) {
        const Reply reply = client_->get(QStringLiteral("/v1/documents/") + path, account.token);
        return ValueJson::decodeMap(reply.json().value(QStringLiteral("fields")).toObject());
    }

    // The last mutation number used per client id. GoogleTest makes a new fixture object for every
    // test, so the counts start afresh together with the server.
    std::map<QString, qint64> ids_;
    Account anna_, ben_;
};

// Tries the ways to a group's data one after the other and ends by letting Ben in, which shows
// that the refusals hung on membership and not on his account.
TEST_P(ServerAccessTest, MemberOfOneGroupCannotReadPullStreamOrWriteAnother) {
    // Read.
    EXPECT_EQ(client_->get(QStringLiteral("/v1/documents/groups/A"), ben_.token).status, 403);
    // The expense holds no member list of its own, so the refusal has to come from the group above
    // it.
    EXPECT_EQ(client_->get(QStringLiteral("/v1/documents/groups/A/expenses/a1"), ben_.token).status, 403);
    // The same path answers Anna with 200, so Ben's 403 is not down to a missing document or a
    // mistyped path.
    EXPECT_EQ(client_->get(QStringLiteral("/v1/documents/groups/A/expenses/a1"), anna_.token).status, 200);

    // Pull: a cursor naming A's scope gets it removed, and nothing of A comes back.
    const QString claimed = QString::fromLatin1(
        QJsonDocument(
            QJsonObject{{QStringLiteral("s"), QJsonObject{{QStringLiteral("g:A"), QStringLiteral("0")}}}})
            .toJson(QJsonDocument::Compact)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // The cursor is made by hand: {"s":{"g:A":"0"}} in base64url, as if Ben had followed g:A from
    // number 0. That alphabet has no + or /, and the padding is left off, so it fits into the
    // query string without escaping.
    const Reply pulled = client_->get(QStringLiteral("/v1/pull?cursor=") + claimed, ben_.token);
    ASSERT_EQ(pulled.status, 200) << pulled.body;
    for (const auto& [path, data] : pulledDocuments(pulled))
        EXPECT_FALSE(path.startsWith(QStringLiteral("groups/A"))) << path.toStdString();
    // A scope he may not see does not fail the pull; the reply is a 200 that tells the client to
    // drop it.
    EXPECT_TRUE(
        pulled.json().value(QStringLiteral("scopesRemoved")).toArray().contains(QStringLiteral("g:A")));
    // Group B comes although the cursor does not name it: the scopes follow from Ben's
    // memberships, not from what the client claims.
    EXPECT_TRUE(pulledDocuments(pulled).count(QStringLiteral("groups/B")));

    // Stream: asking for A is refused; Ben's own stream hears of B but never of A.
    {
        // The inner block destroys this reader before the two lasting streams are opened.
        StreamReader refused(*server_, ben_.token, QStringLiteral("?scopes=g:A"));
        EXPECT_TRUE(refused.waitFor("permission-denied"));
    }
    StreamReader benStream(*server_, ben_.token);
    StreamReader annaStream(*server_, anna_.token);
    // Both streams have to be connected before the commits below, so that what they hear is the
    // news of those commits.
    ASSERT_TRUE(benStream.waitFor(": connected"));
    ASSERT_TRUE(annaStream.waitFor(": connected"));
    ASSERT_EQ(commit(anna_, QStringLiteral("anna-pc"),
                     {setWrite(QStringLiteral("groups/A/expenses/a2"), {{QStringLiteral("amount"), 3}})})
                  .status,
              200);
    ASSERT_EQ(commit(ben_, QStringLiteral("ben-pc"),
                     {setWrite(QStringLiteral("groups/B/expenses/b1"), {{QStringLiteral("amount"), 4}})})
                  .status,
              200);
    // SetUp's batch was number 1 in both groups' scopes, so the batches just committed bring 2.
    EXPECT_TRUE(annaStream.waitFor("\"g:A\":2"));
    EXPECT_TRUE(benStream.waitFor("\"g:B\":2"));
    // Searched only now, after Ben's stream has shown g:B at 2. Anna's commit came before his, so
    // news of g:A has had its chance to arrive; searching earlier would pass on a stream that is
    // still silent.
    EXPECT_EQ(benStream.text().find("g:A"), std::string::npos) << benStream.text();
    EXPECT_EQ(annaStream.text().find("g:B"), std::string::npos);

    // Write: into A's subtree, A itself, or by making himself a member — each rejected, nothing written.
    const std::vector<QJsonObject> attempts = {
        setWrite(QStringLiteral("groups/A/expenses/b9"), {{QStringLiteral("amount"), 99}}),
        setWrite(QStringLiteral("groups/A"),
                 {{QStringLiteral("members"), Value::arrayUnion({Value(ben_.uid)})}}, "update"),
        setWrite(QStringLiteral("groups/A"), groupData(QStringLiteral("Mine now"), {ben_.uid})),
        deleteWrite(QStringLiteral("groups/A/expenses/a1")),
        setWrite(QStringLiteral("users/") + anna_.uid,
                 {{QStringLiteral("displayName"), QStringLiteral("Hacked")}}),
        setWrite(QStringLiteral("elsewhere/x"), {{QStringLiteral("n"), 1}}),
    };
    // Every attempt is a batch of its own. Sent together, one forbidden write could get the whole
    // batch refused and hide that another would have passed.
    for (const QJsonObject& attempt : attempts) {
        // Puts the write's JSON into any failure message, as the assertions are the same for all
        // attempts.
        SCOPED_TRACE(QJsonDocument(attempt).toJson(QJsonDocument::Compact).toStdString());
        const Reply rejected = commit(ben_, QStringLiteral("ben-pc"), {attempt});
        EXPECT_EQ(rejected.status, 403) << rejected.body;
        EXPECT_EQ(rejected.errorCode(), QStringLiteral("permission-denied"));
        // The rejection shows nothing of A either.
        EXPECT_EQ(rejected.body.find("Flat A"), std::string::npos);
    }
    // Read as Anna, who may still see the group. Her uid alone in the list shows that neither the
    // arrayUnion nor the whole overwrite got through.
    EXPECT_EQ(documentOf(anna_, QStringLiteral("groups/A")).value(QStringLiteral("members")).toStringList(),
              QStringList{anna_.uid});
    // Anna may read below A, so 404 means that b9 was not stored; for Ben the answer would be 403
    // either way.
    EXPECT_EQ(client_->get(QStringLiteral("/v1/documents/groups/A/expenses/b9"), anna_.token).status, 404);
    EXPECT_EQ(client_->get(QStringLiteral("/v1/documents/groups/A/expenses/a1"), anna_.token).status, 200);

    // Once Anna adds him, he may read A.
    ASSERT_EQ(
        commit(anna_, QStringLiteral("anna-pc"),
               {setWrite(QStringLiteral("groups/A"),
                         {{QStringLiteral("members"), Value::arrayUnion({Value(ben_.uid)})}}, "update")})
            .status,
        200);
    // Ben still uses the token from his sign-up, so membership is looked up on the server and is
    // not fixed when the token is handed out.
    EXPECT_EQ(client_->get(QStringLiteral("/v1/documents/groups/A/expenses/a1"), ben_.token).status, 200);
}

// A guest is a user document with isPending set, standing in for a person without an account. Its
// id can appear in a group's members and in an expense until the owner of the address claims it.
TEST_P(ServerAccessTest, PendingGuestsAreMadeOnlyWithTheirGroupAndClaimedOnlyByTheirVerifiedOwner) {
    const QString guestPath = QStringLiteral("users/guest1");
    const ValueMap guest{{QStringLiteral("displayName"), QStringLiteral("Cleo")},
                         {QStringLiteral("email"), QStringLiteral("cleo@example.org")},
                         {QStringLiteral("emailNormalised"), QStringLiteral("cleo@example.org")},
                         {QStringLiteral("isPending"), true},
                         {QStringLiteral("invitedToGroups"), ValueList{Value(QStringLiteral("A"))}}};
    // Alone, the guest may not be made; together with her addition to Anna's group she may.
    EXPECT_EQ(commit(anna_, QStringLiteral("anna-pc"), {setWrite(guestPath, guest)}).status, 403);
    // The guest document refused on its own just above passes here because the same batch adds
    // guest1 to A's members. The paidBy write gives the claim a second place to rewrite, checked
    // at the end.
    ASSERT_EQ(
        commit(anna_, QStringLiteral("anna-pc"),
               {setWrite(guestPath, guest),
                setWrite(QStringLiteral("groups/A"),
                         {{QStringLiteral("members"), Value::arrayUnion({Value(QStringLiteral("guest1"))})}},
                         "update"),
                setWrite(QStringLiteral("groups/A/expenses/a1"),
                         {{QStringLiteral("paidBy"), QStringLiteral("guest1")}}, "update")})
            .status,
        200);
    // Ben cannot make a guest of his own by adding her to a group he does not belong to.
    EXPECT_EQ(
        commit(ben_, QStringLiteral("ben-pc"),
               {setWrite(QStringLiteral("users/guest2"), guest),
                setWrite(QStringLiteral("groups/A"),
                         {{QStringLiteral("members"), Value::arrayUnion({Value(QStringLiteral("guest2"))})}},
                         "update")})
            .status,
        403);

    // Forged claims: taking the guest over by writing her document, or through the claim without a verified
    // address of hers.
    ValueMap takeOver = guest;
    // Differs from the stored guest in this one field, so the refusals below are about ending the
    // pending state.
    takeOver.insert(QStringLiteral("isPending"), false);
    EXPECT_EQ(commit(ben_, QStringLiteral("ben-pc"), {setWrite(guestPath, takeOver)}).status, 403);
    EXPECT_EQ(commit(ben_, QStringLiteral("ben-pc"), {deleteWrite(guestPath)}).status, 403);
    EXPECT_EQ(commit(anna_, QStringLiteral("anna-pc"), {setWrite(guestPath, takeOver)}).status, 403)
        << "a guest stays pending";
    // Signing up with the guest's address is not enough: until the address is verified, the claim
    // answers 403 with a code of its own.
    const Account cleo = client_->signUp(QStringLiteral("cleo@example.org"));
    const Reply unverified = client_->post(QStringLiteral("/v1/claim-pending"), {}, cleo.token);
    EXPECT_EQ(unverified.status, 403);
    EXPECT_EQ(unverified.errorCode(), QStringLiteral("email-not-verified"));
    EXPECT_EQ(client_->post(QStringLiteral("/v1/claim-pending"), {}, ben_.token).status, 403);
    EXPECT_EQ(client_->get(QStringLiteral("/v1/documents/") + guestPath, ben_.token).status, 200);
    // Neither the forged writes nor the refused claims touched the group. QStringList compares in
    // order, and the union put guest1 after Anna.
    EXPECT_EQ(documentOf(anna_, QStringLiteral("groups/A")).value(QStringLiteral("members")).toStringList(),
              (QStringList{anna_.uid, QStringLiteral("guest1")}));

    // Cleo verifies her address through the link in her mail, then the claim moves the guest to her.
    QString mail;
    // The outbox also holds the mails of Anna's and Ben's sign-ups, so the loop looks for the one
    // that names Cleo's address.
    QDirIterator it(QDir(server_->dataDirectory()).filePath(QStringLiteral("outbox")),
                    {QStringLiteral("*.eml")}, QDir::Files);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        if (text.contains(QStringLiteral("cleo@example.org"))) mail = text;
    }
    const std::optional<EmailActionLink> link = EmailActionLink::findInText(mail);
    // Without a link the test has to stop here, because link->code below would read an empty
    // optional.
    ASSERT_TRUE(link.has_value());
    ASSERT_EQ(client_
                  ->request("POST", QStringLiteral("/action"),
                            "mode=verifyEmail&oobCode=" + link->code.toStdString())
                  .status,
              200);
    // The same request with the same token was refused above; what lies between is the verified
    // address.
    const Reply claimed = client_->post(QStringLiteral("/v1/claim-pending"), {}, cleo.token);
    ASSERT_EQ(claimed.status, 200) << claimed.body;
    EXPECT_EQ(claimed.json().value(QStringLiteral("claimed")).toArray(),
              QJsonArray{QStringLiteral("guest1")});
    // Her uid now stands in the place where guest1 stood.
    EXPECT_EQ(documentOf(cleo, QStringLiteral("groups/A")).value(QStringLiteral("members")).toStringList(),
              (QStringList{anna_.uid, cleo.uid}));
    EXPECT_EQ(
        documentOf(cleo, QStringLiteral("groups/A/expenses/a1")).value(QStringLiteral("paidBy")).toString(),
        cleo.uid);
    // User documents are readable by other signed-in users, so 404 means that the guest document
    // is gone.
    EXPECT_EQ(client_->get(QStringLiteral("/v1/documents/") + guestPath, cleo.token).status, 404);
}

TEST_P(ServerAccessTest, UserDocumentsAreReadableBySignedInUsersAndWritableByTheirOwner) {
    const QString annaPath = QStringLiteral("users/") + anna_.uid;
    ASSERT_EQ(
        commit(anna_, QStringLiteral("anna-pc"),
               {setWrite(annaPath, {{QStringLiteral("displayName"), QStringLiteral("Anna")},
                                    {QStringLiteral("emailNormalised"), QStringLiteral("anna@example.org")}}),
                setWrite(annaPath + QStringLiteral("/contacts/c1"),
                         {{QStringLiteral("name"), QStringLiteral("Zed")}})})
            .status,
        200);
    EXPECT_EQ(client_->get(QStringLiteral("/v1/documents/") + annaPath, ben_.token).status, 200);
    EXPECT_EQ(
        client_->get(QStringLiteral("/v1/documents/") + annaPath + QStringLiteral("/contacts/c1"), ben_.token)
            .status,
        403);
    // The owner reads the same contact that Ben was refused: a user's document is open to
    // signed-in users, but what lies below it is not.
    EXPECT_EQ(
        client_
            ->get(QStringLiteral("/v1/documents/") + annaPath + QStringLiteral("/contacts/c1"), anna_.token)
            .status,
        200);
    // Without a token the answer is 401; 403 is for a known account that lacks the right.
    EXPECT_EQ(client_->get(QStringLiteral("/v1/documents/") + annaPath).status, 401);

    // Search by e-mail prefix: signed in only, a whole local part (or five characters) at least.
    const Reply found = client_->get(QStringLiteral("/v1/users?emailPrefix=AnNa%40"), ben_.token);
    // %40 is the @, so the prefix sent is "AnNa@". It finds the address stored in lower case, so
    // the search does not mind capitals.
    ASSERT_EQ(found.status, 200) << found.body;
    ASSERT_EQ(found.json().value(QStringLiteral("users")).toArray().size(), 1);
    EXPECT_EQ(found.json()
                  .value(QStringLiteral("users"))
                  .toArray()[0]
                  .toObject()
                  .value(QStringLiteral("path"))
                  .toString(),
              annaPath);
    EXPECT_EQ(client_->get(QStringLiteral("/v1/users?emailPrefix=a"), ben_.token).status, 400);
    // Three characters and no @, so this is neither a whole local part nor long enough.
    EXPECT_EQ(client_->get(QStringLiteral("/v1/users?emailPrefix=AnN"), ben_.token).status, 400);
    // This prefix is too short as well, yet the answer is 401 and not 400: the sign-in is checked
    // before the prefix.
    EXPECT_EQ(client_->get(QStringLiteral("/v1/users?emailPrefix=ann")).status, 401);
}

// Without this the TEST_P bodies would not run. backendTestName ends the test names in /Sqlite or
// /Postgres, so a filter can pick one backend.
INSTANTIATE_TEST_SUITE_P(Backends, ServerAccessTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         backendTestName);

}  // namespace
}  // namespace quorvel::servertest
