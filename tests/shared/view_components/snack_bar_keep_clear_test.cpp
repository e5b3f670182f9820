/*
 * Checks where the snack bar floats in its host and what it tells a screen reader. A host of fixed
 * size holds a Save button near its bottom edge, and the bar's geometry is compared with the
 * button's once the bar is visible. Marking the button with keepClear lifts the bar above it,
 * unless the button is hidden. The accessibility test follows the bar's name through two messages.
 */
#include "shared/view_components/snack_bar_messenger.h"

#include "support/wait_until.h"

#include <QAccessible>
#include <QFrame>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quorvel {
namespace {

// marked says whether keepClear is called for the button, covered whether the bar is then expected
// to overlap it.
struct KeepClearCase {
    std::string name;
    bool marked;
    bool covered;
};

void PrintTo(const KeepClearCase& c, std::ostream* os) { *os << c.name; }

class SnackBarKeepClearTest : public ::testing::TestWithParam<KeepClearCase> {};

// A Save button at the bottom of a page, where the bar floats.
TEST_P(SnackBarKeepClearTest, TheBarRisesAboveAControlMarkedToStayInReach) {
    QWidget host;
    host.resize(600, 400);
    auto* save = new QPushButton(QStringLiteral("Save"), &host);
    // The button takes rows 340 to 383 of a host 400 high, which leaves 16 rows below it.
    save->setGeometry(100, 340, 400, 44);
    if (GetParam().marked) SnackBarMessenger::keepClear(save);
    SnackBarMessenger messenger(&host);
    host.show();

    messenger.show(QStringLiteral("Error saving: the network is down"));
    ASSERT_TRUE(waitUntil([&] { return messenger.bar()->isVisible(); }));

    const QRect bar = messenger.bar()->geometry();
    EXPECT_EQ(bar.intersects(save->geometry()), GetParam().covered);
    // Rising above the control must not push the bar out of the top of the host.
    EXPECT_GE(bar.top(), 0);
}

INSTANTIATE_TEST_SUITE_P(Controls, SnackBarKeepClearTest,
                         ::testing::Values(KeepClearCase{"marked", true, false},
                                           KeepClearCase{"not_marked", false, true}),
                         [](const auto& info) { return info.param.name; });

TEST(SnackBarKeepClearHiddenTest, AHiddenMarkedControlLeavesTheBarInItsPlace) {
    QWidget host;
    host.resize(600, 400);
    auto* save = new QPushButton(QStringLiteral("Save"), &host);
    save->setGeometry(100, 340, 400, 44);
    SnackBarMessenger::keepClear(save);
    save->hide();
    SnackBarMessenger messenger(&host);
    host.show();

    messenger.show(QStringLiteral("Saved"));
    ASSERT_TRUE(waitUntil([&] { return messenger.bar()->isVisible(); }));
    // A bar lifted above the button would end before row 340, so a lower bottom edge shows that it
    // was not moved.
    EXPECT_GT(messenger.bar()->geometry().bottom(), 340);
}

// A screen reader meets the bar as an alert, and what it reads is the message on screen.
TEST(SnackBarAccessibleTest, TheBarIsAnAlertNamedByTheMessageItShows) {
    QWidget host;
    host.resize(600, 400);
    SnackBarMessenger messenger(&host);
    host.show();

    messenger.show(QStringLiteral("Payment of £15.00 recorded"), 1);
    ASSERT_TRUE(waitUntil([&] { return messenger.bar()->isVisible(); }));
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(messenger.bar());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->role(), QAccessible::AlertMessage);
    EXPECT_EQ(bar->text(QAccessible::Name), QStringLiteral("Payment of £15.00 recorded"));

    messenger.show(QStringLiteral("Gus added"), 1);
    // The bar may still be visible from the first message, so the wait is on the text. The same
    // interface object is then asked again and must give the new name.
    ASSERT_TRUE(waitUntil([&] { return messenger.currentText() == QStringLiteral("Gus added"); }));
    EXPECT_EQ(bar->text(QAccessible::Name), QStringLiteral("Gus added"));
}

}  // namespace
}  // namespace quorvel
