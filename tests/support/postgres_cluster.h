#pragma once

#include <QString>

#include <memory>

namespace quorvel::testing {

// A throw-away PostgreSQL 15 cluster for one test program: initdb in a fresh folder under /tmp, listening
// only on a Unix socket in that folder (no TCP port, so parallel programs never clash), locale C, no fsync.
// The server runs as an unprivileged user: as root (CI) through runuser as "nobody", since initdb refuses
// root. stop() shuts it down and removes the folder; a watchdog started with it does the same if the test
// program dies without stopping it.
class PostgresCluster {
  public:
    // The folder of the PostgreSQL 15 programs; QUORVEL_PG_BINDIR overrides it.
    static QString binDir();

    PostgresCluster() = default;
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;
    ~PostgresCluster() { stop(); }

    // Syncs writes to disk (off by default: tests need no durability, and it costs them time).
    void setDurable(bool durable) { durable_ = durable; }
    // Returns an empty string when running, otherwise what went wrong (missing programs included).
    QString start();
    void stop();
    bool running() const { return !dir_.isEmpty(); }

    // A libpq connection string for one database of the cluster.
    QString conninfo(const QString& database = QStringLiteral("postgres")) const;
    const QString& socketDir() const { return dir_; }

    // The cluster of this test program, started on first use by the global environment of the PostgreSQL
    // tests.
    static PostgresCluster& shared();

  private:
    QString runAsServerUser(const QStringList& command, int timeoutMs) const;

    QString dir_;
    bool durable_ = false;
};

}  // namespace quorvel::testing
