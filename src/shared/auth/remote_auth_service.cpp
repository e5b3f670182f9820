#include "shared/auth/remote_auth_service.h"

#include "shared/auth/auth_errors.h"
#include "shared/platform/private_file.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quorvel {

namespace {

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// The server's error as the program's callers know it, with the program's own texts for the common ones.
AuthError errorOf(const RemoteReply& reply) {
    // Tested first because without an answer there is no error code to read, only the transport's
    // own account of what failed.
    if (!reply.answered()) {
        return AuthErrors::networkRequestFailed(
            reply.certificateRefused
                ? QStringLiteral("the server showed a different certificate than the one accepted")
                : reply.transportError);
    }
    const QString code = reply.errorCode();
    // The server names a wrong address or password alike, so nobody can probe for accounts.
    if (code == QLatin1String("unauthenticated")) return AuthErrors::wrongPassword();
    if (code == QLatin1String("too-many-requests")) return AuthErrors::tooManyRequests();
    if (code == QLatin1String("invalid-email")) return AuthErrors::invalidEmail();
    if (code == QLatin1String("weak-password")) return AuthErrors::weakPassword();
    if (code == QLatin1String("email-already-in-use")) return AuthErrors::emailAlreadyInUse();
    if (code == QLatin1String("user-disabled")) return AuthErrors::userDisabled();
    if (code == QLatin1String("invalid-verification-code")) return AuthErrors::invalidVerificationCode();
    // An answer without a code, such as one with status 502, is reported as "HTTP 502".
    if (code.isEmpty()) return AuthErrors::internalError(QStringLiteral("HTTP %1").arg(reply.status));
    // Codes without a text of their own here pass through unchanged with the server's message, so
    // callers can still tell them apart.
    return AuthError(code, reply.errorMessage());
}

}  // namespace

// The server asks for the authenticator app's code: the sign-in is repeated with it.
class RemoteAuthService::TotpResolver : public MultiFactorResolver {
  public:
    // Keeps the credentials of the first attempt, since the server is sent email, password and
    // code together in the second one. No session exists between the two.
    TotpResolver(RemoteAuthService& service, QString email, QString password)
        : service_(service), email_(std::move(email)), password_(std::move(password)) {}

    std::vector<MultiFactorInfo> hints() const override {
        return {MultiFactorInfo{QStringLiteral("totp"), QStringLiteral("Authenticator app"),
                                QStringLiteral("totp")}};
    }
    // Runs the whole sign-in again, so a success is kept and published like any other. An empty
    // code is left out of the request, which makes it the same as the first attempt.
    AuthUser resolveSignIn(const MultiFactorAssertion& assertion) override {
        return service_.signInWith(email_, password_, assertion.code);
    }

  private:
    // Held by reference, so a resolver may be used only while the service that threw it still
    // exists.
    RemoteAuthService& service_;
    QString email_;
    QString password_;
};

// Restores the kept session without asking the server. The expiry is loaded but not compared with
// the clock here; a token that has run out shows itself by a 401 on the first authorised call.
RemoteAuthService::RemoteAuthService(std::shared_ptr<RemoteEndpoint> endpoint, QString sessionFile)
    : endpoint_(std::move(endpoint)), sessionFile_(std::move(sessionFile)) {
    try {
        if (const auto bytes = PrivateFile::read(sessionFile_)) {
            const QJsonObject kept = QJsonDocument::fromJson(*bytes).object();
            Session session;
            session.token = kept.value(QStringLiteral("token")).toString();
            session.uid = kept.value(QStringLiteral("uid")).toString();
            session.email = kept.value(QStringLiteral("email")).toString();
            session.emailVerified = kept.value(QStringLiteral("emailVerified")).toBool();
            session.expiresAt = kept.value(QStringLiteral("expiresAt")).toString().toLongLong();
            session.displayName = kept.value(QStringLiteral("displayName")).toString();
            // Both values are required because an empty token means "signed out" to the rest of
            // the class. A file that is not valid JSON parses to an empty object and so ends up
            // here with no session.
            if (!session.token.isEmpty() && !session.uid.isEmpty()) session_ = session;
        }
    } catch (const std::exception& error) {
        qWarning().noquote() << "RemoteAuthService: the kept session cannot be read:" << error.what();
    }
    // Published even when nothing was restored, so the feed starts with a definite signed-out
    // state.
    feed_.publish(currentUser());
}

