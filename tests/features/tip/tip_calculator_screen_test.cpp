/*
 * Drives the tip calculator screen through its widgets and checks the result rows, the country
 * banner and the rendered look. A test first sets up the world (server reply, online flag, cached
 * rates, user fields), because opening the screen starts the country look-up and the rate loading.
 * It then waits for that background work, types and clicks, and compares the rows as text. The
 * screenshot tests do the same in the light and dark themes and sample colours and contrast from a
 * grabbed image. A world is finished with the screen's worker pool before it goes away.
 */
#include "features/tip/tip_calculator_screen.h"

#include "features/currency/rate_test_world.h"
#include "features/tip/tipping_policy_banner_widget.h"
#include "shared/services/location_service.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "support/screenshot_checks.h"

#include <QCheckBox>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::clippedTexts;
using testing::colourAt;
using testing::inkContrast;
using testing::labelShowing;
using testing::missingTexts;
using testing::RateTestWorld;
using testing::saveScreenshot;

const QByteArray kFrance = R"({"country_code":"FR","country_name":"France","city":"Lyon","currency":"EUR",
    "currency_name":"Euro","latitude":45.75,"longitude":4.85})";

class TipCalculatorScreenTest : public ::testing::Test {
  protected:
    // The destructor body runs before the members are destroyed, so the world is finished while
    // the location service, to which the screen was given a pointer, still exists.
    ~TipCalculatorScreenTest() override { world.finish({TipCalculatorScreen::workerPool()}); }

    // A screen whose location answer is served by the world's loopback server.
    TipCalculatorScreen* open(const QString& localeRegion = QString()) {
        TipCalculatorScreen::Options options;
        options.location = &location;
        options.localeRegion = localeRegion;
        screen = world.show(new TipCalculatorScreen(world.services(), options), QSize(720, 1200));
        // Both kinds of background work must end before a test reads the rows, since the detected
        // country sets the currency and the rate decides whether there are converted lines. This
        // is an EXPECT because the ASSERT macros return without a value and so do not compile in a
        // function that returns a pointer.
        EXPECT_TRUE(
            waitUntil([this] { return !screen->banner()->isDetecting() && !screen->isRateLoading(); }));
        return screen;
    }
    // Joins the value with the earlier figure, if there is one, so one comparison covers both:
    // "£8.00 | was £7.13". The word "was" is part of r.was. A label that is not found gives "(no
    // row)", which makes the failure message readable.
    QString row(const QString& label) const {
        for (const TipCalculatorScreen::ResultRow& r : screen->resultRows()) {
            if (r.label == label)
                return r.value + (r.was.isEmpty() ? QString() : QStringLiteral(" | ") + r.was);
        }
        return QStringLiteral("(no row)");
    }
    // Keeps the order of the rows, so comparing the list checks their order and that no extra row
    // is present.
    QStringList labels() const {
        QStringList list;
        for (const TipCalculatorScreen::ResultRow& r : screen->resultRows()) list.append(r.label);
        return list;
    }

    // The world has to be declared before the location service, whose initializer reads the
    // server's base URL. Members are destroyed in reverse, so the service also goes first.
    RateTestWorld world;
    LocationService location{LocationService::Options{world.server.baseUrl(), std::chrono::seconds(5)}};
    TipCalculatorScreen* screen = nullptr;
};

