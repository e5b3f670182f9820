/*
 * Checks that batches committed while no server is reachable outlive the sudden death of the
 * program and later reach the server complete and in commit order. The parent test saves a group,
 * stops the server, and lets a child process fill the cache file that the parent's own store used
 * before. The two processes share that file, the environment variables and the child's standard
 * output, where progress lines tell the parent when to kill. Only then does the parent reopen the
 * cache, count the queue, restart the server and compare the result with what was queued.
 */
#include "shared/store/remote/remote_document_store.h"
#include "shared/store/value_json.h"

#include "remote_store_world.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <iostream>
#include <thread>

// The kill test starts this same program again: the child runs RemoteQueueChild.Writer on the cache file and
// session named by the QUORVEL_REMOTE_* variables, and is killed once it has queued everything.
namespace quorvel {
namespace {

using remotetest::Account;
using remotetest::RemoteStoreWorld;

// Used by both processes: the child stops queuing at this number and the parent waits for it in
// the output, so the two must agree.
constexpr int kQueued = 200;

QString variable(const char* name) { return qEnvironmentVariable(name); }

}  // namespace

TEST(RemoteQueueChild, Writer) {
    // An ordinary run of the whole program also reaches this test. Without the skip it would go on
    // to the endless loop at the end.
    if (variable("QUORVEL_REMOTE_CHILD") != QLatin1String("Writer"))
        GTEST_SKIP() << "runs only as a child process";
    QFile certificate(variable("QUORVEL_REMOTE_CERT"));
    ASSERT_TRUE(certificate.open(QIODevice::ReadOnly));
    auto endpoint = std::make_shared<RemoteEndpoint>(variable("QUORVEL_REMOTE_URL"), certificate.readAll(),
                                                     variable("QUORVEL_REMOTE_FINGERPRINT"));
    auto store =
        RemoteDocumentStore::open(variable("QUORVEL_REMOTE_CACHE"), endpoint,
                                  {variable("QUORVEL_REMOTE_UID"), variable("QUORVEL_REMOTE_TOKEN")});
    for (int i = 1; i <= kQueued; ++i) {
        WriteBatch batch = store->batch();
        batch.set(store->doc(QStringLiteral("groups/flat/items/i%1").arg(i)), {{QStringLiteral("n"), i}});
        // Each batch also touches the one shared group document, which makes the order visible
        // afterwards: batch 3 adds 3 to `log` and sets `last` to 3.
        batch.update(store->doc(QStringLiteral("groups/flat")),
                     {{QStringLiteral("log"), Value::arrayUnion({Value(i)})}, {QStringLiteral("last"), i}});
        batch.commit();
        // Printed after the commit returns, so the line for 200 means that all 200 commits have
        // returned. `std::endl` flushes; in a pipe the text could otherwise stay in the child's
        // buffer while the parent waits.
        std::cout << "queued " << i << std::endl;
    }
    // Waits to be killed.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

TEST(RemoteQueueProcessTest, QueuedWritesSurviveAKilledProgramAndDrainInOrder) {
    RemoteStoreWorld world;
    world.server().start();
    const Account gina = world.signUp(QStringLiteral("gina"));
    {
        // The inner scope drops this handle before the child opens the same cache file.
        auto store = world.open(gina);
        store->doc(QStringLiteral("groups/flat"))
            .set({{QStringLiteral("name"), QStringLiteral("Flat")},
                  {QStringLiteral("members"), Value(QStringList{gina.uid})}});
        // The group's own write must be gone from the queue, or the later count would be 201
        // instead of 200.
        ASSERT_TRUE(waitUntil([&] { return store->pendingCount() == 0; }, 30000));
    }
    // With the server down nothing the child queues can be sent, so the count after the kill is
    // exact.
    world.server().kill();

    QTemporaryDir pinFolder;
    const QString certificatePath = pinFolder.filePath(QStringLiteral("server.crt"));
    {
        // The file closes at the end of the block, which flushes the certificate before the child
        // reads it.
        QFile file(certificatePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(world.server().certificatePem());
    }
    // If an assertion below returns early, the destructor of `QProcess` kills the child, which
    // would never end by itself.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVEL_REMOTE_CHILD"), QStringLiteral("Writer"));
    environment.insert(QStringLiteral("QUORVEL_REMOTE_CACHE"), world.cachePath(gina));
    environment.insert(QStringLiteral("QUORVEL_REMOTE_URL"), world.server().baseUrl());
    environment.insert(QStringLiteral("QUORVEL_REMOTE_CERT"), certificatePath);
    environment.insert(QStringLiteral("QUORVEL_REMOTE_FINGERPRINT"), world.server().fingerprint());
    environment.insert(QStringLiteral("QUORVEL_REMOTE_UID"), gina.uid);
    environment.insert(QStringLiteral("QUORVEL_REMOTE_TOKEN"), gina.token);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=RemoteQueueChild.Writer")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    // Output arrives in arbitrary pieces, so it is collected and searched as a whole. The newline
    // makes sure the number is complete.
    while (!out.contains(QByteArray("queued ") + QByteArray::number(kQueued) + '\n')) {
        ASSERT_LT(waited.elapsed(), 120000) << out.toStdString();
        // A child that failed or skipped has exited; this ends the wait at once and shows its
        // error output instead of running into the time limit.
        ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
        child.waitForReadyRead(200);
        out += child.readAllStandardOutput();
    }
    child.kill();
    // The cache is reopened only after the process is really gone.
    ASSERT_TRUE(child.waitForFinished(10000));

    auto store = world.open(gina);
    EXPECT_EQ(store->pendingCount(), kQueued);
    // The server is still down, so the value 200 can only come from the cache file with its queued
    // batches.
    EXPECT_EQ(store->doc(QStringLiteral("groups/flat")).get().get(QStringLiteral("last")).toInt(), kQueued);

    world.server().start();
    QElapsedTimer drain;
    drain.start();
    ASSERT_TRUE(waitUntil([&] { return store->pendingCount() == 0; }, 120000))
        << store->pendingCount() << " left";
    std::cout << "[          ] drained " << kQueued << " batches in " << drain.elapsed() << " ms"
              << std::endl;
    EXPECT_TRUE(store->rejectedBatches().empty());

    const auto group = world.serverCopy(gina, QStringLiteral("groups/flat"));
    ASSERT_TRUE(group.has_value());
    // The whole list is compared, so a missing batch or two swapped ones fail, not just a wrong
    // last value.
    ValueList expected;
    for (int i = 1; i <= kQueued; ++i) expected.push_back(Value(i));
    EXPECT_EQ(ValueJson::decodeMap(*group).value(QStringLiteral("log")).toList(), expected);
    // A second program name means a separate, new cache file, so the 200 items it shows must have
    // come from the server.
    auto laptop = world.open(gina, QStringLiteral("laptop"));
    ASSERT_TRUE(waitUntil(
        [&] {
            return laptop->collection(QStringLiteral("groups/flat/items")).get().size() ==
                   static_cast<std::size_t>(kQueued);
        },
        60000));
}

}  // namespace quorvel
