/*
 * Covers the colours of the interface from the arithmetic up: conversion to hue, chroma and tone,
 * schemes grown from a seed colour, contrast within each theme, widget behaviour under an applied
 * theme, and the stored choice of mode. The contrast tests walk through all modes and measure
 * pairs of colours with one WCAG helper. Applying a theme changes the palette of the whole
 * application, and the theme service is a single shared object, so tests that touch either set the
 * mode they need first and finish in the light one.
 */
#include "shared/themes/app_themes.h"
#include "shared/services/theme_service.h"
#include "shared/themes/color_scheme.h"
#include "shared/themes/hct.h"
#include "support/case_text.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>

namespace quorvel {
namespace {

// WCAG contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b) {
    // Each channel is first turned from its gamma-coded value into linear light, then weighted by
    // how bright the eye finds it. The weights add up to 1, so white has luminance 1. Alpha is
    // ignored, so translucent colours must be flattened beforehand.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    // The lighter colour always goes on top, so the order of the arguments does not matter. White
    // on black gives 1.05 / 0.05 = 21, the highest ratio possible, and equal colours give 1.
    double la = luminance(a) + 0.05, lb = luminance(b) + 0.05;
    return la > lb ? la / lb : lb / la;
}

TEST(HctTest, KnownColoursHaveTheirReferenceHueChromaAndTone) {
    struct Case {
        quint32 argb;
        double hue, chroma, tone;
    };
    // Reference values of the CAM16/L* colour space under the standard viewing conditions.
    for (const Case& c :
         {Case{0xFFFF0000, 27.408, 113.357, 53.233}, Case{0xFF00FF00, 142.139, 108.410, 87.737},
          Case{0xFF0000FF, 282.788, 87.230, 32.302}, Case{0xFFFFFFFF, 209.492, 2.869, 100.0}}) {
        Hct hct = Hct::fromArgb(c.argb);
        EXPECT_NEAR(hct.hue(), c.hue, 0.05) << std::hex << c.argb;
        EXPECT_NEAR(hct.chroma(), c.chroma, 0.05) << std::hex << c.argb;
        EXPECT_NEAR(hct.tone(), c.tone, 0.05) << std::hex << c.argb;
    }
}

TEST(HctTest, SolvingGivesTheAskedToneAndKeepsTheHue) {
    const Hct seed = Hct::fromArgb(kBrandColor);
    for (int tone : {10, 20, 30, 40, 50, 60, 70, 80, 90, 95, 99}) {
        // sRGB cannot hold a chroma of 36 at every tone, least of all near black and white. The
        // solver may give up chroma there, but it has to keep the tone.
        const quint32 argb = Hct::solveToArgb(seed.hue(), 36.0, tone);
        const Hct solved = Hct::fromArgb(argb);
        EXPECT_NEAR(solved.tone(), tone, 0.5) << tone;
        // Near grey, rounding to 8 bits per channel can swing the hue widely, so hue is compared
        // only where enough chroma is left.
        if (solved.chroma() > 15.0) {
            EXPECT_NEAR(solved.hue(), seed.hue(), 3.0) << tone;
        }
    }
    // Tones 0 and 100 each have a single colour, whatever hue and chroma are asked for.
    EXPECT_EQ(Hct::solveToArgb(seed.hue(), 36.0, 0), 0xFF000000u);
    EXPECT_EQ(Hct::solveToArgb(seed.hue(), 36.0, 100), 0xFFFFFFFFu);
}

TEST(HctTest, ColoursInsideTheGamutRoundTrip) {
    // These start as sRGB colours, so their hue, chroma and tone can certainly be reached again.
    // Two steps out of 255 per channel are allowed for rounding.
    for (quint32 argb : {0xFF001A4Du, 0xFF6750A4u, 0xFFB3261Eu, 0xFF4CAF50u}) {
        const Hct hct = Hct::fromArgb(argb);
        const QColor back = QColor::fromRgb(Hct::solveToArgb(hct.hue(), hct.chroma(), hct.tone()));
        const QColor original = QColor::fromRgb(argb);
        EXPECT_LE(std::abs(back.red() - original.red()), 2) << std::hex << argb;
        EXPECT_LE(std::abs(back.green() - original.green()), 2) << std::hex << argb;
        EXPECT_LE(std::abs(back.blue() - original.blue()), 2) << std::hex << argb;
    }
}

TEST(ColorSchemeTest, BrandSeedGivesNavyTonesAtTheStandardRoles) {
    const double seedHue = Hct::fromArgb(kBrandColor).hue();
    const ColorScheme light = ColorScheme::fromSeed(kBrandColor, false);
    const ColorScheme dark = ColorScheme::fromSeed(kBrandColor, true);
    struct Role {
        const char* name;
        QColor color;
        double tone;
    };
    // Roles are defined by tone: the light primary sits at 40 and the dark one at 80, each on a
    // surface near the opposite end. Rounding to 8-bit colours shifts the tone a little, hence the
    // tolerance of 0.6.
    for (const Role& r :
         {Role{"light primary", light.primary, 40}, Role{"light container", light.primaryContainer, 90},
          Role{"light surface", light.surface, 98}, Role{"dark primary", dark.primary, 80},
          Role{"dark surface", dark.surface, 6}, Role{"dark on surface", dark.onSurface, 90}}) {
        EXPECT_NEAR(Hct::fromArgb(r.color.rgb()).tone(), r.tone, 0.6) << r.name;
    }
    EXPECT_NEAR(Hct::fromArgb(light.primary.rgb()).hue(), seedHue, 3.0);
    EXPECT_NEAR(Hct::fromArgb(light.primary.rgb()).chroma(), 36.0, 2.0);
    // The primary is a blue, as the brand colour.
    EXPECT_GT(light.primary.blue(), light.primary.red());
    EXPECT_EQ(light.onPrimary, QColor(Qt::white));
}

TEST(AppThemesTest, EveryThemeKeepsTextReadableOnItsBackgrounds) {
    for (AppThemeMode mode : kAllAppThemeModes) {
        // Names the theme in any failure inside the loop, since the failing line alone does not
        // say which mode was being checked.
        SCOPED_TRACE(AppThemeModeX::name(mode).toStdString());
        const AppTheme& t = AppThemes::forMode(mode);
        // Main text is held to 7:1, the WCAG enhanced level for normal text; the other pairs here
        // are held to 4.5:1, the ordinary level.
        EXPECT_GE(contrast(t.colors.onSurface, t.pageBackground), 7.0);
        EXPECT_GE(contrast(t.colors.onSurface, t.cardBackground), 7.0);
        EXPECT_GE(contrast(t.headerForeground, t.headerBackground), 4.5);
        EXPECT_GE(contrast(t.buttonForeground, t.buttonBackground), 4.5);
        EXPECT_GE(contrast(t.textButtonForeground, t.pageBackground), 4.5);
        EXPECT_GE(contrast(t.fabForeground, t.fabBackground), 4.5);
        EXPECT_GE(contrast(t.snackBarForeground, t.snackBarBackground), 4.5);
        EXPECT_GE(contrast(t.colors.onSurfaceVariant, t.pageBackground), 4.5);
        EXPECT_GE(contrast(t.danger, t.colors.surfaceContainer), 4.5);
        EXPECT_GE(contrast(t.colors.onPrimaryContainer, t.colors.primaryContainer), 4.5);
    }
}

// Balances, archived marks and guest tags are drawn in the status and balance colours on the page, on cards
// and (caution) on its own pale background: each stays legible there, at least the 3:1 of marks and bold
// small text.
TEST(AppThemesTest, StatusColoursReadOnEveryThemesBackgrounds) {
    for (AppThemeMode mode : kAllAppThemeModes) {
        SCOPED_TRACE(AppThemeModeX::name(mode).toStdString());
        const AppTheme& t = AppThemes::forMode(mode);
        for (const QColor& status : {t.positive, t.negative, t.caution, t.owedToYou, t.youOwe, t.highlight,
                                     t.info, t.neutral, t.partPaid, t.locked, t.waiting, t.inactiveIcon}) {
            SCOPED_TRACE(status.name().toStdString());
            EXPECT_GE(contrast(status, t.pageBackground), 3.0);
            EXPECT_GE(contrast(status, t.cardBackground), 3.0);
        }
        EXPECT_GE(contrast(t.caution, t.cautionContainer), 3.0);
    }
}

// A translucent colour as it shows over an opaque one.
QColor over(const QColor& top, const QColor& base) {
    // Mixes each channel by the top colour's alpha and returns an opaque colour that contrast()
    // can measure. White at alpha 0.25 over black gives 0.25 in every channel.
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + base.redF() * (1 - a),
                            top.greenF() * a + base.greenF() * (1 - a),
                            top.blueF() * a + base.blueF() * (1 - a));
}

