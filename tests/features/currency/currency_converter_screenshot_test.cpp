/*
 * Photographs the converter twice, first with a cached GBP to EUR rate and then with a JPY pair
 * that has no rate, and measures colours and contrast in the pictures. The helper shot() waits for
 * the wanted texts, saves the picture and returns it, and the test samples that same image, so a
 * failed colour can be looked up in the saved file. The body runs once per theme, with the theme
 * applied before the screen is built.
 */
#include "features/currency/currency_converter_screen.h"
#include "features/currency/rate_test_world.h"
#include "features/quick_tools/quick_tool_colors.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "support/screenshot_checks.h"

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::clippedTexts;
using testing::colourAt;
using testing::colourDistance;
using testing::inkColour;
using testing::inkContrast;
using testing::labelShowing;
using testing::missingTexts;
using testing::RateTestWorld;
using testing::saveScreenshot;

// Renders the converter with a live result and with the manual-rate panel in a theme: the texts fit, the key
// ones are in view, the result is readable and the badge and panel wear their status colours. The PNGs stay
// under build/screenshots for a look.
class CurrencyConverterScreenshotTest : public ::testing::TestWithParam<AppThemeMode> {
  protected:
    // The theme belongs to the whole program, so the light one is put back for tests that follow,
    // after the world's background work has been finished.
    void TearDown() override {
        world.finish({CurrencyConverterScreen::workerPool(), CurrencyConverterScreen::backfillPool()});
        AppThemes::apply(AppThemeMode::light);
    }

    // Waits until the texts are in view, then grabs and keeps the picture.
    QImage shot(const QString& name, const QStringList& wanted) {
        // The outcome of the wait can be ignored, because the next line asks the same question
        // again and its failure names the missing texts, where a timeout would say only that
        // something was absent.
        waitUntil([&] { return missingTexts(*world.host, wanted).empty(); });
        EXPECT_THAT(missingTexts(*world.host, wanted), ::testing::IsEmpty());
        const QImage image = world.host->grab().toImage();
        EXPECT_TRUE(saveScreenshot(
            image,
            QStringLiteral("currency_converter_%1_%2.png").arg(name, AppThemeModeX::name(GetParam()))));
        EXPECT_THAT(clippedTexts(*world.host), ::testing::IsEmpty());
        return image;
    }

    bool dark() const { return GetParam() == AppThemeMode::dark; }

    RateTestWorld world;
};

TEST_P(CurrencyConverterScreenshotTest, ResultAndManualPanels) {
    AppThemes::apply(GetParam());
    const AppTheme& theme = AppThemes::current();
    world.cacheLastFortnight();
    // JPY_GBP plays no part while the target is EUR. Once JPY is chosen it is the reverse of the
    // pair, and its reciprocal, 1 / 0.0052 or about 192.31, gives the manual field a value to
    // show.
    world.setUserFields(ValueMap{{QStringLiteral("converterFromCode"), "GBP"},
                                 {QStringLiteral("converterToCode"), "EUR"},
                                 {QStringLiteral("converterManualRates"),
                                  Value(ValueMap{{QStringLiteral("JPY_GBP"), Value(0.0052)}})}});
    auto* screen = world.show(new CurrencyConverterScreen(world.services()), QSize(640, 860));
    ASSERT_TRUE(waitUntil([&] { return screen->isOpened() && !screen->isLoading(); }, 10000));
    screen->amountField()->setText(QStringLiteral("250"));
    // 250 at the cached rate of 1.2 gives 300.00. Waiting for that figure keeps the first picture
    // from showing an earlier amount.
    ASSERT_TRUE(
        waitUntil([&] { return screen->convertedLabel()->text().contains(QStringLiteral("300.00")); }));
    QWidget& host = *world.host;
    QImage image =
        shot(QStringLiteral("live"),
             {QStringLiteral("Currency Converter"), QStringLiteral("Live rate"), QStringLiteral("£250.00"),
              screen->convertedLabel()->text(), QStringLiteral("1 GBP = €1.2000")});
    // Background samples are taken near an edge, here four pixels below the top, to stay clear of
    // the text.
    EXPECT_EQ(colourAt(image, host, *screen->header(), QPoint(screen->header()->width() / 2, 4)),
              theme.headerBackground);
    QFrame& result = *screen->resultCard();
    EXPECT_EQ(colourAt(image, host, result, QPoint(result.width() - 20, result.height() / 2)),
              theme.cardBackground);
    EXPECT_GE(inkContrast(image, host, *screen->convertedLabel()), 7.0);
    // Text edges are blended with the background, so the ink is compared within a small distance
    // and not for equality.
    EXPECT_LE(colourDistance(inkColour(image, host, *screen->badgeLabel()),
                             QuickToolColors::tone(QuickToolTone::green, dark())),
              8);

    screen->chooseTo(QStringLiteral("JPY"));  // no cached yen and no server answer
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }, 10000));
    image = shot(QStringLiteral("manual"), {QStringLiteral("Enter exchange rate manually"),
                                            QStringLiteral("Use this rate"), QStringLiteral("Refresh rate")});
    ASSERT_TRUE(screen->manualRateCard()->isVisible());
    // The card is hidden and not deleted, so the reference taken before the change of pair can
    // still be used.
    EXPECT_FALSE(result.isVisible());
    // The panel is framed in amber and its heading is written in it.
    QFrame& manual = *screen->manualRateCard();
    // The point at x = 0 and half the height lies on the left border, away from the corners. It is
    // given a wider tolerance than the text colours.
    EXPECT_LE(colourDistance(colourAt(image, host, manual, QPoint(0, manual.height() / 2)), QColor(0xF59E0B)),
              24);
    QLabel* heading = labelShowing(manual, QStringLiteral("Enter exchange rate manually"));
    ASSERT_NE(heading, nullptr);
    EXPECT_LE(
        colourDistance(inkColour(image, host, *heading), QuickToolColors::tone(QuickToolTone::amber, dark())),
        8);
    EXPECT_GE(inkContrast(image, host, *screen->manualExplanationLabel()), 4.5);
}

// The function turns the theme's name into the end of the test's name. gtest takes only letters,
// digits and underscores there, so theme names have to keep to these.
INSTANTIATE_TEST_SUITE_P(Themes, CurrencyConverterScreenshotTest,
                         ::testing::Values(AppThemeMode::light, AppThemeMode::dark),
                         [](const auto& info) { return AppThemeModeX::name(info.param).toStdString(); });

}  // namespace
}  // namespace quorvel
