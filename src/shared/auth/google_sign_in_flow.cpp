/*
 * Signs a user in through the system browser and gives back the identity Google reports. The run
 * method listens on a loopback port, opens an address holding a fresh state and PKCE challenge,
 * and serves browser requests until one carries a code or an error. It then checks the state,
 * posts the code with the PKCE verifier to the token endpoint and checks the claims of the
 * returned ID token. All steps block the calling thread, so the waits for the browser are cut into
 * short slices and the curl transfer has a callback, both looking at the shared cancellation.
 */
#include "shared/auth/google_sign_in_flow.h"

#include "shared/auth/auth_crypto.h"
#include "shared/auth/auth_errors.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <curl/curl.h>

#include <algorithm>

namespace quorvel {

namespace {

// Seconds an ID token is still accepted after its expiry, so a local clock running somewhat ahead
// does not refuse a fresh token. With an expiry of 1000, a clock reading 1300 passes and 1301
// fails.
constexpr qint64 kClockSkewSeconds = 300;
// Bounds the memory one connection can take. The size is tested before each read, so a head can
// exceed this by what the last readAll brought in.
constexpr qsizetype kMaxRequestHead = 16 * 1024;
// How often a wait looks at the cancellation.
constexpr qint64 kPollMs = 50;

// Refusals built here share one error code and differ only in the detail, so a caller cannot tell
// them apart by code.
AuthError googleFailed(const QString& detail) {
    return AuthError(QStringLiteral("invalid-credential"),
                     QStringLiteral("Google sign-in failed: ") + detail);
}

// Sends one complete page and closes the connection. The length header counts bytes after UTF-8
// encoding, not characters, so the body must be encoded before the head is written.
void answer(QTcpSocket& socket, const QByteArray& status, const QString& text) {
    const QByteArray body = QStringLiteral(
                                "<!doctype html><html><head><meta charset=\"utf-8\"><title>Quorvel</title>"
                                "</head><body><p>%1</p></body></html>")
                                .arg(text.toHtmlEscaped())
                                .toUtf8();
    socket.write("HTTP/1.1 " + status +
                 "\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n" +
                 "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // The flow blocks this thread, so no event loop turns to push the bytes out; they leave during
    // this wait. Two seconds bound it when the browser does not read.
    socket.waitForBytesWritten(2000);
    socket.disconnectFromHost();
}

// A null cancellation means the caller gave none, which counts as not cancelled.
bool cancelled(const SignInCancellation* cancellation) { return cancellation && cancellation->isCancelled(); }

// The next wait slice: at most kPollMs, never past the deadline.
int slice(const QDeadlineTimer& deadline) {
    // With 2000 ms left this gives 50, with 30 ms left 30, and after the deadline 0.
    return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, kPollMs));
}

// Reads up to the end of the request head, or gives up at the deadline or on cancellation.
QByteArray readRequestHead(QTcpSocket& socket, const QDeadlineTimer& deadline,
                           const SignInCancellation* cancellation) {
    QByteArray head;
    while (!head.contains("\r\n\r\n") && head.size() < kMaxRequestHead) {
        // Bytes already buffered are taken without waiting, because waitForReadyRead reports only
        // newly arrived data.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(std::max(1, slice(deadline)))) {
            // A failed wait often means just that the slice ran out, so reading goes on unless the
            // time is up, the user cancelled or the browser hung up.
            if (deadline.hasExpired() || cancelled(cancellation) ||
                socket.state() != QAbstractSocket::ConnectedState) {
                break;
            }
            continue;
        }
        head += socket.readAll();
        if (deadline.hasExpired() || cancelled(cancellation)) break;
    }
    // The head may be incomplete or empty here; redirectQuery decides whether its request line can
    // be used.
    return head;
}

// Progress callback for curl: a non-zero result makes curl_easy_perform stop with
// CURLE_ABORTED_BY_CALLBACK, which postFormWithCurl turns into the cancelled error.
int abortWhenCancelled(void* cancellation, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return cancelled(static_cast<const SignInCancellation*>(cancellation)) ? 1 : 0;
}

