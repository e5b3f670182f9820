/*
 * Drives the update service through a test world that serves its documents and packages and
 * records the files it opens and the exit codes it asks for. The usual path is to publish a
 * version document, start the service, wait for its first check, call performUpdate, and then wait
 * until an error or an exit code shows up. The world is arranged before the start, because the
 * first check decides the status on which everything later rests. Each test then looks at the
 * reported state and at its traces: requests, opened paths and files left on disk.
 */
#include "update_test_world.h"

#include "shared/platform/app_config.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quorvel {
namespace {

using testing::UpdateTestWorld;
using testing::versionDocument;

// Compared as a whole, dash included, so a change to the service's wording has to be made here
// too.
const QString kNoReleaseInfo =
    QStringLiteral("No release information is loaded yet — please try again in a moment.");

// Installed 41, published 42, minimum 40: 42 is above 41, so an update is offered, and 41 is not
// below 40, so it is not forced.
TEST(UpdateServiceTest, TheFirstCheckReadsTheVersionDocumentAndOffersTheNewerBuild) {
    UpdateTestWorld world(QStringLiteral("41"));
    world.publish(versionDocument(42, 40));
    auto service = world.start();
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));

    EXPECT_EQ(service->status(), UpdateStatus::linuxUpdate);
    EXPECT_FALSE(service->forced());
    ASSERT_TRUE(service->latest().has_value());
    EXPECT_EQ(service->latest()->linuxBuildNumber, 42);
    // Exactly one request, and the assertion also guards the call to first() below, which needs a
    // list that is not empty.
    ASSERT_EQ(world.server.requests().size(), 1);
    // The slashes inside the object's name must go out as %2F, so that the whole name stays one
    // segment of the path; alt=media asks for the content instead of its metadata.
    EXPECT_EQ(world.server.requests().first().target,
              QStringLiteral("/v0/b/test-bucket/o/releases%2Fquorvel%2Fversion.json?alt=media"));
}

// Differs from the first test only in the minimum: 41 is now below 42, so the same offer becomes a
// forced one.
TEST(UpdateServiceTest, AnInstalledBuildBelowTheMinimumIsForced) {
    UpdateTestWorld world(QStringLiteral("41"));
    world.publish(versionDocument(42, 42));
    auto service = world.start();
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));
    EXPECT_EQ(service->status(), UpdateStatus::linuxUpdate);
    EXPECT_TRUE(service->forced());
}

// The minimum counts only when there is something newer to move to. Build 42 is below 50, but 42
// is also the latest, so forcing would leave the user with no way out.
TEST(UpdateServiceTest, TheLatestBuildIsUpToDateEvenBelowAHigherMinimum) {
    UpdateTestWorld world(QStringLiteral("42"));
    world.publish(versionDocument(42, 50));
    // Built by hand instead of through start(), so that both spies are connected before init and
    // cannot miss a change made by the first check.
    auto service = std::make_unique<UpdateService>(world.platform);
    QSignalSpy statusSpy(service.get(), &UpdateService::statusChanged);
    QSignalSpy forcedSpy(service.get(), &UpdateService::forcedChanged);
    service->init(world.config());
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));
    EXPECT_EQ(service->status(), UpdateStatus::upToDate);
    EXPECT_FALSE(service->forced());
    // The service begins as up to date and not forced, and the check comes to the same answer, so
    // no signal may be sent.
    EXPECT_EQ(statusSpy.count(), 0);
    EXPECT_EQ(forcedSpy.count(), 0);
}

TEST(UpdateServiceTest, ADecimalBuildNumberCountsAsItsWholeBuild) {
    UpdateTestWorld world(QStringLiteral("42"));
    // Cut to whole builds, both values become 42, which equals the installed one. Compared as
    // fractions, 42 would be below 42.9 and the build would be both outdated and forced.
    world.publish(versionDocument(42.9, 42.9));
    auto service = world.start();
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));
    EXPECT_EQ(service->status(), UpdateStatus::upToDate);
    EXPECT_FALSE(service->forced());
}

