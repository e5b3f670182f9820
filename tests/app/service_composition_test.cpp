/*
 * Composes the program's services for a given server choice and checks which kinds come out: the
 * embedded store with local accounts for an empty choice, a server-backed account service and
 * database for a real one. A null services.sync is what tells the local case from the remote one.
 * The last test runs the composition three times through runRestartable, with a saved choice and a
 * kept session carrying over from run to run. The fixture redirects the config and data folders
 * first, since the choice, the session and the database are stored there.
 */
#include "app/service_composition.h"

#include "shared/auth/local_auth_service.h"
#include "shared/auth/remote_auth_service.h"
#include "shared/platform/app_config.h"
#include "shared/platform/restart_request.h"
#include "shared/store/remote/account_database.h"
#include "shared/store/remote/sync_monitor.h"
#include "shared/store/sqlite_document_store.h"

#include "shared/store/remote/remote_store_world.h"
#include "support/wait_until.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using remotetest::ServerProcess;

constexpr int kWaitMs = 30000;

// Fresh config and data folders for one test, as on a new computer.
class ServiceCompositionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The old values are read before being overwritten. On Linux these two variables decide
        // where a program's config and data go, so they must be changed before the first service
        // is composed.
        saved_ = {qgetenv("XDG_CONFIG_HOME"), qgetenv("XDG_DATA_HOME")};
        qputenv("XDG_CONFIG_HOME", QDir(home_.path()).filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", QDir(home_.path()).filePath(QStringLiteral("data")).toLocal8Bit());
    }
    void TearDown() override {
        // A variable that was not set before comes back as an empty one, which the XDG convention
        // treats the same as unset.
        qputenv("XDG_CONFIG_HOME", saved_.first);
        qputenv("XDG_DATA_HOME", saved_.second);
    }

    // Takes the address and the certificate details from a server; the tests start the server
    // before they call this.
    ServerChoice choiceOf(const ServerProcess& server) {
        ServerChoice choice;
        choice.baseUrl = server.baseUrl();
        choice.certificatePem = server.certificatePem();
        choice.fingerprint = server.fingerprint();
        return choice;
    }

    QTemporaryDir home_;
    std::pair<QByteArray, QByteArray> saved_;
    QTemporaryDir serverFolder_;
};

TEST_F(ServiceCompositionTest, ThisComputerKeepsTheEmbeddedStoreAndLocalAccounts) {
    const AppServices services = composeServices(ServerChoice{});
    EXPECT_NE(std::dynamic_pointer_cast<SqliteDocumentStore>(services.database), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<LocalAuthService>(services.auth), nullptr);
    EXPECT_EQ(services.sync, nullptr);
    EXPECT_NE(services.rates, nullptr);
    services.database->doc(QStringLiteral("groups/g"))
        .set({{QStringLiteral("name"), Value(QStringLiteral("Flat"))}});
    // The path is asked for while the redirection is in force, so the file looked for is the one
    // the write above needed, under home_.
    EXPECT_TRUE(QFileInfo::exists(AppConfig::databasePath()));
}

