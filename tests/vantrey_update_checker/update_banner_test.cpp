/*
 * Runs the update service against a published version document and watches the two widgets that
 * show its state: the banner in a host window and the modal dialog for forced updates. A test
 * publishes the document, starts the service, builds the host on it and waits for the first check
 * before it judges what is shown. With build 41 installed and 42 published, the minimum decides:
 * 40 brings up the bar and 42 the dialog. Without a publisher key only the bar appears. The
 * download tests go on until the package is opened and an exit code is recorded, or opening fails.
 */
#include "vantrey_update_checker/src/update_banner.h"
#include "shared/themes/app_themes.h"
#include "support/screenshot_checks.h"
#include "update_test_world.h"
#include "vantrey_update_checker/src/forced_update_dialog.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quorvel {
namespace {

using testing::clippedTexts;
using testing::inkContrast;
using testing::missingTexts;
using testing::UpdateTestWorld;
using testing::versionDocument;

// A window with the banner above a page, as the frame holds it.
struct UpdateBannerHost {
    // The service must outlive the host, so tests declare it first. Without margins or spacing the
    // bar reaches the window's edges, where the rendering test reads its colour, and the
    // stretching page takes whatever height the banner leaves.
    explicit UpdateBannerHost(UpdateService& service) {
        window.resize(900, 600);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        banner = new UpdateBanner(service, &window);
        column->addWidget(banner);
        auto* page = new QLabel(QStringLiteral("Page"), &window);
        column->addWidget(page, 1);
        window.show();
    }

    QWidget* bar() const { return banner->findChild<QWidget*>(QStringLiteral("UpdateBannerBar")); }
    // Shown, with the transition over.
    bool barFullyShown() const {
        // QWIDGETSIZE_MAX is Qt's value for no height limit. A bar that is still growing under a
        // limit fails this test even though it is already visible.
        return bar()->isVisible() && bar()->maximumHeight() == QWIDGETSIZE_MAX && bar()->height() >= 48;
    }

    QWidget window;
    // Owned by the window as its Qt parent, so nothing here deletes it.
    UpdateBanner* banner = nullptr;
};

// Looks through the application's top-level windows instead of asking the banner, so a second
// dialog would be counted too. Dialogs that are hidden but not yet deleted are left out.
QList<ForcedUpdateDialog*> openForcedDialogs() {
    QList<ForcedUpdateDialog*> dialogs;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<ForcedUpdateDialog*>(widget); dialog && dialog->isVisible())
            dialogs.append(dialog);
    }
    return dialogs;
}

class UpdateBannerTest : public ::testing::Test {
  protected:
    // The theme belongs to the whole application and some tests end in dark, so it is set back for
    // whichever test runs next.
    void TearDown() override { AppThemes::apply(AppThemeMode::light); }
};

TEST_F(UpdateBannerTest, ANewerBuildShowsTheBlueBarWithUpdate) {
    UpdateTestWorld world(QStringLiteral("41"));
    world.publish(versionDocument(42, 40));
    auto service = world.start();
    UpdateBannerHost host(*service);
    // Nothing is offered before the first check has answered.
    EXPECT_FALSE(host.banner->barShown());
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));

    EXPECT_TRUE(host.banner->barShown());
    EXPECT_FALSE(host.banner->showsError());
    EXPECT_EQ(host.banner->text(), QStringLiteral("A new version is available to install."));
    EXPECT_EQ(host.banner->buttonText(), QStringLiteral("Update"));
    EXPECT_TRUE(host.banner->percent().isEmpty());
    // barShown() turns true as soon as the check has answered, but the bar still has to grow to
    // its full height.
    ASSERT_TRUE(waitUntil([&] { return host.barFullyShown(); }));
    // Time for a dialog to open if one were coming; without it the check for none could pass too
    // early.
    ASSERT_TRUE(settle());
    EXPECT_TRUE(openForcedDialogs().isEmpty());
    EXPECT_EQ(host.banner->forcedDialog(), nullptr);
}