// All rounds share one service, so each failure has to leave the state from the good first check
// intact for the next round.
TEST(UpdateServiceTest, AFailedCheckChangesNothing) {
    UpdateTestWorld world(QStringLiteral("41"));
    world.publish(versionDocument(42, 40, QStringLiteral("https://example.invalid/q.deb")));
    auto service = world.start();
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));
    ASSERT_EQ(service->status(), UpdateStatus::linuxUpdate);

    // Error statuses, a body that is not JSON, a build number given as text, and an array where an
    // object is expected. The fourth carries a minimum of 50, which would force build 41 if a
    // document were taken over in part.
    const struct {
        int status;
        QByteArray body;
    } failures[] = {
        {404, R"({"error":{"code":404,"message":"Not Found."}})"},
        {500, "{}"},
        {200, "<html>maintenance</html>"},
        {200, R"({"linuxBuildNumber": "50", "minLinuxBuild": 50})"},
        {200, R"([{"linuxBuildNumber": 50}])"},
    };
    for (const auto& failure : failures) {
        world.server.serve(UpdateTestWorld::kVersionPath, failure.status, failure.body);
        // A new spy for each round, so its count covers only this failure.
        QSignalSpy errorSpy(service.get(), &UpdateService::errorChanged);
        // The body is added to the message because it tells which entry of the table failed.
        EXPECT_FALSE(UpdateTestWorld::checkOnce(*service)) << failure.body.constData();
        EXPECT_EQ(service->status(), UpdateStatus::linuxUpdate);
        EXPECT_FALSE(service->forced());
        EXPECT_EQ(service->latest()->linuxBuildNumber, 42);
        EXPECT_EQ(service->latest()->linuxPackageUrl, QStringLiteral("https://example.invalid/q.deb"));
        EXPECT_FALSE(service->error().has_value());
        EXPECT_EQ(errorSpy.count(), 0);
    }
}

// A refused connection ends the first check with false. Status and document keep their initial
// values, as if no check had been made.
TEST(UpdateServiceTest, AnUnreachableStorageServiceIsASilentFailure) {
    UpdateTestWorld world;
    testing::RefusingTcpPort refusing;
    UpdateConfig config = world.config();
    // Only the address is changed; the rest of the configuration stays usable, so the refused
    // connection is the one reason for the failure.
    config.storageBaseUrl = refusing.baseUrl();
    UpdateService service(world.platform);
    service.init(config);
    EXPECT_FALSE(UpdateTestWorld::waitForFirstCheck(service));
    EXPECT_EQ(service.status(), UpdateStatus::upToDate);
    EXPECT_FALSE(service.latest().has_value());
}

TEST(UpdateServiceTest, InitRunsOnceOnly) {
    UpdateTestWorld world;
    world.publish(versionDocument(42, 40));
    auto service = world.start();
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));
    UpdateConfig other = world.config();
    other.storageBucket = QStringLiteral("elsewhere");
    // The second init names another bucket. Both the stored configuration and the request count
    // must show that it was ignored.
    service->init(other);
    QCoreApplication::processEvents();
    EXPECT_EQ(service->configuration()->storageBucket, QStringLiteral("test-bucket"));
    EXPECT_EQ(world.server.requestCount(), 1);
}

TEST(UpdateServiceTest, TheTimerChecksAgainAndTheLatestAnswerWins) {
    UpdateTestWorld world(QStringLiteral("41"));
    // Has to be set before start(), so that the timer is set up with the short interval.
    world.platform.checkInterval = std::chrono::milliseconds(50);
    world.publish(versionDocument(42, 40));
    auto service = world.start();
    ASSERT_TRUE(waitUntil([&] { return service->status() == UpdateStatus::linuxUpdate; }));
    // A release pulled back: the next timed check makes the installed build current again.
    world.publish(versionDocument(41, 0));
    EXPECT_TRUE(waitUntil([&] { return service->status() == UpdateStatus::upToDate; }));
    // A lower bound only: with 50 ms between checks, more than two may have been answered by the
    // time the status is seen.
    EXPECT_GE(world.server.requestCount(), 2);
}