// Curl may deliver the body in several pieces, so each is appended. Returning any other number
// than the bytes received would make curl fail the transfer.
size_t appendBody(char* data, size_t size, size_t count, void* userData) {
    static_cast<QByteArray*>(userData)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

// Decodes the claims, the second of the token's dot-separated parts. A missing token reaches this
// as an empty string, which splits into one part and is refused as malformed.
QJsonObject jwtPayload(const QString& idToken) {
    const QStringList parts = idToken.split(QLatin1Char('.'));
    if (parts.size() < 2) throw googleFailed(QStringLiteral("the identity token is malformed."));
    const QByteArray payload = QByteArray::fromBase64(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QJsonDocument doc = QJsonDocument::fromJson(payload);
    if (!doc.isObject()) throw googleFailed(QStringLiteral("the identity token is malformed."));
    return doc.object();
}

// The audience claim may be one string or a list of them; a missing claim or any other type does
// not match.
bool audienceMatches(const QJsonValue& aud, const QString& clientId) {
    if (aud.isString()) return aud.toString() == clientId;
    if (aud.isArray()) {
        for (const QJsonValue& entry : aud.toArray()) {
            if (entry.toString() == clientId) return true;
        }
    }
    return false;
}

}  // namespace

// An empty opener is replaced by the system browser at once. An empty poster stays empty, and run
// then picks postFormWithCurl, which can also take the cancellation.
GoogleSignInFlow::GoogleSignInFlow(GoogleSignInSettings settings, std::shared_ptr<Clock> clock,
                                   BrowserOpener openBrowser, FormPoster postForm)
    : settings_(std::move(settings)),
      clock_(std::move(clock)),
      openBrowser_(openBrowser ? std::move(openBrowser)
                               : BrowserOpener(&GoogleSignInFlow::openInSystemBrowser)),
      postForm_(std::move(postForm)) {}

GoogleSignInFlow::Pkce GoogleSignInFlow::newPkce() {
    Pkce pkce;
    // 48 random bytes become 64 base64url characters, as every 3 bytes give 4, so no padding
    // arises.
    pkce.verifier = AuthCrypto::base64Url(AuthCrypto::randomBytes(48));
    pkce.challenge = challengeFor(pkce.verifier);
    return pkce;
}

QString GoogleSignInFlow::challengeFor(const QString& verifier) {
    // The token endpoint repeats this hash over the verifier's characters, so the text itself is
    // hashed and not the random bytes behind it.
    return AuthCrypto::base64Url(AuthCrypto::sha256(verifier.toLatin1()));
}

QUrl GoogleSignInFlow::authorizationUrl(const QString& redirectUri, const QString& state,
                                        const QString& challenge) const {
    QUrl url(settings_.authEndpoint);
    // Starting from the endpoint's own query keeps parameters already present in the configured
    // address.
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("client_id"), settings_.clientId);
    // Must be the same text that tokenRequestForm sends later, or the endpoint refuses the code;
    // run passes one variable to both.
    query.addQueryItem(QStringLiteral("redirect_uri"), redirectUri);
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("scope"), settings_.scopes);
    query.addQueryItem(QStringLiteral("state"), state);
    query.addQueryItem(QStringLiteral("code_challenge"), challenge);
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    // Makes Google offer the choice of account even when the browser is already signed in to one.
    query.addQueryItem(QStringLiteral("prompt"), QStringLiteral("select_account"));
    url.setQuery(query);
    return url;
}

std::optional<QUrlQuery> GoogleSignInFlow::redirectQuery(const QByteArray& requestHead) {
    const QByteArray line = requestHead.left(requestHead.indexOf("\r\n"));
    const QList<QByteArray> parts = line.split(' ');
    // "GET /?code=abc&state=xyz HTTP/1.1" splits into exactly three parts; a cut-off or foreign
    // request does not.
    if (parts.size() != 3 || parts[0] != "GET" || !parts[2].startsWith("HTTP/")) return std::nullopt;
    const QUrl target(QString::fromLatin1(parts[1]));
    // Only the root path is the redirect target, so a browser's request for /favicon.ico gives
    // none and run answers it with 404.
    if (!target.isValid() || target.path() != QStringLiteral("/")) return std::nullopt;
    return QUrlQuery(target);
}

QString GoogleSignInFlow::codeFromRedirect(const QUrlQuery& query, const QString& expectedState) {
    const QString error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    // Declining at Google is the user's choice, so it is reported like a closed window and not as
    // a failed sign-in.
    if (error == QStringLiteral("access_denied")) throw AuthErrors::popupClosedByUser();
    if (!error.isEmpty()) throw googleFailed(error);
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    // The state ties the answer to the address this run opened; a code from another sign-in must
    // not be exchanged here.
    if (!AuthCrypto::equalConstantTime(state.toUtf8(), expectedState.toUtf8())) {
        throw googleFailed(QStringLiteral("the answer does not belong to this sign-in."));
    }
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty()) throw googleFailed(QStringLiteral("no authorisation code was returned."));
    return code;
}

