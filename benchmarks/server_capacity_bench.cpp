// How many members one quorvel-server holds: 200 members with streams in 20 groups committing 100 notes a
// second over loopback, through the real server program; the commit latency, the delivery latency (from a
// commit's due time to another member's pull holding it) and the server's memory per open stream. On the
// embedded store, and on PostgreSQL with two server processes sharing the database (a throw-away cluster on a
// Unix socket, as the tests start it). The load is tools/quorvel-load's.
#include "load_run.h"
#include "shared/store/postgres/pg_connection.h"
#include "support/postgres_cluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace quorvel;

namespace {

constexpr int kMembers = 200;
constexpr int kGroups = 20;
constexpr double kRate = 100;
constexpr std::chrono::seconds kMeasured{30};

// One server process on loopback, stopped when it goes.
class Server {
  public:
    Server(const QString& dataDir, const QStringList& extra) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(
            QStringLiteral(QUORVEL_SERVER_PROGRAM),
            QStringList{QStringLiteral("--data-dir"), dataDir, QStringLiteral("--listen"),
                        QStringLiteral("127.0.0.1:0"), QStringLiteral("--pwhash-ops"), QStringLiteral("1"),
                        QStringLiteral("--pwhash-mem"), QStringLiteral("8192"),
                        QStringLiteral("--max-streams"), QStringLiteral("5000")} +
                extra);
        if (!process_.waitForStarted(10000)) throw std::runtime_error("cannot start " QUORVEL_SERVER_PROGRAM);
        QByteArray out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!out.contains("fingerprint:")) {
            if (std::chrono::steady_clock::now() > deadline || process_.state() != QProcess::Running)
                throw std::runtime_error("the server did not start: " + out.toStdString());
            process_.waitForReadyRead(200);
            out += process_.readAllStandardOutput();
        }
        const auto match =
            QRegularExpression(QStringLiteral("Listening on (https://127\\.0\\.0\\.1:\\d+)")).match(out);
        url_ = match.captured(1);
    }
    ~Server() {
        process_.terminate();
        if (!process_.waitForFinished(20000)) process_.kill();
    }
    const QString& url() const { return url_; }
    qint64 pid() const { return process_.processId(); }

  private:
    QProcess process_;
    QString url_;
};

void report(benchmark::State& state, const load::LoadSettings& settings, const load::LoadResult& result) {
    std::cout << load::describe(settings, result) << std::flush;
    state.counters["commit_p50_ms"] = result.commitLatency.p50Ms;
    state.counters["commit_p99_ms"] = result.commitLatency.p99Ms;
    state.counters["delivery_p50_ms"] = result.deliveryLatency.p50Ms;
    state.counters["delivery_p99_ms"] = result.deliveryLatency.p99Ms;
    state.counters["KiB_per_stream"] = result.serverKiBPerStream;
    state.counters["failed_commits"] = static_cast<double>(result.failedCommits);
    state.counters["missing_deliveries"] = static_cast<double>(result.undelivered);
}

load::LoadSettings settingsFor(const std::vector<Server*>& servers, const QString& certificate) {
    load::LoadSettings settings;
    for (const Server* server : servers) {
        settings.urls << server->url();
        settings.serverPids << server->pid();
    }
    settings.caCertificate = certificate;
    settings.members = kMembers;
    settings.groups = kGroups;
    settings.commitsPerSecond = kRate;
    settings.duration = kMeasured;
    settings.runName = QStringLiteral("bench");
    return settings;
}

const auto quiet = [](const std::string&) {};

void BM_Capacity_EmbeddedStore(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir folder;
        Server server(folder.path(), {});
        const load::LoadSettings settings =
            settingsFor({&server}, QDir(folder.path()).filePath(QStringLiteral("server.crt")));
        report(state, settings, load::runLoad(settings, quiet));
    }
}
BENCHMARK(BM_Capacity_EmbeddedStore)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_Capacity_PostgresTwoServers(benchmark::State& state) {
    quorvel::testing::PostgresCluster cluster;
    const QString failure = cluster.start();
    if (!failure.isEmpty()) {
        state.SkipWithError(failure.toStdString().c_str());
        return;
    }
    PgConnection(cluster.conninfo()).execScript("CREATE DATABASE capacity");
    for (auto _ : state) {
        // Both servers use one data folder: the same certificate and device key, as the README says.
        QTemporaryDir folder;
        const QStringList postgres{QStringLiteral("--postgres"),
                                   cluster.conninfo(QStringLiteral("capacity"))};
        Server first(folder.path(), postgres);
        Server second(folder.path(), postgres);
        const load::LoadSettings settings =
            settingsFor({&first, &second}, QDir(folder.path()).filePath(QStringLiteral("server.crt")));
        report(state, settings, load::runLoad(settings, quiet));
    }
}
BENCHMARK(BM_Capacity_PostgresTwoServers)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
