/*
 * Talks to a running server as a client would and checks what it answers: its certificate,
 * sessions, mailed links, throttling and refusals of bad input. Most tests sign an account up, act
 * through the HTTP routes and judge by status, error code and body. Where no route can set up a
 * state, a test goes behind the server and writes to its store directly. Links are read from the
 * mails left in the server's outbox folder. The protocol suite runs on both backends, the
 * operator's enrolment only on the embedded store.
 */
#include "server_backends_world.h"

#include "shared/auth/auth_account_store.h"
#include "shared/auth/auth_crypto.h"
#include "shared/auth/email_action_link.h"
#include "shared/auth/local_auth_service.h"
#include "shared/auth/totp.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QSslCertificate>

namespace quorvel::servertest {
namespace {

class ServerProtocolTest : public BothBackendsTest, public ::testing::WithParamInterface<Backend> {
  protected:
    Backend backend() const override { return GetParam(); }
    // The groups' scope number as a pull shows it; what any accepted write would bump.
    QString cursorOf(const Account& account) {
        return client_->get(QStringLiteral("/v1/pull"), account.token)
            .json()
            .value(QStringLiteral("cursor"))
            .toString();
    }

    // Takes the link from the newest mail in the outbox. Directory order is not defined, so the
    // greatest path wins, which relies on later mails having names that sort later. With no mail
    // the path stays empty, the open fails and the result is nullopt. Call it straight after the
    // request that sends the mail, since any later mail takes its place.
    std::optional<EmailActionLink> lastMailLink() {
        QDirIterator it(QDir(server_->dataDirectory()).filePath(QStringLiteral("outbox")),
                        {QStringLiteral("*.eml")}, QDir::Files);
        QString newest;
        while (it.hasNext()) {
            const QString path = it.next();
            if (path > newest) newest = path;
        }
        QFile file(newest);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return EmailActionLink::findInText(QString::fromUtf8(file.readAll()));
    }
};

TEST_P(ServerProtocolTest, FirstStartMakesACertificateAndPrintsItsFingerprint) {
    QFile file(server_->certificate());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    ASSERT_EQ(certificates.size(), 1);
    // The digest's 32 bytes become upper-case hex pairs joined by colons, 95 characters in all.
    // The banner must match this to the letter, as an operator compares the two by eye.
    const QString fingerprint =
        QString::fromLatin1(certificates[0].digest(QCryptographicHash::Sha256).toHex(':').toUpper());
    EXPECT_TRUE(server_->banner().contains(QStringLiteral("Certificate SHA-256 fingerprint: ") + fingerprint))
        << server_->banner().toStdString();
    // Masks the key file's permissions down to the group and other read bits, and neither may be
    // set.
    EXPECT_EQ(QFile(QDir(server_->dataDirectory()).filePath(QStringLiteral("server.key"))).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());

    // A restart keeps the same certificate, so pinned clients still trust it.
    server_->kill();
    server_->start();
    EXPECT_TRUE(server_->banner().contains(fingerprint));
    const Reply root = client_->get(QStringLiteral("/"));
    EXPECT_EQ(root.status, 200);
    EXPECT_EQ(root.json().value(QStringLiteral("server")).toString(), QStringLiteral("quorvel-server"));
}

TEST_P(ServerProtocolTest, SessionsSignInRefreshAndSignOut) {
    const Account alice = client_->signUp(QStringLiteral("alice@example.org"));
    ASSERT_FALSE(alice.token.isEmpty());
    // The same address with a leading space and other capitals, so the answer must not give the
    // account away for a variant spelling either.
    const Reply taken = client_->post(QStringLiteral("/v1/accounts"),
                                      {{QStringLiteral("email"), QStringLiteral(" Alice@Example.org")},
                                       {QStringLiteral("password"), QStringLiteral("other-1")}});
    // A taken address is answered as a new one: nothing tells that it has an account.
    EXPECT_EQ(taken.status, 202);
    EXPECT_EQ(taken.body, R"({"verificationSent":true})");
    // A malformed address may be refused openly, because that says nothing about who has an
    // account.
    EXPECT_EQ(client_
                  ->post(QStringLiteral("/v1/accounts"),
                         {{QStringLiteral("email"), QStringLiteral("not-an-address")},
                          {QStringLiteral("password"), QStringLiteral("other-1")}})
                  .status,
              400);

    const Reply wrong = client_->post(
        QStringLiteral("/v1/session"),
        {{QStringLiteral("email"), alice.email}, {QStringLiteral("password"), QStringLiteral("nope-nope")}});
    EXPECT_EQ(wrong.status, 401);
    const Reply signedIn = client_->post(
        QStringLiteral("/v1/session"),
        {{QStringLiteral("email"), alice.email}, {QStringLiteral("password"), QStringLiteral("secret-1")}});
    ASSERT_EQ(signedIn.status, 200) << signedIn.body;
    const QString token = signedIn.json().value(QStringLiteral("token")).toString();
    EXPECT_EQ(signedIn.json().value(QStringLiteral("uid")).toString(), alice.uid);
    EXPECT_EQ(client_->get(QStringLiteral("/v1/pull"), token).status, 200);

    const Reply refreshed = client_->post(QStringLiteral("/v1/session/refresh"), {}, token);
    ASSERT_EQ(refreshed.status, 200) << refreshed.body;
    const QString fresh = refreshed.json().value(QStringLiteral("token")).toString();
    // Refreshing replaces the token instead of adding one: the old token must fail at once while
    // the new one works. Checking only the new one would miss a server that leaves both alive.
    EXPECT_EQ(client_->get(QStringLiteral("/v1/pull"), token).status, 401);  // the old token stopped working
    EXPECT_EQ(client_->get(QStringLiteral("/v1/pull"), fresh).status, 200);

    // Signing out is tried with the refreshed token, the only one still alive from this sign-in.
    EXPECT_EQ(client_->request("DELETE", QStringLiteral("/v1/session"), {}, fresh).status, 200);
    EXPECT_EQ(client_->get(QStringLiteral("/v1/pull"), fresh).status, 401);
}

// The operator enrols the code on the embedded store's file.
class ServerOperatorEnrolmentTest : public ServerTestBase {};

TEST_F(ServerOperatorEnrolmentTest, AccountWithAnAuthenticatorAppNeedsItsCodeOnceEach) {
    const Account gus = client_->signUp(QStringLiteral("gus@example.org"));
    // Enrolled by the operator on the server's data folder, sealed with the server's own key.
    const QByteArray secret = QByteArray("12345678901234567890");
    {
        LocalAuthSettings settings;
        // The key path is derived from the server's own database. With another key the server
        // could not open the secret sealed here. The operator's other files go to a separate admin
        // folder.
        settings.deviceKeyPath = LocalAuthSettings::defaultDeviceKeyPath(server_->database());
        LocalAuthService operatorSide(server_->database(), folder_.filePath(QStringLiteral("admin")),
                                      Clock::system(), settings, MailerSettings{});
        operatorSide.enrolTotp(gus.email, QStringLiteral("Phone"), secret);
    }
    const QJsonObject password{{QStringLiteral("email"), gus.email},
                               {QStringLiteral("password"), QStringLiteral("secret-1")}};
    // The password is right, yet the status is the same 401 as for a wrong one. The error code is
    // what tells a client to ask for the authenticator's code.
    const Reply asked = client_->post(QStringLiteral("/v1/session"), password);
    EXPECT_EQ(asked.status, 401);
    EXPECT_EQ(asked.errorCode(), QStringLiteral("multi-factor-required"));

    QJsonObject withCode = password;
    // Picks a code that is sure to differ from the current one: 000000, unless that happens to be
    // the real code, in which case 111111.
    withCode.insert(
        QStringLiteral("totpCode"),
        QStringLiteral("000000") == Totp::code(secret, Totp::stepAt(QDateTime::currentSecsSinceEpoch()))
            ? QStringLiteral("111111")
            : QStringLiteral("000000"));
    EXPECT_EQ(client_->post(QStringLiteral("/v1/session"), withCode).errorCode(),
              QStringLiteral("invalid-verification-code"));
    const QString code = Totp::code(secret, Totp::stepAt(QDateTime::currentSecsSinceEpoch()));
    // Inserting under an existing key replaces the wrong code, so the request differs from the
    // refused one in nothing else.
    withCode.insert(QStringLiteral("totpCode"), code);
    const Reply signedIn = client_->post(QStringLiteral("/v1/session"), withCode);
    EXPECT_EQ(signedIn.status, 200) << signedIn.body;
    EXPECT_EQ(signedIn.json().value(QStringLiteral("uid")).toString(), gus.uid);
    // The request is repeated unchanged, with a code that was right a moment ago, so the refusal
    // can come only from its having been used.
    EXPECT_EQ(client_->post(QStringLiteral("/v1/session"), withCode).status, 401) << "a code counts once";
}

TEST_P(ServerProtocolTest, RepeatedWrongPasswordsAreThrottled) {
    const Account bob = client_->signUp(QStringLiteral("bob@example.org"));
    // Five wrong passwords, wrong-0 to wrong-4, each still get the plain 401. The throttle shows
    // from the sixth try on.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(client_
                      ->post(QStringLiteral("/v1/session"),
                             {{QStringLiteral("email"), bob.email},
                              {QStringLiteral("password"), QStringLiteral("wrong-%1").arg(i)}})
                      .status,
                  401);
    }
    // The sixth try has the right password and must be refused all the same; otherwise someone
    // guessing would learn from the answer that the guess was right.
    const Reply blocked = client_->post(
        QStringLiteral("/v1/session"),
        {{QStringLiteral("email"), bob.email}, {QStringLiteral("password"), QStringLiteral("secret-1")}});
    EXPECT_EQ(blocked.status, 429);
    EXPECT_EQ(blocked.errorCode(), QStringLiteral("too-many-requests"));
}

