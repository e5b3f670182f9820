#pragma once

// One quorvel-server process per test, on the embedded store or on a fresh database of the test program's own
// PostgreSQL cluster: the same test runs on both.

#include "server_postgres_world.h"

#include <ostream>

namespace quorvel::servertest {

enum class Backend { Sqlite, Postgres };

inline void PrintTo(Backend backend, std::ostream* out) {
    *out << (backend == Backend::Sqlite ? "Sqlite" : "Postgres");
}

inline std::string backendName(Backend backend) { return backend == Backend::Sqlite ? "Sqlite" : "Postgres"; }

inline std::string backendTestName(const ::testing::TestParamInfo<Backend>& info) {
    return backendName(info.param);
}

// The tests of a suite over a table of cases, once per backend.
template <typename Case>
class BackendCaseTest : public ::testing::WithParamInterface<std::tuple<Backend, Case>> {
  public:
    static std::string name(const ::testing::TestParamInfo<std::tuple<Backend, Case>>& info) {
        return std::string(std::get<1>(info.param).name) + "On" + backendName(std::get<0>(info.param));
    }
};

// A suite picks the backend by its parameter: Backend alone, or a tuple whose first element is the Backend.
class BothBackendsTest : public ::testing::Test {
  protected:
    virtual Backend backend() const = 0;

    static void TearDownTestSuite() { ::quorvel::testing::PostgresCluster::shared().stop(); }

    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        server_ = std::make_unique<ServerProcess>(folder_.filePath(QStringLiteral("server")));
        if (backend() == Backend::Postgres) {
            const QString failure = ::quorvel::testing::PostgresCluster::shared().start();
            ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
            static int created = 0;
            const QString database =
                QStringLiteral("b_%1_%2").arg(QCoreApplication::applicationPid()).arg(++created);
            runSql(::quorvel::testing::PostgresCluster::shared().conninfo(),
                   QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 LC_COLLATE 'C' LC_CTYPE 'C'")
                       .arg(database));
            conninfo_ = ::quorvel::testing::PostgresCluster::shared().conninfo(database);
            server_->setExtraArguments(extraArguments() +
                                       QStringList{QStringLiteral("--postgres"), conninfo_});
        } else {
            server_->setExtraArguments(extraArguments());
        }
        server_->start();
        client_ = std::make_unique<Client>(*server_);
    }
    void TearDown() override {
        client_.reset();
        server_.reset();
    }

    // Options a suite gives every server it starts.
    virtual QStringList extraArguments() const { return {}; }

    // One batch of the account's client, numbered by the test.
    Reply commit(const Account& account, qint64 mutationId, const QJsonArray& writes,
                 const QString& clientId = {}) const {
        return client_->post(
            QStringLiteral("/v1/commit"),
            batch(clientId.isEmpty() ? account.uid.left(20) + QStringLiteral("-pc") : clientId, mutationId,
                  writes),
            account.token);
    }
    Reply pull(const Account& account, const QString& cursor = {}) const {
        return client_->get(QStringLiteral("/v1/pull?cursor=") + cursor, account.token);
    }
    // The server still answers.
    bool serving() const { return client_->get(QStringLiteral("/")).status == 200; }

    QTemporaryDir folder_;
    QString conninfo_;
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<Client> client_;
};

inline QJsonObject updateWrite(const QString& path, const QJsonObject& fields) {
    return QJsonObject{{QStringLiteral("op"), QStringLiteral("update")},
                       {QStringLiteral("path"), path},
                       {QStringLiteral("fields"), fields}};
}

inline QJsonObject integerJson(qint64 value) {
    return QJsonObject{{QStringLiteral("integerValue"), QString::number(value)}};
}

}  // namespace quorvel::servertest
