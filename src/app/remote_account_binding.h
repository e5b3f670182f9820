#pragma once

#include "shared/auth/remote_auth_service.h"
#include "shared/store/remote/account_database.h"
#include "shared/store/remote/remote_document_store.h"
#include "shared/store/remote/sync_monitor.h"

#include <QPointer>
#include <QThreadPool>

#include <memory>
#include <mutex>

namespace quorvel {

// Gives the signed-in account its own server store: on a sign-in it opens that account's cache file and
// makes it the target of the shared AccountDatabase (and of the sync monitor), on a token refresh it hands
// the store the new token, on a sign-out it drops the store. The switch happens when the auth service
// reports the new token, before its listeners hear of the new user, so a screen of the new user never
// reads the old account's store. A token the server no longer takes is renewed through the auth service.
class RemoteAccountBinding {
  public:
    struct Options {
        QString cacheDirectory;
        std::shared_ptr<Clock> clock;
        RemoteDocumentStore::Options store;
    };

    // Installs itself as the auth service's token handler (which keeps it alive) and follows the session the
    // service has now, if any. `monitor` lives on the UI thread; it is told on its own thread.
    static std::shared_ptr<RemoteAccountBinding> bind(std::shared_ptr<RemoteEndpoint> endpoint,
                                                      const std::shared_ptr<RemoteAuthService>& auth,
                                                      std::shared_ptr<AccountDatabase> database,
                                                      SyncMonitor* monitor, Options options);
    ~RemoteAccountBinding();

    // The store of the account signed in now; null when nobody is.
    std::shared_ptr<RemoteDocumentStore> currentStore() const;

  private:
    RemoteAccountBinding() = default;
    void follow(const QString& uid, const QString& token);
    void retire();  // with mutex_ held

    std::shared_ptr<RemoteEndpoint> endpoint_;
    std::weak_ptr<RemoteAuthService> auth_;
    std::shared_ptr<AccountDatabase> database_;
    QPointer<SyncMonitor> monitor_;
    Options options_;

    mutable std::mutex mutex_;
    QString uid_;
    std::shared_ptr<RemoteDocumentStore> store_;
    // Stores are closed here: closing waits for their threads, which may be the thread that signed out.
    QThreadPool closer_;
};

}  // namespace quorvel
