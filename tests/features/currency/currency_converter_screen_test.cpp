/*
 * Drives a real converter screen with mouse clicks and key presses, against a test world that
 * holds the cached rates, the user's saved fields and a server that records requests, and checks
 * what the screen then shows. A screen test seeds the world first, because opening reads the saved
 * pair and starts a look-up, then calls open() and works through the pointer kept in the fixture.
 * Look-ups and the backfill run on two thread pools, so results are polled with waitUntil, and
 * both pools are handed over when a fixture ends. The last tests call the conversion logic
 * directly, without screen or world.
 */
#include "features/currency/currency_converter_screen.h"

#include "features/currency/currency_converter_logic.h"
#include "features/currency/currency_picker_dialog.h"
#include "features/currency/currency_picker_widget.h"
#include "features/currency/rate_test_world.h"
#include "features/quick_tools/quick_tool_colors.h"
#include "shared/services/network_status_service.h"
#include "shared/themes/app_themes.h"
#include "support/screenshot_checks.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::RateTestWorld;

class CurrencyConverterScreenTest : public ::testing::Test {
  protected:
    // In the offline fixture TearDown() has already finished the same world when this runs, so
    // finishing must stand being repeated.
    ~CurrencyConverterScreenTest() override { finish(); }

    // The pools are reached through the screen's class, not through one screen, so closing a
    // screen does not end their work. They are passed to the world so that no look-up or backfill
    // outlasts what it reads.
    void finish() {
        world->finish({CurrencyConverterScreen::workerPool(), CurrencyConverterScreen::backfillPool()});
    }

    // Opens the converter and waits for its first look-up to end.
    CurrencyConverterScreen* open() {
        // Each call replaces the pointer, so a test must not go on using one that it kept from an
        // earlier call.
        screen = world->show(new CurrencyConverterScreen(world->services()));
        // Both conditions are needed: a screen that has not opened yet may not be loading either,
        // and waiting for the end of loading alone could succeed before the look-up began. EXPECT
        // is used because gtest's ASSERT macros return without a value and so cannot stand in a
        // function that returns a pointer.
        EXPECT_TRUE(waitUntil([this] { return screen->isOpened() && !screen->isLoading(); }));
        return screen;
    }

    // Call this before open(): the screen takes its pair from the saved fields while opening.
    // Other fields a test needs go in extra, which is a copy, so the caller's map stays unchanged.
    void setCodes(const QString& from, const QString& to, ValueMap extra = {}) {
        extra.insert(QStringLiteral("converterFromCode"), from);
        extra.insert(QStringLiteral("converterToCode"), to);
        world->setUserFields(extra);
    }

    // Asks whether the widget would be visible if its window were. isVisible() would also be false
    // for each child of a window that is not on screen, which would say nothing about the panel
    // the converter chose.
    static bool shown(QWidget* widget) { return widget->isVisibleTo(widget->window()); }

    // Held by pointer so that the offline fixture can finish this world and put another, with its
    // own online check, in its place.
    std::unique_ptr<RateTestWorld> world = std::make_unique<RateTestWorld>();
    // Null until open() has run.
    CurrencyConverterScreen* screen = nullptr;
};

// Starts on GBP to USD so that a real rate is on the card, then makes both sides GBP. No wait
// stands between the choice and the checks: an equal pair is answered on the spot with a rate of
// one, without a worker.
TEST_F(CurrencyConverterScreenTest, SameCodeOnBothSidesShowsOneLiveWithoutAnyRequest) {
    world->cacheLastFortnight();  // the backfill has nothing to fetch
    setCodes(QStringLiteral("GBP"), QStringLiteral("USD"));
    open();
    ASSERT_EQ(screen->rateLineLabel()->text(), QStringLiteral("1 GBP = $1.2500"));

    screen->chooseTo(QStringLiteral("GBP"));

    EXPECT_FALSE(screen->isLoading());
    EXPECT_TRUE(shown(screen->resultCard()));
    EXPECT_EQ(screen->badgeLabel()->text(), QStringLiteral("Live rate"));
    EXPECT_EQ(screen->rateLineLabel()->text(), QStringLiteral("1 GBP = £1.0000"));
    // An equal pair has no published rate to take a day from, so it carries the world's current
    // day, written day first.
    EXPECT_EQ(screen->rateDateLabel()->text(), QStringLiteral("Rate from 08/01/2025"));
    // Backfill requests are made on other threads, so counting before its pool is idle could miss
    // one. If the count is wrong, the failure text lists the requested targets.
    CurrencyConverterScreen::backfillPool()->waitForDone();
    EXPECT_EQ(world->server.requestCount(), 0) << world->server.targets().join(u' ').toStdString();
}