RemoteAuthService::~RemoteAuthService() = default;

std::optional<RemoteAuthService::Session> RemoteAuthService::session() const {
    std::lock_guard lock(mutex_);
    return session_;
}

// Setting the handler does not call it, so a session restored by the constructor is not announced
// through it. It runs inside keep(), which renewals call while they hold refreshMutex_; a handler
// must therefore not start a renewal itself.
void RemoteAuthService::setTokenHandler(std::function<void(const QString&, const QString&)> handler) {
    std::lock_guard lock(mutex_);
    onToken_ = std::move(handler);
}

ListenerRegistration RemoteAuthService::authStateChanges(QObject* context, AuthStateListener listener) {
    return feed_.subscribe(context, std::move(listener));
}

// Empty email and display name are left unset in the user instead of being passed on as empty
// strings.
AuthUser RemoteAuthService::userOf(const Session& session) {
    AuthUser user;
    user.uid = session.uid;
    if (!session.email.isEmpty()) user.email = session.email;
    user.emailVerified = session.emailVerified;
    if (!session.displayName.isEmpty()) user.displayName = session.displayName;
    user.providerIds = QStringList{kPasswordProviderId};
    return user;
}

std::optional<AuthUser> RemoteAuthService::currentUser() const {
    std::lock_guard lock(mutex_);
    if (!session_) return std::nullopt;
    return userOf(*session_);
}

// Gives a copy of the token, or an empty string when signed out; callers compare that copy later
// to see whether the session has changed.
QString RemoteAuthService::bearer() const {
    std::lock_guard lock(mutex_);
    return session_ ? session_->token : QString();
}

void RemoteAuthService::keep(const std::optional<Session>& session) {
    {
        std::lock_guard change(changeMutex_);
        store(session);
    }
    announce(session);
}

void RemoteAuthService::store(const std::optional<Session>& session) {
    {
        std::lock_guard lock(mutex_);
        session_ = session;
    }
    if (session) {
        PrivateFile::write(
            sessionFile_,
            compact(QJsonObject{{QStringLiteral("token"), session->token},
                                {QStringLiteral("uid"), session->uid},
                                {QStringLiteral("email"), session->email},
                                {QStringLiteral("emailVerified"), session->emailVerified},
                                {QStringLiteral("expiresAt"), QString::number(session->expiresAt)},
                                {QStringLiteral("displayName"), session->displayName}}));
    } else {
        PrivateFile::remove(sessionFile_);
    }
}

void RemoteAuthService::announce(const std::optional<Session>& session) {
    std::function<void(const QString&, const QString&)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = onToken_;
    }
    if (handler) handler(session ? session->uid : QString(), session ? session->token : QString());
    feed_.publish(session ? std::optional<AuthUser>(userOf(*session)) : std::nullopt);
}

RemoteAuthService::Session RemoteAuthService::sessionOf(const QJsonObject& json) {
    Session session;
    session.token = json.value(QStringLiteral("token")).toString();
    session.uid = json.value(QStringLiteral("uid")).toString();
    session.email = json.value(QStringLiteral("email")).toString();
    session.emailVerified = json.value(QStringLiteral("emailVerified")).toBool();
    session.expiresAt = json.value(QStringLiteral("expiresAt")).toString().toLongLong();
    if (session.token.isEmpty() || session.uid.isEmpty()) {
        throw AuthError(QStringLiteral("internal-error"),
                        QStringLiteral("The server's answer carried no session."));
    }
    return session;
}

AuthUser RemoteAuthService::adopt(const QJsonObject& json) {
    Session session = sessionOf(json);
    {
        std::lock_guard change(changeMutex_);
        {
            std::lock_guard lock(mutex_);
            // The name is not part of the server's session; the same account keeps the one it had here.
            if (session_ && session_->uid == session.uid) session.displayName = session_->displayName;
        }
        store(session);
    }
    announce(session);
    return userOf(session);
}