TEST_F(UpdateBannerTest, UpdatePressedWithoutPackageTurnsTheBarRedWithRetry) {
    UpdateTestWorld world(QStringLiteral("41"));
    // The document is made without a package address, so pressing Update fails at once, and the
    // checks after the click need no wait.
    world.publish(versionDocument(42, 40));
    auto service = world.start();
    UpdateBannerHost host(*service);
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));
    ASSERT_TRUE(waitUntil([&] { return host.barFullyShown(); }));

    auto* button = host.banner->findChild<QPushButton*>(QStringLiteral("UpdateBannerButton"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(host.banner->showsError());
    EXPECT_EQ(host.banner->text(), QStringLiteral("This release has no Linux package URL set."));
    EXPECT_EQ(host.banner->buttonText(), QStringLiteral("Retry"));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Retry"));
}

TEST_F(UpdateBannerTest, UpToDateShowsNothing) {
    UpdateTestWorld world(QStringLiteral("42"));
    // The minimum of 50 is above the installed 42, yet nothing is forced because no newer build
    // exists.
    world.publish(versionDocument(42, 50));
    auto service = world.start();
    UpdateBannerHost host(*service);
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));
    ASSERT_TRUE(settle());  // the check's outcome has been shown: a bar would be on its way in
    EXPECT_FALSE(host.banner->barShown());
    // A hidden bar takes no room from the page below it.
    EXPECT_EQ(host.banner->height(), 0);
    EXPECT_TRUE(openForcedDialogs().isEmpty());
}

TEST_F(UpdateBannerTest, AForcedUpdateOpensOneDialogThatCannotBeDismissed) {
    UpdateTestWorld world(QStringLiteral("41"));
    // The installed 41 is below the minimum of 42, which turns the offer into a demand.
    world.publish(versionDocument(42, 42));
    auto service = world.start();
    UpdateBannerHost host(*service);
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));
    ASSERT_TRUE(waitUntil([] { return openForcedDialogs().size() == 1; }));
    ForcedUpdateDialog* dialog = openForcedDialogs().first();
    EXPECT_FALSE(host.banner->barShown());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Update required"));
    EXPECT_TRUE(dialog->isModal());
    EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(dialog->updateButton()->text(), QStringLiteral("Update"));
    const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
        return l->text() == QStringLiteral("This version is no longer supported. Please update to continue.");
    }));

    // Escape closes an ordinary Qt dialog, so this one has to refuse it.
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(dialog->isVisible());
    // close() sends a close event and returns false when the widget refuses it. This covers the
    // way a window is closed from outside, besides the Escape key.
    EXPECT_FALSE(dialog->close());
    EXPECT_TRUE(dialog->isVisible());

    // Later checks with the same answer leave the one dialog as it is.
    ASSERT_TRUE(UpdateTestWorld::checkOnce(*service));
    ASSERT_TRUE(settle());
    EXPECT_EQ(openForcedDialogs().size(), 1);
    // The same pointer shows that the dialog was neither replaced nor opened a second time.
    EXPECT_EQ(openForcedDialogs().first(), dialog);
}

TEST_F(UpdateBannerTest, AFailedForcedUpdateIsToldInTheDialogAndCanBeRetried) {
    UpdateTestWorld world(QStringLiteral("41"));
    world.publish(versionDocument(42, 42));
    auto service = world.start();
    UpdateBannerHost host(*service);
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));
    ASSERT_TRUE(waitUntil([] { return openForcedDialogs().size() == 1; }));
    ForcedUpdateDialog* dialog = openForcedDialogs().first();

    // With no package address the failure comes within the key press, so the results are read
    // straight away.
    QTest::keyClick(dialog, Qt::Key_Return);  // Enter presses Update
    EXPECT_EQ(service->error(), QStringLiteral("This release has no Linux package URL set."));
    EXPECT_TRUE(dialog->errorLabel()->isVisible());
    EXPECT_EQ(dialog->errorLabel()->text(), QStringLiteral("This release has no Linux package URL set."));
    EXPECT_EQ(dialog->updateButton()->text(), QStringLiteral("Retry"));
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(UpdateBannerTest, ADownloadWithoutSizeShowsZeroPercentUntilItEnds) {
    UpdateTestWorld world(QStringLiteral("41"));
    // A chunked reply does not announce its full length, so there is no total from which a
    // percentage could be worked out.
    testing::ChunkedPackageServer packages;
    const QByteArray package = QByteArray(100'000, 'd');
    // The gate holds back the rest of the package until release(), which gives the test a steady
    // moment in the middle of the download.
    packages.serve(QStringLiteral("/quorvel.deb"), package, /*gated=*/true);
    // The signature is made over the same bytes and served at the package's address with .sig
    // added.
    packages.serve(QStringLiteral("/quorvel.deb.sig"), world.keys.sign(package));
    world.publish(versionDocument(42, 42, packages.url(QStringLiteral("/quorvel.deb"))));
    auto service = world.start();
    UpdateBannerHost host(*service);
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));
    ASSERT_TRUE(waitUntil([] { return openForcedDialogs().size() == 1; }));
    ForcedUpdateDialog* dialog = openForcedDialogs().first();

    QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return packages.halfSent(); }));
    // Part of the package has reached the file, and what the download told of it has been shown.
    ASSERT_TRUE(waitUntil([&] {
        const QStringList files = world.downloadedFiles();
        return !files.isEmpty() && QFileInfo(files.first()).size() > 0;
    }));
    ASSERT_TRUE(settle());
    // While the download runs, the label takes the place of the button, so the update cannot be
    // started twice from here.
    EXPECT_FALSE(dialog->updateButton()->isVisible());
    EXPECT_TRUE(dialog->downloadLabel()->isVisible());
    EXPECT_EQ(dialog->downloadLabel()->text(), QStringLiteral("Downloading… 0%"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());

    packages.release();
    // A recorded exit code marks the end of the update. By then the package has been opened, and
    // its bytes must be those that were served.
    ASSERT_TRUE(waitUntil([&] { return !world.exitCodes.isEmpty(); }));
    EXPECT_EQ(world.openedBytes, package);
}