// While the look-up waits (a slow network), the screen says what for.
TEST_F(CurrencyConverterScreenTest, AWaitingLookUpSaysWhichRateItFetches) {
    world->cacheLastFortnight();
    setCodes(QStringLiteral("GBP"), QStringLiteral("EUR"));
    open();
    // A new look-up cannot start while every worker is busy: the screen stays waiting.
    QThreadPool* pool = CurrencyConverterScreen::workerPool();
    // The blockers below hold both semaphores by reference. Each one signals started, then sleeps
    // on gate, so it occupies a worker until the test opens the gate.
    QSemaphore started;
    QSemaphore gate;
    const int threads = pool->maxThreadCount();
    for (int i = 0; i < threads; ++i) {
        pool->start([&] {
            started.release();
            gate.acquire();
        });
    }
    // Takes one permit per thread: with four threads it returns only after four blockers have
    // begun. Queuing them would not be enough, since the look-up must find no free worker.
    started.acquire(threads);
    QTest::mouseClick(screen->refreshButton(), Qt::LeftButton);
    // While the gate is closed the findings are stored, not asserted. A failing ASSERT would leave
    // the test with the workers still asleep on semaphores that are being destroyed, and waiting
    // for the pool would then hang.
    const bool waiting = screen->isLoading();
    const bool labelShown = waiting && screen->waitingLabel()->isVisible();
    const QString text = screen->waitingLabel()->text();
    for (const AppThemeMode mode : {AppThemeMode::dark, AppThemeMode::light}) {
        AppThemes::apply(mode);
        // Qt posts layout requests instead of handling them at once, so they are delivered before
        // the picture is taken.
        QCoreApplication::sendPostedEvents();
        testing::saveScreenshot(screen->window()->grab().toImage(),
                                QStringLiteral("converter_waiting_%1.png").arg(AppThemeModeX::name(mode)));
    }
    // From here on the workers are free again and the queued look-up can finish, so assertions
    // that leave the test are possible.
    gate.release(threads);

    ASSERT_TRUE(waiting);
    EXPECT_TRUE(labelShown);
    EXPECT_EQ(text, QStringLiteral("Fetching the GBP \u2192 EUR rate\u2026"));
    ASSERT_TRUE(waitUntil([this] { return !screen->isLoading(); }));
    EXPECT_FALSE(screen->waitingLabel()->isVisible());
}