TEST_P(ServerProtocolTest, VerificationLinkOpensTheServersOwnPageAndAppliesOnceOnAClick) {
    const Account carol = client_->signUp(QStringLiteral("carol@example.org"));
    // Nothing but the sign-up has sent mail so far, so the newest mail is the one with the
    // verification link.
    const std::optional<EmailActionLink> link = lastMailLink();
    ASSERT_TRUE(link.has_value());
    const QString url = link->toUrl(QStringLiteral("https://127.0.0.1:%1/action").arg(server_->port()));
    // The client takes a path, not a full address, so scheme, host and port are cut off and the
    // text from /action on is kept, query included.
    const QString target = url.mid(url.indexOf(QStringLiteral("/action")));
    // Signs in afresh on each call, because the flag is read from the sign-in reply. The status
    // check is an EXPECT because a fatal assertion returns nothing and would not compile in a
    // lambda that returns a bool.
    const auto verified = [&] {
        const Reply signedIn = client_->post(QStringLiteral("/v1/session"),
                                             {{QStringLiteral("email"), carol.email},
                                              {QStringLiteral("password"), QStringLiteral("secret-1")}});
        EXPECT_EQ(signedIn.status, 200) << signedIn.body;
        return signedIn.json().value(QStringLiteral("emailVerified")).toBool();
    };

    // Opening the link, as a mail scanner does, only asks for the click.
    for (int opened = 0; opened < 2; ++opened) {
        const Reply page = client_->get(target);
        EXPECT_EQ(page.status, 200);
        EXPECT_NE(page.body.find("<form method=\"post\" action=\"/action\">"), std::string::npos)
            << page.body;
        EXPECT_NE(page.body.find("<button type=\"submit\">Verify</button>"), std::string::npos);
        EXPECT_EQ(page.body.find("has been verified"), std::string::npos);
    }
    EXPECT_FALSE(verified());

    const std::string form = "mode=verifyEmail&oobCode=" + link->code.toStdString();
    // Posts what the page's button would send. The code is spent by the first post, so the same
    // form then gets 400, while the address remains verified.
    const Reply clicked = client_->request("POST", QStringLiteral("/action"), form);
    EXPECT_EQ(clicked.status, 200);
    EXPECT_NE(clicked.body.find("Your email has been verified"), std::string::npos) << clicked.body;
    const Reply again = client_->request("POST", QStringLiteral("/action"), form);
    EXPECT_EQ(again.status, 400);
    EXPECT_NE(again.body.find("not valid"), std::string::npos);
    EXPECT_TRUE(verified());
}

