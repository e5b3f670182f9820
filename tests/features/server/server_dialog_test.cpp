/*
 * Runs the dialog that chooses between this computer and a remote server, from typing an address
 * to storing the choice. A connection moves it from editing to connecting, then to confirming when
 * the certificate may be accepted, to refused when it differs from the stored one, or back to
 * editing with a message. The fixture starts real server processes, points the config folder at a
 * temporary one and replaces the restart with a counter. Tests compare the step shown, the stored
 * choice and that counter, and let background work settle before claiming that nothing happened.
 */
#include "features/server/server_dialog.h"
#include "shared/platform/app_config.h"
#include "shared/store/remote/server_choice.h"
#include "shared/view_components/progress_spinner.h"
#include "support/fixture_http_server.h"
#include "support/server_process.h"
#include "support/wait_until.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

namespace quorvel {
namespace {

using ::quorvel::testing::RefusingTcpPort;
using ::quorvel::testing::ServerProcess;
using ::quorvel::testing::SilentTcpListener;
using Step = ServerDialog::Step;

// An upper limit, not a delay: the waits return as soon as their condition holds, so a generous
// value costs time only when a test fails.
constexpr int kWaitMs = 30000;

// The dialog against real servers on loopback; the choice is stored in a config folder of the test's own.
class ServerDialogTest : public ::testing::Test {
  protected:
    // The environment has to change before a dialog or a ServerChoice is used, or the test would
    // read and write the developer's own settings. The hook counts restarts in place of restarting
    // the test program.
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        previousConfigHome_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral("config")).toUtf8());
        ServerDialog::setRestartHook([this] { ++restarts_; });
    }
    // The order matters. The dialog goes first, then the hook, which captures this fixture and
    // must not be called once it is gone. Waiting for the pool and handling events lets late
    // results arrive while the temporary config folder is still in force, so the variable is
    // restored last.
    void TearDown() override {
        dialog_.reset();
        ServerDialog::setRestartHook({});
        ServerDialog::workerPool()->waitForDone();
        QCoreApplication::processEvents();
        qputenv("XDG_CONFIG_HOME", previousConfigHome_);
    }

    // Without an argument the dialog starts from the default choice, this computer. The reference
    // stays valid until TearDown() or another open() replaces the dialog.
    ServerDialog& open(ServerChoice current = {}) {
        dialog_ = std::make_unique<ServerDialog>(std::move(current));
        dialog_->show();
        return *dialog_;
    }

    // Types an address and presses Enter in the field, as a user connects.
    void connectTo(const QString& address) {
        // The address field is disabled until the server option is chosen, so this click has to
        // come before the typing. An empty address types nothing, and Enter then goes to an empty
        // field.
        clickOption(dialog_->serverOption());
        dialog_->addressField()->clear();
        QTest::keyClicks(dialog_->addressField(), address);
        QTest::keyClick(dialog_->addressField(), Qt::Key_Return);
    }

    // On the round button itself: the option's row is wider than what it answers clicks on.
    static void clickOption(QRadioButton* option) {
        // A click without a position lands in the middle of the widget, which on a wide row is
        // past the label. Eight pixels from the left edge hits the button in a left-to-right
        // layout.
        QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(8, option->height() / 2));
    }

    // Handles events while it waits, which the dialog needs to receive results from its worker.
    // Returns false after the limit, so callers assert it and print the dialog's own message.
    bool waitForStep(Step step) {
        return QTest::qWaitFor([&] { return dialog_->step() == step; }, kWaitMs);
    }

    // True for whatever step follows connecting, including refused and editing after a failure, so
    // callers check the step next. It returns at once if no connection was started.
    bool waitUntilConnected() {
        return QTest::qWaitFor([&] { return dialog_->step() != Step::connecting; }, kWaitMs);
    }

    // Each name gets its own folder, and two servers with different names have different
    // certificates. The vector holds pointers, so a reference returned earlier stays valid when
    // another server is added.
    ServerProcess& startServer(const QString& name) {
        servers_.push_back(std::make_unique<ServerProcess>(home_.filePath(name)));
        servers_.back()->start();
        return *servers_.back();
    }

    // Address and identity are separate arguments so that a test can pair one server's address
    // with another server's certificate, which is how a changed certificate is staged.
    static ServerChoice choiceOf(const QString& baseUrl, const ServerProcess& identity) {
        ServerChoice choice;
        choice.baseUrl = baseUrl;
        choice.certificatePem = identity.certificatePem();
        choice.fingerprint = identity.fingerprint();
        return choice;
    }

    static bool choiceFileExists() { return QFile::exists(ServerChoice::filePath()); }

    // Declared first and therefore destroyed last, after the servers whose folders lie inside it.
    QTemporaryDir home_;
    QByteArray previousConfigHome_;
    std::vector<std::unique_ptr<ServerProcess>> servers_;
    std::unique_ptr<ServerDialog> dialog_;
    int restarts_ = 0;
};

