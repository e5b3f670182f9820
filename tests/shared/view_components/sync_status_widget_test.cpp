/*
 * Checks the line that tells whether changes are unsent or undone and whether the server is
 * reached. Each test builds a SyncMonitor::State with state(), hands it to a SyncStatusWidget in a
 * shown window, and reads back its text, tooltip and buttons. A table covers the texts; the other
 * tests cover hiding again and the signals behind the buttons. The window has to be shown first,
 * since isVisible() is false for a child of a hidden window.
 */
#include "shared/view_components/sync_status_widget.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The defaults describe a state with no problem, no changed certificate and nothing undone. The
// arguments go by position, so a case with undone changes has to spell out the two before it, as
// in state(0, true, {}, false, 1).
SyncMonitor::State state(int pending, bool online, const QString& problem = {},
                         bool certificateChanged = false, int undone = 0) {
    SyncMonitor::State s;
    s.undone = undone;
    s.pending = pending;
    s.online = online;
    s.problem = problem;
    s.certificateChanged = certificateChanged;
    return s;
}

// One row of the table: the state given and the text and tooltip expected. Which buttons show is
// worked out from the state itself.
struct MarkerCase {
    const char* name;
    SyncMonitor::State state;
    QString text;  // empty: the marker is hidden
    QString tooltip;
};

// Makes a failing case print its name instead of its raw bytes.
void PrintTo(const MarkerCase& c, std::ostream* out) { *out << c.name; }

class SyncStatusWidgetTest : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(SyncStatusWidgetTest, ShowsWhatIsUnsentAndWhetherTheServerIsReached) {
    QWidget window;
    auto* marker = new SyncStatusWidget(&window);
    window.show();
    marker->setState(GetParam().state);
    EXPECT_EQ(marker->text(), GetParam().text);
    EXPECT_EQ(marker->isVisible(), !GetParam().text.isEmpty());
    EXPECT_EQ(marker->toolTip(), GetParam().tooltip);
    // A hidden marker is not asked for its accessible name; a visible one must read out what it
    // shows.
    if (!GetParam().text.isEmpty()) {
        EXPECT_EQ(marker->accessibleName(), GetParam().text);
    }
    // Only a changed certificate offers a way to look at the server again; only plain offline, trying now.
    EXPECT_EQ(marker->checkServerButton()->isVisible(), GetParam().state.certificateChanged);
    // A changed certificate means offline as well, yet it takes the other button: state(2, false,
    // ..., true) shows the server check and not Try now.
    EXPECT_EQ(marker->tryNowButton()->isVisible(),
              !GetParam().state.online && !GetParam().state.certificateChanged);
    // Refused changes are offered for review whatever else the line says.
    EXPECT_EQ(marker->reviewButton()->isVisible(), GetParam().state.undone > 0);
}

// The parts of the text keep a fixed order, joined by a middle dot: the connection, the unsent
// changes, the undone ones. So 2 pending and 3 undone while offline give "Offline", then "2
// changes not sent yet", then "3 changes undone". One change takes the singular, a part with a
// count of 0 is left out, and a changed certificate replaces "Offline". Offline without a problem
// text falls back to a fixed tooltip.
INSTANTIATE_TEST_SUITE_P(
    States, SyncStatusWidgetTest,
    ::testing::Values(
        MarkerCase{"AllSentAndOnline", state(0, true), QString(), QString()},
        MarkerCase{"OneChangeWaiting", state(1, true), QStringLiteral("1 change not sent yet"), QString()},
        MarkerCase{"SeveralChangesWaiting", state(12, true), QStringLiteral("12 changes not sent yet"),
                   QString()},
        MarkerCase{"OfflineWithNothingWaiting", state(0, false, QStringLiteral("Couldn't connect to server")),
                   QStringLiteral("Offline"), QStringLiteral("Couldn't connect to server")},
        MarkerCase{"OfflineWithChangesWaiting", state(3, false, QStringLiteral("Timeout was reached")),
                   QStringLiteral("Offline \u00B7 3 changes not sent yet"),
                   QStringLiteral("Timeout was reached")},
        MarkerCase{"OfflineWithoutAReason", state(0, false), QStringLiteral("Offline"),
                   QStringLiteral("The server cannot be reached.")},
        MarkerCase{"CertificateChanged", state(2, false, QStringLiteral("certificate refused"), true),
                   SyncStatusWidget::kCertificateChanged + QStringLiteral(" \u00B7 2 changes not sent yet"),
                   QStringLiteral("certificate refused")},
        MarkerCase{"OneChangeUndone", state(0, true, {}, false, 1), QStringLiteral("1 change undone"),
                   QString()},
        MarkerCase{"OfflineWithChangesWaitingAndUndone", state(2, false, QStringLiteral("down"), false, 3),
                   QStringLiteral("Offline \u00B7 2 changes not sent yet \u00B7 3 changes undone"),
                   QStringLiteral("down")}),
    [](const ::testing::TestParamInfo<MarkerCase>& info) { return std::string(info.param.name); });