TEST_P(ServerProtocolTest, PasswordResetPageSetsTheNewPassword) {
    const Account dan = client_->signUp(QStringLiteral("dan@example.org"));
    ASSERT_EQ(
        client_->post(QStringLiteral("/v1/password-reset"), {{QStringLiteral("email"), dan.email}}).status,
        200);
    const std::optional<EmailActionLink> link = lastMailLink();
    // The sign-up has already left a verification mail. Checking the mode proves that the newest
    // mail is the reset one and not that earlier mail.
    ASSERT_TRUE(link && link->mode == EmailActionLink::Mode::ResetPassword);
    const Reply form = client_->get(QStringLiteral("/action?mode=resetPassword&oobCode=") + link->code);
    EXPECT_EQ(form.status, 200);
    EXPECT_NE(form.body.find("<form method=\"post\""), std::string::npos);
    const std::string posted =
        "mode=resetPassword&oobCode=" + link->code.toStdString() + "&password=brand-new-1";
    const Reply done = client_->request("POST", QStringLiteral("/action"), posted);
    EXPECT_EQ(done.status, 200) << done.body;
    // Both sides of the change are tried: the old password must stop working and the new one must
    // work. A check of the new one alone would pass if both were accepted.
    EXPECT_EQ(
        client_
            ->post(QStringLiteral("/v1/session"), {{QStringLiteral("email"), dan.email},
                                                   {QStringLiteral("password"), QStringLiteral("secret-1")}})
            .status,
        401);
    EXPECT_EQ(client_
                  ->post(QStringLiteral("/v1/session"),
                         {{QStringLiteral("email"), dan.email},
                          {QStringLiteral("password"), QStringLiteral("brand-new-1")}})
                  .status,
              200);
    EXPECT_EQ(client_->get(QStringLiteral("/v1/pull"), dan.token).status, 401);  // a reset ends every session
}