TEST_F(TipCalculatorScreenTest, DetectedCountrySelectsItsPolicyCurrencyAndConvertedLines) {
    world.server.serve(QStringLiteral("/json/"), 200, kFrance);
    world.cacheLastFortnight();  // EUR 1.2 per pound
    open();

    EXPECT_EQ(screen->banner()->titleLabel()->text(), QStringLiteral("Tipping in France"));
    EXPECT_EQ(screen->banner()->badgeLabel()->text(), QStringLiteral("Optional"));
    EXPECT_EQ(screen->banner()->rateLabel()->text(), QStringLiteral("Typical rate: Service included"));
    EXPECT_EQ(screen->banner()->homePolicy()->country, QStringLiteral("France"));
    EXPECT_EQ(screen->billCurrency(), QStringLiteral("EUR"));
    ASSERT_TRUE(screen->rateAvailable());

    QTest::keyClicks(screen->billField(), QStringLiteral("60"));
    const QList<TipCalculatorScreen::ResultRow> rows = screen->resultRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).label, QStringLiteral("Tip (10%)"));
    EXPECT_EQ(rows.at(0).value, QStringLiteral("€6.00"));
    EXPECT_EQ(rows.at(0).secondary, QStringLiteral("≈ £5.00"));
    EXPECT_EQ(rows.at(1).value, QStringLiteral("€66.00"));
    EXPECT_EQ(rows.at(1).secondary, QStringLiteral("≈ £55.00"));
    // France suggests no percentage, so there is nothing to apply.
    EXPECT_FALSE(screen->banner()->applyButton()->isVisibleTo(screen));
    // The look-up was made a single time, although the screen went on to show a policy, a currency
    // and converted rows from it.
    EXPECT_EQ(location.requestCount(), 1);
}

TEST_F(TipCalculatorScreenTest, ConvertsIntoTheUsersHomeCurrency) {
    world.setUserFields(ValueMap{{QStringLiteral("defaultCurrency"), "USD"}});
    world.server.serve(QStringLiteral("/json/"), 200, kFrance);
    world.cacheLastFortnight();  // per pound: EUR 1.2, USD 1.25
    open();
    // open() does not wait for the home currency, so the test waits until the user's setting has
    // arrived and the rate that goes with it has loaded.
    ASSERT_TRUE(waitUntil(
        [this] { return screen->homeCurrency() == QLatin1String("USD") && !screen->isRateLoading(); }));
    ASSERT_TRUE(screen->rateAvailable());
    QTest::keyClicks(screen->billField(), QStringLiteral("60"));
    const QList<TipCalculatorScreen::ResultRow> rows = screen->resultRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).secondary, QStringLiteral("≈ $6.25"));
    EXPECT_EQ(rows.at(1).value, QStringLiteral("€66.00"));
    EXPECT_EQ(rows.at(1).secondary, QStringLiteral("≈ $68.75"));
}

// DD is the withdrawn ISO code of East Germany, which a locale may still report. It has to lead to
// Germany and the euro once the server has refused the look-up with status 429.
TEST_F(TipCalculatorScreenTest, RefusedLookUpFallsBackToTheLocaleWithWithdrawnCodes) {
    world.server.serve(QStringLiteral("/json/"), 429, R"({"error":true})");
    world.onlineFlag = false;
    open(QStringLiteral("DD"));
    ASSERT_TRUE(screen->banner()->selectedPolicy().has_value());
    EXPECT_EQ(screen->banner()->selectedPolicy()->country, QStringLiteral("Germany"));
    EXPECT_EQ(screen->billCurrency(), QStringLiteral("EUR"));
    EXPECT_FALSE(screen->rateAvailable());  // offline, nothing cached: no converted lines
    QTest::keyClicks(screen->billField(), QStringLiteral("20"));
    for (const TipCalculatorScreen::ResultRow& r : screen->resultRows()) EXPECT_TRUE(r.secondary.isEmpty());
}

