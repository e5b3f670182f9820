/*
 * Runs the account calls behind the sign-in page and the store work that follows them. Every way
 * in ends in the same two steps, profile first and merge second, and each builds a short-lived
 * UserRepository from the services held here. Without a database only the account call is made.
 */
#include "features/account/account_onboarding.h"

#include "shared/services/user_repository.h"

#include <QDebug>

#include <utility>

namespace quorvel {

AccountOnboarding::AccountOnboarding(AppServices services) : services_(std::move(services)) {}

void AccountOnboarding::signIn(const QString& email, const QString& password) const {
    // A failed sign-in throws here, so the profile step runs only for someone who is signed in.
    services_.auth->signInWithEmailAndPassword(email, password);
    initProfileAndLink(email);
}

void AccountOnboarding::createAccount(const QString& email, const QString& password) const {
    services_.auth->createUserWithEmailAndPassword(email, password);
    if (services_.database)
        UserRepository(services_.database, services_.auth, services_.clock).initUserProfile(email);
    // The user is read back from the service after the profile step. An address still unverified
    // gets the mail and no merge.
    const std::optional<AuthUser> user = services_.auth->currentUser();
    if (user && !user->emailVerified) {
        services_.auth->sendEmailVerification();
    } else if (services_.database) {
        linkIfVerified(email);
    }
}

void AccountOnboarding::signInWithGoogle(std::shared_ptr<SignInCancellation> cancellation) const {
    const AuthUser user = services_.auth->signInWithGoogle(std::move(cancellation));
    // The address comes from the account, not from a form, and may be missing; the sign-in then
    // stands without profile or merge.
    const QString email = user.email.value_or(QString());
    if (!email.isEmpty()) initProfileAndLink(email);
}

void AccountOnboarding::completeSecondFactor(MultiFactorResolver& resolver, const QString& enrolmentId,
                                             const QString& code) const {
    const AuthUser user = resolver.resolveSignIn(resolver.assertionForSignIn(enrolmentId, code));
    const QString email = user.email.value_or(QString());
    if (!email.isEmpty()) initProfileAndLink(email);
}

void AccountOnboarding::sendPasswordReset(const QString& email) const {
    services_.auth->sendPasswordResetEmail(email);
}

std::optional<QString> AccountOnboarding::totpEnrolment(const MultiFactorResolver* resolver) {
    if (!resolver) return std::nullopt;
    for (const MultiFactorInfo& hint : resolver->hints()) {
        // The first matching factor wins when several are enrolled.
        if (hint.factorId == QStringLiteral("totp")) return hint.uid;
    }
    return std::nullopt;
}

void AccountOnboarding::initProfileAndLink(const QString& email) const {
    if (!services_.database) return;
    UserRepository(services_.database, services_.auth, services_.clock).initUserProfile(email);
    linkIfVerified(email);
}

void AccountOnboarding::linkIfVerified(const QString& email) const {
    const std::optional<AuthUser> user = services_.auth->currentUser();
    if (!user || !user->countsAsVerified()) return;
    try {
        // The sign-in has already succeeded, so a failed merge is only logged. A failure of
        // initUserProfile(), in contrast, reaches the caller.
        UserRepository(services_.database, services_.auth, services_.clock).linkPendingAccounts(email);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Sign-in: linkPendingAccounts: ") << e.what();
    }
}

}  // namespace quorvel