// Follows the path of a first connection. The fingerprint on screen is compared with the one the
// server process reports, and the config file must not exist until the main button is pressed.
TEST_F(ServerDialogTest, ShowsTheServersOwnFingerprintAndStoresItOnlyWhenTrusted) {
    ServerProcess& server = startServer(QStringLiteral("server"));
    ServerDialog& dialog = open();
    EXPECT_TRUE(dialog.thisComputerOption()->isChecked());
    EXPECT_EQ(dialog.addressField()->placeholderText(), QStringLiteral("https://home-server:8443"));

    // Typed without the scheme, as people copy it from the server's banner.
    connectTo(QStringLiteral("127.0.0.1:%1").arg(server.port()));
    ASSERT_TRUE(waitUntilConnected());
    ASSERT_EQ(dialog.step(), Step::confirming) << dialog.errorText().toStdString();

    EXPECT_EQ(dialog.shownFingerprint(), server.fingerprint());
    // The block shows every pair, selectable, in a fixed-width font.
    QString shown = dialog.fingerprintLabel()->text();
    // The label breaks the fingerprint over several lines; without the breaks it has to match
    // character for character.
    shown.remove(QLatin1Char('\n'));
    EXPECT_EQ(shown, server.fingerprint());
    EXPECT_TRUE(dialog.fingerprintLabel()->isVisible());
    EXPECT_TRUE(dialog.fingerprintLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(QFontInfo(dialog.fingerprintLabel()->font()).fixedPitch());
    // A screen reader hears what the block is and the fingerprint itself.
    QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(dialog.fingerprintLabel());
    EXPECT_EQ(heard->text(QAccessible::Name), QStringLiteral("Certificate fingerprint"));
    EXPECT_EQ(heard->text(QAccessible::Value).remove(QLatin1Char('\n')), server.fingerprint());
    EXPECT_EQ(dialog.mainButton()->text(), QStringLiteral("Trust and use this server"));
    EXPECT_EQ(dialog.mainButton()->accessibleName(), dialog.mainButton()->text());
    // Nothing is stored before the user trusts it.
    EXPECT_FALSE(choiceFileExists());
    EXPECT_EQ(restarts_, 0);

    QTest::mouseClick(dialog.mainButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, kWaitMs))
        << dialog.errorText().toStdString();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const ServerChoice stored = ServerChoice::load();
    // The address was typed without a scheme, so this also shows that the full https form is what
    // gets stored.
    EXPECT_EQ(stored.baseUrl, server.baseUrl());
    EXPECT_EQ(stored.fingerprint, server.fingerprint());
    // Computes the fingerprint from the stored certificate itself, so a file with the right
    // fingerprint beside the wrong certificate would fail.
    EXPECT_EQ(RemoteEndpoint::fingerprintOf(stored.certificatePem), server.fingerprint());
    // The restart may come after the dialog has closed, so it is waited for instead of read
    // straight away.
    ASSERT_TRUE(QTest::qWaitFor([&] { return restarts_ == 1; }, kWaitMs));
}

// Escape undoes one stage at a time: from the fingerprint back to the address, and from there out
// of the dialog. The typed text keeps its scheme and closing slash, so the field is not rewritten
// with a tidied form.
TEST_F(ServerDialogTest, CancelOnTheFingerprintGoesBackToTheTypedAddressAndStoresNothing) {
    ServerProcess& server = startServer(QStringLiteral("server"));
    ServerDialog& dialog = open();
    const QString typed = QStringLiteral("https://127.0.0.1:%1/").arg(server.port());
    connectTo(typed);
    ASSERT_TRUE(waitForStep(Step::confirming)) << dialog.errorText().toStdString();

    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.step(), Step::editing);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.addressField()->text(), typed);
    EXPECT_TRUE(dialog.shownFingerprint().isEmpty());
    EXPECT_FALSE(dialog.fingerprintLabel()->isVisible());
    EXPECT_EQ(dialog.mainButton()->text(), QStringLiteral("Connect"));

    // A second Escape closes the dialog.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(choiceFileExists());
    // A count of zero proves something only after the worker and the event queue have run dry.
    ASSERT_TRUE(settle({ServerDialog::workerPool()}));
    EXPECT_EQ(restarts_, 0);
}

