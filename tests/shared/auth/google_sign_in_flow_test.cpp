/*
 * Runs the whole Google sign-in against a local imitation: LocalAuthService hands an address to
 * FakeBrowser, which follows it to FakeGoogle and from there back to the flow's loopback listener.
 * The flow then trades the code for an ID token at the fake token endpoint, and the tests look at
 * the resulting user or error. FakeGoogle's fields are the switches: a test sets a refusal, a
 * foreign state, other claims or a hook before it signs in, and the handlers read them when the
 * request arrives. The last tests call the flow's static helpers directly.
 */
#include "support/auth_test_support.h"

#include "shared/auth/google_sign_in_flow.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <mutex>
#include <thread>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

const QString kClientId = QStringLiteral("test-client.apps.example");
const QString kPassword = QStringLiteral("Tr0ub4dor&3");

// The URL-safe alphabet without '=' padding is what both JWT parts and PKCE challenges use.
QByteArray base64Url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Builds the three dot-separated parts of a JWT. The last part only encodes the word "signature",
// so a test can change any claim without needing a key.
QByteArray unsignedIdToken(const QJsonObject& claims) {
    return base64Url(R"({"alg":"RS256","typ":"JWT"})") + '.' +
           base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + '.' + base64Url("signature");
}

// A stand-in for Google's two endpoints: the authorisation page redirects straight back with a code (or the
// refusal the test asks for), the token endpoint checks the PKCE verifier and answers with an ID token.
class FakeGoogle {
  public:
    // Both handlers run on the server's threads and take the mutex, because /token compares
    // against the query that /auth stored. A token request is therefore only answered with a token
    // after a visit to the authorisation page.
    FakeGoogle() {
        server.Get("/auth", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            authQuery = QUrlQuery(QString::fromStdString(req.target.substr(req.target.find('?') + 1)));
            // The redirect address arrives percent-encoded inside another query; without full
            // decoding it would not parse as a URL with its own scheme and port.
            QUrl back(authQuery.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
            QUrlQuery answer;
            if (!refusal.isEmpty()) {
                answer.addQueryItem(QStringLiteral("error"), refusal);
            } else {
                answer.addQueryItem(QStringLiteral("code"), QStringLiteral("auth-code-1"));
            }
            // The state goes back unchanged unless a test overrides it, and it is sent with a
            // refusal as well as with a code.
            answer.addQueryItem(QStringLiteral("state"),
                                stateOverride.isEmpty()
                                    ? authQuery.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded)
                                    : stateOverride);
            back.setQuery(answer);
            res.set_redirect(back.toString(QUrl::FullyEncoded).toStdString());
        });
        server.Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            const QUrlQuery form(QString::fromStdString(req.body));
            const QByteArray verifier =
                form.queryItemValue(QStringLiteral("code_verifier"), QUrl::FullyDecoded).toLatin1();
            // With the S256 method the challenge is the base64url form of the SHA-256 hash of the
            // verifier. Recomputing it here ties the token request to the authorisation request
            // that carried the challenge.
            const QByteArray expectedChallenge =
                base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));
            tokenForm = form;
            // The hook runs with the mutex held, so it must not lock the mutex itself. It comes
            // before the checks, so whatever it does has happened before the flow sees any answer.
            if (onToken) onToken();
            // Either a wrong code or a verifier that does not hash to the stored challenge gives
            // the 400 answer.
            if (form.queryItemValue(QStringLiteral("code")) != QStringLiteral("auth-code-1") ||
                authQuery.queryItemValue(QStringLiteral("code_challenge")).toLatin1() != expectedChallenge) {
                res.status = 400;
                res.set_content(R"({"error":"invalid_grant","error_description":"Bad Request"})",
                                "application/json");
                return;
            }
            QJsonObject answer{{QStringLiteral("access_token"), QStringLiteral("access")},
                               {QStringLiteral("id_token"), QString::fromLatin1(unsignedIdToken(claims))}};
            res.set_content(QJsonDocument(answer).toJson().toStdString(), "application/json");
        });
        // Binding happens before the thread starts, so the port is known by the time the
        // constructor returns and settings() can build addresses from it.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~FakeGoogle() {
        server.stop();
        // The join must follow stop(), which ends the listening loop. Destroying a std::thread
        // that is still joinable would terminate the program, and the handlers use fields that are
        // destroyed right after this.
        thread.join();
    }

    // Must be called on a constructed object, as both addresses carry the chosen port. The time
    // limits are long enough for a slow machine; tests that are about waiting replace timeoutMs.
    GoogleSignInSettings settings() const {
        GoogleSignInSettings s;
        s.clientId = kClientId;
        s.authEndpoint = QStringLiteral("http://127.0.0.1:%1/auth").arg(port);
        s.tokenEndpoint = QStringLiteral("http://127.0.0.1:%1/token").arg(port);
        s.timeoutMs = 20'000;
        s.networkTimeoutSeconds = 10;
        return s;
    }

    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    QUrlQuery authQuery;
    QUrlQuery tokenForm;
    QString refusal;
    QString stateOverride;
    // Runs when the token request arrives, before it is answered.
    std::function<void()> onToken;
    // A complete set of claims that the flow accepts; tests alter single entries. The expiry lies
    // 3600 above 1'735'689'600, while the refused "exp" row further down lies 3600 below it.
    QJsonObject claims{{QStringLiteral("iss"), QStringLiteral("https://accounts.google.com")},
                       {QStringLiteral("aud"), kClientId},
                       {QStringLiteral("sub"), QStringLiteral("109876543210")},
                       {QStringLiteral("email"), QStringLiteral("ann@example.com")},
                       {QStringLiteral("email_verified"), true},
                       {QStringLiteral("name"), QStringLiteral("Ann Lee")},
                       {QStringLiteral("picture"), QStringLiteral("https://images.example/ann.png")},
                       {QStringLiteral("exp"), 1'735'689'600 + 3600}};
};

// Follows the authorisation address like a browser, on its own thread so the flow can answer it.
class FakeBrowser {
  public:
    // The opener captures this object, so it must outlive every service that was given the opener.
    GoogleSignInFlow::BrowserOpener opener() {
        return [this](const QUrl& url) {
            // The task is started and the opener returns at once, since the flow can only begin to
            // wait for the redirect after that. Assigning to visit waits for an earlier visit that
            // is still running, because a future from std::async blocks when it is released.
            visit = std::async(std::launch::async, [url] {
                CURL* curl = curl_easy_init();
                const QByteArray address = url.toString(QUrl::FullyEncoded).toUtf8();
                curl_easy_setopt(curl, CURLOPT_URL, address.constData());
                // Following redirects is what carries the request from the fake authorisation page
                // to the flow's listener.
                curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
                curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
                // Reports the whole body as consumed and drops it. Without a callback libcurl
                // would write the page to standard output, and a smaller return value would abort
                // the transfer.
                curl_easy_setopt(
                    curl, CURLOPT_WRITEFUNCTION,
                    +[](char*, size_t size, size_t count, void*) { return size * count; });
                curl_easy_perform(curl);
                long status = 0;
                curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
                curl_easy_cleanup(curl);
                return status;
            });
        };
    }
    // Waits for the visit to end. The future can be read once, so a second call returns 0, as does
    // a call before any visit.
    long finalStatus() { return visit.valid() ? visit.get() : 0; }

    std::future<long> visit;
};

// Members are destroyed in reverse order: the browser first, which waits for a running visit, then
// the fake server, then the world with its database. A service made in a test body is gone before
// any of them.
class GoogleSignInTest : public ::testing::Test {
  protected:
    // Copies the fake's addresses into the settings when it is called. Refusal, state and claims
    // are read per request, so they may be changed before or after this call.
    std::unique_ptr<LocalAuthService> service() {
        LocalAuthSettings s = world.settings();
        s.google = google.settings();
        auto auth = std::make_unique<LocalAuthService>(world.databasePath(), world.configDirectory(),
                                                       world.clock, s, world.mailerSettings());
        auth->setGoogleBrowserOpener(browser.opener());
        return auth;
    }

    AuthTestWorld world;
    FakeGoogle google;
    FakeBrowser browser;
};

TEST_F(GoogleSignInTest, ANewGoogleUserIsSignedInVerifiedWithTheGoogleProvider) {
    auto auth = service();
    const AuthUser user = auth->signInWithGoogle();

    // 200 can only come from the listener, since the authorisation page itself answers with a
    // redirect; the user's browser must end on a proper page.
    EXPECT_EQ(browser.finalStatus(), 200);
    EXPECT_EQ(user.email, QStringLiteral("ann@example.com"));
    EXPECT_TRUE(user.emailVerified);
    EXPECT_TRUE(user.countsAsVerified());
    EXPECT_EQ(user.providerIds, QStringList{kGoogleProviderId});
    EXPECT_EQ(user.displayName, QStringLiteral("Ann Lee"));
    EXPECT_EQ(user.photoUrl, QStringLiteral("https://images.example/ann.png"));
    EXPECT_EQ(auth->currentUser(), user);

    // What went over the wire: a PKCE S256 request for our client, redirected to the loopback listener.
    EXPECT_EQ(google.authQuery.queryItemValue(QStringLiteral("client_id")), kClientId);
    EXPECT_EQ(google.authQuery.queryItemValue(QStringLiteral("code_challenge_method")),
              QStringLiteral("S256"));
    EXPECT_EQ(google.authQuery.queryItemValue(QStringLiteral("response_type")), QStringLiteral("code"));
    EXPECT_TRUE(google.authQuery.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)
                    .startsWith(QStringLiteral("http://127.0.0.1:")));
    EXPECT_EQ(google.tokenForm.queryItemValue(QStringLiteral("grant_type")),
              QStringLiteral("authorization_code"));

    // The same Google account signs in to the same user next time.
    auth->signOut();
    // The second round presents the same "sub" claim, so it has to find the stored user instead of
    // creating another; the account count confirms it.
    EXPECT_EQ(auth->signInWithGoogle().uid, user.uid);
    EXPECT_EQ(auth->listAccounts().size(), 1u);
}

