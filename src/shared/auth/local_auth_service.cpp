/*
 * Keeps accounts, sessions, mailed one-time codes and second factors in a local database and signs
 * users in by password or Google. Both ways meet in finishFirstFactor, which either starts a
 * session or throws a challenge whose resolver comes back through resolveSecondFactor. A session
 * exists as a row with a token hash, a private file with the token, and session_ in memory.
 * sessionChangeMutex_ covers a whole change of these and is taken before sessionMutex_, which
 * guards just the memory copy; lazyMutex_ guards values made on first use. Public operations that
 * reach the store run inside guarded.
 */
#include "shared/auth/local_auth_service.h"

#include "shared/auth/account_mail.h"
#include "shared/auth/account_policy.h"
#include "shared/auth/auth_crypto.h"
#include "shared/auth/auth_errors.h"
#include "shared/auth/totp.h"
#include "shared/platform/app_config.h"
#include "shared/platform/private_file.h"

#include <QDebug>
#include <QDir>

#include <atomic>

namespace quorvel {

namespace {

// sendActionMail stores these same names with each code, so requireToken can compare a stored
// purpose with them directly.
const QString kVerifyPurpose = EmailActionLink::modeName(EmailActionLink::Mode::VerifyEmail);
const QString kResetPurpose = EmailActionLink::modeName(EmailActionLink::Mode::ResetPassword);

// Wrong passwords and wrong second-factor codes are counted under this one limit, per address key.
const AccountPolicy::AttemptLimit& kFailedSignIns = AccountPolicy::kFailedSignIns;

// Callers must go on with the returned address, not with their raw input, since it is what gets
// stored and turned into the lookup key.
QString requireValidEmail(const QString& email) {
    const std::optional<QString> trimmed = AccountPolicy::plainAddress(email);
    if (!trimmed) throw AuthErrors::invalidEmail();
    return *trimmed;
}

// A password the service is asked to store.
void requireGoodPassword(const QString& password) {
    // Account creation and password reset come through here but sign-in does not, so a stricter
    // policy does not lock out passwords already stored.
    if (const auto refusal = AccountPolicy::passwordRefusal(password)) throw AuthErrors::of(*refusal);
}

// Treats empty text as absent. Clearing a display name therefore stores none, and a later Google
// sign-in that links the account may fill it.
std::optional<QString> nonEmpty(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return std::nullopt;
    return text;
}

// Builds the snapshot handed to callers and listeners; the password hash, the disabled flag and
// the Google subject stay behind. A later change to the account needs a new snapshot.
AuthUser toAuthUser(const AccountRecord& account) {
    AuthUser user;
    user.uid = account.uid;
    user.email = account.email;
    user.emailVerified = account.emailVerified;
    user.displayName = nonEmpty(account.displayName);
    user.photoUrl = nonEmpty(account.photoUrl);
    user.providerIds = account.providers;
    return user;
}

}  // namespace

// Finishes a sign-in that stopped at the second factor. Holds only the account id, never the password.
class LocalAuthService::Resolver : public MultiFactorResolver {
  public:
    // The weak pointer refers to the service's own self_ cell, so a challenge that outlasts the
    // service finds it empty and reports an expired session.
    Resolver(std::weak_ptr<LocalAuthService*> service, QString uid, QString emailKey, qint64 expiresAt,
             std::vector<MultiFactorInfo> hints)
        : service_(std::move(service)),
          uid_(std::move(uid)),
          emailKey_(std::move(emailKey)),
          expiresAt_(expiresAt),
          hints_(std::move(hints)) {}

    std::vector<MultiFactorInfo> hints() const override { return hints_; }

    // Delegates the check to the service after making sure that this challenge is unused and in
    // time. The moment of expiry itself still passes, as only a later time is refused.
    AuthUser resolveSignIn(const MultiFactorAssertion& assertion) override {
        auto service = service_.lock();
        if (!service || used_.load()) throw AuthErrors::multiFactorSessionExpired();
        if ((*service)->nowMicros() > expiresAt_) throw AuthErrors::multiFactorSessionExpired();
        AuthUser user = (*service)->resolveSecondFactor(uid_, emailKey_, assertion);
        // Set only after success: a mistyped code throws before this line and leaves the challenge
        // open for another try.
        used_ = true;
        return user;
    }