// The service is never given init, so it holds no document. The error is there as soon as
// performUpdate returns, without the event loop running.
TEST(UpdateServiceTest, UpdatingBeforeAnyDocumentAsksToTryAgain) {
    UpdateTestWorld world;
    UpdateService service(world.platform);
    service.performUpdate();
    EXPECT_EQ(service.error(), kNoReleaseInfo);
}

TEST(UpdateServiceTest, AReleaseWithoutPackageAddressSaysSo) {
    UpdateTestWorld world(QStringLiteral("41"));
    // Called with two numbers only, the document carries no package address. The update is still
    // offered, and the lack shows only when the user asks to install.
    world.publish(versionDocument(42, 40));
    auto service = world.start();
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));
    service->performUpdate();
    EXPECT_EQ(service->error(), QStringLiteral("This release has no Linux package URL set."));
    EXPECT_FALSE(service->progress().has_value());
}

TEST(UpdateServiceTest, UpToDateUpdateDoesNothing) {
    UpdateTestWorld world(QStringLiteral("42"));
    // A package address is given so that a missing one cannot explain why nothing happens; the
    // equal build numbers, 42 and 42, are what stops the update.
    world.publish(versionDocument(42, 0, QStringLiteral("http://127.0.0.1:1/q.deb")));
    auto service = world.start();
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));
    service->performUpdate();
    EXPECT_FALSE(service->error().has_value());
    EXPECT_FALSE(service->progress().has_value());
}

TEST(UpdateServiceTest, AVerifiedPackageIsOpenedAndTheProgramEnds) {
    UpdateTestWorld world(QStringLiteral("41"));
    // Starts with the marker of an ar archive, the format of .deb files, and comes to 300,008
    // bytes with the filler.
    const QByteArray package = QByteArray("!<arch>\n") + QByteArray(300'000, 'q');
    // publishPackage returns the address that goes into the document, so package and signature are
    // in place before the document that points to them.
    world.publish(versionDocument(42, 40, world.publishPackage(package, world.keys.sign(package))));
    auto service = world.start();
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));

    // Collects the reported values only; the last change clears the progress, and that empty value
    // is left out so that the list can be checked as numbers.
    QList<double> seen;
    QObject::connect(service.get(), &UpdateService::progressChanged, [&] {
        if (service->progress()) seen.append(*service->progress());
    });
    service->performUpdate();
    // Progress is set to 0 inside performUpdate itself, so a user sees the update begin before the
    // first byte arrives. This has to be read before the event loop runs again.
    ASSERT_TRUE(service->progress().has_value());
    EXPECT_EQ(*service->progress(), 0.0);
    // The exit request is recorded by the world instead of ending the test program, which makes it
    // the mark of a finished installation.
    ASSERT_TRUE(waitUntil([&] { return !world.exitCodes.isEmpty(); }));

    EXPECT_EQ(world.exitCodes, QList<int>{0});
    ASSERT_EQ(world.openedPaths.size(), 1);
    EXPECT_TRUE(world.openedPaths.first().endsWith(QStringLiteral("/quorvel.deb")));
    EXPECT_EQ(world.openedBytes, package);
    EXPECT_FALSE(service->error().has_value());
    EXPECT_FALSE(service->progress().has_value());
    ASSERT_FALSE(seen.isEmpty());
    // This server states the size of the package, so progress can climb to 1.0; the order check
    // below makes sure that it never falls back.
    EXPECT_DOUBLE_EQ(seen.last(), 1.0);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST(UpdateServiceTest, APackageWhoseSignatureDoesNotVerifyIsDeletedAndNeverOpened) {
    UpdateTestWorld world(QStringLiteral("41"));
    const QByteArray package = QByteArray(4096, 'p');
    // A second key pair: the signature is well formed and fits the package, but it was not made
    // with the key the service expects.
    testing::PublisherKeys stranger;
    const QString url = world.publishPackage(package, stranger.sign(package));
    world.publish(versionDocument(42, 40, url));
    auto service = world.start();
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));

    service->performUpdate();
    ASSERT_TRUE(waitUntil([&] { return service->error().has_value(); }));
    EXPECT_EQ(service->error(), QStringLiteral("Update failed: signature does not verify"));
    EXPECT_FALSE(service->progress().has_value());
    EXPECT_TRUE(world.openedPaths.isEmpty());
    // The package had to be downloaded in full to be verified, so an empty list here shows that it
    // was removed afterwards.
    EXPECT_TRUE(world.downloadedFiles().isEmpty());
    EXPECT_TRUE(world.exitCodes.isEmpty());
    // One request only: a failed verification is not retried until the user asks again.
    EXPECT_EQ(world.server.requestCount(QStringLiteral("/pkg/quorvel.deb")), 1);

    // The publisher fixes the signature; Retry installs.
    world.publishPackage(package, world.keys.sign(package));
    // No new check is needed, as the document from the first one still holds. The old error is
    // cleared before the call returns, so a retry does not show the last failure.
    service->performUpdate();
    EXPECT_FALSE(service->error().has_value());
    ASSERT_TRUE(waitUntil([&] { return !world.exitCodes.isEmpty(); }));
    EXPECT_EQ(world.openedBytes, package);
}