TEST_F(GoogleSignInTest, AVerifiedGoogleAddressJoinsTheExistingPasswordAccount) {
    auto auth = service();
    const AuthUser ann = auth->createUserWithEmailAndPassword(QStringLiteral("Ann@Example.com"), kPassword);
    auth->signOut();

    const AuthUser user = auth->signInWithGoogle();
    EXPECT_EQ(user.uid, ann.uid);
    EXPECT_TRUE(user.providerIds.contains(kPasswordProviderId));
    EXPECT_TRUE(user.providerIds.contains(kGoogleProviderId));
    EXPECT_TRUE(user.countsAsVerified());
    auth->signOut();
    // Joining adds a provider and keeps the password: the old sign-in still leads to the same uid.
    EXPECT_EQ(auth->signInWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword).uid, ann.uid);
}

TEST_F(GoogleSignInTest, AnUnverifiedGoogleAddressDoesNotTakeOverAnAccount) {
    auto auth = service();
    auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"), kPassword);
    auth->signOut();
    // This one claim is the whole difference from the test above. Without it anybody who enters a
    // foreign address at the provider could end up in that person's account.
    google.claims[QStringLiteral("email_verified")] = false;

    EXPECT_EQ(authErrorOf([&] { auth->signInWithGoogle(); }).code(),
              QStringLiteral("account-exists-with-different-credential"));
    EXPECT_FALSE(auth->currentUser().has_value());
}

