/*
 * Runs the load tool as a separate process, once against the test server and once without its
 * required options, and judges it by exit code and printed report.
 */
#include "server_test_world.h"
#include "support/test_programs.h"

#include <QFileInfo>

namespace quorvel::servertest {
namespace {

// The tool is found relative to the server program, in a "tools" folder beside the server's own.
QString loadTool() {
    return QFileInfo(QFileInfo(quorvel::testing::serverProgram()).absolutePath() +
                     QStringLiteral("/../tools/quorvel-load"))
        .absoluteFilePath();
}

class ServerLoadToolTest : public ServerTestBase {};

TEST_F(ServerLoadToolTest, LoadOfMembersWithStreamsReportsEveryCommitDeliveredToTheOtherMembers) {
    QProcess tool;
    // 24 members in 3 groups make 8 to a group, and 10 commits a second for 2 seconds make 20.
    // With 7 receivers each that is 140 deliveries. No warm-up means that all accepted commits are
    // also measured.
    tool.start(loadTool(), {QStringLiteral("--url"), server_->baseUrl(), QStringLiteral("--ca"),
                            server_->certificate(), QStringLiteral("--members"), QStringLiteral("24"),
                            QStringLiteral("--groups"), QStringLiteral("3"), QStringLiteral("--rate"),
                            QStringLiteral("10"), QStringLiteral("--seconds"), QStringLiteral("2"),
                            QStringLiteral("--warm-up"), QStringLiteral("0")});
    ASSERT_TRUE(tool.waitForFinished(120000));
    const QString out = QString::fromUtf8(tool.readAllStandardOutput());
    EXPECT_EQ(tool.exitCode(), 0) << out.toStdString() << tool.readAllStandardError().toStdString();
    // 20 commits measured, each pulled by the seven other members of its group.
    EXPECT_TRUE(out.contains(QStringLiteral("commits: 20 accepted, 0 failed"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("(20 measured)"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("(140 deliveries, 0 missing)"))) << out.toStdString();
    // Times differ from run to run, so only the form of the line is checked.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("commit latency: p50 \\d+\\.\\d ms, p99 \\d+\\.\\d ms"))
                    .match(out)
                    .hasMatch())
        << out.toStdString();
}

TEST_F(ServerLoadToolTest, LoadWithoutAServerSaysWhatItNeeds) {
    QProcess tool;
    tool.start(loadTool(), {QStringLiteral("--members"), QStringLiteral("4")});
    ASSERT_TRUE(tool.waitForFinished(30000));
    // Exit code 2 marks a wrong call, as opposed to 0 for a good run.
    EXPECT_EQ(tool.exitCode(), 2);
    EXPECT_TRUE(tool.readAllStandardError().contains("give --url and --ca"));
}

}  // namespace
}  // namespace quorvel::servertest
