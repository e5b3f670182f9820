/*
 * Builds each account failure as an AuthError value made of a code and a message; nothing is
 * thrown here, so a caller has to throw or pass on what it gets. Refusals that come from the
 * account policy go through one converter and keep the policy's own code and text, while the other
 * errors have their codes spelled out here. Callers compare those codes, so changing one breaks
 * their checks, whereas a message can be reworded freely.
 */
#include "shared/auth/auth_errors.h"

#include "shared/auth/account_policy.h"

namespace quorvel {

namespace {

// One constant serves both userNotFound and wrongPassword, so their wording cannot drift apart.
// The codes still differ, so only the message hides which of the two happened.
const QString kBadCredentials = QStringLiteral("The email address or password is incorrect.");

}  // namespace

AuthError AuthErrors::invalidEmail() { return of(AccountPolicy::badAddress()); }

// The code goes first and the message second, as in every braced return below; with two strings, a
// swapped pair would still compile.
AuthError AuthErrors::of(const AccountPolicy::Refusal& refusal) { return {refusal.code, refusal.message}; }

AuthError AuthErrors::userNotFound() { return {QStringLiteral("user-not-found"), kBadCredentials}; }

AuthError AuthErrors::wrongPassword() { return {QStringLiteral("wrong-password"), kBadCredentials}; }

AuthError AuthErrors::emailAlreadyInUse() {
    return {QStringLiteral("email-already-in-use"),
            QStringLiteral("The email address is already in use by another account.")};
}

AuthError AuthErrors::weakPassword() { return of(AccountPolicy::weakPassword()); }

AuthError AuthErrors::passwordTooLong() { return of(AccountPolicy::passwordTooLong()); }

AuthError AuthErrors::tooManyRequests() {
    return {QStringLiteral("too-many-requests"),
            QStringLiteral("Too many attempts. Please wait a few minutes and try again.")};
}

// Shares its code with tooManyRequests, so a caller that checks only the code treats both alike;
// just the text differs. The minutes are computed from the policy's window, so the message follows
// a change to that limit.
AuthError AuthErrors::signInThrottled() {
    return {
        QStringLiteral("too-many-requests"),
        QStringLiteral("Too many failed sign-in attempts. Try again in %1 minutes, or reset your password "
                       "with \"Forgot password?\" to sign in now.")
            .arg(AccountPolicy::kFailedSignIns.window / AccountPolicy::kMinute)};
}

AuthError AuthErrors::requiresRecentLogin() {
    return {QStringLiteral("requires-recent-login"),
            QStringLiteral(
                "This operation is sensitive and requires a recent sign-in. Sign in again and retry.")};
}

AuthError AuthErrors::userDisabled() {
    return {QStringLiteral("user-disabled"), QStringLiteral("This account has been disabled.")};
}

AuthError AuthErrors::networkRequestFailed(const QString& detail) {
    QString message = QStringLiteral("A network error occurred. Check your connection and try again.");
    // An empty detail, the default, adds no brackets; "timeout" would end the message with "try
    // again. (timeout)".
    if (!detail.isEmpty()) message += QStringLiteral(" (") + detail + QLatin1Char(')');
    return {QStringLiteral("network-request-failed"), message};
}

AuthError AuthErrors::noCurrentUser() {
    return {QStringLiteral("no-current-user"), QStringLiteral("No user is signed in.")};
}

AuthError AuthErrors::invalidActionCode() {
    return {QStringLiteral("invalid-action-code"),
            QStringLiteral("The link is invalid or has already been used.")};
}

AuthError AuthErrors::expiredActionCode() {
    return {QStringLiteral("expired-action-code"), QStringLiteral("The link has expired.")};
}

AuthError AuthErrors::invalidVerificationCode() {
    return {QStringLiteral("invalid-verification-code"), QStringLiteral("The verification code is invalid.")};
}

// The code is "session-expired", without the "multi-factor" of the method's name.
AuthError AuthErrors::multiFactorSessionExpired() {
    return {QStringLiteral("session-expired"),
            QStringLiteral("The sign-in attempt has expired. Please sign in again.")};
}

// The caller supplies the whole message, which is used unchanged.
AuthError AuthErrors::operationNotAllowed(const QString& message) {
    return {QStringLiteral("operation-not-allowed"), message};
}

AuthError AuthErrors::popupClosedByUser() {
    return {QStringLiteral("popup-closed-by-user"),
            QStringLiteral("The sign-in window was closed before the sign-in finished.")};
}

AuthError AuthErrors::accountExistsWithDifferentCredential() {
    return {
        QStringLiteral("account-exists-with-different-credential"),
        QStringLiteral("An account already exists with the same email address. Sign in with your password.")};
}

// The detail is appended as it stands, so whoever is shown the message sees it too.
AuthError AuthErrors::internalError(const QString& detail) {
    return {QStringLiteral("internal-error"), QStringLiteral("The account service failed: ") + detail};
}

}  // namespace quorvel
