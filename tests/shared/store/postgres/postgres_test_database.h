#pragma once

// A fresh database on the test program's own PostgreSQL cluster, for one test.
#include "shared/store/postgres/pg_connection.h"
#include "support/postgres_cluster.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace quorvel::testing {

// Starts the program's cluster before the first test and stops it (removing its folder) after the last,
// also when tests failed.
class PostgresClusterEnvironment : public ::testing::Environment {
  public:
    static QString& startFailure() {
        static QString failure;
        return failure;
    }
    void SetUp() override {
        startFailure() = PostgresCluster::shared().start();
        ASSERT_TRUE(startFailure().isEmpty()) << startFailure().toStdString();
    }
    void TearDown() override { PostgresCluster::shared().stop(); }
};

class PostgresTestDatabase {
  public:
    // Fails the test (fatally) with the cluster's own message when PostgreSQL is not there.
    void create() {
        PostgresCluster& cluster = PostgresCluster::shared();
        ASSERT_TRUE(cluster.running()) << "The PostgreSQL test cluster is not running: "
                                       << PostgresClusterEnvironment::startFailure().toStdString();
        static int created = 0;
        // A name made of numbers only: the one statement here that cannot take it as a parameter.
        name_ = QStringLiteral("t_%1_%2").arg(QCoreApplication::applicationPid()).arg(++created);
        PgConnection admin(cluster.conninfo());
        admin.execScript(("CREATE DATABASE " + name_.toUtf8()).constData());
    }

    QString conninfo() const { return PostgresCluster::shared().conninfo(name_); }
    const QString& name() const { return name_; }

  private:
    QString name_;
};

}  // namespace quorvel::testing
