#pragma once

#include <functional>

namespace quorvel {

// The exit code of an event loop ended to start the program over in the same process (a new server choice
// needs new services and a new frame).
inline constexpr int kRestartExitCode = 0x5152;

// Ends the running event loop with kRestartExitCode once control returns to it. Safe from any thread.
void requestRestart();

// Runs `runOnce` (which builds everything and returns the event loop's exit code) again for as long as it
// ends with kRestartExitCode; returns the first other code.
int runRestartable(const std::function<int()>& runOnce);

}  // namespace quorvel