TEST_F(ServiceCompositionTest, AServerChoiceGivesServerAccountsAndAStorePerAccount) {
    ServerProcess server(serverFolder_.path());
    server.start();
    const ServerChoice choice = choiceOf(server);
    const AppServices services = composeServices(choice);
    auto database = std::dynamic_pointer_cast<AccountDatabase>(services.database);
    ASSERT_NE(database, nullptr);
    ASSERT_NE(std::dynamic_pointer_cast<RemoteAuthService>(services.auth), nullptr);
    ASSERT_NE(services.sync, nullptr);
    EXPECT_EQ(database->target(), nullptr) << "nobody is signed in yet";

    const AuthUser ann = services.auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"),
                                                                       QStringLiteral("secret-1"));
    // Checked without waiting: the store has to be in place by the time the account call returns.
    ASSERT_NE(database->target(), nullptr);
    services.database->doc(QStringLiteral("groups/flat"))
        .set({{QStringLiteral("name"), Value(QStringLiteral("Flat"))},
              {QStringLiteral("members"), Value(QStringList{ann.uid})}});
    const auto token = std::dynamic_pointer_cast<RemoteAuthService>(services.auth)->session()->token;
    // Asks the server itself with Ann's token, because a read through services.database could be
    // answered from this computer.
    ASSERT_TRUE(waitUntil(
        [&] {
            return server.endpoint()
                       ->request("GET", QStringLiteral("/v1/documents/groups/flat"), {}, token)
                       .status == 200;
        },
        kWaitMs));
    // Both conditions are tested in one poll, so a moment with an empty queue but no connection
    // does not count.
    ASSERT_TRUE(waitUntil(
        [&] { return services.sync->state().pending == 0 && services.sync->state().online; }, kWaitMs));

    // The session is kept privately, in a file of this server's own.
    const QString sessionFile = sessionFilePath(choice);
    EXPECT_TRUE(QFileInfo(sessionFile).absolutePath() == QDir(AppConfig::configDirectory()).absolutePath());
    EXPECT_EQ(QFile::permissions(sessionFile) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    ServerChoice other = choice;
    // Nothing but the address differs; certificate and fingerprint stay those of the copied
    // choice. Two servers must not share a session file, or a change of server would pick up the
    // other one's session.
    other.baseUrl = QStringLiteral("https://elsewhere.example:8443");
    EXPECT_NE(sessionFilePath(other), sessionFile);
    // Nothing of the server's data went into the embedded store.
    EXPECT_FALSE(SqliteDocumentStore::open(AppConfig::databasePath())
                     ->doc(QStringLiteral("groups/flat"))
                     .get()
                     .exists());
}

TEST_F(ServiceCompositionTest, ARestartBuildsTheServicesAgainForTheNewChoice) {
    ServerProcess server(serverFolder_.path());
    server.start();
    std::vector<bool> remoteRuns;
    std::vector<bool> signedInAtStart;
    QString annUid;
    int runs = 0;
    // The services are local to this function, so one run's set is released before the next run
    // composes its own. The server and the counters live outside and last through all three runs.
    const int code = runRestartable([&] {
        ++runs;
        const AppServices services = composeServices(ServerChoice::load());
        remoteRuns.push_back(services.sync != nullptr);
        // The order of the two conditions matters: in the first run the database is no
        // AccountDatabase and the cast gives null, but with nobody signed in the right-hand side
        // is never evaluated.
        signedInAtStart.push_back(services.auth->currentUser().has_value() &&
                                  std::dynamic_pointer_cast<AccountDatabase>(services.database)->target() !=
                                      nullptr);
        if (runs == 1) {
            // The server dialog's part: save the new choice and ask for a restart.
            choiceOf(server).save();
            // Delayed by a zero timer so that the request comes once exec() below is running. The
            // exit(7) of the last run needs the same, as QCoreApplication::exit does nothing
            // without a running event loop.
            QTimer::singleShot(0, [] { requestRestart(); });
        } else if (runs == 2) {
            annUid = services.auth
                         ->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"),
                                                          QStringLiteral("secret-1"))
                         .uid;
            QTimer::singleShot(0, [] { requestRestart(); });
        } else {
            QTimer::singleShot(0, [] { QCoreApplication::exit(7); });
        }
        return QCoreApplication::exec();
    });
    EXPECT_EQ(code, 7);
    ASSERT_EQ(runs, 3);
    // Run 1 finds no saved choice and is local. Run 2 follows the saved server but starts signed
    // out, since Ann is created only after the values are recorded. Run 3 starts with her session.
    EXPECT_EQ(remoteRuns, (std::vector<bool>{false, true, true}));
    // After the last restart the kept session is followed at once, before any frame asks.
    EXPECT_EQ(signedInAtStart, (std::vector<bool>{false, false, true}));
}

}  // namespace
}  // namespace quorvel