// The reply names France, but its latitude is text instead of a number. The test expects no
// country to be taken from such a reply, so the banner shows its prompt and the bill stays in
// pounds.
TEST_F(TipCalculatorScreenTest, NoLocationAndNoLocaleAsksForACountry) {
    world.server.serve(QStringLiteral("/json/"), 200,
                       R"({"country_name":"France","country_code":"FR","latitude":"x"})");
    open(QString());
    EXPECT_FALSE(screen->banner()->selectedPolicy().has_value());
    EXPECT_TRUE(screen->banner()->selectPrompt()->isVisibleTo(screen));
    EXPECT_EQ(screen->billCurrency(), QStringLiteral("GBP"));

    // Choosing a country from the dialog applies it.
    CountryPickerDialog* dialog = screen->banner()->pickCountry();
    QTest::keyClicks(dialog->searchField(), QStringLiteral("united"));
    // The list comparison also fixes the order, which is not alphabetical: United States comes
    // before the other two matches.
    EXPECT_EQ(dialog->visibleCountries(),
              (QStringList{"United States", "United Arab Emirates", "United Kingdom"}));
    dialog->choose(QStringLiteral("United States"));
    // The new country changes the bill currency, so wait for the rate to settle before going on.
    ASSERT_TRUE(waitUntil([this] { return !screen->isRateLoading(); }));
    EXPECT_EQ(screen->billCurrency(), QStringLiteral("USD"));
    EXPECT_EQ(screen->banner()->applyButton()->text(), QStringLiteral("Apply 18% for United States"));
    QTest::mouseClick(screen->banner()->applyButton(), Qt::LeftButton);
    // There is no chip for 18%, so applying it selects the custom tip and fills in its field. The
    // test below shows applyTip(10) checking a preset chip instead.
    EXPECT_TRUE(screen->customSelected());
    EXPECT_EQ(screen->customField()->text(), QStringLiteral("18"));
}

// Follows one bill through the widgets with the same figures as the TipCalculation tests, adding
// the currency sign, the "was" text and the choice of rows. The steps build on one another, so a
// step inserted in the middle changes what later ones see.
TEST_F(TipCalculatorScreenTest, ArithmeticAsTheResultsShowIt) {
    world.onlineFlag = false;
    open(QStringLiteral("GB"));
    ASSERT_EQ(screen->billCurrency(), QStringLiteral("GBP"));
    QTest::keyClicks(screen->billField(), QStringLiteral("47.50"));
    QTest::mouseClick(screen->presetChip(15), Qt::LeftButton);
    EXPECT_EQ(row(QStringLiteral("Tip (15%)")), QStringLiteral("£7.13"));
    EXPECT_EQ(row(QStringLiteral("Total")), QStringLiteral("£54.63"));

    QTest::mouseClick(screen->roundingChip(TipRoundingMode::tipUp), Qt::LeftButton);
    EXPECT_EQ(row(QStringLiteral("Tip (15%)")), QStringLiteral("£8.00 | was £7.13"));
    EXPECT_EQ(row(QStringLiteral("Total")), QStringLiteral("£55.50 | was £54.63"));

    EXPECT_EQ(screen->roundingChip(TipRoundingMode::totalUp)->text(), QStringLiteral("Total up to £1"));
    QTest::mouseClick(screen->roundingChip(TipRoundingMode::totalUp), Qt::LeftButton);
    EXPECT_EQ(row(QStringLiteral("Tip (15%)")), QStringLiteral("£7.50 | was £7.13"));
    EXPECT_EQ(row(QStringLiteral("Total")), QStringLiteral("£55.00 | was £54.63"));

    // One person is the minimum, so the minus button is disabled until plus has been clicked. Two
    // clicks then make three people, which brings in the per-person rows.
    EXPECT_FALSE(screen->minusButton()->isEnabled());
    QTest::mouseClick(screen->plusButton(), Qt::LeftButton);
    QTest::mouseClick(screen->plusButton(), Qt::LeftButton);
    EXPECT_EQ(screen->peopleLabel()->text(), QStringLiteral("3"));
    EXPECT_TRUE(screen->minusButton()->isEnabled());
    EXPECT_EQ(labels(), (QStringList{"Tip (15%)", "Total", "Tip per person", "Total per person"}));
    EXPECT_EQ(row(QStringLiteral("Total per person")), QStringLiteral("£18.33 | was £18.21"));

    // Pre-tax: 100 + 20 % tax + 10 % tip.
    QTest::mouseClick(screen->roundingChip(TipRoundingMode::none), Qt::LeftButton);
    // Two clicks go back from three people to one, which removes the per-person rows from the list
    // expected below.
    QTest::mouseClick(screen->minusButton(), Qt::LeftButton);
    QTest::mouseClick(screen->minusButton(), Qt::LeftButton);
    // setText replaces the 47.50 that is still in the field, where keyClicks would type into it.
    screen->billField()->setText(QStringLiteral("100"));
    QTest::mouseClick(screen->presetChip(10), Qt::LeftButton);
    screen->preTaxSwitch()->setChecked(true);
    QTest::keyClicks(screen->taxField(), QStringLiteral("20"));
    EXPECT_EQ(labels(), (QStringList{"Tax (20%)", "Tip (10% on pre-tax)", "Total"}));
    EXPECT_EQ(row(QStringLiteral("Tax (20%)")), QStringLiteral("£20.00"));
    EXPECT_EQ(row(QStringLiteral("Tip (10% on pre-tax)")), QStringLiteral("£10.00"));
    EXPECT_EQ(row(QStringLiteral("Total")), QStringLiteral("£130.00"));
    // Switching pre-tax off also empties the tax field, so an old percentage does not come back
    // when the switch is turned on again.
    screen->preTaxSwitch()->setChecked(false);
    EXPECT_TRUE(screen->taxField()->text().isEmpty());
}