// Runs through refusal, forgetting and a new acceptance. The stored certificate may be replaced
// only by way of the forget button, so the main button is hidden and Enter has no effect while the
// dialog refuses.
TEST_F(ServerDialogTest, AChangedCertificateIsRefusedUntilTheOldServerIsForgotten) {
    ServerProcess& server = startServer(QStringLiteral("server"));
    ServerProcess& other = startServer(QStringLiteral("other"));
    ASSERT_NE(server.fingerprint(), other.fingerprint());
    // What this program accepted for the address earlier: another server's certificate.
    const ServerChoice accepted = choiceOf(server.baseUrl(), other);
    accepted.save();

    ServerDialog& dialog = open(ServerChoice::load());
    EXPECT_TRUE(dialog.serverOption()->isChecked());
    EXPECT_EQ(dialog.addressField()->text(), server.baseUrl());
    QTest::mouseClick(dialog.mainButton(), Qt::LeftButton);  // Connect with the address as it stands
    ASSERT_TRUE(waitUntilConnected());
    ASSERT_EQ(dialog.step(), Step::refused) << dialog.errorText().toStdString();

    EXPECT_TRUE(dialog.warningLabel()->isVisible());
    EXPECT_TRUE(dialog.warningLabel()->text().contains(QStringLiteral("Someone may be intercepting")));
    EXPECT_TRUE(dialog.warningLabel()->text().contains(QStringLiteral("nothing has been changed")));
    EXPECT_EQ(dialog.shownFingerprint(), server.fingerprint());
    EXPECT_FALSE(dialog.mainButton()->isVisible());
    ASSERT_TRUE(dialog.forgetButton()->isVisible());
    EXPECT_EQ(dialog.forgetButton()->accessibleName(), QStringLiteral("Forget this server"));
    // Enter does not trust it either.
    QTest::keyClick(dialog.addressField(), Qt::Key_Return);
    ASSERT_TRUE(settle({ServerDialog::workerPool()}));
    // Still the other server's fingerprint: neither the refusal nor Enter has touched the stored
    // choice.
    EXPECT_EQ(ServerChoice::load().fingerprint, other.fingerprint());

    QTest::mouseClick(dialog.forgetButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForStep(Step::confirming)) << dialog.errorText().toStdString();
    // Forgetting takes effect in the file at once, before the new certificate is accepted, and the
    // dialog goes on to the confirming step without another click on Connect.
    EXPECT_TRUE(ServerChoice::load().isLocal());
    EXPECT_FALSE(dialog.warningLabel()->isVisible());
    EXPECT_EQ(dialog.shownFingerprint(), server.fingerprint());
    EXPECT_TRUE(dialog.mainButton()->isVisible());
    EXPECT_TRUE(dialog.mainButton()->isEnabled());

    QTest::mouseClick(dialog.mainButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, kWaitMs));
    EXPECT_EQ(ServerChoice::load().fingerprint, server.fingerprint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return restarts_ == 1; }, kWaitMs));
    // The count has reached 1; settling gives a second restart the chance to show. Forgetting and
    // accepting both change the stored choice, yet together they lead to one restart.
    ASSERT_TRUE(settle({ServerDialog::workerPool()}));
    EXPECT_EQ(restarts_, 1);
}

// The forgotten server does not come back when the user cancels: the first Escape leaves the
// fingerprint, the second closes the dialog, and the choice stays local.
TEST_F(ServerDialogTest, ForgettingAndThenCancellingLeavesTheProgramOnThisComputer) {
    ServerProcess& server = startServer(QStringLiteral("server"));
    ServerProcess& other = startServer(QStringLiteral("other"));
    choiceOf(server.baseUrl(), other).save();
    ServerDialog& dialog = open(ServerChoice::load());
    QTest::keyClick(dialog.addressField(), Qt::Key_Return);
    ASSERT_TRUE(waitForStep(Step::refused)) << dialog.errorText().toStdString();
    QTest::mouseClick(dialog.forgetButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForStep(Step::confirming));

    QTest::keyClick(&dialog, Qt::Key_Escape);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(ServerChoice::load().isLocal());
    // The stored choice changed, so the program's services follow it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return restarts_ == 1; }, kWaitMs));
}