  private:
    std::weak_ptr<LocalAuthService*> service_;
    QString uid_;
    QString emailKey_;
    qint64 expiresAt_;
    std::vector<MultiFactorInfo> hints_;
    std::atomic<bool> used_ = false;
};

// Lets an AuthError through unchanged and wraps other standard exceptions as internal errors. The
// return type is deduced, so this definition has to stand above the methods that call it.
template <typename F>
auto LocalAuthService::guarded(F&& work) {
    try {
        return work();
    } catch (const AuthError&) {
        throw;
    } catch (const std::exception& e) {
        throw AuthErrors::internalError(QString::fromStdString(e.what()));
    }
}

LocalAuthService::LocalAuthService(const QString& databasePath, const QString& configDirectory,
                                   std::shared_ptr<Clock> clock, LocalAuthSettings settings,
                                   MailerSettings mailerSettings)
    : configDirectory_(configDirectory),
      clock_(std::move(clock)),
      settings_(std::move(settings)),
      mailer_(std::move(mailerSettings), clock_),
      store_(databasePath),
      browserOpener_(&GoogleSignInFlow::openInSystemBrowser),
      self_(std::make_shared<LocalAuthService*>(this)) {
    // With no path configured, the key's place is derived from the database path, so it must be
    // settled before deviceKey is first called.
    if (settings_.deviceKeyPath.isEmpty())
        settings_.deviceKeyPath = LocalAuthSettings::defaultDeviceKeyPath(databasePath);
    // Runs without the session lock, as no other thread knows this object yet. It is not inside
    // guarded either, so a store failure leaves the constructor as it was thrown.
    restoreSession();
    std::lock_guard lock(sessionMutex_);
    if (session_) feed_.publish(session_->user);
}

std::unique_ptr<LocalAuthService> LocalAuthService::fromAppConfig(std::shared_ptr<Clock> clock) {
    const QString databasePath = AppConfig::databasePath();
    return std::make_unique<LocalAuthService>(databasePath, AppConfig::configDirectory(), std::move(clock),
                                              LocalAuthSettings::fromAppConfig(databasePath),
                                              MailerSettings::fromAppConfig());
}

LocalAuthService::~LocalAuthService() = default;

QString LocalAuthService::sessionFilePath(const QString& configDirectory) {
    return QDir(configDirectory).filePath(QStringLiteral("auth-session.token"));
}

qint64 LocalAuthService::nowMicros() const { return clock_->now().micros; }

// Takes effect at the next signInWithGoogle, which copies it into its flow. An empty opener makes
// the flow use the system browser.
void LocalAuthService::setGoogleBrowserOpener(GoogleSignInFlow::BrowserOpener opener) {
    browserOpener_ = std::move(opener);
}

// ---- session ----

void LocalAuthService::restoreSession() {
    const QString path = sessionFilePath(configDirectory_);
    std::optional<QByteArray> raw;
    try {
        raw = PrivateFile::read(path);
    } catch (const std::exception&) {
        return;  // an unreadable token file is a signed-out start
    }
    if (!raw) return;
    // The file holds the token and the database only its hash, so the lookup goes by hash.
    // Trimming keeps a trailing line break in the file from changing it.
    const QByteArray hash = AuthCrypto::tokenHash(QString::fromLatin1(raw->trimmed()));
    const auto record = store_.session(hash);
    const auto account = record ? store_.accountByUid(record->uid) : std::nullopt;
    // A token without a row, a row without an account and a disabled account all mean a signed-out
    // start. The file is removed so the next start does not repeat the lookup.
    if (!account || account->disabled) {
        if (record) store_.deleteSession(hash);
        PrivateFile::remove(path);
        return;
    }
    // Keeps the time of the original sign-in. Using the current time would let a restart count as
    // a recent sign-in for deleteCurrentUser.
    session_ = Session{toAuthUser(*account), hash, record->signedInAt};
}

// Gives a copy, so callers can do slow store work without holding the lock. The session may have
// changed by then, which is why reload passes the hash it looked at to endLocalSession.
std::optional<LocalAuthService::Session> LocalAuthService::session() const {
    std::lock_guard lock(sessionMutex_);
    return session_;
}

std::optional<LocalAuthService::Session> LocalAuthService::replaceSession(std::optional<Session> next) {
    std::lock_guard lock(sessionMutex_);
    // After the swap, next holds the former session, which is returned so that startSession can
    // delete its row.
    std::swap(session_, next);
    return next;
}

// Writes the row first, then the file, then the memory copy. A stop in between leaves at worst a
// row whose token nobody holds, never a new token in the file without its row.
AuthUser LocalAuthService::startSession(const AccountRecord& account) {
    const QString token = AuthCrypto::newToken();
    const QByteArray hash = AuthCrypto::tokenHash(token);
    const qint64 now = nowMicros();
    store_.insertSession(hash, account.uid, now);
    AuthUser user = toAuthUser(account);
    // One change at a time, so the token file and the session in force always name the same session.
    std::lock_guard change(sessionChangeMutex_);
    try {
        // The token itself goes only to this file. If writing fails, the new row is taken back and
        // the session in force so far stays as it is.
        PrivateFile::write(sessionFilePath(configDirectory_), token.toLatin1());
    } catch (...) {
        store_.deleteSession(hash);
        throw;
    }
    const std::optional<Session> previous = replaceSession(Session{user, hash, now});
    feed_.publish(user);
    if (previous) {
        // The file no longer holds the old token, so nobody can present it: a row left over is harmless.
        try {
            store_.deleteSession(previous->tokenHash);
        } catch (const std::exception& error) {
            qWarning().noquote() << "The previous session stays in the account database:" << error.what();
        }
    }
    return user;
}

// Without a hash, ends whatever session is current; with one, only that session. If another
// sign-in replaced the session that reload was checking, the hashes differ and the new one
// survives.
void LocalAuthService::endLocalSession(const std::optional<QByteArray>& expectedTokenHash) {
    std::lock_guard change(sessionChangeMutex_);
    const std::optional<Session> current = session();
    if (!current) return;
    if (expectedTokenHash && current->tokenHash != *expectedTokenHash) return;
    // The row goes first: if the store throws, file and memory are untouched and the user is still
    // signed in.
    store_.deleteSession(current->tokenHash);
    PrivateFile::remove(sessionFilePath(configDirectory_));
    replaceSession(std::nullopt);
    feed_.publish(std::nullopt);
}

void LocalAuthService::refreshCurrentUser(const AccountRecord& account) {
    std::lock_guard lock(sessionMutex_);
    // The account may not be the signed-in one, for example when a verification link belongs to
    // somebody else, so the ids are compared. Nothing is published to the listeners.
    if (session_ && session_->user.uid == account.uid) session_->user = toAuthUser(account);
}

ListenerRegistration LocalAuthService::authStateChanges(QObject* context, AuthStateListener listener) {
    return feed_.subscribe(context, std::move(listener));
}

// Answers from memory without asking the database; changes made by another copy show up only after
// reload.
std::optional<AuthUser> LocalAuthService::currentUser() const {
    std::lock_guard lock(sessionMutex_);
    if (!session_) return std::nullopt;
    return session_->user;
}

std::optional<AuthUser> LocalAuthService::reload() {
    return guarded([&]() -> std::optional<AuthUser> {
        const auto current = session();
        if (!current) return std::nullopt;
        // Asks for the row and not just the account, so a session ended by a password reset
        // elsewhere is noticed here and ends on this side too.
        const auto record = store_.session(current->tokenHash);
        const auto account = record ? store_.accountByUid(record->uid) : std::nullopt;
        if (!account) {
            endLocalSession(current->tokenHash);
            return std::nullopt;
        }
        if (account->disabled) {
            // The session is ended before the error is thrown, so a caller that ignores the error
            // is still signed out.
            endLocalSession(current->tokenHash);
            throw AuthErrors::userDisabled();
        }
        refreshCurrentUser(*account);
        return currentUser();
    });
}

void LocalAuthService::signOut() {
    // Does nothing when nobody is signed in.
    guarded([&] { endLocalSession(); });
}

// ---- e-mail and password ----

void LocalAuthService::throwIfThrottled(const QString& emailKey) {
    // Called before the password or code is looked at, so even a correct one is refused while the
    // limit is reached.
    if (kFailedSignIns.reached(store_, emailKey, nowMicros())) throw AuthErrors::signInThrottled();
}

void LocalAuthService::recordFailedSignIn(const QString& emailKey) {
    // The kind name must be the one clearAttempts is given, or a successful sign-in would not wipe
    // these entries.
    store_.recordAttempt(kFailedSignIns.kindName(), emailKey, nowMicros());
}

// A hash of a random token that nobody knows, made with the same cost as real password hashes. It
// is set once, so the reference stays good after the lock is released.
const QString& LocalAuthService::dummyPasswordHash() {
    std::lock_guard lock(lazyMutex_);
    if (!dummyHash_) dummyHash_ = AuthCrypto::hashPassword(AuthCrypto::newToken(), settings_.passwordCost);
    return *dummyHash_;
}

AuthUser LocalAuthService::createUserWithEmailAndPassword(const QString& email, const QString& password) {
    return guarded([&] {
        const QString trimmed = requireValidEmail(email);
        requireGoodPassword(password);
        const QString key = AccountPolicy::addressKey(trimmed);
        // Spares the costly hashing when the address is already taken; the insert below still has
        // the last word.
        if (store_.accountByEmailKey(key)) throw AuthErrors::emailAlreadyInUse();
        AccountRecord account;
        account.uid = AuthCrypto::newUserId();
        account.email = trimmed;
        account.emailKey = key;
        account.passwordHash = AuthCrypto::hashPassword(password, settings_.passwordCost);
        account.providers = QStringList{kPasswordProviderId};
        account.createdAt = nowMicros();
        // The unique key settles a race with another copy creating the same address.
        if (!store_.insertAccount(account)) throw AuthErrors::emailAlreadyInUse();
        // Goes straight to a session, past finishFirstFactor, because an account made a moment ago
        // has no second factor.
        return startSession(account);
    });
}

AuthUser LocalAuthService::signInWithEmailAndPassword(const QString& email, const QString& password) {
    return guarded([&] {
        const QString key = AccountPolicy::addressKey(requireValidEmail(email));
        throwIfThrottled(key);
        const auto account = store_.accountByEmailKey(key);
        // An account without a password hash, such as one made by googleAccount, is handled like
        // an unknown address.
        if (!account || !account->passwordHash) {
            // Same work as a real check, so the time taken does not tell whether the address exists.
            AuthCrypto::verifyPassword(dummyPasswordHash(), password);
            recordFailedSignIn(key);
            throw AuthErrors::userNotFound();
        }
        if (!AuthCrypto::verifyPassword(*account->passwordHash, password)) {
            recordFailedSignIn(key);
            throw AuthErrors::wrongPassword();
        }
        // Comes after the password check, so only someone who knows the password learns that the
        // account is disabled.
        if (account->disabled) throw AuthErrors::userDisabled();
        return finishFirstFactor(*account);
    });
}

// Returns a user only when the account has no second factor; otherwise it leaves by throwing
// MultiFactorError with the enrolled factors as hints. Callers must have checked the disabled flag
// already.
AuthUser LocalAuthService::finishFirstFactor(const AccountRecord& account) {
    const auto factors = store_.totpFactorsOf(account.uid);
    if (factors.empty()) {
        // Cleared here only when no second factor follows. Clearing it before the challenge would
        // let someone who knows the password reset the count between guesses at the code.
        store_.clearAttempts(kFailedSignIns.kindName(), account.emailKey);
        return startSession(account);
    }
    std::vector<MultiFactorInfo> hints;
    for (const TotpFactorRecord& factor : factors) hints.push_back({factor.enrolmentId, factor.displayName});
    throw MultiFactorError(std::make_shared<Resolver>(self_, account.uid, account.emailKey,
                                                      nowMicros() + AccountPolicy::kSecondFactorWindow,
                                                      std::move(hints)));
}

AuthUser LocalAuthService::resolveSecondFactor(const QString& uid, const QString& emailKey,
                                               const MultiFactorAssertion& assertion) {
    return guarded([&] {
        // The count is tested again for every code, so the resolver cannot be used to try codes
        // past the limit.
        throwIfThrottled(emailKey);
        std::optional<TotpFactorRecord> factor;
        // Factors are read anew instead of being kept in the resolver, so one removed after the
        // challenge was issued no longer works.
        for (TotpFactorRecord& candidate : store_.totpFactorsOf(uid)) {
            if (candidate.enrolmentId == assertion.enrolmentId) factor = std::move(candidate);
        }
        if (!factor) throw AuthErrors::invalidVerificationCode();
        const QByteArray secret = deviceKey().open(factor->sealedSecret);
        // The service keeps time in microseconds, so it is divided down to seconds for the code
        // check. The last used step goes in as well.
        const auto step = Totp::matchingStep(secret, assertion.code, nowMicros() / AccountPolicy::kSecond,
                                             factor->lastUsedStep);
        // The claim is atomic in the database, so two copies racing with one code cannot both pass.
        if (!step || !store_.claimTotpStep(factor->enrolmentId, *step)) {
            // A wrong code and a right one whose step was already claimed get the same answer and
            // both count as failures.
            recordFailedSignIn(emailKey);
            throw AuthErrors::invalidVerificationCode();
        }
        // The account may have been disabled or deleted since the first factor, so it is read
        // again before a session starts.
        const auto account = store_.accountByUid(uid);
        if (!account) throw AuthErrors::userNotFound();
        if (account->disabled) throw AuthErrors::userDisabled();
        store_.clearAttempts(kFailedSignIns.kindName(), emailKey);
        return startSession(*account);
    });
}

void LocalAuthService::updateDisplayName(const QString& displayName) {
    guarded([&] {
        const auto current = session();
        if (!current) throw AuthErrors::noCurrentUser();
        // An empty name is stored as none. The account is then read back, so the session shows
        // what the store holds.
        store_.setDisplayName(current->user.uid, nonEmpty(displayName));
        if (const auto account = store_.accountByUid(current->user.uid)) refreshCurrentUser(*account);
    });
}

void LocalAuthService::deleteCurrentUser() {
    guarded([&] {
        const auto current = session();
        if (!current) throw AuthErrors::noCurrentUser();
        // Measured from the sign-in itself, not from the last start of the program. An age of
        // exactly the window still passes.
        if (nowMicros() - current->signedInAt > AccountPolicy::kRecentSignInWindow)
            throw AuthErrors::requiresRecentLogin();
        // The account goes before the session: if deleting fails, the user stays signed in and can
        // try again.
        store_.deleteAccount(current->user.uid);
        endLocalSession();
    });
}

// ---- e-mail actions ----

void LocalAuthService::sendActionMail(const AccountRecord& account, EmailActionLink::Mode mode) {
    // The code leaves only inside the mail while the store gets its hash, so the link cannot be
    // rebuilt from the database.
    const QString code = AuthCrypto::newToken();
    const qint64 now = nowMicros();
    // Stored before sending, so the link works as soon as the mail arrives. If sending fails the
    // row stays, and a retry makes a new code.
    store_.insertEmailToken(AuthCrypto::tokenHash(code),
                            EmailTokenRecord{account.uid, EmailActionLink::modeName(mode),
                                             now + AccountPolicy::linkLifetime(mode)},
                            now);
    // Both callers have made sure that there is an address, so the empty fallback is not reached
    // through them.
    const QString email = account.email.value_or(QString());
    const QString link = EmailActionLink{mode, code}.toUrl(settings_.actionLinkBaseUrl);
    try {
        mailer_.send(AccountMail::actionLink(mode, email, link));
    } catch (const MailError& e) {
        // Converted here because guarded would otherwise report a mail failure as an internal
        // error.
        throw AuthErrors::networkRequestFailed(QString::fromStdString(e.what()));
    }
}

void LocalAuthService::sendEmailVerification() {
    guarded([&] {
        const auto current = session();
        if (!current) throw AuthErrors::noCurrentUser();
        const auto account = store_.accountByUid(current->user.uid);
        if (!account) throw AuthErrors::userNotFound();
        if (!account->email) throw AuthErrors::invalidEmail();
        // Counted by account id, as the account is known here; resets are counted by address
        // because there the account may not exist. The claim comes before sending, so a failed
        // mail is not given back.
        if (!AccountPolicy::kVerificationMails.claim(store_, account->uid, nowMicros()))
            throw AuthErrors::tooManyRequests();
        sendActionMail(*account, EmailActionLink::Mode::VerifyEmail);
    });
}

void LocalAuthService::sendPasswordResetEmail(const QString& email) {
    guarded([&] {
        const QString key = AccountPolicy::addressKey(requireValidEmail(email));
        // Counted for every address, known or not, so a refusal tells nothing either.
        if (!AccountPolicy::kResetMails.claim(store_, key, nowMicros())) throw AuthErrors::tooManyRequests();
        const auto account = store_.accountByEmailKey(key);
        // An unknown address gets no mail and no error, so the answer does not tell who has an account.
        if (!account || !account->email || account->disabled) return;
        // An account that has no password yet gets the mail too; confirmPasswordReset then adds
        // the password sign-in to it.
        sendActionMail(*account, EmailActionLink::Mode::ResetPassword);
    });
}

// Looks a code up and checks purpose and expiry without spending it. An empty purpose accepts any
// kind; the code is trimmed before hashing, and callers that hash it again must trim it too.
EmailTokenRecord LocalAuthService::requireToken(const QString& code, const QString& purpose) {
    const auto token = store_.emailToken(AuthCrypto::tokenHash(code.trimmed()));
    // A code mailed for another purpose gets the same answer as an unknown one, so a verification
    // link cannot set a password.
    if (!token || (!purpose.isEmpty() && token->purpose != purpose)) throw AuthErrors::invalidActionCode();
    // The code still works at the exact moment of expiry and fails after it.
    if (nowMicros() > token->expiresAt) throw AuthErrors::expiredActionCode();
    return *token;
}

ActionCodeInfo LocalAuthService::checkActionCode(const QString& code) {
    return guarded([&] {
        // Accepts either purpose and only reads, so checking a link leaves it usable for the
        // action that follows.
        const EmailTokenRecord token = requireToken(code, {});
        const auto account = store_.accountByUid(token.uid);
        if (!account) throw AuthErrors::invalidActionCode();
        const auto mode = token.purpose == kResetPurpose ? EmailActionLink::Mode::ResetPassword
                                                         : EmailActionLink::Mode::VerifyEmail;
        return ActionCodeInfo{mode, account->email.value_or(QString())};
    });
}

void LocalAuthService::applyEmailVerificationCode(const QString& code) {
    guarded([&] {
        const EmailTokenRecord token = requireToken(code, kVerifyPurpose);
        // requireToken only read the code, so the store's answer decides: when it refuses to apply
        // it, nothing is refreshed and the code is reported as invalid.
        if (!store_.applyEmailVerification(AuthCrypto::tokenHash(code.trimmed()), token.uid)) {
            throw AuthErrors::invalidActionCode();
        }
        if (const auto account = store_.accountByUid(token.uid)) refreshCurrentUser(*account);
    });
}

void LocalAuthService::confirmPasswordReset(const QString& code, const QString& newPassword) {
    guarded([&] {
        const EmailTokenRecord token = requireToken(code, kResetPurpose);
        // Comes before the code is applied, so a refused password leaves the link usable for
        // another try.
        requireGoodPassword(newPassword);
        const QString hash = AuthCrypto::hashPassword(newPassword, settings_.passwordCost);
        if (!store_.applyPasswordReset(AuthCrypto::tokenHash(code.trimmed()), token.uid, hash)) {
            throw AuthErrors::invalidActionCode();
        }
        if (auto account = store_.accountByUid(token.uid)) {
            // An account made through Google may get its first password this way, so the password
            // provider is added to its list if it is not there.
            if (!account->providers.contains(kPasswordProviderId)) {
                account->providers.append(kPasswordProviderId);
                store_.updateAccount(*account);
            }
            // Lets the user sign in with the new password at once, even if wrong attempts had
            // reached the limit.
            store_.clearAttempts(kFailedSignIns.kindName(), account->emailKey);
        }
        // The reset ended every session of the account, this copy's included.
        const auto current = session();
        // The store cannot reach this copy's token file or memory, so they are cleared here, and
        // only if the reset account is the one signed in.
        if (current && current->user.uid == token.uid) endLocalSession();
    });
}

bool LocalAuthService::isUsedActionCode(const QString& code) {
    return guarded([&] { return store_.emailTokenUsed(AuthCrypto::tokenHash(code.trimmed())); });
}

// ---- operator actions ----

AccountRecord LocalAuthService::requireAccountByEmail(const QString& email) {
    const auto account = store_.accountByEmailKey(AccountPolicy::addressKey(requireValidEmail(email)));
    // Only operator actions look accounts up this way, so the answer may say plainly that there is none.
    if (!account)
        throw AuthError(QStringLiteral("user-not-found"),
                        QStringLiteral("No account has this email address."));
    return *account;
}

std::vector<AccountSummary> LocalAuthService::listAccounts() {
    return guarded([&] {
        std::vector<AccountSummary> summaries;
        // Factors are looked up once per account. A missing address or display name becomes empty
        // text in the summary.
        for (const AccountRecord& account : store_.allAccounts()) {
            summaries.push_back(AccountSummary{account.uid, account.email.value_or(QString()),
                                               account.emailVerified, account.displayName.value_or(QString()),
                                               account.providers, account.disabled,
                                               static_cast<int>(store_.totpFactorsOf(account.uid).size()),
                                               Timestamp::fromMicros(account.createdAt)});
        }
        return summaries;
    });
}

// Loaded on first use, so the key file is not needed until a second factor is. The lock keeps two
// threads from creating the file at once, and after a failure the next call tries again.
const DeviceKey& LocalAuthService::deviceKey() {
    std::lock_guard lock(lazyMutex_);
    if (!deviceKey_) deviceKey_ = DeviceKey::loadOrCreate(settings_.deviceKeyPath);
    return *deviceKey_;
}

TotpEnrolment LocalAuthService::enrolTotp(const QString& email, const QString& displayName,
                                          const QByteArray& secret) {
    return guarded([&] {
        const AccountRecord account = requireAccountByEmail(email);
        // An empty secret asks for a random one; a given secret is taken over as it is.
        const QByteArray factorSecret =
            secret.isEmpty() ? AuthCrypto::randomBytes(Totp::kSecretBytes) : secret;
        TotpFactorRecord factor;
        factor.enrolmentId = AuthCrypto::newUserId();
        factor.uid = account.uid;
        factor.displayName = displayName;
        // Only the sealed form reaches the database. The plain secret leaves once, in the returned
        // URI, which has to reach the user.
        factor.sealedSecret = deviceKey().seal(factorSecret);
        factor.createdAt = nowMicros();
        // The factor counts from here on: the next sign-in to this account finds it in
        // finishFirstFactor and asks for a code.
        store_.insertTotpFactor(factor);
        return TotpEnrolment{
            factor.enrolmentId,
            Totp::otpauthUri(settings_.totpIssuer, account.email.value_or(account.uid), factorSecret)};
    });
}

void LocalAuthService::setAccountDisabled(const QString& email, bool disabled) {
    guarded([&] {
        AccountRecord account = requireAccountByEmail(email);
        // Sign-ins are refused from now on. A session already running ends when its copy calls
        // reload or starts again.
        account.disabled = disabled;
        store_.updateAccount(account);
    });
}

// ---- Google ----

AccountRecord LocalAuthService::googleAccount(const GoogleIdentity& identity) {
    // The subject is looked up first because it stays the same when the Google address changes. A
    // linked account is returned as stored, without taking over a new address, name or picture.
    if (auto linked = store_.accountByGoogleSubject(identity.subject)) return *linked;
    const QString trimmed = requireValidEmail(identity.email);
    const QString key = AccountPolicy::addressKey(trimmed);
    if (auto existing = store_.accountByEmailKey(key)) {
        // Only an address Google vouches for may take over an existing account.
        if (!identity.emailVerified) throw AuthErrors::accountExistsWithDifferentCredential();
        existing->googleSubject = identity.subject;
        if (!existing->providers.contains(kGoogleProviderId)) existing->providers.append(kGoogleProviderId);
        // True by the check above, which let only a verified address get this far.
        existing->emailVerified = true;
        // A name or picture already on the account wins; Google's is used only to fill a gap.
        if (!nonEmpty(existing->displayName) && !identity.name.isEmpty())
            existing->displayName = identity.name;
        if (!nonEmpty(existing->photoUrl) && !identity.picture.isEmpty())
            existing->photoUrl = identity.picture;
        store_.updateAccount(*existing);
        return *existing;
    }
    AccountRecord account;
    account.uid = AuthCrypto::newUserId();
    account.email = trimmed;
    account.emailKey = key;
    account.emailVerified = identity.emailVerified;
    if (!identity.name.isEmpty()) account.displayName = identity.name;
    if (!identity.picture.isEmpty()) account.photoUrl = identity.picture;
    account.providers = QStringList{kGoogleProviderId};
    account.googleSubject = identity.subject;
    account.createdAt = nowMicros();
    // A refused insert means the subject or address was taken since the lookups. If the subject is
    // now found, the same person signed in elsewhere and that account is used; otherwise the
    // address belongs to another account.
    if (!store_.insertAccount(account)) {
        // Another copy created it meanwhile.
        if (auto linked = store_.accountByGoogleSubject(identity.subject)) return *linked;
        throw AuthErrors::emailAlreadyInUse();
    }
    return account;
}

bool LocalAuthService::googleSignInAvailable() const {
    return !settings_.google.clientId.trimmed().isEmpty();
}

// Blocks until the browser comes back, the time runs out or the user cancels, so it belongs on a
// worker thread. The cancellation may be null.
AuthUser LocalAuthService::signInWithGoogle(std::shared_ptr<SignInCancellation> cancellation) {
    return guarded([&] {
        if (settings_.google.clientId.isEmpty()) {
            throw AuthErrors::operationNotAllowed(QStringLiteral("Google sign-in is not configured."));
        }
        // One flow per attempt, working on copies of the settings and the opener.
        GoogleSignInFlow flow(settings_.google, clock_, browserOpener_);
        flow.setCancellation(cancellation);
        const GoogleIdentity identity = flow.run();
        // Nothing is stored for an answer that arrives after the user cancelled.
        if (cancellation && !cancellation->beginFinishing()) throw SignInCancellation::cancelledError();
        const AccountRecord account = googleAccount(identity);
        // Has to be tested here, as googleAccount also returns disabled accounts and
        // finishFirstFactor does not look at the flag.
        if (account.disabled) throw AuthErrors::userDisabled();
        // Google replaces only the password: an enrolled second factor is still asked for.
        return finishFirstFactor(account);
    });
}

}  // namespace quorvel