// Text and marks drawn on the tinted cards, badges, bands and fills, each against what it is drawn on.
struct InkCase {
    const char* name;
    // Functions instead of fixed colours, because one case is measured in every theme. It also
    // means that listing the cases builds no theme.
    std::function<QColor(const AppTheme&)> ink;
    std::function<QColor(const AppTheme&)> background;
    double minimum;  // 4.5 for small text, 3 for marks and bold text
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// InkCase. Without it the parameter would be printed as raw bytes, including pointers that can
// differ from run to run.
void PrintTo(const InkCase& c, std::ostream* out) { *out << testing::caseText(c.name); }

class ThemeInkTest : public ::testing::TestWithParam<InkCase> {};

TEST_P(ThemeInkTest, ReadsOnItsBackgroundInEveryTheme) {
    const InkCase& c = GetParam();
    for (AppThemeMode mode : kAllAppThemeModes) {
        SCOPED_TRACE(AppThemeModeX::name(mode).toStdString());
        const AppTheme& t = AppThemes::forMode(mode);
        EXPECT_GE(contrast(c.ink(t), c.background(t)), c.minimum)
            << c.ink(t).name().toStdString() << " on " << c.background(t).name().toStdString();
    }
}

// The archived and private tints are translucent, so they are laid over the page or card before
// measuring. Taken directly, their alpha would be ignored and the ratio would describe a colour
// nobody sees.
INSTANTIATE_TEST_SUITE_P(
    Pairs, ThemeInkTest,
    ::testing::Values(InkCase{"settled card", [](const AppTheme& t) { return t.onPositiveContainer; },
                              [](const AppTheme& t) { return t.positiveContainer; }, 3.0},
                      InkCase{"owed card", [](const AppTheme& t) { return t.negative; },
                              [](const AppTheme& t) { return t.negativeContainer; }, 3.0},
                      InkCase{"owing card", [](const AppTheme& t) { return t.caution; },
                              [](const AppTheme& t) { return t.owingContainer; }, 3.0},
                      InkCase{"overall card in credit", [](const AppTheme& t) { return t.onStatusFill; },
                              [](const AppTheme& t) { return t.positiveFill; }, 3.0},
                      InkCase{"overall card in debt", [](const AppTheme& t) { return t.onStatusFill; },
                              [](const AppTheme& t) { return t.negativeFill; }, 3.0},
                      InkCase{"all-settled mark", [](const AppTheme& t) { return t.positiveFill; },
                              [](const AppTheme& t) { return t.pageBackground; }, 3.0},
                      InkCase{"admin badge", [](const AppTheme& t) { return t.adminBadge.ink; },
                              [](const AppTheme& t) { return t.adminBadge.fill; }, 4.5},
                      InkCase{"excluded badge", [](const AppTheme& t) { return t.excludedBadge.ink; },
                              [](const AppTheme& t) { return t.excludedBadge.fill; }, 4.5},
                      InkCase{"invited badge", [](const AppTheme& t) { return t.invitedBadge.ink; },
                              [](const AppTheme& t) { return t.invitedBadge.fill; }, 4.5},
                      InkCase{"archived band", [](const AppTheme& t) { return t.caution; },
                              [](const AppTheme& t) { return over(t.archivedTint, t.pageBackground); }, 3.0},
                      InkCase{"private expense row", [](const AppTheme& t) { return t.colors.onSurface; },
                              [](const AppTheme& t) { return over(t.privateTint, t.cardBackground); }, 4.5}));

TEST(AppThemesTest, DarkThemeTakesLighterStatusTones) {
    const AppTheme& light = AppThemes::forMode(AppThemeMode::light);
    const AppTheme& dark = AppThemes::forMode(AppThemeMode::dark);
    // Lightness is the HSL value from 0 to 255. Status colours get lighter on the dark theme while
    // the container behind the caution colour gets darker, so the two move apart instead of
    // shifting together.
    EXPECT_GT(dark.positive.lightness(), light.positive.lightness());
    EXPECT_GT(dark.negative.lightness(), light.negative.lightness());
    EXPECT_GT(dark.caution.lightness(), light.caution.lightness());
    EXPECT_LT(dark.cautionContainer.lightness(), light.cautionContainer.lightness());
}

TEST(AppThemesTest, ClassicThemeFollowsTheBrand) {
    const AppTheme& t = AppThemes::forMode(AppThemeMode::classic);
    // A QColor made from a QRgb number ignores the alpha byte and is opaque, so the leading FF
    // does not affect the comparison.
    EXPECT_EQ(t.colors.primary, QColor(0xFF001A4D));
    EXPECT_EQ(t.pageBackground, QColor(0xFFF5F5F5));
    EXPECT_EQ(t.headerBackground, QColor(0xFF001A4D));
    EXPECT_EQ(t.headerForeground, QColor(Qt::white));
    EXPECT_EQ(t.cardRadius, 4);
    EXPECT_EQ(t.buttonBackground, QColor(0xFF001A4D));
    EXPECT_EQ(t.buttonForeground, QColor(Qt::white));
    EXPECT_EQ(t.buttonRadius, 4);
    EXPECT_EQ(t.fabBackground, QColor(0xFF001A4D));
    EXPECT_EQ(t.fieldOutline, QColor(Qt::black));
    EXPECT_EQ(t.fieldOutlineWidth, 1);
    EXPECT_EQ(t.fieldRadius, 4);
}

TEST(AppThemesTest, HighContrastIsBlackOnWhite) {
    const AppTheme& t = AppThemes::forMode(AppThemeMode::highContrast);
    const QColor black(Qt::black), white(Qt::white);
    for (const QColor& c :
         {t.colors.primary, t.colors.secondary, t.colors.tertiary, t.colors.outline, t.colors.inverseSurface,
          t.headerBackground, t.buttonBackground, t.divider, t.cardBorder, t.fieldOutline}) {
        EXPECT_EQ(c, black);
    }
    EXPECT_EQ(t.colors.secondaryContainer, QColor(0xFFE0E0E0));
    EXPECT_EQ(t.colors.error, QColor(0xFFB71C1C));
    EXPECT_EQ(t.colors.outlineVariant, QColor(0xFF424242));
    EXPECT_EQ(t.colors.inversePrimary, white);
    EXPECT_EQ(t.pageBackground, white);
    EXPECT_EQ(t.fieldOutlineWidth, 2);
    EXPECT_EQ(t.fieldFocusWidth, 3);
    EXPECT_EQ(t.buttonBorderWidth, 2);
    EXPECT_TRUE(t.buttonBold);
    EXPECT_EQ(t.buttonFontPx, 15);
    EXPECT_DOUBLE_EQ(t.cardBorderWidth, 1.5);
}

TEST(AppThemesTest, EachThemeIsBuiltOnceAndReused) {
    // Comparing addresses shows that forMode returns the same object each time, which lets callers
    // such as these tests hold on to the reference.
    for (AppThemeMode mode : kAllAppThemeModes)
        EXPECT_EQ(&AppThemes::forMode(mode), &AppThemes::forMode(mode));
    // Guards against the opposite mistake, one object shared by all modes.
    EXPECT_NE(AppThemes::forMode(AppThemeMode::light).pageBackground,
              AppThemes::forMode(AppThemeMode::dark).pageBackground);
}

TEST(AppThemesTest, ApplyingPutsThePaletteInForce) {
    AppThemes::apply(AppThemeMode::dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              AppThemes::forMode(AppThemeMode::dark).pageBackground);
    EXPECT_EQ(&AppThemes::current(), &AppThemes::forMode(AppThemeMode::dark));
    // Switching back checks that a second call replaces the first palette, and keeps dark from
    // carrying over into later tests.
    AppThemes::apply(AppThemeMode::light);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              AppThemes::forMode(AppThemeMode::light).pageBackground);
}