TEST_P(ServerProtocolTest, ThePasswordResetPageAsksForAPasswordTheServerTakes) {
    const Account dan = client_->signUp(QStringLiteral("dan@example.org"));
    ASSERT_EQ(
        client_->post(QStringLiteral("/v1/password-reset"), {{QStringLiteral("email"), dan.email}}).status,
        200);
    const std::optional<EmailActionLink> link = lastMailLink();
    ASSERT_TRUE(link && link->mode == EmailActionLink::Mode::ResetPassword);
    const Reply form = client_->get(QStringLiteral("/action?mode=resetPassword&oobCode=") + link->code);
    ASSERT_EQ(form.status, 200);
    // The limits in the form must agree with what the server enforces below. The code has to be
    // carried in the form as well, since the post is a separate request that names it again.
    EXPECT_NE(form.body.find("minlength=\"6\" maxlength=\"1024\""), std::string::npos) << form.body;
    EXPECT_NE(form.body.find("value=\"" + link->code.toStdString() + "\""), std::string::npos);

    // What the browser lets through the server still checks.
    const std::string tooShort = "mode=resetPassword&oobCode=" + link->code.toStdString() + "&password=short";
    const Reply refused = client_->request("POST", QStringLiteral("/action"), tooShort);
    EXPECT_EQ(refused.status, 400);
    EXPECT_NE(refused.body.find("Password should be at least 6 characters."), std::string::npos)
        << refused.body;
}

