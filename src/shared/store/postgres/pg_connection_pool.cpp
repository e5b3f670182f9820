/*
 * Lends PostgreSQL connections to threads under a fixed cap. acquire() hands out an idle
 * connection or opens one, and the Lease's destructor passes it to giveBack(), which keeps or
 * drops it and wakes a waiter. One mutex guards idle_ and open_.
 */
#include "shared/store/postgres/pg_connection_pool.h"

#include "shared/store/store_error.h"

namespace quorvel {

PgConnectionPool::Lease::~Lease() {
    // A moved-from Lease holds null, so only the last holder gives the connection back.
    if (connection_) pool_->giveBack(std::move(connection_));
}

PgConnectionPool::PgConnectionPool(QString conninfo, int maxConnections, std::chrono::milliseconds waitLimit)
    : conninfo_(std::move(conninfo)), maxConnections_(std::max(1, maxConnections)), waitLimit_(waitLimit) {}

PgConnectionPool::Lease PgConnectionPool::acquire() {
    {
        std::unique_lock lock(mutex_);
        const bool available =
            returned_.wait_for(lock, waitLimit_, [&] { return !idle_.empty() || open_ < maxConnections_; });
        if (!available) {
            throw StoreError(QStringLiteral("unavailable"),
                             QStringLiteral("No PostgreSQL connection became free in time"));
        }
        if (!idle_.empty()) {
            std::unique_ptr<PgConnection> connection = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(connection));
        }
        // open_ counts slots still connecting too: with a cap of 4 and 3 open, of two callers
        // arriving together one gets the slot and the other waits.
        ++open_;  // the slot is taken before connecting, outside the lock
    }
    try {
        return Lease(*this, std::make_unique<PgConnection>(conninfo_));
    } catch (...) {
        std::lock_guard lock(mutex_);
        --open_;
        returned_.notify_one();
        throw;
    }
}

void PgConnectionPool::giveBack(std::unique_ptr<PgConnection> connection) {
    const bool broken = connection->isBroken();
    if (broken) connection.reset();  // closed outside the lock
    std::lock_guard lock(mutex_);
    if (broken) {
        --open_;
    } else {
        idle_.push_back(std::move(connection));
    }
    returned_.notify_one();
}

int PgConnectionPool::openConnections() const {
    std::lock_guard lock(mutex_);
    return open_;
}

}  // namespace quorvel
