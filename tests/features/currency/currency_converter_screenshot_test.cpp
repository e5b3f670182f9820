#include "features/currency/currency_converter_screen.h"
#include "features/currency/rate_test_world.h"
#include "shared/themes/app_themes.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::RateTestWorld;

// Renders the converter with a live result and with the manual-rate panel in a theme, and keeps the PNGs
// under build/screenshots for a look.
class CurrencyConverterScreenshotTest : public ::testing::TestWithParam<AppThemeMode> {
  protected:
    void TearDown() override {
        world.finish({CurrencyConverterScreen::workerPool(), CurrencyConverterScreen::backfillPool()});
        AppThemes::apply(AppThemeMode::light);
    }

    void save(const QString& name) {
        const QString dir =
            QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots"));
        QDir().mkpath(dir);
        const QImage image = world.host->grab().toImage();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(QDir(dir).filePath(
            QStringLiteral("currency_converter_%1_%2.png").arg(name, AppThemeModeX::name(GetParam())))));
    }

    RateTestWorld world;
};

TEST_P(CurrencyConverterScreenshotTest, ResultAndManualPanels) {
    AppThemes::apply(GetParam());
    world.cacheLastFortnight();
    world.setUserFields(ValueMap{{QStringLiteral("converterFromCode"), "GBP"},
                                 {QStringLiteral("converterToCode"), "EUR"},
                                 {QStringLiteral("converterManualRates"),
                                  Value(ValueMap{{QStringLiteral("JPY_GBP"), Value(0.0052)}})}});
    auto* screen = world.show(new CurrencyConverterScreen(world.services()), QSize(640, 860));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->isOpened() && !screen->isLoading(); }, 10000));
    screen->amountField()->setText(QStringLiteral("250"));
    QTest::qWait(50);
    save(QStringLiteral("live"));

    screen->chooseTo(QStringLiteral("JPY"));  // no cached yen and no server answer
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isLoading(); }, 10000));
    QTest::qWait(50);
    save(QStringLiteral("manual"));
}

INSTANTIATE_TEST_SUITE_P(Themes, CurrencyConverterScreenshotTest,
                         ::testing::Values(AppThemeMode::light, AppThemeMode::dark),
                         [](const auto& info) { return AppThemeModeX::name(info.param).toStdString(); });

}  // namespace
}  // namespace quorvel