TEST(UpdateServiceTest, ATamperedPackageDoesNotVerify) {
    UpdateTestWorld world(QStringLiteral("41"));
    const QByteArray package = QByteArray(4096, 'p');
    // The two arrays share their data until the write below, which gives this one its own copy;
    // the original stays as it was for signing.
    QByteArray tampered = package;
    tampered[100] = 'x';
    // Serves the changed bytes with the signature of the original. The lengths are equal, so only
    // the signature can tell them apart.
    world.publish(versionDocument(42, 40, world.publishPackage(tampered, world.keys.sign(package))));
    auto service = world.start();
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));
    service->performUpdate();
    ASSERT_TRUE(waitUntil([&] { return service->error().has_value(); }));
    EXPECT_EQ(service->error(), QStringLiteral("Update failed: signature does not verify"));
    EXPECT_TRUE(world.openedPaths.isEmpty());
    EXPECT_TRUE(world.downloadedFiles().isEmpty());
}

TEST(UpdateServiceTest, EveryFailedCheckIsNamedAndNothingIsOpened) {
    const QByteArray package = QByteArray(2048, 'z');
    // arrange breaks one thing in a world that would otherwise install, and error is the full text
    // the user then sees.
    struct Case {
        const char* name;
        std::function<void(UpdateTestWorld&)> arrange;
        QString error;
        // Whether the package was asked for at all. Key problems are found before any download, so
        // those cases expect false; a package answered with 404 was still requested and counts as
        // true.
        bool packageFetched;
    };
    const Case cases[] = {
        {"no signature published",
         [&](UpdateTestWorld& w) { w.server.remove(QStringLiteral("/pkg/quorvel.deb.sig")); },
         QStringLiteral("Update failed: the signature could not be downloaded (status 404)"), true},
        {"signature garbled",
         [&](UpdateTestWorld& w) {
             w.server.serve(QStringLiteral("/pkg/quorvel.deb.sig"), 200, "not a signature");
         },
         QStringLiteral("Update failed: the signature file is malformed"), true},
        {"no publisher key", [&](UpdateTestWorld& w) { w.publisherKeyText.clear(); },
         QStringLiteral("Update failed: no publisher key is set"), false},
        {"publisher key garbled",
         [&](UpdateTestWorld& w) { w.publisherKeyText = QStringLiteral("c2hvcnQ="); },
         QStringLiteral("Update failed: the publisher key is not a valid Ed25519 public key"), false},
        {"package missing", [&](UpdateTestWorld& w) { w.server.remove(QStringLiteral("/pkg/quorvel.deb")); },
         QStringLiteral("Update failed: the package download returned 404"), true},
    };
    // Each case gets its own world, so no request count or missing file carries over. A failed
    // ASSERT leaves the whole test, and the cases after it do not run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateTestWorld world(QStringLiteral("41"));
        world.publish(versionDocument(42, 40, world.publishPackage(package, world.keys.sign(package))));
        // Must come after publishing, which would put back what the case removes, and before the
        // start.
        c.arrange(world);
        auto service = world.start();
        ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));
        service->performUpdate();
        ASSERT_TRUE(waitUntil([&] { return service->error().has_value(); }));
        EXPECT_EQ(service->error(), c.error);
        EXPECT_FALSE(service->progress().has_value());
        EXPECT_TRUE(world.exitCodes.isEmpty());
        EXPECT_EQ(world.server.requestCount(QStringLiteral("/pkg/quorvel.deb")) > 0, c.packageFetched);
        if (world.openResult.opened) {
            EXPECT_TRUE(world.openedPaths.isEmpty());
        }
    }
}

