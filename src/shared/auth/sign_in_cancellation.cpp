/*
 * One atomic state decides the race between stopping and finishing a sign-in: the first exchange
 * out of the waiting state wins, and nothing here sets it back.
 */
#include "shared/auth/sign_in_cancellation.h"

namespace quorvel {

bool SignInCancellation::cancel() {
    int expected = kWaiting;
    // A failed exchange loads the actual state into expected, so a repeated cancel still returns
    // true.
    return state_.compare_exchange_strong(expected, kCancelled) || expected == kCancelled;
}

bool SignInCancellation::beginFinishing() {
    int expected = kWaiting;
    return state_.compare_exchange_strong(expected, kFinishing) || expected == kFinishing;
}

void SignInCancellation::throwIfCancelled() const {
    if (isCancelled()) throw cancelledError();
}

AuthError SignInCancellation::cancelledError() {
    return AuthError(QStringLiteral("cancelled-popup-request"),
                     QStringLiteral("Google sign-in was cancelled."));
}

}  // namespace quorvel
