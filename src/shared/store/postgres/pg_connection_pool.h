#pragma once

#include "shared/store/postgres/pg_connection.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace quorvel {

// A bounded set of connections shared by threads. A thread borrows one for the length of a read or a
// transaction; when all are out it waits for one to come back. A connection that broke is dropped when it
// comes back and a fresh one is opened on the next demand, so a restarted server heals the pool.
class PgConnectionPool {
  public:
    class Lease {
      public:
        Lease(PgConnectionPool& pool, std::unique_ptr<PgConnection> connection)
            : pool_(&pool), connection_(std::move(connection)) {}
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        ~Lease();

        PgConnection& operator*() { return *connection_; }
        PgConnection* operator->() { return connection_.get(); }

      private:
        PgConnectionPool* pool_;
        std::unique_ptr<PgConnection> connection_;
    };

    PgConnectionPool(QString conninfo, int maxConnections,
                     std::chrono::milliseconds waitLimit = std::chrono::seconds(30));

    // Throws StoreError("unavailable") when no connection can be opened or none came back within the wait
    // limit.
    Lease acquire();
    const QString& conninfo() const { return conninfo_; }
    // Connections open now, idle or lent.
    int openConnections() const;

  private:
    void giveBack(std::unique_ptr<PgConnection> connection);

    const QString conninfo_;
    const int maxConnections_;
    const std::chrono::milliseconds waitLimit_;
    mutable std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<PgConnection>> idle_;
    int open_ = 0;
};

}  // namespace quorvel