TEST(UpdateServiceTest, AnInstallerNothingOpensIsAnErrorNamingTheSavedPackage) {
    const QByteArray package = QByteArray(2048, 'o');
    UpdateTestWorld world(QStringLiteral("41"));
    world.publish(versionDocument(42, 40, world.publishPackage(package, world.keys.sign(package))));
    // The package verifies, but the desktop reports that no program takes it. The code and the
    // text given here both appear in the error.
    world.openResult = {false, QStringLiteral("noAppToOpen"), QStringLiteral("nothing opens .deb files")};
    auto service = world.start();
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));
    service->performUpdate();
    ASSERT_TRUE(waitUntil([&] { return service->error().has_value(); }));

    ASSERT_EQ(world.openedPaths.size(), 1);
    // The path is taken from the recorded attempt, which is kept even though opening failed. The
    // expected text holds %1 twice, and one arg() call fills both places.
    const QString path = world.openedPaths.first();
    // A desktop user is told where the verified package is and how to install it without this program.
    EXPECT_EQ(service->error(),
              QStringLiteral("Update failed: Could not open the installer (noAppToOpen): nothing opens .deb "
                             "files. Open %1 with your software installer, or run: sudo apt install %1")
                  .arg(path));
    EXPECT_FALSE(service->error()->contains(QStringLiteral("Android")));
    QFile saved(path);
    // Unlike a package that fails verification, this one must stay on disk, because the error
    // tells the user to install it by hand.
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), package);
    EXPECT_TRUE(world.exitCodes.isEmpty());
    EXPECT_FALSE(service->progress().has_value());
}

TEST(UpdateServiceTest, HexKeysAndTextSignaturesAreAccepted) {
    UpdateTestWorld world(QStringLiteral("41"));
    const QByteArray package = QByteArray(1000, 'h');
    // The key is given as hexadecimal text, and the signature as Base64 with a line break at its
    // end, as a command line tool would write it. Other tests serve the signature as raw bytes, so
    // both forms have to work.
    world.publisherKeyText = QString::fromLatin1(world.keys.publicKey.toHex());
    world.publish(
        versionDocument(42, 40, world.publishPackage(package, world.keys.sign(package).toBase64() + "\n")));
    auto service = world.start();
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));
    service->performUpdate();
    // Waits for either outcome, so that a rejected key or signature ends the test at once and
    // prints its reason instead of running into the time limit.
    ASSERT_TRUE(waitUntil([&] { return !world.exitCodes.isEmpty() || service->error().has_value(); }));
    EXPECT_FALSE(service->error().has_value()) << service->error().value_or(QString()).toStdString();
    EXPECT_EQ(world.openedBytes, package);
}

