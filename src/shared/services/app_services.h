#pragma once

#include "shared/auth/auth_service.h"
#include "shared/platform/clock.h"
#include "shared/services/exchange_rate_service.h"
#include "shared/store/document_database.h"

#include <memory>

namespace quorvel {

class SyncMonitor;

// The handles every screen needs to build its repositories: the default database, identity and the clock,
// and the one exchange-rate service of the program.
struct AppServices {
    std::shared_ptr<DocumentDatabase> database;
    std::shared_ptr<AuthService> auth;
    std::shared_ptr<Clock> clock = Clock::system();
    // Blocking: call it on a worker pool only. Built at start-up with the online flag; null where no rates
    // are wanted (most tests), which screens treat as "no rate found".
    std::shared_ptr<ExchangeRateService> rates = nullptr;
    // Present only while the data lives on a quorvel-server: unsent writes, reachability, refused batches.
    std::shared_ptr<SyncMonitor> sync = nullptr;
};

}  // namespace quorvel