TEST_F(GoogleSignInTest, DecliningAtGoogleIsAClosedPopup) {
    // The page now sends back error=access_denied in place of a code, and the flow has to report
    // that like a window the user closed.
    google.refusal = QStringLiteral("access_denied");
    auto auth = service();
    const AuthError error = authErrorOf([&] { auth->signInWithGoogle(); });
    EXPECT_EQ(error.code(), QStringLiteral("popup-closed-by-user"));
    EXPECT_FALSE(auth->currentUser().has_value());
}

TEST_F(GoogleSignInTest, ABrowserThatNeverComesBackIsAClosedPopup) {
    LocalAuthSettings s = world.settings();
    s.google = google.settings();
    // With no time to wait and an opener that only records the address, nobody ever answers, and
    // the test ends without a real delay.
    s.google.timeoutMs = 0;
    LocalAuthService auth(world.databasePath(), world.configDirectory(), world.clock, s,
                          world.mailerSettings());
    QUrl shown;
    auth.setGoogleBrowserOpener([&](const QUrl& url) { shown = url; });

    EXPECT_EQ(authErrorOf([&] { auth.signInWithGoogle(); }).code(), QStringLiteral("popup-closed-by-user"));
    EXPECT_TRUE(shown.toString().startsWith(google.settings().authEndpoint));
}