std::optional<AuthUser> RemoteAuthService::adoptRenewal(const QJsonObject& json, const QString& staleToken) {
    Session session = sessionOf(json);
    {
        std::lock_guard change(changeMutex_);
        {
            std::lock_guard lock(mutex_);
            // Signed out or signed in anew while the renewal was on its way: that change stands.
            if (!session_ || session_->token != staleToken) {
                if (!session_) return std::nullopt;
                return userOf(*session_);
            }
            session.displayName = session_->uid == session.uid ? session_->displayName : QString();
        }
        store(session);
    }
    announce(session);
    return userOf(session);
}

void RemoteAuthService::endIfStill(const QString& token) {
    {
        std::lock_guard change(changeMutex_);
        if (bearer() != token) return;
        store(std::nullopt);
    }
    announce(std::nullopt);
}

AuthUser RemoteAuthService::signInWith(const QString& email, const QString& password,
                                       const QString& totpCode) {
    QJsonObject request{{QStringLiteral("email"), email.trimmed()}, {QStringLiteral("password"), password}};
    if (!totpCode.isEmpty()) request.insert(QStringLiteral("totpCode"), totpCode);
    const RemoteReply reply = endpoint_->request("POST", QStringLiteral("/v1/session"), compact(request));
    if (reply.status == 200) return adopt(reply.json());
    if (reply.status == 401 && reply.errorCode() == QLatin1String("multi-factor-required")) {
        throw MultiFactorError(std::make_shared<TotpResolver>(*this, email.trimmed(), password));
    }
    // The server locks an address for 15 minutes after repeated failures, as this program does on its own.
    if (reply.errorCode() == QLatin1String("too-many-requests")) throw AuthErrors::signInThrottled();
    throw errorOf(reply);
}

AuthUser RemoteAuthService::signInWithEmailAndPassword(const QString& email, const QString& password) {
    return signInWith(email, password, {});
}

AuthUser RemoteAuthService::createUserWithEmailAndPassword(const QString& email, const QString& password) {
    const RemoteReply reply =
        endpoint_->request("POST", QStringLiteral("/v1/accounts"),
                           compact(QJsonObject{{QStringLiteral("email"), email.trimmed()},
                                               {QStringLiteral("password"), password},
                                               {QStringLiteral("displayName"), QString()}}));
    if (reply.status == 201 || reply.status == 200) return adopt(reply.json());
    if (reply.status != 202) throw errorOf(reply);
    // The server answers a new and a taken address alike and opens no session; signing in tells them apart
    // for the one who knows the password. An address someone else holds fails as taken.
    try {
        return signInWith(email.trimmed(), password, {});
    } catch (const AuthError& error) {
        if (error.code() == AuthErrors::wrongPassword().code()) throw AuthErrors::emailAlreadyInUse();
        throw;
    }
}

void RemoteAuthService::sendPasswordResetEmail(const QString& email) {
    // Sent without a token, so it works while signed out.
    const RemoteReply reply =
        endpoint_->request("POST", QStringLiteral("/v1/password-reset"),
                           compact(QJsonObject{{QStringLiteral("email"), email.trimmed()}}));
    if (reply.status != 200) throw errorOf(reply);
}

void RemoteAuthService::sendEmailVerification() {
    const RemoteReply reply = authorized("POST", QStringLiteral("/v1/verification"), "{}");
    if (reply.status != 200) throw errorOf(reply);
}

