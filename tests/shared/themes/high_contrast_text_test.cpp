/*
 * Applies four theme modes one after another, builds a throwaway window under each and reads the
 * pixel size in which a line edit, a label marked "body" and an unmarked label resolve their
 * fonts. High contrast must give 16, 16 and 14; light, dark and classic must give 14 throughout.
 */
#include "shared/themes/app_themes.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

struct TextSizes {
    int field;
    int bodyLabel;
    int plainLabel;
};

// The sizes a window actually draws its text in under a theme.
TextSizes shownSizes(AppThemeMode mode) {
    AppThemes::apply(mode);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(QStringLiteral("Flat 3"), &window);
    auto* body = new QLabel(QStringLiteral("Groups are where you track expenses."), &window);
    // Set before polishing, because style sheet rules that select on a property are matched when
    // the widget is polished.
    body->setProperty("role", "body");
    auto* plain = new QLabel(QStringLiteral("Welcome"), &window);
    layout->addWidget(field);
    layout->addWidget(body);
    layout->addWidget(plain);
    // The window is never shown, so polishing is forced by hand; otherwise fontInfo() could still
    // report the font from before the theme's style reached the widget.
    window.ensurePolished();
    for (QWidget* w :
         {static_cast<QWidget*>(field), static_cast<QWidget*>(body), static_cast<QWidget*>(plain)}) {
        w->ensurePolished();
    }
    return {field->fontInfo().pixelSize(), body->fontInfo().pixelSize(), plain->fontInfo().pixelSize()};
}

TEST(HighContrastTextTest, BodyTextIs16And14InHighContrastAndUnchangedElsewhere) {
    const TextSizes contrast = shownSizes(AppThemeMode::highContrast);
    EXPECT_EQ(contrast.field, 16);
    EXPECT_EQ(contrast.bodyLabel, 16);
    EXPECT_EQ(contrast.plainLabel, 14);

    for (AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark, AppThemeMode::classic}) {
        const TextSizes sizes = shownSizes(mode);
        EXPECT_EQ(sizes.field, 14) << AppThemeModeX::name(mode).toStdString();
        EXPECT_EQ(sizes.bodyLabel, 14) << AppThemeModeX::name(mode).toStdString();
        EXPECT_EQ(sizes.plainLabel, 14) << AppThemeModeX::name(mode).toStdString();
    }
    // The theme belongs to the whole application, so light is put back for later tests. The EXPECT
    // checks above do not return early, so a mismatch there still reaches this line.
    AppThemes::apply(AppThemeMode::light);
}

}  // namespace
}  // namespace quorvel