TEST_F(CurrencyConverterScreenTest, LiveRateConvertsTheAmountAsTyped) {
    world->cacheLastFortnight();
    setCodes(QStringLiteral("GBP"), QStringLiteral("EUR"));
    open();
    EXPECT_EQ(screen->amountSymbol()->text(), QStringLiteral("£"));

    // The texts from and to are compared only when converted is true, so the other rows leave them
    // empty. They hold currency signs and are read as UTF-8, while typed is plain Latin-1.
    struct Case {
        const char* typed;
        bool converted;
        const char* from;
        const char* to;
    };
    // The cached fortnight gives 1.2 euros to a pound: 100 becomes 120.00 and 12.5 becomes 15.00.
    // Zero, an empty field and a lone point leave nothing to convert, so the converted line is
    // hidden.
    const Case cases[] = {
        {"100", true, "£100.00", "=  €120.00"},
        {"12.5", true, "£12.50", "=  €15.00"},
        {"0", false, "", ""},
        {"", false, "", ""},
        {".", false, "", ""},
    };
    for (const Case& c : cases) {
        screen->amountField()->clear();
        QTest::keyClicks(screen->amountField(), QString::fromLatin1(c.typed));
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(shown(screen->convertedLabel()), c.converted);
        if (c.converted) {
            EXPECT_EQ(screen->fromAmountLabel()->text(), QString::fromUtf8(c.from));
            EXPECT_EQ(screen->convertedLabel()->text(), QString::fromUtf8(c.to));
        }
        // The rate line and the date line stay whatever the amount.
        EXPECT_EQ(screen->rateLineLabel()->text(), QStringLiteral("1 GBP = €1.2000"));
        EXPECT_TRUE(shown(screen->rateDateLabel()));
    }
    // A refused figure stays as typed, converts nothing and says why; a decimal comma converts.
    screen->amountField()->clear();
    // Sent as key presses because setText() passes by a line edit's validator. The text staying
    // whole shows that no character is dropped while typing, even though the figure is refused.
    QTest::keyClicks(screen->amountField(), QStringLiteral("-1a2,3"));
    EXPECT_EQ(screen->amountField()->text(), QStringLiteral("-1a2,3"));
    EXPECT_FALSE(shown(screen->convertedLabel()));
    EXPECT_EQ(screen->amountField()->accessibleDescription(), QStringLiteral("Enter an amount like 12.50"));
    screen->amountField()->clear();
    QTest::keyClicks(screen->amountField(), QStringLiteral("12,5"));
    EXPECT_TRUE(shown(screen->convertedLabel()));
    // The hint must go as soon as the figure can be read again, or a screen reader would keep
    // announcing an error.
    EXPECT_EQ(screen->amountField()->accessibleDescription(), QString());
}

// No rate is cached or served here, so the look-up ends with nothing and the manual card takes the
// place of the result.
TEST_F(CurrencyConverterScreenTest, OnlyTheReversePairSavedPrefillsItsReciprocal) {
    // Saved rates are keyed source_target. USD_GBP with 0.8 means that a dollar is 0.8 pounds, the
    // opposite of the pair on screen, so the field is filled with 1 / 0.8 = 1.25, written with six
    // decimals.
    setCodes(QStringLiteral("GBP"), QStringLiteral("USD"),
             ValueMap{{QStringLiteral("converterManualRates"),
                       Value(ValueMap{{QStringLiteral("USD_GBP"), Value(0.8)}})}});
    open();

    EXPECT_TRUE(screen->fetchFailed());
    EXPECT_TRUE(shown(screen->manualRateCard()));
    EXPECT_FALSE(shown(screen->resultCard()));
    EXPECT_EQ(screen->manualRateField()->text(), QStringLiteral("1.250000"));
    EXPECT_EQ(screen->manualNoteLabel()->text(),
              QStringLiteral("Calculated from saved rate: 1 USD = £0.800000"));
    EXPECT_EQ(screen->manualExplanationLabel()->text(),
              QStringLiteral("No live rate available — you may be offline or the exchange rate\n"
                             "service is temporarily unavailable."));
    EXPECT_EQ(screen->manualFieldLabel()->text(), QStringLiteral("1 GBP = ? USD"));
    // Cancel leads back to a result, and after a failed look-up there is none. The card offers
    // Refresh in its place; when the user asked for the card, it is the other way round.
    EXPECT_FALSE(shown(screen->manualCancelButton()));
    EXPECT_TRUE(shown(screen->refreshButton()));
}

