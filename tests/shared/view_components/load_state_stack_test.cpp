/*
 * Takes a stacked widget through its loading, failure and content states, and checks which parts
 * are visible and where they sit. It starts on the spinner; showError(), setCurrentWidget() and
 * showLoading() then switch between states, and isLoading() and isShowingError() must agree with
 * the page on screen. Caption, picture and action are optional parts tied to one state, and can be
 * supplied before that state is shown.
 */
#include "shared/view_components/load_state_stack.h"
#include "shared/view_components/progress_spinner.h"
#include "support/screenshot_checks.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

class LoadStateStackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        content_ = new QLabel(QStringLiteral("Flat 3B"), &stack_);
        // Adding content must not bring it to the front: the stack is expected to remain on the
        // spinner until told otherwise.
        stack_.addWidget(content_);
        stack_.resize(480, 360);
        stack_.show();
    }

    LoadStateStack stack_;
    QLabel* content_ = nullptr;
};

TEST_F(LoadStateStackTest, StartsWithTheSpinnerAndNothingElse) {
    EXPECT_TRUE(stack_.isLoading());
    EXPECT_FALSE(stack_.isShowingError());
    EXPECT_TRUE(stack_.spinner()->isVisible());
    EXPECT_FALSE(content_->isVisible());
    EXPECT_FALSE(stack_.errorMessage()->isVisible());
}

TEST_F(LoadStateStackTest, SpinnerSitsInTheMiddle) {
    // geometry() is relative to the spinner's parent, so that parent's offset is added to get
    // stack coordinates.
    const QRect spinner = stack_.spinner()->geometry().translated(stack_.spinner()->parentWidget()->pos());
    EXPECT_NEAR(spinner.center().x(), stack_.width() / 2, 1);
    EXPECT_NEAR(spinner.center().y(), stack_.height() / 2, 1);
}

TEST(LoadStateStack, SpinnerCanSitHigherForALongList) {
    LoadStateStack stack(nullptr, 2);
    stack.resize(480, 360);
    stack.show();
    const QRect spinner = stack.spinner()->geometry();
    // One part of the free room above the spinner, two below it.
    const int free = stack.height() - spinner.height();
    // Were the spinner 60 pixels high, 300 would be free and its top would belong near 100.
    EXPECT_NEAR(spinner.top(), free / 3, 12);
}

TEST_F(LoadStateStackTest, ShowsTheFailureAndThenTheContent) {
    stack_.showError(QStringLiteral("Unable to load groups. Please check your connection."));
    EXPECT_TRUE(stack_.isShowingError());
    EXPECT_FALSE(stack_.isLoading());
    EXPECT_TRUE(stack_.errorMessage()->isVisible());
    EXPECT_EQ(stack_.errorMessage()->text(),
              QStringLiteral("Unable to load groups. Please check your connection."));
    EXPECT_FALSE(stack_.spinner()->isVisible());
    EXPECT_TRUE(testing::clippedTexts(stack_).empty());

    // An ordinary page change is enough to leave the failure state; no separate call clears the
    // error.
    stack_.setCurrentWidget(content_);
    EXPECT_FALSE(stack_.isShowingError());
    EXPECT_FALSE(stack_.isLoading());
    EXPECT_TRUE(content_->isVisible());

    stack_.showLoading();
    EXPECT_TRUE(stack_.isLoading());
    EXPECT_TRUE(stack_.spinner()->isVisible());
}

TEST_F(LoadStateStackTest, ALongFailureWrapsWithinTheScreen) {
    // Half the fixture's width, so that the long message has to break into lines instead of
    // widening the label or being cut off.
    stack_.resize(240, 360);
    stack_.showError(
        QStringLiteral("Error: the database file could not be read because another program holds it"));
    EXPECT_TRUE(testing::clippedTexts(stack_).empty());
    EXPECT_LE(stack_.errorMessage()->width(), stack_.width());
}

TEST_F(LoadStateStackTest, CaptionUnderTheSpinnerSaysWhatTheWaitIsFor) {
    QLabel* caption = stack_.loadingCaption();
    // Asking again must return the same label, so callers can fetch it whenever the text changes.
    EXPECT_EQ(stack_.loadingCaption(), caption) << "one caption";
    caption->setText(QStringLiteral("Fetching rates\u2026"));
    ASSERT_TRUE(caption->isVisible());
    // Both positions are mapped to the stack, so the comparison holds even if the spinner and
    // caption have different parents. The point lies one row below the spinner, at its full
    // height.
    const QPoint spinnerBottom = stack_.spinner()->mapTo(&stack_, QPoint(0, stack_.spinner()->height()));
    EXPECT_GT(caption->mapTo(&stack_, QPoint(0, 0)).y(), spinnerBottom.y());
    EXPECT_TRUE(testing::clippedTexts(stack_).empty());
    stack_.showError(QStringLiteral("Error loading rates"));
    // The caption belongs to the loading state and has to disappear along with the spinner.
    EXPECT_FALSE(caption->isVisible());
}

TEST_F(LoadStateStackTest, FailureCanOfferAPictureAndAnAction) {
    EXPECT_FALSE(stack_.errorPicture()->isVisibleTo(&stack_)) << "no picture until one is given";
    QPixmap picture(56, 56);
    picture.fill(Qt::red);
    // Picture and action are handed over while the spinner is still showing, and must be kept
    // until showError() brings up the failure.
    stack_.setErrorPicture(picture);
    auto* retry = new QPushButton(QStringLiteral("Retry"));
    stack_.setErrorAction(retry);
    int retries = 0;
    // The lambda refers to a local variable, so the button must not be clicked after this test's
    // body ends.
    QObject::connect(retry, &QPushButton::clicked, [&retries] { ++retries; });
    stack_.showError(QStringLiteral("Could not load balances."));

    // The button was created without a parent and never shown here, so being visible proves that
    // the stack took it in.
    ASSERT_TRUE(retry->isVisible());
    EXPECT_TRUE(stack_.errorPicture()->isVisible());
    // Picture, message and action, top to bottom, centred across the screen.
    const QWidget* page = stack_.currentWidget();
    // These rectangles can be compared directly only while picture, message and action share one
    // parent.
    const QRect pictureArea = stack_.errorPicture()->geometry();
    const QRect message = stack_.errorMessage()->geometry();
    const QRect action = retry->geometry();
    EXPECT_LT(pictureArea.bottom(), message.top());
    EXPECT_LT(message.bottom(), action.top());
    EXPECT_NEAR(action.center().x(), page->width() / 2, 1);
    // Goes through the button's mouse handling instead of calling click(), and must trigger the
    // connected action exactly once.
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_EQ(retries, 1);
}

}  // namespace
}  // namespace quorvel