// Turning the service switch on checks the no-tip chip and keeps a tip row of zero. A preset
// chosen afterwards still gives £0.00, while a custom 5% of 80 adds £4.00 and brings back the
// plain label.
TEST_F(TipCalculatorScreenTest, ServiceIncludedAndNoTip) {
    world.onlineFlag = false;
    open(QStringLiteral("GB"));
    screen->billField()->setText(QStringLiteral("80"));
    screen->serviceSwitch()->setChecked(true);
    EXPECT_TRUE(screen->noTipChip()->isChecked());
    EXPECT_TRUE(screen->serviceNotice()->isVisibleTo(screen));
    EXPECT_EQ(row(QStringLiteral("Tip (service charge included)")), QStringLiteral("£0.00"));
    EXPECT_EQ(row(QStringLiteral("Total")), QStringLiteral("£80.00"));
    QTest::mouseClick(screen->presetChip(20), Qt::LeftButton);
    EXPECT_EQ(row(QStringLiteral("Tip (service charge included)")), QStringLiteral("£0.00"));
    QTest::mouseClick(screen->customChip(), Qt::LeftButton);
    QTest::keyClicks(screen->customField(), QStringLiteral("5"));
    EXPECT_EQ(row(QStringLiteral("Tip (5%)")), QStringLiteral("£4.00"));

    // With the service switch off, choosing no tip drops the tip row altogether and leaves a
    // single total. With the switch on, the zero tip had its own row.
    screen->serviceSwitch()->setChecked(false);
    QTest::mouseClick(screen->noTipChip(), Qt::LeftButton);
    EXPECT_EQ(labels(), QStringList{QStringLiteral("Total (no tip)")});

    // applyTip picks the chip that matches the percentage, and zero goes to the no-tip chip, not
    // to a custom tip of 0.
    screen->applyTip(10);
    EXPECT_TRUE(screen->presetChip(10)->isChecked());
    screen->applyTip(0);
    EXPECT_TRUE(screen->noTipChip()->isChecked());
}

// The three screens share the fixture's location service, and resetting the host between them
// makes open() start anew. One request in total shows that the answer outlives the screen that
// asked for it.
TEST_F(TipCalculatorScreenTest, LookUpRunsOncePerRunHoweverManyScreensAsk) {
    world.server.serve(QStringLiteral("/json/"), 200, kFrance);
    world.onlineFlag = false;
    open();
    world.host.reset();
    open();
    world.host.reset();
    open();
    EXPECT_EQ(screen->banner()->selectedPolicy()->country, QStringLiteral("France"));
    EXPECT_EQ(world.server.requestCount(QStringLiteral("/json/")), 1);
}

