#include "server_postgres_world.h"

namespace quorvel::servertest {
namespace {

// Runs one of the cluster's programs; its exit code, with what it printed on failure.
int runProgram(const QString& name, const QStringList& arguments, std::string& output) {
    QProcess program;
    program.start(::quorvel::testing::PostgresCluster::binDir() + QLatin1Char('/') + name, arguments);
    program.setStandardInputFile(QProcess::nullDevice());
    if (!program.waitForFinished(120000)) {
        program.kill();
        program.waitForFinished(5000);
        return -1;
    }
    output = (program.readAllStandardOutput() + program.readAllStandardError()).toStdString();
    return program.exitCode();
}

class ServerPostgresBackupTest : public PostgresServerTestBase {};

TEST_F(ServerPostgresBackupTest, DumpTakenWhileTheServerRunsRestoresIntoAFreshDatabaseAsTheReadmeSays) {
    ServerProcess& server = startServer();
    Client client(server);
    const Account ana = client.signUp(QStringLiteral("ana@example.org"));
    ASSERT_EQ(
        client
            .post(
                QStringLiteral("/v1/commit"),
                batch(QStringLiteral("desk"), 1,
                      {setWrite(QStringLiteral("groups/trip"), groupData(QStringLiteral("Trip"), {ana.uid})),
                       setWrite(QStringLiteral("groups/trip/notes/before"), {{QStringLiteral("n"), 1}})}),
                ana.token)
            .status,
        200);

    const QString dump = folder_.filePath(QStringLiteral("quorvel.dump"));
    std::string output;
    ASSERT_EQ(
        runProgram(QStringLiteral("pg_dump"),
                   {QStringLiteral("--format=custom"), QStringLiteral("--file=") + dump, conninfo()}, output),
        0)
        << output;
    ASSERT_EQ(
        client
            .post(QStringLiteral("/v1/commit"),
                  batch(QStringLiteral("desk"), 2,
                        {setWrite(QStringLiteral("groups/trip/notes/after"), {{QStringLiteral("n"), 2}})}),
                  ana.token)
            .status,
        200);
    const QString dataFolder = server.dataDirectory();
    ASSERT_EQ(server.terminate(), 0);

    const QString restoredName = database_ + QStringLiteral("_restored");
    runSql(cluster().conninfo(),
           QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 LC_COLLATE 'C' LC_CTYPE 'C'")
               .arg(restoredName));
    ASSERT_EQ(runProgram(QStringLiteral("pg_restore"),
                         {QStringLiteral("--no-owner"),
                          QStringLiteral("--dbname=") + cluster().conninfo(restoredName), dump},
                         output),
              0)
        << output;

    // The same data folder (certificate and device key) on the restored database.
    ServerProcess restored(dataFolder);
    restored.setExtraArguments({QStringLiteral("--postgres"), cluster().conninfo(restoredName)});
    restored.start();
    Client restoredClient(restored);
    const Account again = signIn(restoredClient, ana);
    const auto documents = pulledDocuments(restoredClient.get(QStringLiteral("/v1/pull"), again.token));
    EXPECT_EQ(documents.count(QStringLiteral("groups/trip")), 1u);
    ASSERT_EQ(documents.count(QStringLiteral("groups/trip/notes/before")), 1u);
    EXPECT_EQ(documents.at(QStringLiteral("groups/trip/notes/before")), (ValueMap{{QStringLiteral("n"), 1}}));
    EXPECT_EQ(documents.count(QStringLiteral("groups/trip/notes/after")), 0u) << "committed after the dump";
    // The restored server takes commits again (from a device whose numbering the restore did not wind back).
    EXPECT_EQ(
        restoredClient
            .post(QStringLiteral("/v1/commit"),
                  batch(QStringLiteral("phone"), 1,
                        {setWrite(QStringLiteral("groups/trip/notes/again"), {{QStringLiteral("n"), 3}})}),
                  again.token)
            .status,
        200);
}

}  // namespace
}  // namespace quorvel::servertest