TEST_F(UpdateBannerTest, TheBarShowsTheRoundedPercentageWhileDownloading) {
    UpdateTestWorld world(QStringLiteral("41"));
    testing::ChunkedPackageServer packages;
    const QByteArray package = QByteArray(10'000, 'e');
    packages.serve(QStringLiteral("/quorvel.deb"), package, /*gated=*/true);
    packages.serve(QStringLiteral("/quorvel.deb.sig"), world.keys.sign(package));
    world.publish(versionDocument(42, 40, packages.url(QStringLiteral("/quorvel.deb"))));
    auto service = world.start();
    UpdateBannerHost host(*service);
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));
    // Started directly, without the button. The bar must read 0% as soon as the call returns,
    // before the test waits for any data.
    service->performUpdate();
    EXPECT_EQ(host.banner->percent(), QStringLiteral("0%"));
    EXPECT_TRUE(host.banner->buttonText().isEmpty());
    packages.release();
    ASSERT_TRUE(waitUntil([&] { return !world.exitCodes.isEmpty(); }));
    // Rounding is checked on the function itself, since a download of unknown size stays at 0%.
    // 0.424 is 42.4 percent and gives 42, while 0.425 is 42.5 and goes up to 43.
    EXPECT_EQ(UpdateBanner::percentText(0.424), QStringLiteral("42%"));
    EXPECT_EQ(UpdateBanner::percentText(0.425), QStringLiteral("43%"));
    EXPECT_EQ(UpdateBanner::percentText(1.0), QStringLiteral("100%"));
}