TEST_F(GoogleSignInTest, AnAnswerForAnotherRequestIsRefused) {
    // The code and the PKCE values are still the right ones, so the refusal can only be due to the
    // state.
    google.stateOverride = QStringLiteral("forged-state");
    auto auth = service();
    EXPECT_EQ(authErrorOf([&] { auth->signInWithGoogle(); }).code(), QStringLiteral("invalid-credential"));
    EXPECT_FALSE(auth->currentUser().has_value());
}

struct BadClaim {
    const char* name;
    QJsonValue value;
};

void PrintTo(const BadClaim& c, std::ostream* out) { *out << c.name; }

class GoogleBadTokenTest : public GoogleSignInTest, public ::testing::WithParamInterface<BadClaim> {};

// Exactly one claim is replaced while the rest stay valid. The error must carry the general code
// with a message saying the Google step failed, and no account may be left behind.
TEST_P(GoogleBadTokenTest, IsRefused) {
    google.claims[QString::fromLatin1(GetParam().name)] = GetParam().value;
    auto auth = service();
    const AuthError error = authErrorOf([&] { auth->signInWithGoogle(); });
    EXPECT_EQ(error.code(), QStringLiteral("invalid-credential"));
    EXPECT_TRUE(error.message().startsWith(QStringLiteral("Google sign-in failed: ")))
        << error.message().toStdString();
    EXPECT_FALSE(auth->currentUser().has_value());
    EXPECT_TRUE(auth->listAccounts().empty());
}