// With nothing cached, served or saved, the screen opens on the manual card with an empty field.
// The test then goes through refused texts, an applied rate and an override that is cancelled, in
// this order, because the later steps need the 1.3 applied before them.
TEST_F(CurrencyConverterScreenTest, AppliedRateShowsTheManualBadgeWithoutADateAndIsRemembered) {
    setCodes(QStringLiteral("GBP"), QStringLiteral("USD"));
    open();
    ASSERT_TRUE(shown(screen->manualRateCard()));
    EXPECT_TRUE(screen->manualRateField()->text().isEmpty());

    // A rate that is not positive is refused and changes nothing.
    for (const char* bad : {"0", "", "."}) {
        screen->manualRateField()->setText(QString::fromLatin1(bad));
        QTest::mouseClick(screen->useRateButton(), Qt::LeftButton);
        EXPECT_EQ(world->messenger->currentText(), QStringLiteral("Please enter a valid positive rate."))
            << bad;
        EXPECT_TRUE(shown(screen->manualRateCard()));
        EXPECT_FALSE(screen->rate().has_value());
    }

    screen->manualRateField()->setText(QStringLiteral("1.3"));
    // Return in the field has to apply the rate just as the button does.
    QTest::keyClick(screen->manualRateField(), Qt::Key_Return);

    EXPECT_TRUE(shown(screen->resultCard()));
    EXPECT_EQ(screen->badgeLabel()->text(), QStringLiteral("Manual rate"));
    // A typed rate has no day of publication, so no date may stand beside it.
    EXPECT_FALSE(shown(screen->rateDateLabel()));
    EXPECT_EQ(screen->rateLineLabel()->text(), QStringLiteral("1 GBP = $1.3000"));
    EXPECT_TRUE(shown(screen->differentRateButton()));
    // A repository of the test's own reads the database, so this checks what was stored and not
    // what the screen remembers. The write need not be finished when the key press returns, hence
    // the wait.
    const UserRepository users(world->database, world->accounts, world->auth.clock);
    EXPECT_TRUE(waitUntil([&] { return users.getManualRates().value(QStringLiteral("GBP_USD")) == 1.3; }));

    // Asking for a different rate offers the one just used.
    QTest::mouseClick(screen->differentRateButton(), Qt::LeftButton);
    // An override leaves the current rate in place behind the card, which is why Cancel can bring
    // it back further down without a new look-up.
    EXPECT_TRUE(screen->overrideRequested());
    EXPECT_TRUE(shown(screen->manualRateCard()));
    EXPECT_FALSE(shown(screen->refreshButton()));
    EXPECT_EQ(screen->manualNoteLabel()->text(), QStringLiteral("Last used: 1 GBP = USD 1.300000"));
    EXPECT_EQ(screen->manualRateField()->text(), QStringLiteral("1.300000"));
    EXPECT_EQ(screen->manualExplanationLabel()->text(),
              QStringLiteral(
                  "Enter your own rate — e.g. the rate your bank or card provider actually applies, which "
                  "may differ from the published rate."));
    QTest::mouseClick(screen->manualCancelButton(), Qt::LeftButton);
    EXPECT_TRUE(shown(screen->resultCard()));
    EXPECT_EQ(screen->rateLineLabel()->text(), QStringLiteral("1 GBP = $1.3000"));
}

// An expired rate is still preferred to the manual card when nothing fresher can be had. It is
// shown with its own day, 19 December, and not with the day of the look-up.
TEST_F(CurrencyConverterScreenTest, StaleRateShowsItsDateAndTheOrangeNote) {
    // Twenty days back (outside the backfill's fortnight), written long ago and expired since.
    world->cacheRates(QDate(2024, 12, 19),
                      ValueMap{{QStringLiteral("USD"), Value(1.27)}, {QStringLiteral("EUR"), Value(1.19)}},
                      -5);
    setCodes(QStringLiteral("GBP"), QStringLiteral("USD"));
    open();

    EXPECT_EQ(screen->quality(), RateQuality::stale);
    EXPECT_EQ(screen->badgeLabel()->text(), QStringLiteral("Offline — last known rate"));
    EXPECT_EQ(screen->rateLineLabel()->text(), QStringLiteral("1 GBP = $1.2700"));
    EXPECT_EQ(screen->rateDateLabel()->text(), QStringLiteral("Rate from 19/12/2024"));
    ASSERT_TRUE(shown(screen->staleNoteLabel()));
    EXPECT_EQ(screen->staleNoteLabel()->text(),
              QStringLiteral("Could not fetch a fresh rate — showing the most recent\n"
                             "rate stored on this device. Tap Refresh when online."));
    // The tone differs between dark and light palettes, so it is worked out from the screen's own
    // palette. name() gives the #rrggbb form that is searched for in the style sheet.
    const QColor orange =
        QuickToolColors::tone(QuickToolTone::orange, QuickToolColors::isDark(screen->palette()));
    EXPECT_TRUE(screen->staleNoteLabel()->styleSheet().contains(orange.name()));
}