// Renders the calculator in a theme: the texts fit, the key ones are in view, the sections are cards of the
// theme and the chosen chips are filled. The PNGs stay under build/screenshots for a look.
class TipCalculatorScreenshotTest : public ::testing::TestWithParam<AppThemeMode> {
  protected:
    // Waits until the texts are in view, then grabs the host, keeps the picture and checks what every
    // picture of the screen shows.
    static QImage shot(QWidget& host, TipCalculatorScreen& screen, const QString& name,
                       const QStringList& wanted) {
        // The result of the wait is dropped on purpose: if it times out, the next line fails and
        // lists the texts that are still missing.
        waitUntil([&] { return missingTexts(host, wanted).empty(); });
        EXPECT_THAT(missingTexts(host, wanted), ::testing::IsEmpty());
        const QImage image = host.grab().toImage();
        EXPECT_TRUE(
            saveScreenshot(image, QStringLiteral("%1_%2.png").arg(name, AppThemeModeX::name(GetParam()))));
        EXPECT_THAT(clippedTexts(host), ::testing::IsEmpty());
        const AppTheme& theme = AppThemes::current();
        // The colour is sampled in the middle, four pixels below the top edge, to hit the
        // background and not the text. The banner is sampled the same way.
        EXPECT_EQ(colourAt(image, host, *screen.header(), QPoint(screen.header()->width() / 2, 4)),
                  theme.headerBackground);
        QWidget& banner = *screen.banner();
        EXPECT_EQ(colourAt(image, host, banner, QPoint(banner.width() / 2, 4)), theme.cardBackground);
        return image;
    }

    // A chip's fill, just inside its border.
    static QColor chipFill(const QImage& image, QWidget& host, QPushButton* chip) {
        return colourAt(image, host, *chip, QPoint(chip->width() / 2, 3));
    }
};

TEST_P(TipCalculatorScreenshotTest, DetectedCountry) {
    AppThemes::apply(GetParam());
    {
        // The theme is applied before this block builds the widgets. The block ends their world
        // before the light theme is put back, so the restored theme does not reach a screen still
        // under test.
        RateTestWorld world;
        world.cacheLastFortnight();
        world.server.serve(QStringLiteral("/json/"), 200,
                           R"({"country_code":"US","country_name":"United States","currency":"USD"})");
        LocationService location(LocationService::Options{world.server.baseUrl(), std::chrono::seconds(5)});
        TipCalculatorScreen::Options options;
        options.location = &location;
        auto* screen = world.show(new TipCalculatorScreen(world.services(), options), QSize(720, 1250));
        ASSERT_TRUE(waitUntil([&] { return !screen->banner()->isDetecting() && !screen->isRateLoading(); }));
        screen->billField()->setText(QStringLiteral("47.50"));
        screen->selectPreset(15);
        screen->setRounding(TipRoundingMode::tipUp);
        QTest::mouseClick(screen->plusButton(), Qt::LeftButton);
        // Two people add the per-person rows, so the picture covers these as well.
        ASSERT_EQ(screen->people(), 2);
        QStringList wanted{QStringLiteral("Tipping in United States"), QStringLiteral("Bill amount"),
                           QStringLiteral("Tip percentage"), QStringLiteral("Number of people")};
        // The expected texts come from the screen's own result rows, so the picture is checked
        // against what the screen says it shows. The $55.50 below ties that to a known figure:
        // 47.50 plus a tip of 7.125 rounded up to 8.
        for (const TipCalculatorScreen::ResultRow& row : screen->resultRows()) {
            wanted << row.label << row.value;
            if (!row.was.isEmpty()) wanted << row.was;
            if (!row.secondary.isEmpty()) wanted << row.secondary;
        }
        EXPECT_TRUE(wanted.contains(QStringLiteral("$55.50")));
        // The results fade in to full strength once there is a bill.
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(screen->resultsCard()->graphicsEffect());
        ASSERT_NE(fade, nullptr);
        // A picture taken during the fade would show paler text and could fail the contrast
        // checks, so the full opacity has to be reached before the grab.
        ASSERT_TRUE(waitUntil([&] { return qFuzzyCompare(fade->opacity(), 1.0); }));
        QWidget& host = *world.host;
        const QImage image = shot(host, *screen, QStringLiteral("tip_calculator"), wanted);

        const AppTheme& theme = AppThemes::current();
        EXPECT_EQ(chipFill(image, host, screen->presetChip(15)), theme.colors.secondaryContainer);
        EXPECT_EQ(chipFill(image, host, screen->roundingChip(TipRoundingMode::tipUp)),
                  theme.colors.secondaryContainer);
        // An unchosen chip has the colour of the card, which shows that the fill marks the choice
        // and is not common to the whole row.
        EXPECT_EQ(chipFill(image, host, screen->presetChip(10)), theme.cardBackground);
        QLabel* total = labelShowing(*screen->resultsCard(), QStringLiteral("$55.50"));
        ASSERT_NE(total, nullptr);
        // The total, as the main result, has to reach a higher contrast than the banner title.
        EXPECT_GE(inkContrast(image, host, *total), 7.0);
        EXPECT_GE(inkContrast(image, host, *screen->banner()->titleLabel()), 4.5);
        // Finishing inside the block comes before the location service is destroyed, which is
        // declared after the world and so goes first.
        world.finish({TipCalculatorScreen::workerPool()});
    }
    // The theme is shared by the whole process, so it is set back to light for the tests that
    // follow.
    AppThemes::apply(AppThemeMode::light);
}