QString RemoteAuthService::refreshSession(const QString& staleToken) {
    std::lock_guard turn(refreshMutex_);
    const QString current = bearer();
    // Signed out meanwhile, or renewed by another caller already.
    if (current.isEmpty() || current != staleToken) return current;
    const RemoteReply reply =
        endpoint_->request("POST", QStringLiteral("/v1/session/refresh"), "{}", current);
    if (reply.status == 200) {
        try {
            adoptRenewal(reply.json(), current);
        } catch (const std::exception& error) {
            qWarning().noquote() << "RemoteAuthService: the renewed session cannot be kept:" << error.what();
            return current;
        }
        return bearer();
    }
    if (reply.status == 401) {
        // Expired, or ended elsewhere (signed out, password changed): the user signs in again.
        qWarning().noquote() << "RemoteAuthService: the session ended on the server:" << reply.errorCode();
        endIfStill(current);
        return bearer();  // empty, unless someone signed in meanwhile
    }
    return current;  // not reached now; the caller tries again later
}

RemoteReply RemoteAuthService::authorized(const char* method, const QString& target, const QByteArray& body) {
    const QString token = bearer();
    if (token.isEmpty()) throw AuthErrors::noCurrentUser();
    RemoteReply reply = endpoint_->request(method, target, body, token);
    if (reply.status != 401) return reply;
    const QString fresh = refreshSession(token);
    if (fresh.isEmpty())
        throw AuthError(QStringLiteral("user-token-expired"), QStringLiteral("Please sign in again."));
    if (fresh == token) return reply;
    return endpoint_->request(method, target, body, fresh);
}

std::optional<AuthUser> RemoteAuthService::reload() {
    // One renewal at a time: a second one with the same token would be refused and sign the user out.
    std::lock_guard turn(refreshMutex_);
    const QString token = bearer();
    if (token.isEmpty()) return std::nullopt;
    const RemoteReply reply = endpoint_->request("POST", QStringLiteral("/v1/session/refresh"), "{}", token);
    if (reply.status == 200) return adoptRenewal(reply.json(), token);
    if (reply.status == 401) {
        // The session ended on the server (expired, signed out elsewhere, password reset): sign in again.
        endIfStill(token);
        throw AuthError(
            reply.errorCode().isEmpty() ? QStringLiteral("user-token-expired") : reply.errorCode(),
            reply.errorMessage().isEmpty() ? QStringLiteral("Please sign in again.") : reply.errorMessage());
    }
    throw errorOf(reply);
}

void RemoteAuthService::updateDisplayName(const QString& displayName) {
    std::optional<Session> session;
    {
        // Read and written in one change: a sign-out in between would otherwise be undone.
        std::lock_guard change(changeMutex_);
        {
            std::lock_guard lock(mutex_);
            if (!session_) throw AuthErrors::noCurrentUser();
            session = session_;
        }
        session->displayName = displayName;
        store(session);
    }
    announce(session);
}

void RemoteAuthService::deleteCurrentUser() {
    throw AuthErrors::operationNotAllowed(
        QStringLiteral("Accounts on a server are removed by the server's operator."));
}

void RemoteAuthService::signOut() {
    const QString token = bearer();
    if (!token.isEmpty()) {
        // Ends the session on the server when it can be reached; signing out here never waits for it.
        const RemoteReply reply =
            endpoint_->request("DELETE", QStringLiteral("/v1/session"), {}, token, std::chrono::seconds(5));
        if (reply.status != 200 && reply.status != 204) {
            qWarning().noquote() << "RemoteAuthService: the server session was not ended:" << reply.status
                                 << reply.transportError;
        }
    }
    // Reached whatever the server replied, so a failed request still ends the session here.
    keep(std::nullopt);
}

AuthUser RemoteAuthService::signInWithGoogle(std::shared_ptr<SignInCancellation>) {
    throw AuthErrors::operationNotAllowed(
        QStringLiteral("Google sign-in is not available with a server; sign in with your email."));
}

// Returns true even when the list of claimed entries is empty; failures are reported by
// exceptions, not by the result.
bool RemoteAuthService::claimPendingAccounts() {
    const RemoteReply reply = authorized("POST", QStringLiteral("/v1/claim-pending"), "{}");
    if (reply.status != 200) throw errorOf(reply);
    const auto claimed = reply.json().value(QStringLiteral("claimed")).toArray();
    if (!claimed.isEmpty())
        qDebug().noquote() << "RemoteAuthService: pending guests moved into the account:" << claimed.size();
    return true;
}

}  // namespace quorvel
