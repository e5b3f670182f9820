/*
 * Starts the cluster once for a suite, creates a database for each test through psql and launches
 * servers on it. SetUp has to succeed before startServer() or sql() is used, because both connect
 * to the name it puts into database_. Servers live in servers_ until TearDown, so the references
 * handed out are good for the length of the test.
 */
#pragma once

// quorvel-server processes sharing one fresh database on the test program's own PostgreSQL cluster.

#include "server_test_world.h"
#include "support/postgres_cluster.h"

#include <QCoreApplication>
#include <QProcess>

namespace quorvel::servertest {

// Runs SQL with psql on the cluster; returns its unaligned output, or fails the test.
inline QString runSql(const QString& conninfo, const QString& sql) {
    QProcess psql;
    psql.setProcessChannelMode(QProcess::SeparateChannels);
    // The options skip the user's psqlrc and print bare values; -q also drops tags such as UPDATE
    // 1, so the value of a RETURNING clause comes back alone.
    psql.start(::quorvel::testing::PostgresCluster::binDir() + QStringLiteral("/psql"),
               {QStringLiteral("-X"), QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-q"),
                QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), conninfo,
                QStringLiteral("-c"), sql});
    psql.setStandardInputFile(QProcess::nullDevice());
    if (!psql.waitForFinished(60000)) {
        psql.kill();
        // Waits again after the kill so that the process has ended before the QProcess is
        // destroyed.
        psql.waitForFinished(5000);
        ADD_FAILURE() << "psql did not finish: " << sql.toStdString();
        return {};
    }
    const QString errors = QString::fromLocal8Bit(psql.readAllStandardError());
    // Not a fatal assertion, because those need a function that returns void. The caller gets
    // whatever output there was.
    EXPECT_EQ(psql.exitCode(), 0) << sql.toStdString() << ": " << errors.toStdString();
    return QString::fromUtf8(psql.readAllStandardOutput()).trimmed();
}

// The cluster starts with the first test of a suite and stops after its last; each test gets a database of
// its own.
class PostgresServerTestBase : public ::testing::Test {
  protected:
    // Holds the cluster's start error from SetUpTestSuite until SetUp, which fails each test with
    // it. Empty means that the cluster started.
    static QString& startFailure() {
        static QString failure;
        return failure;
    }
    static void SetUpTestSuite() { startFailure() = ::quorvel::testing::PostgresCluster::shared().start(); }
    static void TearDownTestSuite() { ::quorvel::testing::PostgresCluster::shared().stop(); }

    void SetUp() override {
        ASSERT_TRUE(startFailure().isEmpty()) << startFailure().toStdString();
        ASSERT_TRUE(folder_.isValid());
        static int created = 0;
        database_ = QStringLiteral("s_%1_%2").arg(QCoreApplication::applicationPid()).arg(++created);
        // PostgreSQL accepts a locale other than the template's only with template0. The C locale
        // sorts text by its bytes, whatever the machine's settings.
        runSql(cluster().conninfo(),
               QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 LC_COLLATE 'C' LC_CTYPE 'C'")
                   .arg(database_));
    }
    // Ends the servers while their data folder still exists and before the suite stops the
    // cluster.
    void TearDown() override { servers_.clear(); }

    static ::quorvel::testing::PostgresCluster& cluster() {
        return ::quorvel::testing::PostgresCluster::shared();
    }
    QString conninfo() const { return cluster().conninfo(database_); }
    QString sql(const QString& statement) const { return runSql(conninfo(), statement); }

    // A server process on the test's database, with a data folder of its own.
    ServerProcess& startServer(const QStringList& options = {}) {
        auto server = std::make_unique<ServerProcess>(
            folder_.filePath(QStringLiteral("server-%1").arg(servers_.size())));
        server->setExtraArguments(QStringList{QStringLiteral("--postgres"), conninfo()} + options);
        server->start();
        servers_.push_back(std::move(server));
        return *servers_.back();
    }

    // Works only while the account still has the password "secret-1"; after a reset the sign-in
    // fails here.
    Account signIn(const Client& client, const Account& account) const {
        const Reply reply =
            client.post(QStringLiteral("/v1/session"),
                        QJsonObject{{QStringLiteral("email"), account.email},
                                    {QStringLiteral("password"), QStringLiteral("secret-1")}});
        EXPECT_EQ(reply.status, 200) << reply.body;
        return Account{reply.json().value(QStringLiteral("uid")).toString(),
                       reply.json().value(QStringLiteral("token")).toString(), account.email};
    }

    QTemporaryDir folder_;
    QString database_;
    std::vector<std::unique_ptr<ServerProcess>> servers_;
};

}  // namespace quorvel::servertest