INSTANTIATE_TEST_SUITE_P(Claims, GoogleBadTokenTest,
                         ::testing::Values(BadClaim{"aud", QStringLiteral("someone-else")},
                                           BadClaim{"iss", QStringLiteral("https://evil.example")},
                                           BadClaim{"exp", 1'735'689'600 - 3600},
                                           BadClaim{"sub", QStringLiteral("")}));

TEST_F(GoogleSignInTest, AnUnreachableTokenEndpointIsANetworkFailure) {
    LocalAuthSettings s = world.settings();
    s.google = google.settings();
    // The browser leg still works against the fake server and delivers a code; only the exchange
    // fails, as nothing is expected to listen on port 1.
    s.google.tokenEndpoint = QStringLiteral("http://127.0.0.1:1/token");
    LocalAuthService auth(world.databasePath(), world.configDirectory(), world.clock, s,
                          world.mailerSettings());
    auth.setGoogleBrowserOpener(browser.opener());
    EXPECT_EQ(authErrorOf([&] { auth.signInWithGoogle(); }).code(), QStringLiteral("network-request-failed"));
}

TEST_F(GoogleSignInTest, CancellingWhileTheBrowserIsOpenStopsTheWaitAtOnce) {
    LocalAuthSettings s = world.settings();
    s.google = google.settings();
    // 300,000 ms is five minutes, far beyond the waits below, so a prompt end of the attempt can
    // only come from the cancellation.
    s.google.timeoutMs = 300'000;
    LocalAuthService auth(world.databasePath(), world.configDirectory(), world.clock, s,
                          world.mailerSettings());
    std::promise<QUrl> shown;
    auth.setGoogleBrowserOpener([&](const QUrl& url) { shown.set_value(url); });
    auto cancellation = std::make_shared<SignInCancellation>();
    // The sign-in blocks, so it runs on its own thread. The future is declared after the service
    // and the promise it uses, and its destructor waits, so they outlive the attempt even when an
    // ASSERT leaves early.
    auto attempt = std::async(std::launch::async,
                              [&] { return authErrorOf([&] { auth.signInWithGoogle(cancellation); }); });
    auto opened = shown.get_future();
    // Cancelling before the address was shown would test a different moment, so the test waits
    // until the flow has opened the browser.
    ASSERT_EQ(opened.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(attempt.wait_for(std::chrono::milliseconds(200)),
              std::future_status::timeout);  // still waiting

    // True means the cancellation was accepted because the sign-in had not yet begun to finish.
    EXPECT_TRUE(cancellation->cancel());
    ASSERT_EQ(attempt.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    EXPECT_EQ(attempt.get().code(), QStringLiteral("cancelled-popup-request"));

    // The listener is gone: the browser's answer finds nobody.
    const QUrl redirect(
        QUrlQuery(opened.get()).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    CURL* curl = curl_easy_init();
    const QByteArray address = redirect.toString(QUrl::FullyEncoded).toUtf8() + "?code=auth-code-1";
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 3L);
    // Connection refused, not merely an error page, is required: the listening socket itself must
    // be closed after a cancel.
    EXPECT_EQ(curl_easy_perform(curl), CURLE_COULDNT_CONNECT);
    curl_easy_cleanup(curl);
    EXPECT_FALSE(auth.currentUser().has_value());
}

TEST_F(GoogleSignInTest, AnAnswerThatArrivesAfterCancelSignsNobodyInAndStoresNothing) {
    auto cancellation = std::make_shared<SignInCancellation>();
    // The user presses "Cancel" just as Google hands over the account.
    google.onToken = [cancellation] { cancellation->cancel(); };
    auto auth = service();
    EXPECT_EQ(authErrorOf([&] { auth->signInWithGoogle(cancellation); }).code(),
              QStringLiteral("cancelled-popup-request"));
    EXPECT_FALSE(auth->currentUser().has_value());
    EXPECT_TRUE(auth->listAccounts().empty());

    // Once the sign-in has begun to finish, a late cancel no longer undoes it.
    google.onToken = {};
    auto late = std::make_shared<SignInCancellation>();
    const AuthUser user = auth->signInWithGoogle(late);
    // A false return tells the caller that the cancel came too late, and the signed-in user stays.
    EXPECT_FALSE(late->cancel());
    EXPECT_EQ(auth->currentUser(), user);
}

TEST(GoogleSignInFlowPartsTest, ChallengeIsTheUrlSafeSha256OfTheVerifier) {
    EXPECT_EQ(GoogleSignInFlow::challengeFor(QStringLiteral("dBjftJeZ4CVP-mJ0kXrxWRAQ8YqWjpnTsjY6cwdq7_o")),
              QStringLiteral("pl4XWB_yNTrjj8qiqe2uR4cG3pfN-8rpodm2j1-K0yk"));
    const auto pkce = GoogleSignInFlow::newPkce();
    // PKCE allows verifiers of 43 to 128 characters. The inequality after that guards against a
    // constant verifier.
    EXPECT_GE(pkce.verifier.size(), 43);
    EXPECT_LE(pkce.verifier.size(), 128);
    EXPECT_NE(pkce.verifier, GoogleSignInFlow::newPkce().verifier);
}

// A browser may also ask the listener for other things, such as an icon. If such a request counted
// as the answer, the wait would end without a code.
TEST(GoogleSignInFlowPartsTest, OnlyARootGetRequestIsARedirect) {
    EXPECT_EQ(GoogleSignInFlow::redirectQuery("GET /?code=abc&state=xyz HTTP/1.1\r\nHost: x\r\n\r\n")
                  ->queryItemValue(QStringLiteral("code")),
              QStringLiteral("abc"));
    EXPECT_FALSE(GoogleSignInFlow::redirectQuery("GET /favicon.ico HTTP/1.1\r\n\r\n").has_value());
    EXPECT_FALSE(GoogleSignInFlow::redirectQuery("POST /?code=abc HTTP/1.1\r\n\r\n").has_value());
    EXPECT_FALSE(GoogleSignInFlow::redirectQuery("garbage").has_value());
}

}  // namespace