TEST_F(CurrencyConverterScreenTest, RefreshRateAsksTheServicesEvenRightAfterTheyHadNothing) {
    // Nothing is served yet: every weekday answers 404 from both services and is marked as having no data.
    setCodes(QStringLiteral("GBP"), QStringLiteral("USD"));
    open();
    // The backfill asks for days too. It has to be done before answers are served, or one of its
    // requests could fetch the new rate and be taken for the click's.
    CurrencyConverterScreen::backfillPool()->waitForDone();
    ASSERT_TRUE(screen->fetchFailed());

    world->server.serve(QStringLiteral("/v1/2025-01-08"), 200,
                        R"({"base":"GBP","date":"2025-01-08","rates":{"EUR":1.2,"USD":1.26}})");
    // This answer holds no dollar, so the 1.26 expected below can come only from the first
    // service.
    world->server.serve(QStringLiteral("/cdn@2025-01-08/v1/currencies/gbp.json"), 200,
                        R"({"gbp":{"aed":4.59,"mdl":23,"uah":52.75}})");
    // Opening has already asked for this same day, so its requests are dropped; the count of one
    // below then belongs to the click alone.
    world->server.clearRequests();
    QTest::mouseClick(screen->refreshButton(), Qt::LeftButton);

    // The failed state left by the opening is not loading either. Without the second condition the
    // wait could end on that old state.
    ASSERT_TRUE(waitUntil([this] { return !screen->isLoading() && !screen->fetchFailed(); }));
    EXPECT_EQ(world->server.requestCount(QStringLiteral("/v1/2025-01-08")), 1);
    EXPECT_EQ(screen->badgeLabel()->text(), QStringLiteral("Live rate"));
    EXPECT_EQ(screen->rateLineLabel()->text(), QStringLiteral("1 GBP = $1.2600"));
}

// KES is missing from the feed, so the card says that instead of the offline text, which a
// supported pair gets when its look-up fails.
TEST_F(CurrencyConverterScreenTest, UnsupportedPairExplainsTheFeedWithAnEmptyField) {
    world->cacheLastFortnight();
    setCodes(QStringLiteral("GBP"), QStringLiteral("USD"));
    open();

    screen->chooseTo(QStringLiteral("KES"));
    ASSERT_TRUE(waitUntil([this] { return !screen->isLoading(); }));

    EXPECT_TRUE(shown(screen->manualRateCard()));
    EXPECT_EQ(
        screen->manualExplanationLabel()->text(),
        QStringLiteral("Live rates for GBP ↔ KES are not available from the\nBank of England data feed."));
    EXPECT_TRUE(screen->manualRateField()->text().isEmpty());
    // With no rate saved in either direction there is no source to name, so the note is hidden
    // along with the empty field.
    EXPECT_FALSE(shown(screen->manualNoteLabel()));
    EXPECT_EQ(screen->toPicker()->shownText(), QStringLiteral("KSh Kenyan Shilling (KES)"));
}

// One start of the converter: the home currency, the saved pair, in which an empty text means
// nothing saved, and the pair expected on screen.
struct OpeningCase {
    const char* name;
    const char* home;
    const char* savedFrom;
    const char* savedTo;
    const char* from;
    const char* to;
};