// The bar keeps its colours in every theme; the dialog follows the theme. Set QUORVEL_SCREENSHOT_DIR to keep
// the pictures.
TEST_F(UpdateBannerTest, RendersInLightAndDarkThemes) {
    // Empty when the variable is not set, and then no picture is saved.
    const QString keep = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
    for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
        SCOPED_TRACE(AppThemeModeX::name(mode).toStdString());
        AppThemes::apply(mode);
        for (const bool failed : {false, true}) {
            // A new world for each round, so the error of one round cannot colour the next.
            UpdateTestWorld world(QStringLiteral("41"));
            world.publish(versionDocument(42, 40));
            auto service = world.start();
            UpdateBannerHost host(*service);
            ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));
            // The document has no package address, so this call fails and turns the bar red.
            if (failed) service->performUpdate();
            ASSERT_TRUE(waitUntil([&] { return host.barFullyShown(); }));
            const QImage image = host.window.grab(QRect(0, 0, 900, 120)).toImage();
            const QColor expected = failed ? UpdateBanner::kErrorColor : UpdateBanner::kInfoColor;
            // The image is measured in device pixels, so the row is scaled: 4 at a ratio of 1 and
            // 8 at a ratio of 2. So near the top edge the pixel shows the bar's own colour and not
            // its text.
            EXPECT_EQ(image.pixelColor(image.width() / 2, 4 * image.devicePixelRatio()).rgb(),
                      expected.rgb());
            EXPECT_EQ(image.pixelColor(image.width() - 4, 4 * image.devicePixelRatio()).rgb(),
                      expected.rgb());
            // Its message and button read in full, light on the bar's colour.
            EXPECT_THAT(clippedTexts(host.window), ::testing::IsEmpty());
            QStringList wanted{host.banner->text()};
            if (!host.banner->buttonText().isEmpty()) wanted << host.banner->buttonText();
            EXPECT_THAT(missingTexts(host.window, wanted), ::testing::IsEmpty());
            EXPECT_GE(inkContrast(image, host.window, *host.bar()), 4.5);
            if (!keep.isEmpty())
                image.save(QStringLiteral("%1/update_banner_%2_%3.png")
                               .arg(keep, AppThemeModeX::name(mode),
                                    failed ? QStringLiteral("error") : QStringLiteral("info")));
        }

        UpdateTestWorld world(QStringLiteral("41"));
        world.publish(versionDocument(42, 42));
        auto service = world.start();
        UpdateBannerHost host(*service);
        ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));
        ASSERT_TRUE(waitUntil([] { return openForcedDialogs().size() == 1; }));
        ForcedUpdateDialog* dialog = openForcedDialogs().first();
        const QImage image = dialog->grab().toImage();
        // A pixel near the corner shows the dialog's background. Lightness runs from 0 to 255, so
        // the light theme must lie above 128 and the dark one must not.
        const QColor background = image.pixelColor(4, 4);
        EXPECT_EQ(background.lightness() > 128, mode == AppThemeMode::light);
        EXPECT_THAT(clippedTexts(*dialog), ::testing::IsEmpty());
        EXPECT_THAT(missingTexts(*dialog, {dialog->updateButton()->text()}), ::testing::IsEmpty());
        EXPECT_GE(inkContrast(image, *dialog, *dialog->updateButton()), 3.0);
        if (!keep.isEmpty())
            image.save(QStringLiteral("%1/forced_update_dialog_%2.png").arg(keep, AppThemeModeX::name(mode)));
    }
}

// The name becomes part of the test's name, where GoogleTest accepts only letters, digits and
// underscores. An empty button text means that no button is expected.
struct NoKeyCase {
    std::string name;
    double minimum;
    QString releasePage;
    QString text;
    QString button;
};

void PrintTo(const NoKeyCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter to the existing fixture, which keeps its theme reset.
class UpdateBannerWithoutKeyTest : public UpdateBannerTest,
                                   public ::testing::WithParamInterface<NoKeyCase> {};

// A minimum of 42 would force the update if there were a key; here it only changes the message.
// Without a release page the bar has nothing to offer but its text.
const NoKeyCase kNoKeyCases[] = {
    {"newer_build", 40, QStringLiteral("https://quorvel.example/releases"),
     QStringLiteral("A new version is available."), QStringLiteral("Release page")},
    {"forced", 42, QStringLiteral("https://quorvel.example/releases"),
     QStringLiteral("This version is no longer supported. A new version is available."),
     QStringLiteral("Release page")},
    {"forced_without_release_page", 42, QString(),
     QStringLiteral("This version is no longer supported. A new version is available."), QString()},
};

// The program cannot install without the publisher key: it neither offers "Update" nor locks itself.
TEST_P(UpdateBannerWithoutKeyTest, TheBarPointsToTheReleasePageAndNothingIsForced) {
    UpdateTestWorld world(QStringLiteral("41"));
    // Cleared before start(), so the service never has a key in this test.
    world.publisherKeyText.clear();
    QList<QUrl> pages;
    // Notes the page instead of opening a browser, and reports success. The list is declared
    // before the service, so it is still there whenever the service calls this.
    world.platform.openPage = [&pages](const QUrl& page) {
        pages.append(page);
        return OpenFileResult{true, {}, {}};
    };
    QJsonObject document = versionDocument(42, GetParam().minimum);
    // Without a page the member is left out of the document altogether, not sent as an empty text.
    if (!GetParam().releasePage.isEmpty())
        document.insert(QStringLiteral("linuxReleasePageUrl"), GetParam().releasePage);
    world.publish(document);
    auto service = world.start();
    UpdateBannerHost host(*service);
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));
    ASSERT_TRUE(waitUntil([&] { return host.barFullyShown(); }));
    // Gives a dialog time to open, so that finding none means something.
    EXPECT_TRUE(settle());

    EXPECT_TRUE(openForcedDialogs().isEmpty());
    EXPECT_EQ(host.banner->text(), GetParam().text);
    EXPECT_EQ(host.banner->buttonText(), GetParam().button);
    EXPECT_THAT(clippedTexts(host.window), ::testing::IsEmpty());
    // The case without a release page ends here, as it has no button to press.
    if (GetParam().button.isEmpty()) return;
    auto* button = host.banner->findChild<QPushButton*>(QStringLiteral("UpdateBannerButton"));
    button->click();
    ASSERT_TRUE(waitUntil([&] { return !pages.isEmpty(); }));
    EXPECT_EQ(pages.first(), QUrl(GetParam().releasePage));
    // The button leads to the page and must not fetch the package.
    EXPECT_EQ(world.server.requestCount(QStringLiteral("/pkg/quorvel.deb")), 0);
}

