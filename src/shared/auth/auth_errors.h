#pragma once

#include "shared/auth/account_policy.h"
#include "shared/auth/auth_service.h"

namespace quorvel {

// The errors of the account service, each with the code callers check and the message they show.
class AuthErrors {
  public:
    // A refusal of the account policy.
    static AuthError of(const AccountPolicy::Refusal& refusal);
    static AuthError invalidEmail();
    // The same for an unknown address and a wrong password, so that the message reveals nothing.
    static AuthError userNotFound();
    static AuthError wrongPassword();
    static AuthError emailAlreadyInUse();
    static AuthError weakPassword();
    static AuthError passwordTooLong();
    static AuthError tooManyRequests();
    // Sign-in refused after repeated failures for the address: says how long, and that a reset lifts it.
    static AuthError signInThrottled();
    static AuthError requiresRecentLogin();
    static AuthError userDisabled();
    static AuthError networkRequestFailed(const QString& detail = {});
    static AuthError noCurrentUser();
    static AuthError invalidActionCode();
    static AuthError expiredActionCode();
    static AuthError invalidVerificationCode();
    static AuthError multiFactorSessionExpired();
    static AuthError operationNotAllowed(const QString& message);
    static AuthError popupClosedByUser();
    static AuthError accountExistsWithDifferentCredential();
    static AuthError internalError(const QString& detail);
};

}  // namespace quorvel