// An empty source falls back to the home currency. When both sides would hold the same code, the
// source stays and the target becomes USD, or EUR if the source is USD itself: a saved EUR and EUR
// opens as EUR to USD, and a home of GBP with nothing saved as GBP to USD.
TEST_F(CurrencyConverterScreenTest, OpeningPicksTheSavedPairAndKeepsTheSidesApart) {
    const OpeningCase cases[] = {
        {"saved pair", "GBP", "EUR", "JPY", "EUR", "JPY"},
        {"both empty, home GBP", "GBP", "", "", "GBP", "USD"},
        {"both empty, home USD", "USD", "", "", "USD", "EUR"},
        {"equal codes", "GBP", "EUR", "EUR", "EUR", "USD"},
        {"equal USD", "GBP", "USD", "USD", "USD", "EUR"},
        {"from empty", "CHF", "", "JPY", "CHF", "JPY"},
    };
    for (const OpeningCase& c : cases) {
        SCOPED_TRACE(c.name);
        world->setUserFields(ValueMap{{QStringLiteral("defaultCurrency"), c.home},
                                      {QStringLiteral("converterFromCode"), c.savedFrom},
                                      {QStringLiteral("converterToCode"), c.savedTo}});
        world->onlineFlag = false;  // only the codes matter here
        open();
        EXPECT_EQ(screen->fromCode(), QString::fromLatin1(c.from));
        EXPECT_EQ(screen->toCode(), QString::fromLatin1(c.to));
        EXPECT_EQ(screen->fromPicker()->shownText(),
                  CurrencyConverterLogic::fieldText(QString::fromLatin1(c.from)));
        // Drops the host of this row so that the next open() starts afresh from newly saved
        // fields. The screen pointer must not be used again until then.
        world->host.reset();
    }
}

TEST_F(CurrencyConverterScreenTest, SwapExchangesTheCodesLooksUpAgainAndSavesThePair) {
    world->cacheLastFortnight();
    setCodes(QStringLiteral("GBP"), QStringLiteral("EUR"));
    open();
    ASSERT_EQ(screen->rateLineLabel()->text(), QStringLiteral("1 GBP = €1.2000"));

    QTest::mouseClick(screen->swapButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return !screen->isLoading(); }));

    EXPECT_EQ(screen->fromCode(), QStringLiteral("EUR"));
    EXPECT_EQ(screen->toCode(), QStringLiteral("GBP"));
    // The cache holds 1.2 euros to a pound, so the swapped pair shows 1 / 1.2 = 0.8333.
    EXPECT_EQ(screen->rateLineLabel()->text(), QStringLiteral("1 EUR = £0.8333"));
    EXPECT_EQ(screen->amountSymbol()->text(), QStringLiteral("€"));
    EXPECT_EQ(screen->swapButton()->toolTip(), QStringLiteral("Swap currencies"));
    // Read through a separate repository and polled, because the end of the look-up does not say
    // that the pair has been written.
    const UserRepository users(world->database, world->accounts, world->auth.clock);
    EXPECT_TRUE(waitUntil([&] {
        return users.getConverterCodes() ==
               std::pair<QString, QString>(QStringLiteral("EUR"), QStringLiteral("GBP"));
    }));
}

TEST_F(CurrencyConverterScreenTest, AThemeChangeWithThePickerOpenKeepsItsSearchIcon) {
    world->cacheLastFortnight();
    setCodes(QStringLiteral("GBP"), QStringLiteral("USD"));
    open();
    // The call returns while the dialog is still open, so the test can act on it. openedDialog()
    // gives null once it has closed.
    CurrencyPickerDialog* dialog = screen->fromPicker()->openDialog();
    ASSERT_NE(dialog, nullptr);
    for (const AppThemeMode mode : {AppThemeMode::dark, AppThemeMode::light}) {
        // The theme walks every widget; the field's icon button must not be deleted under it.
        AppThemes::apply(mode);
        QCoreApplication::processEvents();
        // Exactly one is required: none would mean that the theme change lost the icon, two that
        // it added another without removing the first. An action whose icon is null does not
        // count.
        int icons = 0;
        for (QAction* action : dialog->searchField()->actions())
            if (action->objectName() == QLatin1String("searchIcon") && !action->icon().isNull()) ++icons;
        EXPECT_EQ(icons, 1);
    }
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([this] { return !screen->fromPicker()->openedDialog(); }));
}

