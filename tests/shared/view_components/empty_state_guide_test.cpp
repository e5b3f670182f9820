/*
 * Shows the empty-state guide and checks its wording through the labels found beneath it. The
 * welcome lines are compared with the labels' text, whereas the three points are located by
 * accessible name and then checked for visible title and body.
 */
#include "shared/view_components/empty_state_guide.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

QStringList labelTexts(const QWidget& widget) {
    QStringList texts;
    for (QLabel* label : widget.findChildren<QLabel*>()) {
        // Labels without text, such as one holding just a pixmap, give nothing to compare.
        if (!label->text().isEmpty()) texts << label->text();
    }
    return texts;
}

TEST(EmptyStateGuideTest, ShowsTheWelcomeTextsAndThreePoints) {
    EmptyStateGuide guide;
    guide.resize(700, 700);
    guide.show();
    const QStringList texts = labelTexts(guide);
    EXPECT_TRUE(texts.contains(QStringLiteral("No groups yet")));
    EXPECT_TRUE(texts.contains(QStringLiteral(
        "Groups are where you and the people you share costs with track expenses and settle up.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Tap + to create your first group.")));

    // Pinning the count makes a fourth point fail here until the two lists below are extended.
    ASSERT_EQ(EmptyStateGuide::points().size(), 3u);
    const QStringList titles{"Log expenses", "Any currency", "Settle up"};
    const QStringList bodies{"record who paid and how the cost is split.",
                             "mix currencies on a trip; balances convert automatically.",
                             "see the fewest payments needed to clear all debts."};
    for (int i = 0; i < 3; ++i) {
        // The accessible name must match exactly, with two spaces as separator: "Settle up  see
        // the fewest payments needed to clear all debts."
        const QString spoken = titles[i] + QStringLiteral("  ") + bodies[i];
        bool found = false;
        for (QLabel* label : guide.findChildren<QLabel*>()) {
            if (label->accessibleName() == spoken) {
                found = true;
                // contains() leaves room for markup or different spacing in the visible text.
                EXPECT_TRUE(label->text().contains(titles[i]));
                EXPECT_TRUE(label->text().contains(bodies[i]));
                EXPECT_TRUE(label->isVisible());
            }
        }
        EXPECT_TRUE(found) << titles[i].toStdString();
    }
}

}  // namespace
}  // namespace quorvel
