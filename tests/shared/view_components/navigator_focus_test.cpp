/*
 * Checks where the keyboard focus lands when a pushed screen is popped. The fixture shows and
 * activates a real window, then each test focuses the opener, pushes a screen that takes the
 * focus, and pops it again. One test keeps the opener alive, the other deletes it while the screen
 * is up.
 */
#include "shared/view_components/navigator.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// A window with a navigator whose home page has two buttons; a screen with a field is pushed from one.
class NavigatorFocusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window_);
        navigator_ = new Navigator(&window_);
        layout->addWidget(navigator_);
        auto* home = new QWidget();
        auto* column = new QVBoxLayout(home);
        first_ = new QPushButton(QStringLiteral("First"), home);
        opener_ = new QPushButton(QStringLiteral("Manage members"), home);
        column->addWidget(first_);
        column->addWidget(opener_);
        navigator_->setHome(home);
        window_.show();
        window_.activateWindow();
        // Qt reports no focus widget while none of the program's windows is active, so a failed
        // activation ends the test here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    }

    QWidget* pushScreen() {
        auto* screen = new QWidget();
        auto* field = new QPushButton(QStringLiteral("On the screen"), screen);
        field->setFocusPolicy(Qt::StrongFocus);
        navigator_->push(screen);
        field->setFocus();
        return screen;
    }

    // The window is the parent of navigator_ and deletes it; the pointers below own nothing.
    QWidget window_;
    Navigator* navigator_ = nullptr;
    QPushButton* first_ = nullptr;
    QPushButton* opener_ = nullptr;
};

TEST_F(NavigatorFocusTest, ClosingAScreenGivesFocusBackToTheButtonThatOpenedIt) {
    opener_->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), opener_);
    QWidget* screen = pushScreen();
    ASSERT_TRUE(screen->isAncestorOf(QApplication::focusWidget()));
    navigator_->pop();
    EXPECT_EQ(QApplication::focusWidget(), opener_);
}

TEST_F(NavigatorFocusTest, WhenTheOpenerIsGoneFocusStaysOnThePageBelow) {
    opener_->setFocus();
    pushScreen();
    // Deleting the button also takes it out of the home page's layout, which leaves first_ as the
    // one button Tab can reach there.
    delete opener_;
    navigator_->pop();
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr) << "focus was lost";
    EXPECT_TRUE(focused == navigator_->home() || navigator_->home()->isAncestorOf(focused));
    // Tab carries on from there, inside the window.
    QTest::keyClick(focused, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), first_);
}

}  // namespace
}  // namespace quorvel
