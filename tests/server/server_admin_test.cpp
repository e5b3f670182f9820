#include "server_test_world.h"
#include "support/test_programs.h"

#include <QDirIterator>

namespace quorvel::servertest {
namespace {

class ServerAdminTest : public ServerTestBase {
  protected:
    // Runs quorvel-admin on the server's data folder; its exit code and output.
    std::pair<int, QString> admin(const QStringList& arguments) {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The tool's own folders are empty ones, so nothing of the program's is used.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder_.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folder_.filePath(QStringLiteral("data")));
        tool.setProcessEnvironment(environment);
        tool.start(quorvel::testing::adminProgram(),
                   QStringList{QStringLiteral("--data-dir"), server_->dataDirectory()} + arguments);
        EXPECT_TRUE(tool.waitForFinished(60000));
        return {tool.exitCode(),
                QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError())};
    }
};

TEST_F(ServerAdminTest, OperatorToolWorksOnTheServersDataFolderWhileItRuns) {
    const Account lea = client_->signUp(QStringLiteral("lea@example.org"));
    const auto [listed, accounts] = admin({QStringLiteral("list-accounts")});
    EXPECT_EQ(listed, 0) << accounts.toStdString();
    EXPECT_TRUE(accounts.contains(lea.uid)) << accounts.toStdString();

    // The verification mail in the server's outbox, applied by the tool, counts on the server.
    QDirIterator mails(QDir(server_->dataDirectory()).filePath(QStringLiteral("outbox")),
                       {QStringLiteral("*.eml")}, QDir::Files);
    ASSERT_TRUE(mails.hasNext());
    const auto [applied, message] = admin({QStringLiteral("apply-link"), mails.next()});
    EXPECT_EQ(applied, 0) << message.toStdString();
    const Reply signedIn = client_->post(
        QStringLiteral("/v1/session"),
        {{QStringLiteral("email"), lea.email}, {QStringLiteral("password"), QStringLiteral("secret-1")}});
    EXPECT_TRUE(signedIn.json().value(QStringLiteral("emailVerified")).toBool()) << signedIn.body;

    // Disabled by the operator: the server turns the account's requests away.
    EXPECT_EQ(admin({QStringLiteral("disable"), lea.email}).first, 0);
    EXPECT_EQ(client_->get(QStringLiteral("/v1/pull"), lea.token).status, 403);

    const auto [missing, complaint] =
        admin({QStringLiteral("--data-dir"), folder_.filePath(QStringLiteral("nowhere")),
               QStringLiteral("list-accounts")});
    EXPECT_NE(missing, 0);
}

}  // namespace
}  // namespace quorvel::servertest