TEST(SyncStatusWidgetStateTest, HidesAgainOnceEverythingIsSent) {
    QWidget window;
    auto* marker = new SyncStatusWidget(&window);
    window.show();
    // The marker is filled first, so that the checks below prove the old text and tooltip are
    // cleared and not merely absent from the start.
    marker->setState(state(2, false, QStringLiteral("down")));
    ASSERT_TRUE(marker->isVisible());
    marker->setState(state(0, true));
    EXPECT_FALSE(marker->isVisible());
    EXPECT_TRUE(marker->text().isEmpty());
    EXPECT_TRUE(marker->toolTip().isEmpty());
}

TEST(SyncStatusWidgetStateTest, CheckTheServerAsksTheWindowToOpenTheServerChoice) {
    QWidget window;
    auto* marker = new SyncStatusWidget(&window);
    window.show();
    marker->setState(state(0, false, QStringLiteral("certificate refused"), true));
    QSignalSpy asked(marker, &SyncStatusWidget::checkServerRequested);
    ASSERT_TRUE(marker->checkServerButton()->isVisible());
    EXPECT_EQ(marker->checkServerButton()->accessibleName(), QStringLiteral("Check the server"));
    marker->checkServerButton()->click();
    // The widget itself opens nothing; it emits the signal and leaves the rest to whoever is
    // connected.
    EXPECT_EQ(asked.count(), 1);
}

TEST(SyncStatusWidgetStateTest, TryNowAsksForTheServerAtOnceByMouseKeyboardOrScreenReader) {
    QWidget window;
    auto* marker = new SyncStatusWidget(&window);
    window.show();
    marker->setState(state(1, false, QStringLiteral("Couldn't connect to server")));
    QSignalSpy asked(marker, &SyncStatusWidget::tryNowRequested);
    QPushButton* tryNow = marker->tryNowButton();
    ASSERT_TRUE(tryNow->isVisible());
    EXPECT_EQ(tryNow->accessibleName(), QStringLiteral("Try now"));
    // Without Tab in its focus policy the button could not be reached from the keyboard.
    EXPECT_NE(tryNow->focusPolicy() & Qt::TabFocus, 0);
    tryNow->click();
    tryNow->setFocus();
    QTest::keyClick(tryNow, Qt::Key_Space);
    // One signal from click() and one from the Space key, which presses and releases the focused
    // button.
    EXPECT_EQ(asked.count(), 2);
    marker->setState(state(0, true));
    EXPECT_FALSE(tryNow->isVisible());
}

TEST(SyncStatusWidgetStateTest, ReviewAsksForTheUndoneChangesByMouseOrKeyboard) {
    QWidget window;
    auto* marker = new SyncStatusWidget(&window);
    window.show();
    marker->setState(state(0, true, {}, false, 2));
    QSignalSpy asked(marker, &SyncStatusWidget::reviewRequested);
    QPushButton* review = marker->reviewButton();
    ASSERT_TRUE(review->isVisible());
    EXPECT_EQ(review->text(), QStringLiteral("Review"));
    // The accessible name says more than the visible "Review", which does not tell a listener what
    // is reviewed.
    EXPECT_EQ(review->accessibleName(), QStringLiteral("Review undone changes"));
    EXPECT_NE(review->focusPolicy() & Qt::TabFocus, 0);
    review->click();
    review->setFocus();
    QTest::keyClick(review, Qt::Key_Space);
    EXPECT_EQ(asked.count(), 2);
    // Once none is left, the line goes with the button.
    marker->setState(state(0, true));
    EXPECT_FALSE(review->isVisible());
    EXPECT_FALSE(marker->isVisible());
}

}  // namespace
}  // namespace quorvel
