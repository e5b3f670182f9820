#pragma once

#include "shared/services/app_services.h"
#include "shared/store/remote/server_choice.h"

namespace quorvel {

// The services of one run of the frame, for where the data lives:
// - this computer: the embedded store in the data folder and the local accounts;
// - a quorvel-server: its accounts (the session kept in the config folder), one local copy per account
//   behind a database handle that follows whoever is signed in, and the sync monitor.
// The exchange-rate service comes with both. Call it on the UI thread (the sync monitor lives there).
// Throws StoreError when the embedded store cannot be opened.
AppServices composeServices(const ServerChoice& choice);

// The file a server's session is kept in: one per server, so a token is never offered to another one.
QString sessionFilePath(const ServerChoice& choice);

}  // namespace quorvel