TEST(AppThemesTest, ButtonsShowWhereTheKeyboardIsButAClickLeavesFocusAlone) {
    AppThemes::apply(AppThemeMode::light);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* textButton = new QPushButton(QStringLiteral("Cancel"), &window);
    // Set before the window is shown, so the button is already a text button when it is first
    // drawn.
    textButton->setProperty("variant", "text");
    auto* filled = new QPushButton(QStringLiteral("Save"), &window);
    layout->addWidget(field);
    layout->addWidget(textButton);
    layout->addWidget(filled);
    window.show();
    window.activateWindow();
    // A widget has the keyboard focus only while its window is active, so the hasFocus checks
    // below would be unreliable without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Focus rests on the field while the idle colours are sampled, so neither button shows its
    // focused look in them.
    field->setFocus();

    // A corner of the button, away from its label: only the background shows there.
    auto corner = [](QPushButton* button) {
        const QImage image = button->grab().toImage();
        // Six pixels in from the right edge at half height, clear of the centred label.
        return image.pixelColor(image.width() - 6, image.height() / 2);
    };
    const QColor textIdle = corner(textButton);
    const QColor filledIdle = corner(filled);

    // Tab follows the order in which the widgets were created: field, text button, filled button.
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(textButton->hasFocus());
    EXPECT_NE(corner(textButton), textIdle);
    QTest::keyClick(textButton, Qt::Key_Tab);
    ASSERT_TRUE(filled->hasFocus());
    EXPECT_NE(corner(filled), filledIdle);
    EXPECT_EQ(corner(textButton), textIdle);  // the look follows the focus

    // A click presses the button without taking the focus from where the user was typing.
    field->setFocus();
    // The filled button held the focus just before the field took it back, so its idle colour
    // below also shows that the focused look has gone.
    QTest::mouseClick(filled, Qt::LeftButton);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(corner(filled), filledIdle);
}

