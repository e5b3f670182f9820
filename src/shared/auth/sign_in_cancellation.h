#pragma once

#include "shared/auth/auth_service.h"

#include <atomic>

namespace quorvel {

// Lets the user stop an interactive sign-in that waits on the browser. The screen holds one end and cancels;
// the worker polls it while it waits and, before it changes anything, claims the right to finish, so that an
// answer arriving after "Cancel" signs nobody in and stores nothing.
class SignInCancellation {
  public:
    // Stops the sign-in unless it has already begun to finish. True when it was stopped.
    bool cancel();
    bool isCancelled() const { return state_.load() == kCancelled; }
    // Claims the right to finish; false when cancelled first. Once claimed, cancel() no longer stops it.
    bool beginFinishing();
    // Throws cancelledError() once cancelled.
    void throwIfCancelled() const;
    // The error a cancelled sign-in ends with; screens treat it as a silent cancellation.
    static AuthError cancelledError();

  private:
    static constexpr int kWaiting = 0;
    static constexpr int kCancelled = 1;
    static constexpr int kFinishing = 2;
    std::atomic<int> state_{kWaiting};
};

}  // namespace quorvel
