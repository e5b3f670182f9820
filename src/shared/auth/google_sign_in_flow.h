#pragma once

#include "shared/auth/local_auth_settings.h"
#include "shared/auth/sign_in_cancellation.h"
#include "shared/platform/clock.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// Who Google says signed in, from the ID token of the code exchange.
struct GoogleIdentity {
    QString subject;
    QString email;
    bool emailVerified = false;
    QString name;
    QString picture;
};

// OAuth 2.0 authorisation code with PKCE for an installed app: the system browser signs the user in at
// Google and comes back to a one-shot HTTP listener on 127.0.0.1; the code is exchanged at the token
// endpoint. Runs synchronously on the caller's (worker) thread; throws AuthError. A cancellation stops the
// wait within a fraction of a second and closes the listener, so a browser answering later reaches nobody.
class GoogleSignInFlow {
  public:
    // Shows the address to the user (the system browser by default).
    using BrowserOpener = std::function<void(const QUrl&)>;
    // POSTs a form and gives the response body; throws AuthError("network-request-failed") when the
    // endpoint cannot be reached or answers with an error status.
    using FormPoster =
        std::function<QByteArray(const QUrl& endpoint, const QByteArray& form, int timeoutSeconds)>;

    struct Pkce {
        QString verifier;
        QString challenge;
    };

    GoogleSignInFlow(GoogleSignInSettings settings, std::shared_ptr<Clock> clock,
                     BrowserOpener openBrowser = {}, FormPoster postForm = {});

    // Polled while waiting on the browser and during the code exchange; none waits until the time-out.
    void setCancellation(std::shared_ptr<SignInCancellation> cancellation) {
        cancellation_ = std::move(cancellation);
    }

    GoogleIdentity run();

    static Pkce newPkce();
    // S256: base64url(SHA-256(verifier)) without padding.
    static QString challengeFor(const QString& verifier);
    QUrl authorizationUrl(const QString& redirectUri, const QString& state, const QString& challenge) const;
    // The query of a browser request "GET /path?query HTTP/1.1"; none for anything else.
    static std::optional<QUrlQuery> redirectQuery(const QByteArray& requestHead);
    // Checks the redirect against the state sent and gives the authorisation code; a refusal or a
    // mismatch throws ("popup-closed-by-user" when the user declined).
    static QString codeFromRedirect(const QUrlQuery& query, const QString& expectedState);
    QByteArray tokenRequestForm(const QString& code, const QString& verifier,
                                const QString& redirectUri) const;
    // Reads the ID token out of the token endpoint's JSON answer and checks audience, issuer and expiry.
    GoogleIdentity identityFromTokenResponse(const QByteArray& json) const;

    static void openInSystemBrowser(const QUrl& url);
    // cancellation: aborts the transfer once cancelled (may be null).
    static QByteArray postFormWithCurl(const QUrl& endpoint, const QByteArray& form, int timeoutSeconds,
                                       const SignInCancellation* cancellation = nullptr);

  private:
    GoogleSignInSettings settings_;
    std::shared_ptr<Clock> clock_;
    BrowserOpener openBrowser_;
    FormPoster postForm_;  // empty: libcurl, cancellable
    std::shared_ptr<SignInCancellation> cancellation_;
};

}  // namespace quorvel