TEST(AppThemesTest, TheWheelOverADropDownGoesToThePageAndLeavesTheChoice) {
    AppThemes::apply(AppThemeMode::light);
    QScrollArea page;
    page.resize(300, 200);
    // Created without a parent because setWidget hands the form to the scroll area, which deletes
    // it. The layout belongs to the form and gives the drop-down to it as well.
    auto* form = new QWidget;
    auto* layout = new QVBoxLayout(form);
    auto* rounding = new QComboBox;
    rounding->addItems(
        {QStringLiteral("Largest share"), QStringLiteral("First participant"), QStringLiteral("Random")});
    layout->addWidget(rounding);
    layout->addSpacing(1000);  // a form longer than the window
    page.setWidget(form);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    // Both states are tried, because a drop-down can treat the wheel differently once it has the
    // focus.
    for (bool focused : {false, true}) {
        if (focused) rounding->setFocus();
        const QPoint at = rounding->rect().center();
        // A delta of -120 is one notch downwards. The first entry is selected, so a drop-down that
        // took the event would move on to "First participant"; an upward notch could not change
        // the choice and would prove nothing.
        QWheelEvent wheel(at, rounding->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(rounding, &wheel);
        EXPECT_EQ(rounding->currentText(), QStringLiteral("Largest share")) << "focused " << focused;
        // Left to the parents, so the page around the drop-down scrolls.
        EXPECT_FALSE(wheel.isAccepted()) << "focused " << focused;
    }
}

TEST(AppThemeModeTest, StoredNamesReadBackAndAnythingElseIsLight) {
    struct Case {
        const char* text;
        AppThemeMode mode;
    };
    // Matching is exact: "HighContrast" with a capital H counts as unknown and gives light, as do
    // empty text and names of no theme.
    for (const Case& c : {Case{"light", AppThemeMode::light}, Case{"dark", AppThemeMode::dark},
                          Case{"classic", AppThemeMode::classic},
                          Case{"highContrast", AppThemeMode::highContrast}, Case{"", AppThemeMode::light},
                          Case{"HighContrast", AppThemeMode::light}, Case{"blue", AppThemeMode::light}}) {
        EXPECT_EQ(AppThemeModeX::fromPrefs(QString::fromUtf8(c.text)), c.mode) << c.text;
    }
    // Writing a mode and reading it back must give the same mode, so every mode in the list needs
    // a name that fromPrefs knows.
    for (AppThemeMode mode : kAllAppThemeModes)
        EXPECT_EQ(AppThemeModeX::fromPrefs(AppThemeModeX::name(mode)), mode);
}

TEST(ThemeServiceTest, InitRestoresTheStoredMode) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* stored;  // null: nothing stored
        AppThemeMode mode;
    };
    for (const Case& c :
         {Case{nullptr, AppThemeMode::light}, Case{"highContrast", AppThemeMode::highContrast},
          Case{"dark", AppThemeMode::dark}, Case{"sepia", AppThemeMode::light}}) {
        // Each case has its own file, so a value stored by an earlier case cannot be read by a
        // later one.
        const QString path = dir.filePath(QStringLiteral("prefs-%1.ini").arg(c.stored ? c.stored : "none"));
        {
            // The inner block ends the life of this QSettings, which writes its pending changes to
            // the file when destroyed, before the service opens the same path.
            QSettings prefs(path, QSettings::IniFormat);
            if (c.stored) prefs.setValue(ThemeService::kPreferenceKey, QString::fromUtf8(c.stored));
        }
        ThemeService& service = ThemeService::instance();
        // The service outlives each case and would keep its mode. From a light start, a
        // highContrast or dark result can come only from init.
        service.setMode(AppThemeMode::light);
        service.init(std::make_unique<QSettings>(path, QSettings::IniFormat));
        EXPECT_EQ(service.mode(), c.mode) << (c.stored ? c.stored : "(none)");
    }
    ThemeService::instance().setMode(AppThemeMode::light);
}

TEST(ThemeServiceTest, ListenersHearOnlyOfChanges) {
    ThemeService& service = ThemeService::instance();
    // Brings the service to a known mode whatever ran before. The spy is created afterwards, so
    // this call is not counted, and the next one asks for the mode already in force.
    service.setMode(AppThemeMode::light);
    QSignalSpy spy(&service, &ThemeService::modeChanged);
    service.setMode(AppThemeMode::light);
    EXPECT_EQ(spy.count(), 0);
    service.setMode(AppThemeMode::classic);
    // An assertion rather than an expectation, because reading the first signal below needs the
    // spy to hold one.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<AppThemeMode>(), AppThemeMode::classic);
    service.setMode(AppThemeMode::light);
}

}  // namespace
}  // namespace quorvel