INSTANTIATE_TEST_SUITE_P(Releases, UpdateBannerWithoutKeyTest, ::testing::ValuesIn(kNoKeyCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(UpdateBannerTest, AForcedUpdateWhosePackageNothingOpensLetsTheUserGoOn) {
    UpdateTestWorld world(QStringLiteral("41"));
    // Only the last step fails: the package can be downloaded, but opening it reports this error.
    world.openResult = {false, QStringLiteral("noAppToOpen"),
                        QStringLiteral("no program on this computer opens quorvel.deb")};
    const QByteArray package = QByteArray(2048, 'f');
    // The signature matches the package, so the failure below comes from opening it and not from
    // the signature check.
    world.publish(versionDocument(42, 42, world.publishPackage(package, world.keys.sign(package))));
    auto service = world.start();
    UpdateBannerHost host(*service);
    ASSERT_TRUE(UpdateTestWorld::waitForFirstCheck(*service));
    ASSERT_TRUE(waitUntil([] { return openForcedDialogs().size() == 1; }));
    // Going on may delete the dialog. A QPointer then becomes null, where a plain pointer would
    // dangle, and the wait after the click relies on that.
    QPointer<ForcedUpdateDialog> dialog = openForcedDialogs().first();
    // The way out is not offered before an attempt has failed.
    EXPECT_FALSE(dialog->continueButton()->isVisible());

    dialog->updateButton()->click();
    // Waits for the error and for the end of the download together, so the dialog is read in its
    // final state.
    ASSERT_TRUE(waitUntil([&] { return service->error().has_value() && !service->downloading(); }));
    // The program is not asked to quit when no installer was opened.
    EXPECT_TRUE(world.exitCodes.isEmpty());
    EXPECT_TRUE(dialog->errorLabel()->text().startsWith(
        QStringLiteral("Update failed: Could not open the installer (noAppToOpen)")));
    ASSERT_TRUE(dialog->continueButton()->isVisible());
    EXPECT_THAT(clippedTexts(*dialog), ::testing::IsEmpty());
    // The failure text is long, so its fit is checked again after each change of theme.
    for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
        AppThemes::apply(mode);
        // The new style lays the dialog out, and it fits its texts again, on the next turn of the event loop.
        QCoreApplication::processEvents();
        EXPECT_THAT(clippedTexts(*dialog), ::testing::IsEmpty());
        testing::saveScreenshot(dialog->grab().toImage(),
                                QStringLiteral("forced_update_failed_%1.png").arg(AppThemeModeX::name(mode)));
    }

    dialog->continueButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull() || !dialog->isVisible(); }));
    // Once the dialog is gone, the bar takes over the error and the Retry button, so the update
    // stays within reach.
    ASSERT_TRUE(waitUntil([&] { return host.barFullyShown(); }));
    EXPECT_TRUE(host.banner->showsError());
    EXPECT_EQ(host.banner->buttonText(), QStringLiteral("Retry"));
    // A later check with the same answer does not lock the program again.
    ASSERT_TRUE(UpdateTestWorld::checkOnce(*service));
    // Time for a new dialog to open, if the check were to bring one.
    EXPECT_TRUE(settle());
    EXPECT_TRUE(openForcedDialogs().isEmpty());
    EXPECT_TRUE(world.exitCodes.isEmpty());
}

}  // namespace
}  // namespace quorvel
