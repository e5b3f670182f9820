/*
 * Places a floating button on a plain widget and checks its naming, position, stacking and icon
 * colour. The button follows its parent's resizes, and its icon comes from a callback that takes
 * the ink colour, which lets it be drawn again after a theme change. The theme is shared by the
 * whole application, so the fixture sets light both before and after a test.
 */
#include "shared/view_components/floating_action_button.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"

#include <QImage>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

class FloatingActionButtonTest : public ::testing::Test {
  protected:
    void SetUp() override { AppThemes::apply(AppThemeMode::light); }
    void TearDown() override { AppThemes::apply(AppThemeMode::light); }

    // The colour the button's icon is drawn in: the middle of the plus sign.
    static QColor iconInk(const QPushButton& button) {
        // Asking for 24 x 24 at ratio 1 makes pixel (12, 12) the point where the plus sign's arms
        // cross.
        const QImage image = button.icon().pixmap(QSize(24, 24), 1.0).toImage();
        return image.pixelColor(12, 12);
    }

    QWidget screen_;
    // Must stay declared after screen_, because members are initialised in order and the button
    // takes screen_ as its parent and owner. This also runs before SetUp(), so the button already
    // exists when the light theme is applied.
    FloatingActionButton* button_ = new FloatingActionButton(
        QStringLiteral("Create group"),
        [](const QColor& ink) { return AppIcons::icon(AppIcon::add, ink, 24); }, &screen_);
};

TEST_F(FloatingActionButtonTest, IsNamedForMouseAndScreenReader) {
    EXPECT_EQ(button_->toolTip(), QStringLiteral("Create group"));
    EXPECT_EQ(button_->accessibleName(), QStringLiteral("Create group"));
    EXPECT_EQ(button_->size(), QSize(FloatingActionButton::kSize, FloatingActionButton::kSize));
    EXPECT_EQ(button_->property("role").toString(), QStringLiteral("fab"));
    EXPECT_EQ(button_->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(FloatingActionButtonTest, KeepsToTheBottomRightCornerAsTheScreenResizes) {
    // Measured from the screen's right or bottom edge to the button's left or top edge, so the
    // button's own size is part of it.
    const int inset = FloatingActionButton::kSize + FloatingActionButton::kMargin + 8;
    // A hidden widget receives its resize event only once it is shown, so showing comes before the
    // loop.
    screen_.show();
    for (const QSize size : {QSize(400, 300), QSize(1200, 800), QSize(360, 640)}) {
        screen_.resize(size);
        EXPECT_EQ(button_->x(), size.width() - inset) << size.width() << " x " << size.height();
        EXPECT_EQ(button_->y(), size.height() - inset) << size.width() << " x " << size.height();
    }
}

TEST_F(FloatingActionButtonTest, StaysAboveContentAddedBeforeTheScreenIsResized) {
    auto* content = new QLabel(QStringLiteral("rows"), &screen_);
    // Larger than the screen and added after the button, so it would cover the button unless the
    // button is raised again.
    content->setGeometry(0, 0, 2000, 2000);
    content->show();
    screen_.resize(500, 400);
    screen_.show();
    EXPECT_EQ(screen_.childAt(button_->geometry().center()), button_);
}

TEST_F(FloatingActionButtonTest, DrawsItsIconInTheThemesColourAgainWhenTheThemeChanges) {
    EXPECT_EQ(iconInk(*button_), AppThemes::forMode(AppThemeMode::light).fabForeground);
    AppThemes::apply(AppThemeMode::dark);
    // If both themes used one colour, the next check would pass without any redraw, so this is
    // fatal.
    ASSERT_NE(AppThemes::forMode(AppThemeMode::dark).fabForeground,
              AppThemes::forMode(AppThemeMode::light).fabForeground);
    EXPECT_EQ(iconInk(*button_), AppThemes::forMode(AppThemeMode::dark).fabForeground);
}

}  // namespace
}  // namespace quorvel
