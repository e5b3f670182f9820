#pragma once

#include "shared/auth/auth_service.h"
#include "shared/platform/clock.h"
#include "shared/store/document_database.h"

#include <memory>

namespace quorvel {

// The handles every screen needs to build its repositories: the default database, identity and the clock.
struct AppServices {
    std::shared_ptr<DocumentDatabase> database;
    std::shared_ptr<AuthService> auth;
    std::shared_ptr<Clock> clock = Clock::system();
};

}  // namespace quorvel