TEST_F(CurrencyConverterScreenTest, PickerSearchFindsEveryPoundAndChoosesARow) {
    world->cacheLastFortnight();
    setCodes(QStringLiteral("GBP"), QStringLiteral("USD"),
             ValueMap{{QStringLiteral("enabledCurrencies"), Value(QStringList{"GBP", "USD", "EUR"})}});
    open();

    // My currencies: only the enabled ones (and the pair) are offered.
    CurrencyPickerDialog* dialog = screen->fromPicker()->openDialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Select Currency"));
    // Saved as GBP, USD, EUR but listed by code, so the order in the saved field does not show.
    EXPECT_EQ(dialog->visibleCodes(), (QStringList{"EUR", "GBP", "USD"}));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // Closing needs the event loop, so the old dialog is waited out before the picker is opened
    // again.
    EXPECT_TRUE(waitUntil([this] { return !screen->fromPicker()->openedDialog(); }));
    EXPECT_EQ(screen->fromCode(), QStringLiteral("GBP"));

    // EGP is not among the enabled currencies, so the search below can find it only after this
    // switch to the full list.
    QTest::mouseClick(screen->allCurrenciesChip(), Qt::LeftButton);
    EXPECT_FALSE(screen->myCurrenciesChip()->isChecked());
    dialog = screen->fromPicker()->openDialog();
    // No code contains this word, so the matches must come from the currency names.
    QTest::keyClicks(dialog->searchField(), QStringLiteral("pound"));
    const QStringList pounds = dialog->visibleCodes();
    EXPECT_TRUE(pounds.contains(QStringLiteral("GBP")));
    EXPECT_TRUE(pounds.contains(QStringLiteral("EGP")));
    EXPECT_FALSE(pounds.contains(QStringLiteral("USD")));
    EXPECT_TRUE(std::is_sorted(pounds.begin(), pounds.end()));

    dialog->searchField()->setText(QStringLiteral("zzzz"));
    EXPECT_TRUE(shown(dialog->emptyLabel()));
    EXPECT_EQ(dialog->emptyLabel()->text(), QStringLiteral("No currencies match your search."));
    EXPECT_FALSE(shown(dialog->list()));

    // The blanks are ignored and so is the case. The country's name does not occur in the row's
    // text, Swiss Franc (CHF), so the search reaches further than what is shown.
    dialog->searchField()->setText(QStringLiteral("  switzerland "));
    ASSERT_EQ(dialog->visibleCodes(), QStringList{QStringLiteral("CHF")});
    QListWidgetItem* row = dialog->list()->item(0);
    // Item views take mouse events on their viewport, and visualItemRect() is given in its
    // coordinates; a click sent to the list itself would miss the row.
    QTest::mouseClick(dialog->list()->viewport(), Qt::LeftButton, {},
                      dialog->list()->visualItemRect(row).center());

    ASSERT_TRUE(
        waitUntil([this] { return screen->fromCode() == QLatin1String("CHF") && !screen->isLoading(); }));
    EXPECT_EQ(screen->fromPicker()->shownText(), QStringLiteral("Fr Swiss Franc (CHF)"));
    const UserRepository users(world->database, world->accounts, world->auth.clock);
    EXPECT_TRUE(waitUntil([&] { return users.getConverterCodes().first == QLatin1String("CHF"); }));
}

// The program's own online flag: while it says offline, nothing reaches the rate server, and what the cache
// holds still shows.
class CurrencyConverterOfflineTest : public CurrencyConverterScreenTest {
  protected:
    // The base fixture has already made a world, which is finished before it is replaced. The
    // offline state is set before the new world exists, so nothing in it ever sees a connection.
    void SetUp() override {
        finish();
        NetworkStatusService& network = NetworkStatusService::instance();
        // A report still in the queue would arrive after the next call and overwrite the offline
        // state.
        QCoreApplication::processEvents();  // the platform's first report, whatever it is
        network.applyConnectivity({NetworkStatusService::ConnectionKind::none});
        // The check asks the service at each call and does not keep a copy of the answer. The
        // service is a single instance for the whole program, so the captured reference stays
        // valid after SetUp() returns.
        world = std::make_unique<RateTestWorld>([&network] { return network.isOnline(); });
    }
    // The service outlives the test, so tests that follow would start offline if the state were
    // not put back. The world is finished first, since its work still reads that flag.
    void TearDown() override {
        finish();
        NetworkStatusService::instance().applyConnectivity({NetworkStatusService::ConnectionKind::ethernet});
    }
};