// One refused request and the answer it must get. The sender is handed the next free mutation id,
// because an id used out of turn could be refused for that reason and hide the fault under test.
// Senders that never get as far as a batch ignore it.
struct BadInput {
    const char* name;
    std::function<Reply(const Client&, const Account&, qint64 mutationId)> send;
    long status;
    const char* code;
};

TEST_P(ServerProtocolTest, BadInputGetsAClearErrorWritesNothingAndTheServerKeepsServing) {
    const Account erin = client_->signUp(QStringLiteral("erin@example.org"));
    const QString group = QStringLiteral("groups/g1");
    ASSERT_EQ(client_
                  ->post(QStringLiteral("/v1/commit"),
                         batch(QStringLiteral("c1"), 1,
                               {setWrite(group, groupData(QStringLiteral("Flat"), {erin.uid}))}),
                         erin.token)
                  .status,
              200);
    // The cursor after the one accepted commit. It is compared again after each bad request, so a
    // write that slipped through would show up as a changed cursor.
    const QString before = cursorOf(erin);

    // A token made up by the caller, and a real one whose session is older than its lifetime.
    const QString forged = AuthCrypto::newToken();
    // No route hands out an old session, so one is put into the store directly. Only the token's
    // hash is stored; the token itself stays here to be sent by the expired case.
    const QString expired = AuthCrypto::newToken();
    // Thirty-one days back, in microseconds: 31 * 24 * 3600 * 1000 is 2,678,400,000 milliseconds,
    // which overflows a 32-bit int, hence the LL on the first factor. The outer 1000 turns
    // milliseconds into microseconds.
    const qint64 signedInAt =
        (QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() - 31LL * 24 * 3600 * 1000) * 1000;
    if (backend() == Backend::Postgres) {
        // The first arg() fills %1 and %2 in one pass, and the second fills the %3 that is left.
        // The doubled backslash reaches Postgres as a single one, the prefix of its hex notation
        // for bytea.
        runSql(conninfo_, QStringLiteral("INSERT INTO auth_sessions(token_hash, uid, signed_in_at) VALUES "
                                         "('\\x%1'::bytea, '%2', %3)")
                              .arg(QString::fromLatin1(AuthCrypto::tokenHash(expired).toHex()), erin.uid)
                              .arg(signedInAt));
    } else {
        AuthAccountStore(server_->database())
            .insertSession(AuthCrypto::tokenHash(expired), erin.uid, signedInAt);
    }

    // A valid write that several cases send along with a bad one. The batch must fail as a whole,
    // so e1 must still be missing when the loop is done.
    const QJsonObject member =
        setWrite(group + QStringLiteral("/expenses/e1"), {{QStringLiteral("amount"), 5}});
    // Each of the 501 writes is valid by itself and has its own path, so their number alone is the
    // reason to refuse the batch.
    QJsonArray tooMany;
    for (int i = 0; i < 501; ++i)
        tooMany.append(setWrite(group + QStringLiteral("/expenses/x%1").arg(i), {{QStringLiteral("n"), i}}));
    const std::vector<BadInput> cases = {
        {"malformed JSON",
         [](const Client& c, const Account& a, qint64) {
             return c.request("POST", QStringLiteral("/v1/commit"), "{\"clientId\": \"c1\", \"writes\": [",
                              a.token);
         },
         400, "invalid-argument"},
        {"over-long body",
         [](const Client& c, const Account& a, qint64) {
             // 5 * 1024 * 1024 spaces, that is 5,242,880 bytes. The body is not JSON either, so
             // the 413 also shows that its size is judged before its content.
             return c.request("POST", QStringLiteral("/v1/commit"), std::string(5 * 1024 * 1024, ' '),
                              a.token);
         },
         413, "payload-too-large"},
        {"501 writes",
         [&](const Client& c, const Account& a, qint64 id) {
             return c.post(QStringLiteral("/v1/commit"), batch(QStringLiteral("c1"), id, tooMany), a.token);
         },
         400, "invalid-argument"},
        {"unknown operation",
         [&](const Client& c, const Account& a, qint64 id) {
             // Copies the valid write and changes only its operation. The good write comes first,
             // so a server that applied writes one by one would leave e1 behind.
             QJsonObject write = member;
             write.insert(QStringLiteral("op"), QStringLiteral("increment"));
             return c.post(QStringLiteral("/v1/commit"), batch(QStringLiteral("c1"), id, {member, write}),
                           a.token);
         },
         400, "invalid-argument"},
        {"empty path segment",
         [&](const Client& c, const Account& a, qint64 id) {
             return c.post(
                 QStringLiteral("/v1/commit"),
                 batch(QStringLiteral("c1"), id,
                       {member, setWrite(QStringLiteral("groups/g1//e2"), {{QStringLiteral("n"), 1}})}),
                 a.token);
         },
         400, "invalid-argument"},
        {"empty segment in a read",
         [](const Client& c, const Account& a, qint64) {
             return c.get(QStringLiteral("/v1/documents/groups//expenses/e1"), a.token);
         },
         400, "invalid-argument"},
        {"expired session",
         [&](const Client& c, const Account&, qint64 id) {
             // This token is known but too old, while the forged one below is in no store. Both
             // get 401, and the error code tells them apart.
             return c.post(QStringLiteral("/v1/commit"), batch(QStringLiteral("c1"), id, {member}), expired);
         },
         401, "session-expired"},
        {"forged session",
         [&](const Client& c, const Account&, qint64 id) {
             return c.post(QStringLiteral("/v1/commit"), batch(QStringLiteral("c1"), id, {member}), forged);
         },
         401, "unauthenticated"},
        {"no session",
         [&](const Client& c, const Account&, qint64) { return c.get(QStringLiteral("/v1/pull")); }, 401,
         "unauthenticated"},
        {"mutation id of words",
         [&](const Client& c, const Account& a, qint64) {
             QJsonObject body = batch(QStringLiteral("c1"), 1, {member});
             // Replaces the number that batch() put in, so the id is the one thing wrong with the
             // body.
             body.insert(QStringLiteral("mutationId"), QStringLiteral("two"));
             return c.post(QStringLiteral("/v1/commit"), body, a.token);
         },
         400, "invalid-argument"},
        {"malformed HTTP",
         [](const Client& c, const Account& a, qint64) {
             // A control byte is not allowed in an HTTP method name, so this request is already
             // broken before any route is chosen.
             return c.request("BREW\x01", QStringLiteral("/v1/pull"), {}, a.token);
         },
         400, "invalid-argument"},
    };
    // Id 1 went to the commit that created the group.
    qint64 nextId = 2;
    for (const BadInput& bad : cases) {
        SCOPED_TRACE(bad.name);
        const Reply reply = bad.send(*client_, erin, nextId);
        EXPECT_EQ(reply.status, bad.status) << reply.body;
        EXPECT_EQ(reply.errorCode(), QLatin1String(bad.code)) << reply.body;
        // A batch read far enough to have its id uses the id up, so the client's next batch follows on.
        if (reply.json().contains(QStringLiteral("mutationId"))) ++nextId;
        EXPECT_EQ(cursorOf(erin), before) << "something was written";
        EXPECT_EQ(client_->get(QStringLiteral("/")).status, 200) << "the server stopped serving";
    }
    EXPECT_EQ(client_->get(QStringLiteral("/v1/documents/groups/g1/expenses/e1"), erin.token).status, 404);
    // The write that went along with the bad ones is now sent alone and must pass. This shows that
    // nextId was followed correctly and that the earlier refusals were not due to this write.
    const Reply next = client_->post(QStringLiteral("/v1/commit"),
                                     batch(QStringLiteral("c1"), nextId, {member}), erin.token);
    EXPECT_EQ(next.status, 200) << next.body;
    EXPECT_EQ(client_->get(QStringLiteral("/v1/documents/groups/g1/expenses/e1"), erin.token).status, 200);
    EXPECT_TRUE(server_->running());
}

INSTANTIATE_TEST_SUITE_P(Backends, ServerProtocolTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         backendTestName);

}  // namespace
}  // namespace quorvel::servertest
