/*
 * Builds headers without a parent and checks the actions, texts and back button they expose.
 * Action order is read from actionWidgets(), while the title and subtitle are looked up by object
 * name, so renaming those labels breaks the lookups.
 */
#include "shared/view_components/app_header.h"
#include "app/app.h"

#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(AppHeaderTest, TwoActionsShowThreeWithTheMenuLast) {
    auto* first = new QToolButton();
    auto* second = new QToolButton();
    QList<QWidget*> actions{first, second};
    AppHeader header(QStringLiteral("Groups"), {}, actions);
    // A fatal check, because the indexing below needs three entries.
    ASSERT_EQ(header.actionWidgets().size(), 3);
    EXPECT_EQ(header.actionWidgets()[0], first);
    EXPECT_EQ(header.actionWidgets()[1], second);
    EXPECT_EQ(header.actionWidgets()[2], header.menu());
    EXPECT_EQ(actions.size(), 2);  // the caller's list is left alone
    EXPECT_EQ(header.height(), 56);
}

TEST(AppHeaderTest, TitleAloneOrWithSubtitle) {
    AppHeader plain(QStringLiteral("Groups"));
    plain.resize(600, 56);
    plain.show();
    auto* subtitle = plain.findChild<QLabel*>(QStringLiteral("AppHeaderSubtitle"));
    ASSERT_NE(subtitle, nullptr);
    // isVisible() is also false while the window itself is hidden, so the header is shown first;
    // otherwise this would pass whatever the subtitle's own state.
    EXPECT_FALSE(subtitle->isVisible());

    AppHeader twoLines(QStringLiteral("Trip to Rome"), QStringLiteral("4 members"));
    twoLines.resize(600, 56);
    twoLines.show();
    auto* title = twoLines.findChild<QLabel*>(QStringLiteral("AppHeaderTitle"));
    auto* sub = twoLines.findChild<QLabel*>(QStringLiteral("AppHeaderSubtitle"));
    ASSERT_TRUE(title && sub);
    EXPECT_TRUE(sub->isVisible());
    EXPECT_EQ(title->text(), QStringLiteral("Trip to Rome"));
    EXPECT_EQ(sub->text(), QStringLiteral("4 members"));
    // Positions are meaningful only after the layout has run, which showing the header brings
    // about.
    EXPECT_LT(title->geometry().top(), sub->geometry().top());
    EXPECT_EQ(title->font().bold(), true);
}

TEST(AppHeaderTest, NoBackButtonOutsideANavigator) {
    AppHeader header(QStringLiteral("Groups"));
    header.show();
    // The header is already shown, so false here means the button itself is hidden.
    EXPECT_FALSE(header.backButton()->isVisible());
}

}  // namespace
}  // namespace quorvel