TEST_F(CurrencyConverterOfflineTest, NoRequestGoesOutAndCachedRatesStillShow) {
    // This is the world's current day, so the rate counts as live even without a connection: the
    // badge speaks of the rate's age, not of the network.
    world->cacheDay(QDate(2025, 1, 8), 1.3, 1.2);
    setCodes(QStringLiteral("GBP"), QStringLiteral("USD"));
    open();
    EXPECT_EQ(screen->badgeLabel()->text(), QStringLiteral("Live rate"));
    EXPECT_EQ(screen->rateLineLabel()->text(), QStringLiteral("1 GBP = $1.3000"));

    // A pair the cache cannot answer: no request either, and the explanation for a supported pair.
    screen->chooseTo(QStringLiteral("JPY"));
    ASSERT_TRUE(waitUntil([this] { return !screen->isLoading(); }));
    EXPECT_TRUE(shown(screen->manualRateCard()));
    EXPECT_TRUE(
        screen->manualExplanationLabel()->text().startsWith(QStringLiteral("No live rate available")));

    CurrencyConverterScreen::backfillPool()->waitForDone();
    EXPECT_EQ(world->server.requestCount(), 0) << world->server.targets().join(u' ').toStdString();
}

// With the filter on, the repeated EUR appears once and KES, which is in neither list, is
// appended; GBP is there already and is not added again.
TEST(CurrencyConverterLogicTest, OfferedCodesFollowTheFilterAndAlwaysHoldThePair) {
    const QStringList all{"GBP", "EUR", "USD", "JPY"};
    const QStringList mine{"EUR", "GBP", "EUR"};
    EXPECT_EQ(CurrencyConverterLogic::activeCodes(true, mine, all, "GBP", "KES"),
              (QStringList{"EUR", "GBP", "KES"}));
    EXPECT_EQ(CurrencyConverterLogic::activeCodes(false, mine, all, "GBP", "KES"),
              (QStringList{"GBP", "EUR", "USD", "JPY", "KES"}));
    // An empty list of own currencies offers the full list even with the filter on, as there would
    // otherwise be nothing to choose but the pair.
    EXPECT_EQ(CurrencyConverterLogic::activeCodes(true, {}, all, "CHF", "GBP"),
              (QStringList{"GBP", "EUR", "USD", "JPY", "CHF"}));
}

// The built-in list fills positions 0 to 32, ending with TRY, and the other 119 codes start at 33
// with AFN. EUR counted once shows that the second part leaves out what the first holds.
TEST(CurrencyConverterLogicTest, CatalogueHoldsTheBuiltInListFirstThenEveryOtherCode) {
    const QStringList& codes = CurrencyConverterLogic::catalogueCodes();
    EXPECT_EQ(codes.first(), QStringLiteral("GBP"));
    EXPECT_EQ(codes.at(32), QStringLiteral("TRY"));
    EXPECT_EQ(codes.at(33), QStringLiteral("AFN"));
    EXPECT_EQ(codes.size(), 152);
    EXPECT_EQ(codes.count(QStringLiteral("EUR")), 1);
}

TEST(CurrencyConverterLogicTest, DatesAndAmountsReadAsShown) {
    EXPECT_EQ(CurrencyConverterLogic::fmtDate(QDateTime(QDate(2024, 3, 7), QTime(9, 0))),
              QStringLiteral("07/03/2024"));
    EXPECT_EQ(CurrencyConverterLogic::inputAmount(QStringLiteral(" 12.50 ")), 12.5);
    // Text that cannot be read gives zero and no error. converted() returns nothing for zero, so
    // its callers need no separate check for bad input.
    EXPECT_EQ(CurrencyConverterLogic::inputAmount(QStringLiteral("1.2.3")), 0.0);
    EXPECT_FALSE(CurrencyConverterLogic::converted(0, 1.5).has_value());
    EXPECT_FALSE(CurrencyConverterLogic::converted(10, std::nullopt).has_value());
    EXPECT_DOUBLE_EQ(*CurrencyConverterLogic::converted(10, 1.5), 15.0);
}

}  // namespace
}  // namespace quorvel