// Address and certificate match what is stored, so accepting them changes nothing the running
// services depend on and the restart is left out.
TEST_F(ServerDialogTest, TheServerInUseWithItsOwnCertificateIsAcceptedWithoutARestart) {
    ServerProcess& server = startServer(QStringLiteral("server"));
    choiceOf(server.baseUrl(), server).save();
    ServerDialog& dialog = open(ServerChoice::load());
    QTest::keyClick(dialog.addressField(), Qt::Key_Return);
    ASSERT_TRUE(waitForStep(Step::confirming)) << dialog.errorText().toStdString();
    QTest::keyClick(dialog.mainButton(), Qt::Key_Return);
    // A second press straight after the first, which must not alter the result or bring about a
    // restart.
    QTest::mouseClick(dialog.mainButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, kWaitMs));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_TRUE(settle({ServerDialog::workerPool()}));
    EXPECT_EQ(restarts_, 0);
    EXPECT_EQ(ServerChoice::load().fingerprint, server.fingerprint());
}

// One way for a connection to fail. The address comes from a function, so a port is taken when the
// test runs and not when the table is built.
struct FailedConnection {
    const char* name;
    // Gives the address to type, keeping alive whatever it needs.
    std::function<QString(std::vector<std::shared_ptr<void>>&)> address;
    QString messageStart;  // what the line under the address begins with; the port fills %1
};

// gtest finds this function by argument type and prints the case's name instead of the struct's
// raw bytes.
void PrintTo(const FailedConnection& c, std::ostream* out) { *out << c.name; }

// ServerDialogTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ServerDialogFailureTest : public ServerDialogTest,
                                public ::testing::WithParamInterface<FailedConnection> {};

TEST_P(ServerDialogFailureTest, ShowsWhyUnderTheAddressAndKeepsIt) {
    // Pointers to void can hold helpers of different types, and each shared_ptr still deletes its
    // own type properly. The list lives to the end of the test, so a port stays taken during the
    // attempt.
    std::vector<std::shared_ptr<void>> keep;
    const QString typed = GetParam().address(keep);
    ServerDialog& dialog = open();
    connectTo(typed);
    // A malformed address may be turned down without connecting, and the wait then returns at
    // once; the same checks serve both kinds of failure.
    ASSERT_TRUE(waitUntilConnected());
    EXPECT_EQ(dialog.step(), Step::editing);
    EXPECT_TRUE(dialog.errorText().startsWith(GetParam().messageStart)) << dialog.errorText().toStdString();
    EXPECT_EQ(dialog.addressField()->text(), typed);
    EXPECT_TRUE(dialog.addressField()->isEnabled());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.mainButton()->text(), QStringLiteral("Connect"));
    EXPECT_FALSE(choiceFileExists());
    // Typing again clears the message.
    QTest::keyClick(dialog.addressField(), Qt::Key_X);
    EXPECT_TRUE(dialog.errorText().isEmpty());
}

// The first two cases reach the network and name the address in their message; the other four fail
// on the text itself, the last with its own message for an empty field. The case names double as
// test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ServerDialogFailureTest,
    ::testing::Values(
        FailedConnection{"NothingListening",
                         [](std::vector<std::shared_ptr<void>>& keep) {
                             auto port = std::make_shared<RefusingTcpPort>();
                             keep.push_back(port);
                             return QStringLiteral("127.0.0.1:%1").arg(port->port());
                         },
                         QStringLiteral("No Quorvel server answered at 127.0.0.1:")},
        FailedConnection{"PlainHttpServer",
                         [](std::vector<std::shared_ptr<void>>& keep) {
                             // Something does listen on this port but does not speak TLS; the user
                             // gets the same message as when nobody answers.
                             auto http = std::make_shared<::quorvel::testing::FixtureHttpServer>();
                             keep.push_back(http);
                             return QStringLiteral("127.0.0.1:%1").arg(http->port());
                         },
                         QStringLiteral("No Quorvel server answered at 127.0.0.1:")},
        FailedConnection{
            "NotHttps",
            [](std::vector<std::shared_ptr<void>>&) { return QStringLiteral("http://home-server:8443"); },
            QStringLiteral("This is not a server address.")},
        FailedConnection{"NoHost",
                         [](std::vector<std::shared_ptr<void>>&) { return QStringLiteral("https://"); },
                         QStringLiteral("This is not a server address.")},
        FailedConnection{"SpacesInside",
                         [](std::vector<std::shared_ptr<void>>&) { return QStringLiteral("home server"); },
                         QStringLiteral("This is not a server address.")},
        FailedConnection{
            "Empty", [](std::vector<std::shared_ptr<void>>&) { return QString(); },
            QStringLiteral("Enter the server's address, for example https://home-server:8443.")}),
    [](const ::testing::TestParamInfo<FailedConnection>& info) { return std::string(info.param.name); });