TEST(UpdateServiceTest, ProgressWithoutATotalStaysAtZeroUntilTheEnd) {
    UpdateTestWorld world(QStringLiteral("41"));
    // Sends the package in chunks, without announcing a total size, so no fraction can be worked
    // out while it arrives.
    testing::ChunkedPackageServer packages;
    const QByteArray package = QByteArray(200'000, 'c');
    // Gated: the server stops after half of the package until release() is called, which gives a
    // fixed moment to look at the progress.
    packages.serve(QStringLiteral("/quorvel.deb"), package, /*gated=*/true);
    packages.serve(QStringLiteral("/quorvel.deb.sig"), world.keys.sign(package));
    world.publish(versionDocument(42, 40, packages.url(QStringLiteral("/quorvel.deb"))));
    auto service = world.start();
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));

    // Keeps empty values too, unlike a plain list of numbers, because the final change to no
    // progress is part of what is checked.
    QList<std::optional<double>> seen;
    QObject::connect(service.get(), &UpdateService::progressChanged,
                     [&] { seen.append(service->progress()); });
    service->performUpdate();
    ASSERT_TRUE(waitUntil([&] { return packages.halfSent(); }));
    // The condition never holds, so this simply runs the event loop for 150 ms.
    waitUntil([] { return false; }, 150);  // let any progress report arrive
    ASSERT_TRUE(service->progress().has_value());
    EXPECT_EQ(*service->progress(), 0.0);

    packages.release();
    ASSERT_TRUE(waitUntil([&] { return !world.exitCodes.isEmpty(); }));
    EXPECT_EQ(world.openedBytes, package);
    // 0 when it began, nothing in between, none once it ended.
    EXPECT_EQ(seen, (QList<std::optional<double>>{0.0, std::nullopt}));
}

TEST(UpdateServiceTest, WithoutAConfiguredAddressNoCheckGoesOut) {
    UpdateTestWorld world(QStringLiteral("41"));
    // With a minimum of 42 over build 41, this document would force an update if it were read, so
    // a check sent by mistake would show in the state as well.
    world.publish(versionDocument(42, 42));
    UpdateConfig unset = world.config();
    unset.storageBaseUrl.clear();
    UpdateService service(world.platform);
    service.init(unset);
    // Asks outright, on top of init, so both ways to a check are covered.
    service.checkNow();
    // Another service's check on the same server: once it is answered, a check of the first would have been
    // too.
    UpdateService witness(world.platform);
    witness.init(world.config());
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(witness));

    // The one request belongs to the witness.
    EXPECT_EQ(world.server.requests().size(), 1);
    EXPECT_FALSE(service.latest().has_value());
    EXPECT_EQ(service.status(), UpdateStatus::upToDate);
    EXPECT_FALSE(service.forced());
}

// An address has to be configured from outside; with none, the configuration itself reports that
// checks are off.
TEST(UpdateServiceTest, TheProgramHasNoBuiltInUpdateAddress) {
    EXPECT_TRUE(AppConfig::updateStorageBaseUrl().isEmpty());
    EXPECT_FALSE(UpdateConfig::fromSettings().checksEnabled());
}