QByteArray GoogleSignInFlow::tokenRequestForm(const QString& code, const QString& verifier,
                                              const QString& redirectUri) const {
    QUrlQuery form;
    auto add = [&form](const QString& key, const QString& value) {
        // QUrlQuery leaves a plus sign as it is, and form decoding reads that as a space. Encoding
        // first sends "a+b" as "a%2Bb", so the value arrives unchanged.
        form.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    add(QStringLiteral("code"), code);
    add(QStringLiteral("code_verifier"), verifier);
    add(QStringLiteral("redirect_uri"), redirectUri);
    add(QStringLiteral("client_id"), settings_.clientId);
    // Left out entirely when not configured, instead of being sent as an empty field.
    if (!settings_.clientSecret.isEmpty()) add(QStringLiteral("client_secret"), settings_.clientSecret);
    return form.query(QUrl::FullyEncoded).toLatin1();
}

GoogleIdentity GoogleSignInFlow::identityFromTokenResponse(const QByteArray& json) const {
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject()) throw googleFailed(QStringLiteral("the token answer is not understood."));
    const QJsonObject answer = doc.object();
    // Checked before the token because postFormWithCurl hands over a 400 answer as an ordinary
    // body; its description is preferred to the bare error name.
    if (answer.contains(QStringLiteral("error"))) {
        const QString description = answer.value(QStringLiteral("error_description")).toString();
        throw googleFailed(description.isEmpty() ? answer.value(QStringLiteral("error")).toString()
                                                 : description);
    }
    const QJsonObject claims = jwtPayload(answer.value(QStringLiteral("id_token")).toString());
    // The token came straight from the token endpoint over the connection we opened, so its origin is
    // established; what remains is that it was issued for us, by Google, and is still valid.
    if (!audienceMatches(claims.value(QStringLiteral("aud")), settings_.clientId)) {
        throw googleFailed(QStringLiteral("the identity token was issued for another application."));
    }
    const QStringList issuers = settings_.issuers.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!issuers.contains(claims.value(QStringLiteral("iss")).toString())) {
        throw googleFailed(QStringLiteral("the identity token comes from an unknown issuer."));
    }
    // A missing expiry reads as 0 and so counts as long expired.
    const qint64 expires = static_cast<qint64>(claims.value(QStringLiteral("exp")).toDouble());
    if (expires + kClockSkewSeconds < clock_->now().micros / 1'000'000) {
        throw googleFailed(QStringLiteral("the identity token has expired."));
    }
    GoogleIdentity identity;
    identity.subject = claims.value(QStringLiteral("sub")).toString();
    identity.email = claims.value(QStringLiteral("email")).toString();
    const QJsonValue verified = claims.value(QStringLiteral("email_verified"));
    // The claim may come as a JSON boolean or as the text "true". toBool gives false for text, so
    // both forms are tested.
    identity.emailVerified = verified.toBool() || verified.toString() == QStringLiteral("true");
    identity.name = claims.value(QStringLiteral("name")).toString();
    identity.picture = claims.value(QStringLiteral("picture")).toString();
    // The account service finds a linked account by subject and a new one by address, so neither
    // may be empty.
    if (identity.subject.isEmpty() || identity.email.isEmpty()) {
        throw googleFailed(QStringLiteral("the identity token carries no account or address."));
    }
    return identity;
}

GoogleIdentity GoogleSignInFlow::run() {
    const SignInCancellation* cancellation = cancellation_.get();
    // Verifier and state are made anew for each run and live only in its local variables.
    const Pkce pkce = newPkce();
    const QString state = AuthCrypto::newToken();
    QTcpServer server;
    // Port 0 lets the system pick a free port. Listening comes before the address is built,
    // because the redirect must name that port and the browser may answer at once.
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        throw AuthErrors::networkRequestFailed(QStringLiteral("cannot listen for the browser: ") +
                                               server.errorString());
    }
    const QString redirectUri = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
    openBrowser_(authorizationUrl(redirectUri, state, pkce.challenge));

    // The time allowed starts once the opener has returned and covers all connections together,
    // not each one.
    const QDeadlineTimer deadline(settings_.timeoutMs);
    while (true) {
        if (cancellation_) cancellation_->throwIfCancelled();
        // Connections already queued are served first; otherwise one slice is waited, so a
        // cancellation is noticed soon.
        if (!server.hasPendingConnections() && !server.waitForNewConnection(slice(deadline))) {
            if (deadline.hasExpired()) throw AuthErrors::popupClosedByUser();  // the browser never came back
            continue;
        }
        // The socket is also a child of the server, so it must be destroyed first; its scope
        // inside the loop sees to that.
        std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        if (!socket) continue;
        const auto query = redirectQuery(readRequestHead(*socket, deadline, cancellation));
        if (cancellation_) cancellation_->throwIfCancelled();
        // Browsers may send requests of their own, such as for an icon. They get a 404 and the
        // wait goes on, still under the same deadline.
        if (!query ||
            (!query->hasQueryItem(QStringLiteral("code")) && !query->hasQueryItem(QStringLiteral("error")))) {
            answer(*socket, "404 Not Found", QStringLiteral("Not found."));
            if (deadline.hasExpired()) throw AuthErrors::popupClosedByUser();
            continue;
        }
        const bool declined = query->hasQueryItem(QStringLiteral("error"));
        // Answered before the exchange, so the browser does not hang on the token endpoint; the
        // page therefore says nothing about the exchange's outcome.
        answer(*socket, "200 OK",
               declined
                   ? QStringLiteral("Sign-in was cancelled. You can close this window.")
                   : QStringLiteral("Sign-in finished. You can close this window and return to Quorvel."));
        server.close();
        const QString code = codeFromRedirect(*query, state);
        const QByteArray form = tokenRequestForm(code, pkce.verifier, redirectUri);
        const QByteArray body =
            postForm_ ? postForm_(QUrl(settings_.tokenEndpoint), form, settings_.networkTimeoutSeconds)
                      : postFormWithCurl(QUrl(settings_.tokenEndpoint), form, settings_.networkTimeoutSeconds,
                                         cancellation);
        // A supplied poster never sees the cancellation, so it is looked at once more before the
        // identity is read.
        if (cancellation_) cancellation_->throwIfCancelled();
        return identityFromTokenResponse(body);
    }
}

void GoogleSignInFlow::openInSystemBrowser(const QUrl& url) {
    // The desktop services belong to the GUI thread; this flow runs on a worker.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // Queued, so this returns before the browser opens and a failure to open it does not reach
        // the flow; the wait in run then ends at its deadline.
        QMetaObject::invokeMethod(
            app, [url] { QDesktopServices::openUrl(url); }, Qt::QueuedConnection);
    } else {
        QDesktopServices::openUrl(url);
    }
}

QByteArray GoogleSignInFlow::postFormWithCurl(const QUrl& endpoint, const QByteArray& form,
                                              int timeoutSeconds, const SignInCancellation* cancellation) {
    CURL* curl = curl_easy_init();
    if (!curl) throw AuthErrors::networkRequestFailed(QStringLiteral("cannot start the HTTP client"));
    const QByteArray url = endpoint.toString(QUrl::FullyEncoded).toUtf8();
    QByteArray body;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    headers = curl_slist_append(headers, "Accept: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // Curl keeps only the pointer and does not copy the form, so it must stay alive and unchanged
    // until the transfer is over.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeoutSeconds));
    // Keeps curl from using signals for its time-outs, which would not be sound on a worker
    // thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    if (cancellation) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abortWhenCancelled);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<SignInCancellation*>(cancellation));
        // Curl calls the progress callback only when progress reporting is switched on, so without
        // this line the cancellation would go unnoticed.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    // The status has to be read before the handle is released, and the header list may be freed
    // only after the transfer.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (rc == CURLE_ABORTED_BY_CALLBACK) throw SignInCancellation::cancelledError();
    // The buffer holds the more precise text when curl filled it; otherwise the general text for
    // the code is used.
    if (rc != CURLE_OK) {
        throw AuthErrors::networkRequestFailed(
            QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(rc)));
    }
    // A refused code comes back as 400 with a JSON error, which the caller reports; server trouble is a
    // network failure.
    if (status >= 500 || (status >= 300 && status < 400)) {
        // Redirects are not followed, so a 3xx answer ends here instead of being parsed as a token
        // answer.
        throw AuthErrors::networkRequestFailed(QStringLiteral("HTTP %1").arg(status));
    }
    return body;
}

}  // namespace quorvel