TEST_F(ServerDialogTest, CancelStopsWaitingOnAHangingServerAndItsLateAnswerChangesNothing) {
    // Held by pointer so that the test can close the listener halfway and make the abandoned
    // attempt fail at a moment of its choosing.
    auto listener = std::make_unique<SilentTcpListener>();
    ServerDialog& dialog = open();
    const QString typed = QStringLiteral("127.0.0.1:%1").arg(listener->port());
    connectTo(typed);
    // Read without waiting: pressing Enter enters this step directly, and a silent listener cannot
    // end it in the meantime.
    ASSERT_EQ(dialog.step(), Step::connecting);
    EXPECT_TRUE(dialog.spinner()->isVisible());
    EXPECT_FALSE(dialog.mainButton()->isEnabled());
    EXPECT_FALSE(dialog.addressField()->isEnabled());
    EXPECT_TRUE(dialog.cancelButton()->isEnabled());

    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.step(), Step::editing);
    EXPECT_TRUE(dialog.isVisible());  // only the connection was cancelled
    EXPECT_FALSE(dialog.spinner()->isVisible());
    EXPECT_TRUE(dialog.addressField()->isEnabled());
    EXPECT_EQ(dialog.addressField()->text(), typed);

    // The hanging server goes away: the cancelled attempt now fails, and its failure must not show.
    listener.reset();
    // Waits until the worker has finished the failed attempt, then handles events so that its
    // result reaches the dialog. Without both steps the checks below could pass merely because the
    // failure had not arrived yet.
    ASSERT_TRUE(ServerDialog::workerPool()->waitForDone(kWaitMs));
    QCoreApplication::processEvents();
    ASSERT_TRUE(settle({ServerDialog::workerPool()}));
    EXPECT_EQ(dialog.step(), Step::editing);
    EXPECT_TRUE(dialog.errorText().isEmpty()) << dialog.errorText().toStdString();
    EXPECT_TRUE(dialog.isVisible());
}

// Going back from a stored server to the local choice is a real change, so it is saved and
// followed by one restart, without any connection.
TEST_F(ServerDialogTest, ChoosingThisComputerAgainStoresItAndRestarts) {
    ServerProcess& server = startServer(QStringLiteral("server"));
    choiceOf(server.baseUrl(), server).save();
    ServerDialog& dialog = open(ServerChoice::load());
    clickOption(dialog.thisComputerOption());
    ASSERT_TRUE(dialog.thisComputerOption()->isChecked());
    EXPECT_EQ(dialog.mainButton()->text(), QStringLiteral("Use this computer"));
    EXPECT_FALSE(dialog.addressField()->isEnabled());
    QTest::mouseClick(dialog.mainButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, kWaitMs));
    EXPECT_TRUE(ServerChoice::load().isLocal());
    EXPECT_TRUE(QTest::qWaitFor([&] { return restarts_ == 1; }, kWaitMs));
}

TEST_F(ServerDialogTest, ThisComputerKeptAsItWasClosesWithoutStoringOrRestarting) {
    ServerDialog& dialog = open();
    EXPECT_EQ(dialog.mainButton()->text(), QStringLiteral("Use this computer"));
    QTest::mouseClick(dialog.mainButton(), Qt::LeftButton);
    // Checked at once, with no wait: an unchanged local choice needs neither the worker nor the
    // file, so the dialog closes within the click.
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_TRUE(settle({ServerDialog::workerPool()}));
    EXPECT_EQ(restarts_, 0);
    EXPECT_FALSE(choiceFileExists());
}

TEST_F(ServerDialogTest, EveryControlHasANameAndTheAddressOpensWithTheServerOption) {
    ServerDialog& dialog = open();
    EXPECT_EQ(dialog.thisComputerOption()->accessibleName(), QStringLiteral("This computer"));
    EXPECT_EQ(dialog.serverOption()->accessibleName(), QStringLiteral("A Quorvel server"));
    EXPECT_EQ(dialog.addressField()->accessibleName(), QStringLiteral("Server address"));
    EXPECT_EQ(dialog.cancelButton()->accessibleName(), QStringLiteral("Cancel"));
    EXPECT_EQ(dialog.fingerprintLabel()->accessibleName(), QStringLiteral("Certificate fingerprint"));
    // Being the default button is what lets Enter in another field of the dialog press it.
    EXPECT_TRUE(dialog.mainButton()->isDefault());
    EXPECT_FALSE(dialog.addressField()->isEnabled());

    clickOption(dialog.serverOption());
    EXPECT_TRUE(dialog.addressField()->isEnabled());
    EXPECT_EQ(dialog.mainButton()->text(), QStringLiteral("Connect"));
    // The button's text changes with the chosen option, and its accessible name has to change
    // along with it, or a screen reader would announce the old action.
    EXPECT_EQ(dialog.mainButton()->accessibleName(), QStringLiteral("Connect"));
}

}  // namespace
}  // namespace quorvel
