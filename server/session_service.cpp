/*
 * Runs the account side of the server: sign-up, sign-in, bearer sessions and mailed action links,
 * all kept in the AccountStore. signIn and refresh end in issue, which hands out a random token
 * and stores its hash; authenticate and sessionStands later look that hash up and work out the
 * expiry from the sign-in time. Mailed codes follow the same pattern: sendActionMail stores a
 * hash, requireToken finds it, and the apply methods use it up. Where attempts are limited, they
 * are claimed before the work they guard. Refusals leave as ServiceError.
 */
#include "session_service.h"

#include "shared/auth/account_mail.h"
#include "shared/auth/account_policy.h"
#include "shared/auth/totp.h"

#include <QDebug>

namespace quorvel::server {

namespace {

// sendActionMail writes the purpose with the same modeName call, so a stored token can be compared
// with these two strings.
const QString kVerifyPurpose = EmailActionLink::modeName(EmailActionLink::Mode::VerifyEmail);
const QString kResetPurpose = EmailActionLink::modeName(EmailActionLink::Mode::ResetPassword);

ServiceError unauthenticated(const QString& message) {
    return ServiceError(401, QStringLiteral("unauthenticated"), message);
}

ServiceError tooManyRequests() {
    return ServiceError(
        429, QStringLiteral("too-many-requests"),
        QStringLiteral("We have blocked all requests from this device due to unusual activity. "
                       "Try again later."));
}

ServiceError refused(const AccountPolicy::Refusal& refusal) {
    return ServiceError(400, refusal.code, refusal.message);
}

// Callers must go on with the returned address rather than their input, because the lookup key and
// the stored address are made from it.
QString requireValidEmail(const QString& email) {
    const std::optional<QString> trimmed = AccountPolicy::plainAddress(email);
    if (!trimmed) throw refused(AccountPolicy::badAddress());
    return *trimmed;
}

void requireGoodPassword(const QString& password) {
    if (const auto refusal = AccountPolicy::passwordRefusal(password)) throw refused(*refusal);
}

// Sent instead of a second account, so that the sign-up's answer does not tell that the address is taken.
MailMessage takenAddressMail(const QString& email) {
    return MailMessage{
        email, QStringLiteral("Your Quorvel account"),
        QStringLiteral("Hello,\n\nSomeone tried to create a Quorvel account with your email address (%1), "
                       "which already has one. If it was you, sign in with your password, or reset it from "
                       "the sign-in screen. If it wasn't you, you can ignore this email.\n\nThanks,\n"
                       "Your Quorvel team\n")
            .arg(email)};
}

}  // namespace

SessionService::SessionService(const QString& databasePath, Settings settings, std::shared_ptr<Clock> clock)
    : SessionService(std::make_unique<AuthAccountStore>(databasePath), std::move(settings),
                     std::move(clock)) {}

// Members are initialised in the order the header declares them: settings_ and clock_ must stay
// ahead of the mailer, the device key and the dummy hash, which read them. The dummy hash is made
// from a random token at the configured password cost, so checking against it takes about as long
// as checking a password hashed at that cost.
SessionService::SessionService(std::unique_ptr<AccountStore> accounts, Settings settings,
                               std::shared_ptr<Clock> clock)
    : settings_(std::move(settings)),
      clock_(std::move(clock)),
      store_(std::move(accounts)),
      mailer_(settings_.mailer, clock_),
      deviceKey_(DeviceKey::loadOrCreate(settings_.deviceKeyPath)),
      dummyHash_(AuthCrypto::hashPassword(AuthCrypto::newToken(), settings_.passwordCost)) {}

// The plain token exists just in the returned value. The store gets the sign-in time and no
// expiry, so a changed session lifetime also applies to sessions already issued.
IssuedSession SessionService::issue(const AccountRecord& account) {
    IssuedSession session;
    session.token = AuthCrypto::newToken();
    session.uid = account.uid;
    session.email = account.email.value_or(QString());
    session.emailVerified = account.emailVerified;
    const qint64 at = now();
    store_->insertSession(AuthCrypto::tokenHash(session.token), account.uid, at);
    session.expiresAt = at + settings_.sessionLifetimeMicros;
    return session;
}

bool SessionService::claimAttempt(const AccountPolicy::AttemptLimit& limit, const QString& key) {
    return limit.claim(*store_, key, now());
}

void SessionService::signUp(const QString& email, const QString& password, const QString& displayName,
                            const QString& caller) {
    const QString trimmed = requireValidEmail(email);
    requireGoodPassword(password);
    const QString key = AccountPolicy::addressKey(trimmed);
    // Input is checked first, so a mistyped address or weak password uses up no attempt. The
    // caller's limit comes first in the ||, so a caller already refused adds nothing to the count
    // of the address.
    if (!claimAttempt(AccountPolicy::kSignUpsPerCaller, caller) ||
        !claimAttempt(AccountPolicy::kSignUpsPerAddress, key)) {
        throw tooManyRequests();
    }
    AccountRecord account;
    account.uid = AuthCrypto::newUserId();
    account.email = trimmed;
    account.emailKey = key;
    // Hashed before the store says whether the address is taken, so both outcomes pay for this
    // slow step.
    account.passwordHash = AuthCrypto::hashPassword(password, settings_.passwordCost);
    // A blank name leaves the field unset; a longer one is cut to 200 UTF-16 units.
    if (!displayName.trimmed().isEmpty()) account.displayName = displayName.trimmed().left(200);
    account.providers = {QStringLiteral("password")};
    account.createdAt = now();
    try {
        // The insert's own answer decides whether the address is free; there is no lookup
        // beforehand. Just MailError is caught below, so a failing store still reaches the caller.
        if (store_->insertAccount(account)) {
            sendActionMail(account, EmailActionLink::Mode::VerifyEmail);
        } else if (const auto owner = store_->accountByEmailKey(key); owner && owner->email) {
            mailer_.send(takenAddressMail(*owner->email));
        }
    } catch (const MailError& error) {
        // A new account stands; its member can ask for the mail again.
        qWarning().noquote() << "Sign-up mail not sent:" << error.what();
    }
}

IssuedSession SessionService::signIn(const QString& email, const QString& password, const QString& totpCode) {
    const QString key = AccountPolicy::addressKey(requireValidEmail(email));
    // Claimed before the lookup, so unknown addresses are counted like known ones, and before the
    // password check, so parallel guesses cannot run ahead of the count.
    if (!claimAttempt(AccountPolicy::kFailedSignIns, key)) throw tooManyRequests();
    const auto account = store_->accountByEmailKey(key);
    // A disabled account's right password is answered as a wrong one, so it confirms nothing; the attempt
    // recorded above stays counted until a sign-in succeeds.
    if (!account || !account->passwordHash) {
        // Same work as a real check, so the time taken does not tell whether the address exists.
        AuthCrypto::verifyPassword(dummyHash_, password);
        throw unauthenticated(QStringLiteral("Wrong email or password"));
    }
    // The password is verified before the disabled flag is read; the other order would answer
    // faster for a disabled account and so reveal it.
    if (!AuthCrypto::verifyPassword(*account->passwordHash, password) || account->disabled)
        throw unauthenticated(QStringLiteral("Wrong email or password"));
    // Reached with a right password alone, so the request for a code confirms the password. A
    // client that first signs in without a code has used one attempt by then and uses a second
    // when it sends the code; success clears both.
    const std::vector<TotpFactorRecord> factors = store_->totpFactorsOf(account->uid);
    if (!factors.empty()) {
        if (totpCode.trimmed().isEmpty()) {
            throw ServiceError(401, QStringLiteral("multi-factor-required"),
                               QStringLiteral("Enter the code from your authenticator app"));
        }
        // One matching factor is enough. A code that fits a factor but whose step cannot be
        // claimed counts as no match, and the loop goes on to the next factor.
        bool accepted = false;
        for (const TotpFactorRecord& factor : factors) {
            const QByteArray secret = deviceKey_.open(factor.sealedSecret);
            // The clock gives microseconds and the TOTP steps are reckoned in seconds. The
            // factor's last used step goes in as well.
            const auto step = Totp::matchingStep(secret, totpCode.trimmed(), now() / AccountPolicy::kSecond,
                                                 factor.lastUsedStep);
            // The claim is atomic, so two requests racing with one code cannot both pass.
            if (step && store_->claimTotpStep(factor.enrolmentId, *step)) {
                accepted = true;
                break;
            }
        }
        if (!accepted) {
            throw ServiceError(401, QStringLiteral("invalid-verification-code"),
                               QStringLiteral("The code is wrong or used already"));
        }
    }
    // Cleared after the second factor, not after the password: otherwise someone with the right
    // password could reset the count each time and go on guessing codes.
    store_->clearAttempts(AccountPolicy::kFailedSignIns.kindName(), key);
    return issue(*account);
}

// Works from the hash, so a caller can recheck a session without holding its token. It answers
// false where authenticate throws, and leaves an expired session in the store.
bool SessionService::sessionStands(const QByteArray& tokenHash) {
    const auto session = store_->session(tokenHash);
    if (!session || now() - session->signedInAt > settings_.sessionLifetimeMicros) return false;
    const auto account = store_->accountByUid(session->uid);
    return account && !account->disabled;
}

AccountRecord SessionService::authenticate(const QString& token, qint64* expiresAt) {
    if (token.isEmpty()) throw unauthenticated(QStringLiteral("Sign in first"));
    const QByteArray hash = AuthCrypto::tokenHash(token);
    const auto session = store_->session(hash);
    if (!session) throw unauthenticated(QStringLiteral("The session is not valid"));
    // A session exactly as old as the lifetime still stands; one microsecond more ends it. The
    // expired row is deleted here, so the same token is answered as not valid next time, not as
    // expired.
    if (now() - session->signedInAt > settings_.sessionLifetimeMicros) {
        store_->deleteSession(hash);
        throw ServiceError(401, QStringLiteral("session-expired"),
                           QStringLiteral("The session has expired; sign in again"));
    }
    const auto account = store_->accountByUid(session->uid);
    if (!account) throw unauthenticated(QStringLiteral("The account is gone"));
    // Set before the disabled check, so the caller has it even when the 403 follows; the earlier
    // throws leave it untouched.
    if (expiresAt) *expiresAt = session->signedInAt + settings_.sessionLifetimeMicros;
    if (account->disabled)
        throw ServiceError(403, QStringLiteral("user-disabled"),
                           QStringLiteral("This account has been disabled"));
    return *account;
}

// The new session gets its own sign-in time, so the lifetime starts over: with the default 30
// days, a token refreshed on day 29 is replaced by one good for another 30.
IssuedSession SessionService::refresh(const QString& token) {
    const AccountRecord account = authenticate(token);
    store_->deleteSession(AuthCrypto::tokenHash(token));
    return issue(account);
}

void SessionService::signOut(const QString& token) {
    // Called for its throw: a missing, unknown or expired token is refused instead of being signed
    // out silently.
    authenticate(token);
    store_->deleteSession(AuthCrypto::tokenHash(token));
}

// The code is stored before the mail goes out, so the link works as soon as it arrives. MailError
// passes through to the callers, which treat it differently: signUp logs it and keeps the account,
// the other two answer 503.
void SessionService::sendActionMail(const AccountRecord& account, EmailActionLink::Mode mode) {
    const QString code = AuthCrypto::newToken();
    const qint64 at = now();
    store_->insertEmailToken(AuthCrypto::tokenHash(code),
                             EmailTokenRecord{account.uid, EmailActionLink::modeName(mode),
                                              at + AccountPolicy::linkLifetime(mode)},
                             at);
    const QString email = account.email.value_or(QString());
    const QString link = EmailActionLink{mode, code}.toUrl(settings_.actionLinkBaseUrl);
    mailer_.send(AccountMail::actionLink(mode, email, link));
}

void SessionService::sendPasswordReset(const QString& email) {
    const QString key = AccountPolicy::addressKey(requireValidEmail(email));
    // Counted for every address, known or not, so a refusal tells nothing either.
    if (!claimAttempt(AccountPolicy::kResetMails, key)) throw tooManyRequests();
    const auto account = store_->accountByEmailKey(key);
    // An unknown address gets no mail and no error, so the answer does not tell who has an account.
    if (!account || !account->email || account->disabled) return;
    try {
        sendActionMail(*account, EmailActionLink::Mode::ResetPassword);
    } catch (const MailError& error) {
        throw ServiceError(503, QStringLiteral("unavailable"),
                           QStringLiteral("The mail could not be sent: ") + QString::fromUtf8(error.what()));
    }
}

void SessionService::resendVerification(const AccountRecord& account) {
    if (!account.email)
        throw ServiceError(400, QStringLiteral("invalid-email"),
                           QStringLiteral("The account has no address"));
    // Keyed by uid, since the account is already known here; reset mails are keyed by the address
    // because theirs may belong to nobody.
    if (!claimAttempt(AccountPolicy::kVerificationMails, account.uid)) throw tooManyRequests();
    try {
        sendActionMail(account, EmailActionLink::Mode::VerifyEmail);
    } catch (const MailError& error) {
        throw ServiceError(503, QStringLiteral("unavailable"),
                           QStringLiteral("The mail could not be sent: ") + QString::fromUtf8(error.what()));
    }
}

// Looks the code up without using it up. An empty purpose accepts either kind of link; a code of
// the wrong kind is answered like an unknown one. The code is trimmed before hashing, and callers
// that hash it again must trim it the same way or they would name another token.
EmailTokenRecord SessionService::requireToken(const QString& code, const QString& purpose) {
    const auto token = store_->emailToken(AuthCrypto::tokenHash(code.trimmed()));
    if (!token || (!purpose.isEmpty() && token->purpose != purpose)) {
        throw ServiceError(400, QStringLiteral("invalid-action-code"),
                           QStringLiteral("The link is not valid or has been used already."));
    }
    if (now() > token->expiresAt) {
        throw ServiceError(400, QStringLiteral("expired-action-code"),
                           QStringLiteral("The link has expired."));
    }
    return *token;
}

// Changes nothing, so a page can show whose link it is and the link still works afterwards.
std::pair<EmailActionLink::Mode, QString> SessionService::checkActionCode(const QString& code) {
    const EmailTokenRecord token = requireToken(code, {});
    const auto account = store_->accountByUid(token.uid);
    if (!account)
        throw ServiceError(400, QStringLiteral("invalid-action-code"),
                           QStringLiteral("The link is not valid or has been used already."));
    // Anything but a reset is taken for a verification, so a further mode would need its own case
    // here.
    const auto mode = token.purpose == kResetPurpose ? EmailActionLink::Mode::ResetPassword
                                                     : EmailActionLink::Mode::VerifyEmail;
    return {mode, account->email.value_or(QString())};
}

void SessionService::applyVerification(const QString& code) {
    const EmailTokenRecord token = requireToken(code, kVerifyPurpose);
    // requireToken has only read the token, so the store's answer is the one that counts; a false
    // is reported like a used link.
    if (!store_->applyEmailVerification(AuthCrypto::tokenHash(code.trimmed()), token.uid)) {
        throw ServiceError(400, QStringLiteral("invalid-action-code"),
                           QStringLiteral("The link is not valid or has been used already."));
    }
}

QString SessionService::applyPasswordReset(const QString& code, const QString& newPassword) {
    const EmailTokenRecord token = requireToken(code, kResetPurpose);
    // Checked before the token is used up, so a member whose new password is refused can try again
    // with the same link.
    requireGoodPassword(newPassword);
    const QString hash = AuthCrypto::hashPassword(newPassword, settings_.passwordCost);
    if (!store_->applyPasswordReset(AuthCrypto::tokenHash(code.trimmed()), token.uid, hash)) {
        throw ServiceError(400, QStringLiteral("invalid-action-code"),
                           QStringLiteral("The link is not valid or has been used already."));
    }
    // Failed sign-ins often lead to a reset; without this the member could still meet the 429 when
    // signing in with the new password.
    if (const auto account = store_->accountByUid(token.uid))
        store_->clearAttempts(AccountPolicy::kFailedSignIns.kindName(), account->emailKey);
    return token.uid;
}

}  // namespace quorvel::server
