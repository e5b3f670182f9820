/*
 * Attaches a fixed accessible name to labels that show figures and checks what the accessibility
 * interface then reports. The name stays constant while the value follows the label's current
 * text, with markup removed; a label that was never attached must keep Qt's usual reading.
 */
#include "shared/view_components/figure_label_accessible.h"

#include <QAccessible>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

struct Heard {
    QString name;
    QString value;
    QString description;
};

// Copies the three texts out at once, so an earlier reading keeps its strings when the label
// changes later.
Heard heard(QLabel* label) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(label);
    return {node->text(QAccessible::Name), node->text(QAccessible::Value),
            node->text(QAccessible::Description)};
}

TEST(FigureLabelAccessibleTest, TheNameSaysWhatItIsAndTheValueIsTheFigureShown) {
    QWidget window;
    auto* total = new QLabel(&window);
    // Attached while the label is still empty, so the figure cannot be captured here and has to be
    // read later.
    FigureLabelAccessible::attach(total, QStringLiteral("Trip Total"));
    total->setText(QStringLiteral("£90.00"));
    window.show();
    const Heard first = heard(total);
    EXPECT_EQ(first.name, QStringLiteral("Trip Total"));
    EXPECT_EQ(first.value, QStringLiteral("£90.00"));
    EXPECT_EQ(first.description, QStringLiteral("£90.00"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(total)->role(), QAccessible::StaticText);

    // The figure is read afresh as it changes.
    total->setText(QStringLiteral("£120.50"));
    EXPECT_EQ(heard(total).value, QStringLiteral("£120.50"));
    EXPECT_EQ(heard(total).name, QStringLiteral("Trip Total"));
}

TEST(FigureLabelAccessibleTest, RichTextIsReadAsItsWordsAndOtherLabelsKeepTheirOwnReading) {
    QWidget window;
    auto* status = new QLabel(&window);
    FigureLabelAccessible::attach(status, QStringLiteral("Allocation"));
    status->setText(QStringLiteral("<b>£10.00</b> over-allocated"));
    // Shares the window with an attached label but is not attached itself: its text is its name
    // and its value stays empty.
    auto* plain = new QLabel(QStringLiteral("Expenses"), &window);
    window.show();
    EXPECT_EQ(heard(status).value, QStringLiteral("£10.00 over-allocated"));
    EXPECT_EQ(heard(plain).name, QStringLiteral("Expenses"));
    EXPECT_EQ(heard(plain).value, QString());
}

}  // namespace
}  // namespace quorvel