TEST(UpdateServiceTest, WithoutAPublisherKeyNothingIsInstalledAndTheReleasePageIsOffered) {
    UpdateTestWorld world(QStringLiteral("41"));
    world.publisherKeyText.clear();
    QList<QUrl> pages;
    // Replaced before the service starts. The list is captured by reference and filled when the
    // service asks for a page to be opened.
    world.platform.openPage = [&pages](const QUrl& page) {
        pages.append(page);
        return OpenFileResult{true, {}, {}};
    };
    QJsonObject document = versionDocument(42, 40);
    // Added by hand, since versionDocument is called here with the build numbers alone.
    document.insert(QStringLiteral("linuxReleasePageUrl"),
                    QStringLiteral("https://quorvel.example/releases"));
    world.publish(document);
    auto service = world.start();
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));

    EXPECT_FALSE(service->canInstall());
    EXPECT_EQ(service->releasePageUrl(), QStringLiteral("https://quorvel.example/releases"));
    service->openReleasePage();
    // Waiting keeps the test independent of whether the page is opened inside the call or later
    // from the event loop.
    ASSERT_TRUE(waitUntil([&] { return !pages.isEmpty(); }));
    EXPECT_EQ(pages, QList<QUrl>{QUrl(QStringLiteral("https://quorvel.example/releases"))});
    EXPECT_FALSE(service->error().has_value());
    EXPECT_TRUE(world.exitCodes.isEmpty());
}

TEST(UpdateServiceTest, AReleasePageNothingOpensIsToldWithItsAddress) {
    UpdateTestWorld world(QStringLiteral("41"));
    world.publisherKeyText.clear();
    // Reports failure with a code and a text. Only the text appears in the message below, followed
    // by the address, so the user can still reach the page from another device.
    world.platform.openPage = [](const QUrl&) {
        return OpenFileResult{false, QStringLiteral("noAppToOpen"),
                              QStringLiteral("no web browser is set up")};
    };
    QJsonObject document = versionDocument(42, 40);
    document.insert(QStringLiteral("linuxReleasePageUrl"),
                    QStringLiteral("https://quorvel.example/releases"));
    world.publish(document);
    auto service = world.start();
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));

    service->openReleasePage();
    ASSERT_TRUE(waitUntil([&] { return service->error().has_value(); }));
    EXPECT_EQ(service->error(),
              QStringLiteral("The release page could not be opened (no web browser is set up). Its address: "
                             "https://quorvel.example/releases"));
}

struct OlderCase {
    std::string name;
    QString installed;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OlderCase. Without it, failures would show the parameter as raw bytes.
void PrintTo(const OlderCase& c, std::ostream* os) { *os << c.name; }

class UpdateServiceOlderBuildTest : public ::testing::TestWithParam<OlderCase> {};

// The document offers build 42 with a package that verifies; none of these may install it.
TEST_P(UpdateServiceOlderBuildTest, AnOlderOrUnknownPlaceBuildIsNeverInstalled) {
    // The minimum of 50 lies above every installed number used here, which shows that it cannot
    // force a move to build 42 either.
    UpdateTestWorld world(GetParam().installed);
    const QByteArray package = QByteArray(2048, 'o');
    world.publish(versionDocument(42, 50, world.publishPackage(package, world.keys.sign(package))));
    auto service = world.start();
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));

    service->performUpdate();
    // There is no event to wait for when nothing should happen, so the checks below come only
    // after settling, when a download begun by mistake would show.
    EXPECT_TRUE(settle());
    EXPECT_EQ(service->status(), UpdateStatus::upToDate);
    EXPECT_FALSE(service->forced());
    EXPECT_FALSE(service->progress().has_value());
    EXPECT_EQ(world.server.requestCount(QStringLiteral("/pkg/quorvel.deb")), 0);
    EXPECT_TRUE(world.openedPaths.isEmpty());
    EXPECT_TRUE(world.exitCodes.isEmpty());
}

// Builds 43 and 42 are not below the published 42, and "local" is no number that could be
// compared; all three count as up to date. The names become part of the test names, so they must
// be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Installed, UpdateServiceOlderBuildTest,
                         ::testing::Values(OlderCase{"newer_than_published", QStringLiteral("43")},
                                           OlderCase{"same_as_published", QStringLiteral("42")},
                                           OlderCase{"own_build_without_number", QStringLiteral("local")}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvel
