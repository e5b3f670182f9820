#pragma once

#include <cstddef>

namespace quorvel {

// The most writes one sync batch holds.
inline constexpr int kSyncMaxWrites = 500;
// The longest request body the server reads. A commit longer than this is refused before its mutation id can
// be read, so the id would not be used up: the client refuses such a batch before queuing it.
inline constexpr std::size_t kSyncMaxRequestBytes = 4 * 1024 * 1024;

}  // namespace quorvel
