/*
 * Checks the link on the sign-in screen that shows where the groups are kept and opens the server
 * dialog. Each test runs against a temporary config folder: it may first save a choice there, then
 * builds the screen, waits for the choice to load, and reads or clicks the link. The order
 * matters, because the screen has to find the saved file when it loads.
 */
#include "features/account/login_screen.h"
#include "features/server/server_dialog.h"
#include "shared/store/remote/server_choice.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// A self-signed P-256 certificate for "home-server", only for storing a choice.
const QByteArray kCertificate =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBgTCCASegAwIBAgIUeaQgpRA+97T8EzuBSTbzPBf+bWkwCgYIKoZIzj0EAwIw\n"
    "FjEUMBIGA1UEAwwLaG9tZS1zZXJ2ZXIwHhcNMjYxMjE1MTcyMTUwWhcNMzYxMjEy\n"
    "MTcyMTUwWjAWMRQwEgYDVQQDDAtob21lLXNlcnZlcjBZMBMGByqGSM49AgEGCCqG\n"
    "SM49AwEHA0IABPwQFlVeygwpbr+x0vYG4/q97bOSG3PWZJW96Wnw/mriXkdfkkwe\n"
    "j1k/6YI+uEi8pOI2ISWG5Rnj2e0WE2v2z7mjUzBRMB0GA1UdDgQWBBQcqTMUEWT9\n"
    "KAqNgYLzjK8Px6mwdDAfBgNVHSMEGDAWgBQcqTMUEWT9KAqNgYLzjK8Px6mwdDAP\n"
    "BgNVHRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0gAMEUCIH6Uc5VTTiVWYj6agqUB\n"
    "6uCvvGHIjpKP4EjiHaZN2GFqAiEA7EMcnprifo03xNGm9oLJYBa2z47QlUERp92m\n"
    "oRXyI54=\n"
    "-----END CERTIFICATE-----\n";
const QString kFingerprint = QStringLiteral(
    "36:2E:F4:E3:83:E9:3C:32:05:37:31:62:B1:B6:5B:B5:E4:A6:2D:E1:57:7E:56:C1:86:59:B8:BF:35:D2:F6:86");

// The link under the sign-in card, on a config folder of the test's own.
class LoginServerLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here skips the test body, so no test saves a choice without a folder of
        // its own.
        ASSERT_TRUE(home_.isValid());
        previousConfigHome_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral("config")).toUtf8());
    }
    void TearDown() override {
        // The screen goes first so that it starts no more work. Then both pools drain, and
        // processEvents delivers what their workers posted. The variable is restored last, so a
        // late worker still sees the temporary folder.
        screen_.reset();
        LoginScreen::workerPool()->waitForDone();
        ServerDialog::workerPool()->waitForDone();
        QCoreApplication::processEvents();
        qputenv("XDG_CONFIG_HOME", previousConfigHome_);
    }

    // Call this after any store(). The choice loads asynchronously, so the wait spins the event
    // loop for up to 10 seconds. It uses EXPECT because ASSERT needs a function that returns void.
    LoginScreen& start() {
        screen_ = std::make_unique<LoginScreen>(AppServices{});
        screen_->resize(800, 900);
        screen_->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen_->serverChoiceLoaded(); }, 10000));
        return *screen_;
    }

    // Counts only visible dialogs, since a closed one may still be a child of the screen.
    static int visibleDialogs(const LoginScreen& screen) {
        int count = 0;
        for (const ServerDialog* dialog : screen.findChildren<ServerDialog*>())
            count += dialog->isVisible() ? 1 : 0;
        return count;
    }

    static void store(const QString& baseUrl) {
        ServerChoice choice;
        choice.baseUrl = baseUrl;
        choice.certificatePem = kCertificate;
        choice.fingerprint = kFingerprint;
        choice.save();
    }

    // Members are destroyed in reverse order, so the folder is removed after the screen.
    QTemporaryDir home_;
    QByteArray previousConfigHome_;
    std::unique_ptr<LoginScreen> screen_;
};

struct LinkCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters and
    // digits.
    const char* name;
    QString stored;  // empty: nothing stored
    QString text;
};

// GoogleTest finds this by argument lookup and prints the case name in place of raw bytes.
void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class LoginServerLinkTextTest : public LoginServerLinkTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LoginServerLinkTextTest, NamesWhereTheGroupsAreKept) {
    if (!GetParam().stored.isEmpty()) store(GetParam().stored);
    LoginScreen& screen = start();
    EXPECT_TRUE(screen.serverButton()->isVisible());
    EXPECT_EQ(screen.serverButton()->text(), GetParam().text);
    EXPECT_EQ(screen.serverButton()->accessibleName(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, LoginServerLinkTextTest,
    ::testing::Values(LinkCase{"NothingStored", QString(), QStringLiteral("Server: This computer")},
                      LinkCase{"ServerOnItsOwnPort", QStringLiteral("https://home-server:8443"),
                               QStringLiteral("Server: home-server:8443")},
                      LinkCase{"ServerOnTheHttpsPort", QStringLiteral("https://quorvel.example.org"),
                               QStringLiteral("Server: quorvel.example.org")}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST_F(LoginServerLinkTest, OpensTheServerChoiceWithTheStoredAddress) {
    store(QStringLiteral("https://home-server:8443"));
    LoginScreen& screen = start();
    QTest::mouseClick(screen.serverButton(), Qt::LeftButton);
    auto* dialog = qobject_cast<ServerDialog*>(screen.serverDialog());
    // The cast gives null for a missing dialog or another type, so stop before it is dereferenced.
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->serverOption()->isChecked());
    EXPECT_EQ(dialog->addressField()->text(), QStringLiteral("https://home-server:8443"));
    // A second click does not open a second dialog.
    QTest::mouseClick(screen.serverButton(), Qt::LeftButton);
    EXPECT_EQ(visibleDialogs(screen), 1);

    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // The pointer is read after Cancel, so closing may hide the dialog but must not delete it on
    // the spot.
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(screen.serverButton()->text(), QStringLiteral("Server: home-server:8443"));

    // Closed, the link opens it afresh.
    QTest::mouseClick(screen.serverButton(), Qt::LeftButton);
    // Asks the screen again, so the check holds whether the dialog is reused or rebuilt.
    ASSERT_NE(screen.serverDialog(), nullptr);
    EXPECT_TRUE(screen.serverDialog()->isVisible());
    EXPECT_EQ(visibleDialogs(screen), 1);
}

TEST_F(LoginServerLinkTest, ADamagedChoiceFileShowsThisComputer) {
    // Saving first creates the file and its folder, which opening for writing would not do for a
    // missing folder.
    store(QStringLiteral("https://home-server:8443"));
    QFile file(ServerChoice::filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{ not json");
    // Closing flushes the buffered text, so the screen reads the broken JSON and falls back to
    // this computer.
    file.close();
    LoginScreen& screen = start();
    EXPECT_EQ(screen.serverButton()->text(), QStringLiteral("Server: This computer"));
}

}  // namespace
}  // namespace quorvel