TEST_P(TipCalculatorScreenshotTest, NoCountryYet) {
    AppThemes::apply(GetParam());
    {
        RateTestWorld world;
        world.onlineFlag = false;
        LocationService location(LocationService::Options{world.server.baseUrl(), std::chrono::seconds(5)});
        TipCalculatorScreen::Options options;
        options.location = &location;
        options.localeRegion = QString();
        auto* screen = world.show(new TipCalculatorScreen(world.services(), options), QSize(720, 900));
        // Waits for the detection alone, because this test looks at the prompt and the chips and
        // not at converted lines.
        ASSERT_TRUE(waitUntil([&] { return !screen->banner()->isDetecting(); }));
        EXPECT_TRUE(screen->banner()->selectPrompt()->isVisibleTo(screen));
        EXPECT_LT(screen->banner()->height(), 140);  // as tall as the prompt, not as the policy form
        QWidget& host = *world.host;
        const QImage image =
            shot(host, *screen, QStringLiteral("tip_calculator_prompt"),
                 {QStringLiteral("Select your country"), QStringLiteral("See the local tipping custom"),
                  QStringLiteral("Bill amount"), QStringLiteral("Rounding")});
        const AppTheme& theme = AppThemes::current();
        // Nothing has been clicked, so the filled chips are the starting choices: a 10% tip and no
        // rounding.
        EXPECT_EQ(chipFill(image, host, screen->presetChip(10)), theme.colors.secondaryContainer);
        EXPECT_EQ(chipFill(image, host, screen->roundingChip(TipRoundingMode::none)),
                  theme.colors.secondaryContainer);
        EXPECT_EQ(chipFill(image, host, screen->presetChip(15)), theme.cardBackground);
        QLabel* prompt = labelShowing(host, QStringLiteral("Select your country"));
        ASSERT_NE(prompt, nullptr);
        EXPECT_GE(inkContrast(image, host, *prompt), 4.5);
        world.finish({TipCalculatorScreen::workerPool()});
    }
    AppThemes::apply(AppThemeMode::light);
}

// The theme name becomes the suffix of the test name, where GoogleTest needs unique names of
// letters, digits and underscores. The same name goes into the PNG file name, so the two runs do
// not overwrite each other's pictures.
INSTANTIATE_TEST_SUITE_P(Themes, TipCalculatorScreenshotTest,
                         ::testing::Values(AppThemeMode::light, AppThemeMode::dark),
                         [](const auto& info) { return AppThemeModeX::name(info.param).toStdString(); });

}  // namespace
}  // namespace quorvel
