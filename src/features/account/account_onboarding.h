#pragma once

#include "shared/auth/auth_service.h"
#include "shared/auth/sign_in_cancellation.h"
#include "shared/services/app_services.h"

#include <QString>

#include <memory>
#include <optional>

namespace quorvel {

// The steps that take a person from the sign-in page into the program, apart from the page that asks for
// them: the account call, then, once someone is signed in, his profile document and the merge of pending
// guests of his address (only when it counts as verified). The page only collects, waits and shows.
// Blocking and thread-safe; run it off the UI thread. Account and store errors reach the caller, except a
// failed merge, which never undoes a sign-in.
class AccountOnboarding {
  public:
    explicit AccountOnboarding(AppServices services);

    // Throws MultiFactorError (carrying its resolver) when the account needs a second factor.
    void signIn(const QString& email, const QString& password) const;
    // A new account is signed in at once; an unverified address gets a verification mail.
    void createAccount(const QString& email, const QString& password) const;
    void signInWithGoogle(std::shared_ptr<SignInCancellation> cancellation) const;
    // Finishes a sign-in that asked for a second factor, with the code for the enrolled factor.
    void completeSecondFactor(MultiFactorResolver& resolver, const QString& enrolmentId,
                              const QString& code) const;
    void sendPasswordReset(const QString& email) const;

    // The authenticator-app factor the resolver offers, which the page asks a code for; none when it offers
    // only other kinds (or there is no resolver).
    static std::optional<QString> totpEnrolment(const MultiFactorResolver* resolver);

  private:
    // After any successful sign-in: the profile document, then the merge of pending users.
    void initProfileAndLink(const QString& email) const;
    void linkIfVerified(const QString& email) const;

    AppServices services_;
};

}  // namespace quorvel
