/*
 * Drives a screen of exchange rates for the last seven weekdays inside a test world, whose clock,
 * user fields, cached rates and network the test sets up, and reads the outcome back from the
 * screen and its model. The world has to be filled before the screen opens, because opening starts
 * the load. Loading leaves the screen in one of several content states, and the tests wait for a
 * state before they read cells, marks or labels. Slow answers come from a gate that holds the
 * server's replies, and a parameterised test renders the screen in both themes.
 */
#include "features/quick_tools/exchange_rate_history_screen.h"

#include "features/currency/rate_test_world.h"
#include "features/profile/my_currencies_dialog.h"
#include "features/profile/user_profile_screen.h"
#include "features/quick_tools/rate_history_model.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/snack_bar_messenger.h"
#include "support/screenshot_checks.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace quorvel {
namespace {

using testing::clippedTexts;
using testing::colourAt;
using testing::inkContrast;
using testing::missingTexts;
using testing::RateTestWorld;
using testing::saveScreenshot;
using Content = ExchangeRateHistoryScreen::Content;

// gtest builds a new fixture for each test, so the clock, the cached rates and the user fields
// start afresh. The clock starts on Wednesday 8 January 2025; a test that needs another day sets
// it before open().
class ExchangeRateHistoryScreenTest : public ::testing::Test {
  protected:
    // A destructor's body runs before the members are destroyed, so world is still whole when
    // finish() gets the pool. The pool comes from a static function rather than from one screen,
    // so it does not end with the screen of this test.
    ~ExchangeRateHistoryScreenTest() override { world.finish({ExchangeRateHistoryScreen::workerPool()}); }

    // Returns as soon as the content is no longer loading, which may mean a list, the empty page
    // or a time-out, so callers still assert the state they need. The wait uses EXPECT_TRUE
    // because gtest's fatal assertions compile only in functions that return void.
    ExchangeRateHistoryScreen* open() {
        screen = world.show(new ExchangeRateHistoryScreen(world.services()), QSize(760, 900));
        EXPECT_TRUE(waitUntil([this] { return screen->content() != Content::loading; }));
        return screen;
    }
    // EUR and USD per pound on one day.
    void cache(const QDate& day, double eur, double usd = 1.25) const {
        // The figures are units per pound whatever the user's home currency is. KES is not among
        // them, so a test that enables it gets a row without a rate on any day.
        world.cacheRates(day,
                         ValueMap{{QStringLiteral("EUR"), Value(eur)},
                                  {QStringLiteral("USD"), Value(usd)},
                                  {QStringLiteral("AED"), Value(4.59)},
                                  {QStringLiteral("MDL"), Value(23.0)},
                                  {QStringLiteral("UAH"), Value(52.75)}},
                         10);
    }
    // Rows follow visibleCodes(), so a row number holds only until the filter or the segment
    // changes the list. A code that is not listed gives -1.
    int rowOf(const QString& code) const {
        return static_cast<int>(screen->model()->visibleCodes().indexOf(code));
    }
    // One text per listed day, newest first: position 0 is the latest weekday and position 6 the
    // oldest. For a code that is not listed the index is invalid and the result is an empty list,
    // so front() or at() needs a code the list shows.
    QStringList cellsOf(const QString& code) const {
        return screen->model()->index(rowOf(code)).data(RateHistoryModel::CellTextsRole).toStringList();
    }

    // Holds the clock, the server, the cached rates and the host widget that the screen is shown
    // in.
    RateTestWorld world;
    // Not deleted by the fixture: the screen is handed to world.show() or to a navigator. It stays
    // null until open() or the test itself sets it, and rowOf() and cellsOf() use it unchecked.
    ExchangeRateHistoryScreen* screen = nullptr;
};

// Starting from Saturday the 11th, the seven days are the 10th to the 6th, then the 3rd and the
// 2nd, because the weekend of the 4th and 5th is stepped over.
TEST_F(ExchangeRateHistoryScreenTest, OpenedOnASaturdayListsSevenWeekdaysNewestFirst) {
    world.auth.clock->set(QDateTime(QDate(2025, 1, 11), QTime(10, 0)));  // a Saturday
    world.setUserFields(
        ValueMap{{QStringLiteral("enabledCurrencies"), Value(QStringList{"GBP", "EUR", "USD", "KES"})}});
    cache(QDate(2025, 1, 10), 1.21);
    cache(QDate(2025, 1, 9), 1.2);
    // Wednesday the 8th has nothing: it shows the nearest earlier weekday's rates.
    cache(QDate(2025, 1, 7), 1.19);
    cache(QDate(2025, 1, 6), 1.18);
    cache(QDate(2025, 1, 3), 1.17);
    cache(QDate(2025, 1, 2), 1.1655);
    open();

    // Fatal on purpose of order: without a list the model has no rows, and the cell reads below
    // would go past the end of empty lists.
    ASSERT_EQ(screen->content(), Content::list);
    const QList<QDate> expectedDays{QDate(2025, 1, 10), QDate(2025, 1, 9), QDate(2025, 1, 8),
                                    QDate(2025, 1, 7),  QDate(2025, 1, 6), QDate(2025, 1, 3),
                                    QDate(2025, 1, 2)};
    EXPECT_EQ(screen->model()->days(), expectedDays);
    // The label breaks between weekday and date, and the day has no leading zero: 2 January reads
    // "2 Jan".
    EXPECT_EQ(RateHistoryData::dayLabel(expectedDays.front()), QStringLiteral("Fri\n10 Jan"));
    EXPECT_EQ(RateHistoryData::dayLabel(expectedDays.back()), QStringLiteral("Thu\n2 Jan"));
    EXPECT_EQ(screen->listHeadingLabel()->text(),
              QStringLiteral("1 GBP = …  •  Bank of England end-of-day rates"));

    // My currencies without the home currency, in my order; euros per pound day by day.
    EXPECT_EQ(screen->model()->visibleCodes(), (QStringList{"EUR", "USD", "KES"}));
    // Position 2 is Wednesday the 8th, filled with Tuesday's 1.19, so that text stands twice in a
    // row. The oldest rate, 1.1655, has one decimal more than a cell shows and becomes 1.166.
    EXPECT_EQ(cellsOf(QStringLiteral("EUR")),
              (QStringList{"1.21", "1.2", "1.19", "1.19", "1.18", "1.17", "1.166"}));
    EXPECT_EQ(cellsOf(QStringLiteral("USD")).front(), QStringLiteral("1.25"));
    // A code neither rate source knows has a dash on every day.
    EXPECT_EQ(cellsOf(QStringLiteral("KES")), QStringList(7, QStringLiteral("—")));
    EXPECT_TRUE(
        screen->model()->index(rowOf(QStringLiteral("EUR"))).data(RateHistoryModel::MineRole).toBool());
}

// Checks one carried day through the separate ways it is exposed: the model's flag and note, the
// role the view reads, the text for screen readers and the legend under the list.
TEST_F(ExchangeRateHistoryScreenTest, ADayWithoutPublishedRatesIsMarkedCarriedForwardForEyesAndEars) {
    world.auth.clock->set(QDateTime(QDate(2025, 1, 11), QTime(10, 0)));  // a Saturday
    world.onlineFlag = false;                                            // only what is cached
    world.setUserFields(ValueMap{{QStringLiteral("enabledCurrencies"), Value(QStringList{"EUR", "KES"})}});
    cache(QDate(2025, 1, 10), 1.21);
    cache(QDate(2025, 1, 9), 1.2);
    // Wednesday the 8th has nothing: it repeats Tuesday's rates, and says so.
    cache(QDate(2025, 1, 7), 1.19);
    cache(QDate(2025, 1, 6), 1.18);
    cache(QDate(2025, 1, 3), 1.17);
    cache(QDate(2025, 1, 2), 1.1655);
    open();
    ASSERT_EQ(screen->content(), Content::list);

    const int eur = rowOf(QStringLiteral("EUR"));
    const int kes = rowOf(QStringLiteral("KES"));
    // Day 2 is Wednesday the 8th, counting back from Friday the 10th as 0. The other six days have
    // rates of their own, so a mark there would mean the columns have shifted.
    for (int day = 0; day < 7; ++day) {
        SCOPED_TRACE(day);
        EXPECT_EQ(screen->model()->isCarriedForward(eur, day), day == 2);
        // A code without any rate repeats nothing.
        EXPECT_FALSE(screen->model()->isCarriedForward(kes, day));
    }
    EXPECT_EQ(screen->model()->carriedNote(eur, 2), QStringLiteral("carried forward from Tue 7 Jan"));
    // The role carries one flag per day in the same order as the cell texts, so the same position
    // 2 applies.
    EXPECT_EQ(screen->model()->index(eur).data(RateHistoryModel::CarriedRole).toList().at(2).toBool(), true);
    // The cell's own text stays the rate; a screen reader hears where it comes from.
    EXPECT_EQ(cellsOf(QStringLiteral("EUR")).at(2), QStringLiteral("1.19"));
    const QString heard = screen->model()->index(eur).data(Qt::AccessibleTextRole).toString();
    EXPECT_TRUE(heard.contains(QStringLiteral("Wed 8 Jan: 1.19 (carried forward from Tue 7 Jan)")))
        << heard.toStdString();
    // The comma straight after 1.2 is the point of this check: a note in brackets would stand
    // between the rate and the comma.
    EXPECT_TRUE(heard.contains(QStringLiteral("Thu 9 Jan: 1.2, "))) << heard.toStdString();
    EXPECT_TRUE(screen->carriedLegendLabel()->isVisible());
    EXPECT_EQ(screen->carriedLegendLabel()->text(),
              QStringLiteral("* No rate was published that day: the latest earlier one is shown."));
    for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
        AppThemes::apply(mode);
        // Lets the widgets handle the events that a theme change posts, so that the picture is
        // taken in the new theme.
        QCoreApplication::processEvents();
        EXPECT_TRUE(
            saveScreenshot(world.host->grab().toImage(),
                           QStringLiteral("rate_history_carried_%1.png").arg(AppThemeModeX::name(mode))));
    }
    // The theme is shared by the whole process, so it goes back to light for the tests that
    // follow.
    AppThemes::apply(AppThemeMode::light);
}

TEST_F(ExchangeRateHistoryScreenTest, TodaysRatesNotYetPublishedMarkTheLatestCell) {
    world.onlineFlag = false;
    world.setUserFields(ValueMap{{QStringLiteral("enabledCurrencies"), Value(QStringList{"EUR"})}});
    // A Wednesday: nothing for today yet, Tuesday's rates and every day before.
    const QDate today = world.auth.clock->nowDateTime().date();
    // Starts at 1, which leaves today without rates. From 8 January the loop reaches back to 28
    // December and caches the 7th, 6th, 3rd, 2nd and 1st and 31 and 30 December, enough for the
    // six older columns to have their own.
    for (int i = 1; i < 12; ++i) {
        const QDate day = today.addDays(-i);
        if (day.dayOfWeek() < 6) cache(day, 1.2 + i / 100.0);
    }
    open();
    ASSERT_EQ(screen->content(), Content::list);
    // Yesterday is i = 1, so its rate is 1.2 + 1 / 100 = 1.21, and today's column repeats it.
    EXPECT_EQ(cellsOf(QStringLiteral("EUR")).front(), QStringLiteral("1.21"));
    // EUR is the one enabled currency, so it is row 0; day 0 is today.
    EXPECT_TRUE(screen->model()->isCarriedForward(0, 0));
    EXPECT_EQ(screen->model()->carriedNote(0, 0), QStringLiteral("carried forward from Tue 7 Jan"));
    for (int day = 1; day < 7; ++day) EXPECT_FALSE(screen->model()->isCarriedForward(0, day)) << day;
}

TEST_F(ExchangeRateHistoryScreenTest, DaysWithTheirOwnRatesCarryNoMarkAndNoLegend) {
    world.onlineFlag = false;
    world.setUserFields(ValueMap{{QStringLiteral("enabledCurrencies"), Value(QStringList{"EUR"})}});
    const QDate today = world.auth.clock->nowDateTime().date();
    // Starts at 0, unlike the test before it, so today has rates too and no listed weekday needs
    // to borrow from an earlier one.
    for (int i = 0; i < 12; ++i) {
        const QDate day = today.addDays(-i);
        if (day.dayOfWeek() < 6) cache(day, 1.2);
    }
    open();
    ASSERT_EQ(screen->content(), Content::list);
    // The legend follows this answer: with nothing carried forward there is no asterisk to
    // explain, so the label has to be hidden as well.
    EXPECT_FALSE(screen->model()->anyCarriedForward());
    EXPECT_FALSE(screen->carriedLegendLabel()->isVisible());
    EXPECT_FALSE(screen->model()
                     ->index(0)
                     .data(Qt::AccessibleTextRole)
                     .toString()
                     .contains(QStringLiteral("carried")));
}

// Rate services that hold every answer until they are let go, as a slow network does.
class StalledRates {
  public:
    // Registers one held answer per date, from today back 15 days. That covers the seven listed
    // weekdays with room for earlier days. The handlers must be in place before the screen opens,
    // or its first requests would miss the gate.
    explicit StalledRates(RateTestWorld& world) {
        const QDate today = world.auth.clock->nowDateTime().date();
        for (int i = 0; i < 16; ++i) {
            const QString key = today.addDays(-i).toString(Qt::ISODate);
            // Copies the shared pointer and the date instead of capturing this, so a handler still
            // running after the StalledRates object is gone keeps a valid gate.
            const auto held = [gate = gate_, key](const testing::FixtureRequest&) {
                std::unique_lock lock(gate->mutex);
                // The predicate makes the wait right in either order: if release() came first, it
                // returns at once, and a spurious wake-up goes back to waiting. After four seconds
                // the answer goes out even with the gate closed, so a failed test cannot hang the
                // server.
                gate->opened.wait_for(lock, std::chrono::seconds(4), [&] { return gate->open; });
                return testing::FixtureReply{
                    200, R"({"base":"GBP","date":")" + key.toUtf8() + R"(","rates":{"EUR":1.2,"USD":1.25}})"};
            };
            world.server.handle(QStringLiteral("/v1/") + key, held);
        }
    }
    // Opens the gate when a test leaves early through a failed assertion, so no handler sits out
    // the rest of its wait.
    ~StalledRates() { release(); }
    void release() {
        {
            // The flag changes under the mutex that the handlers wait with; otherwise one could
            // test it, find it closed and miss the notification. The gate stays open afterwards,
            // so later requests are answered without delay and a second call changes nothing.
            const std::lock_guard lock(gate_->mutex);
            gate_->open = true;
        }
        gate_->opened.notify_all();
    }

  private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    // Member initialisers run before the constructor's body, so the gate exists when the handlers
    // copy it.
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

TEST_F(ExchangeRateHistoryScreenTest, ASlowNetworkShowsWhatItWaitsForThenGivesUpWithARetry) {
    world.setUserFields(ValueMap{{QStringLiteral("enabledCurrencies"), Value(QStringList{"EUR", "USD"})}});
    StalledRates stalled(world);
    // Built here instead of through open(), which would wait for the loading state to end, while
    // this test needs to look at that state.
    screen = world.show(new ExchangeRateHistoryScreen(world.services()), QSize(760, 900));
    // One second is well under the four seconds a handler may wait, so the deadline passes while
    // the answers are still held back.
    screen->setLoadDeadline(std::chrono::seconds(1));
    screen->setShowAll(false);  // loads again, with the short deadline
    // The text names the home currency and the chosen codes, and appears while the load is under
    // way, so it is waited for rather than read at once.
    ASSERT_TRUE(waitUntil([this] {
        return screen->waitingLabel()->text() == QStringLiteral("Fetching GBP \u2192 EUR, USD history\u2026");
    }));
    EXPECT_EQ(screen->content(), Content::loading);
    EXPECT_TRUE(screen->waitingLabel()->isVisible());

    ASSERT_TRUE(waitUntil([this] { return screen->content() == Content::timedOut; }));
    // The wording follows the deadline set above, including the singular "1 second".
    EXPECT_EQ(screen->timedOutLabel()->text(),
              QStringLiteral("Fetching GBP \u2192 EUR, USD history took longer than 1 second. Check your "
                             "internet connection and retry."));
    ASSERT_TRUE(screen->retryButton()->isVisible());
    EXPECT_EQ(screen->retryButton()->text(), QStringLiteral("Retry"));
    for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
        AppThemes::apply(mode);
        QCoreApplication::processEvents();
        EXPECT_THAT(testing::clippedTexts(*world.host), ::testing::IsEmpty());
        EXPECT_TRUE(
            saveScreenshot(world.host->grab().toImage(),
                           QStringLiteral("rate_history_timed_out_%1.png").arg(AppThemeModeX::name(mode))));
    }
    AppThemes::apply(AppThemeMode::light);

    // The network answers again; Retry (by keyboard) loads the rates.
    stalled.release();
    // Space presses the focused button, which shows that Retry works without a mouse. The gate is
    // opened first, so the repeated requests find a server that answers.
    screen->retryButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(screen->retryButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([this] { return screen->content() == Content::list; }));
    EXPECT_EQ(cellsOf(QStringLiteral("EUR")).front(), QStringLiteral("1.2"));
    EXPECT_EQ(cellsOf(QStringLiteral("USD")).front(), QStringLiteral("1.25"));
}

// Covers the load that outlives its deadline: the notice is shown, but the held requests are not
// thrown away, and their rates replace it without a click on Retry.
TEST_F(ExchangeRateHistoryScreenTest, RatesThatArriveAfterTheNoticeReplaceIt) {
    world.setUserFields(ValueMap{{QStringLiteral("enabledCurrencies"), Value(QStringList{"EUR"})}});
    StalledRates stalled(world);
    screen = world.show(new ExchangeRateHistoryScreen(world.services()), QSize(760, 900));
    screen->setLoadDeadline(std::chrono::seconds(1));
    screen->setShowAll(false);
    ASSERT_TRUE(waitUntil([this] { return screen->content() == Content::timedOut; }));
    stalled.release();
    ASSERT_TRUE(waitUntil([this] { return screen->content() == Content::list; }));
    EXPECT_EQ(cellsOf(QStringLiteral("EUR")).front(), QStringLiteral("1.2"));
}

// The cached figures are per pound and are converted to the home currency by dividing by its own
// rate: one dollar is 1 / 1.25 = 0.8 pounds and 1.2 / 1.25 = 0.96 euros. The pound becomes an
// ordinary row, and the dollar, as home currency, leaves the list.
TEST_F(ExchangeRateHistoryScreenTest, RatesArePerUnitOfTheHomeCurrency) {
    world.setUserFields(
        ValueMap{{QStringLiteral("defaultCurrency"), "USD"},
                 {QStringLiteral("enabledCurrencies"), Value(QStringList{"USD", "GBP", "EUR"})}});
    for (int i = 0; i < 7; ++i) {
        const QDate day = QDate(2025, 1, 8).addDays(-i);
        if (day.dayOfWeek() < 6) cache(day, 1.2, 1.25);
    }
    open();
    EXPECT_EQ(screen->listHeadingLabel()->text(),
              QStringLiteral("1 USD = …  •  Bank of England end-of-day rates"));
    EXPECT_EQ(screen->model()->visibleCodes(), (QStringList{"GBP", "EUR"}));
    EXPECT_EQ(cellsOf(QStringLiteral("GBP")).front(), QStringLiteral("0.8"));
    EXPECT_EQ(cellsOf(QStringLiteral("EUR")).front(), QStringLiteral("0.96"));
}

// Walks the whole path from the empty page to the profile, through the currency dialog and a save,
// and back. The history screen lives on under the profile page and has to load again when it
// returns to the top.
TEST_F(ExchangeRateHistoryScreenTest, TheEmptyPageLeadsToMyCurrenciesInTheProfileAndShowsTheChoiceOnReturn) {
    world.setUserFields(ValueMap{{QStringLiteral("displayName"), QStringLiteral("Ada")}});
    const QDate today = world.auth.clock->nowDateTime().date();
    for (int i = 0; i < 10; ++i) {
        const QDate day = today.addDays(-i);
        if (day.dayOfWeek() < 6) cache(day, 1.2);
    }
    // The history on the frame's navigator, as the menu opens it.
    world.host = std::make_unique<QWidget>();
    // The frame is built by hand because world.show() puts up a single screen, while this test
    // needs a navigator that can push the profile over it.
    world.host->resize(760, 900);
    auto* layout = new QVBoxLayout(world.host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    world.messenger = new SnackBarMessenger(world.host.get());
    auto* navigator = new Navigator(world.host.get());
    navigator->setHome(new QWidget());
    layout->addWidget(navigator);
    screen = new ExchangeRateHistoryScreen(world.services());
    const AppServices services = world.services();
    // Services are captured by value, so the factory does not depend on this function's local
    // variable. Setting it is what makes the button on the empty page appear.
    screen->setProfileScreen([services] { return new UserProfileScreen(services); });
    navigator->push(screen);
    world.host->show();
    ASSERT_TRUE(waitUntil([this] { return screen->content() != Content::loading; }));
    ASSERT_EQ(screen->content(), Content::noCurrencies);
    ASSERT_TRUE(screen->openProfileButton()->isVisible());
    EXPECT_EQ(screen->openProfileButton()->text(), QStringLiteral("Choose My Currencies in Profile"));
    // Dark comes first here, so the loop itself ends on light and no reset is needed after it.
    for (const AppThemeMode mode : {AppThemeMode::dark, AppThemeMode::light}) {
        AppThemes::apply(mode);
        QCoreApplication::processEvents();
        EXPECT_THAT(testing::clippedTexts(*world.host), ::testing::IsEmpty());
        EXPECT_TRUE(
            saveScreenshot(world.host->grab().toImage(),
                           QStringLiteral("rate_history_empty_%1.png").arg(AppThemeModeX::name(mode))));
    }

    QTest::mouseClick(screen->openProfileButton(), Qt::LeftButton);
    // The cast gives null if another page is on top, and the assertion stops the test before the
    // pointer is used.
    auto* profile = qobject_cast<UserProfileScreen*>(navigator->top());
    ASSERT_NE(profile, nullptr);
    ASSERT_TRUE(waitUntil([&] { return profile->isLoaded(); }));
    QTest::mouseClick(profile->myCurrenciesField(), Qt::LeftButton);
    MyCurrenciesDialog* dialog = nullptr;
    // The dialog appears some time after the click, so the condition searches for it again on each
    // try and keeps the pointer it finds.
    ASSERT_TRUE(waitUntil([&] { return (dialog = profile->findChild<MyCurrenciesDialog*>()) != nullptr; }));
    dialog->setChosen(QStringLiteral("EUR"), true);
    dialog->setChosen(QStringLiteral("USD"), true);
    QTest::mouseClick(dialog->doneButton(), Qt::LeftButton);
    // Created before the click on Save; a spy made afterwards could miss a signal that comes
    // quickly.
    QSignalSpy saved(profile, &UserProfileScreen::saveFinished);
    QTest::mouseClick(profile->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return saved.count() == 1; }));
    // The save has finished by now, so the history screen finds EUR and USD in the stored fields
    // when it reloads.
    navigator->pop();

    ASSERT_EQ(navigator->top(), screen);
    ASSERT_TRUE(waitUntil([this] { return screen->content() == Content::list; }));
    EXPECT_EQ(screen->model()->visibleCodes(), (QStringList{"EUR", "USD"}));
    EXPECT_EQ(cellsOf(QStringLiteral("EUR")).front(), QStringLiteral("1.2"));
    // Two screens did work here, so both pools are named; the fixture's destructor knows only the
    // history screen's.
    world.finish({ExchangeRateHistoryScreen::workerPool(), UserProfileScreen::workerPool()});
}

// No profile factory is set on this screen, so the button would lead nowhere and stays hidden.
TEST_F(ExchangeRateHistoryScreenTest, WithoutAWayToTheProfileTheEmptyPageOffersNoButton) {
    world.onlineFlag = false;
    open();
    ASSERT_EQ(screen->content(), Content::noCurrencies);
    EXPECT_FALSE(screen->openProfileButton()->isVisible());
}

TEST_F(ExchangeRateHistoryScreenTest, NoChosenCurrenciesAsksForThemAndAllListsTheCatalogue) {
    world.onlineFlag = false;
    open();
    ASSERT_EQ(screen->content(), Content::noCurrencies);
    EXPECT_TRUE(screen->emptyTitleLabel()->isVisible());
    EXPECT_EQ(screen->emptyTitleLabel()->text(), QStringLiteral("No currencies configured"));
    EXPECT_EQ(
        screen->emptyTextLabel()->text(),
        QStringLiteral(
            "Exchange rates are shown for currencies you have enabled in your profile. Add your home "
            "currency and any foreign currencies you work with to see daily Bank of England rates here."));

    QTest::mouseClick(screen->allCurrenciesSegment(), Qt::LeftButton);
    // Checked without waiting: the click itself puts the screen into the loading state, so old
    // content is not left standing during the new load.
    EXPECT_EQ(screen->content(), Content::loading);
    ASSERT_TRUE(waitUntil([this] { return screen->content() != Content::loading; }));
    ASSERT_EQ(screen->content(), Content::list);
    const QStringList codes = screen->model()->visibleCodes();
    // The whole catalogue without the home currency, which is GBP here, so this count changes
    // whenever a currency is added to or removed from the catalogue.
    EXPECT_EQ(codes.size(), 151);
    EXPECT_FALSE(codes.contains(QStringLiteral("GBP")));
    EXPECT_EQ(codes.front(), QStringLiteral("EUR"));
    // The user has chosen nothing, so not even the first row is marked as one of theirs.
    EXPECT_FALSE(screen->model()->index(0).data(RateHistoryModel::MineRole).toBool());
}

TEST_F(ExchangeRateHistoryScreenTest, FilterMatchesCodeOrNameAndSaysWhenNothingDoes) {
    world.onlineFlag = false;
    // With the dollar as home currency the pound is an ordinary row, so the filter below can find
    // it.
    world.setUserFields(ValueMap{{QStringLiteral("defaultCurrency"), "USD"}});
    open();
    QTest::mouseClick(screen->allCurrenciesSegment(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return screen->content() == Content::list; }));

    // The filter works on rows already loaded, so the list is read right after typing, with no
    // wait. EGP has no "pound" in its code and matches by name.
    QTest::keyClicks(screen->filterField(), QStringLiteral("pound"));
    const QStringList pounds = screen->model()->visibleCodes();
    EXPECT_TRUE(pounds.contains(QStringLiteral("GBP")));
    EXPECT_TRUE(pounds.contains(QStringLiteral("EGP")));
    EXPECT_FALSE(pounds.contains(QStringLiteral("EUR")));

    // Spaces around the text and its case do not count. The loop then checks that each row left
    // has "eur" in its code or its name, so a filter that lets everything through would fail.
    screen->filterField()->setText(QStringLiteral("  eur "));
    EXPECT_TRUE(screen->model()->visibleCodes().contains(QStringLiteral("EUR")));
    for (const QString& code : screen->model()->visibleCodes()) {
        const QString name = screen->model()->index(rowOf(code)).data(RateHistoryModel::NameRole).toString();
        EXPECT_TRUE(code.toLower().contains(QStringLiteral("eur")) ||
                    name.toLower().contains(QStringLiteral("eur")))
            << code.toStdString();
    }

    screen->filterField()->setText(QStringLiteral("Zorkmid"));
    ASSERT_EQ(screen->content(), Content::noMatch);
    // The message quotes the text as typed, capital letter included.
    EXPECT_EQ(screen->noMatchLabel()->text(), QStringLiteral("No currencies match \"Zorkmid\"."));

    // Switching the segment clears the filter.
    QTest::mouseClick(screen->myCurrenciesSegment(), Qt::LeftButton);
    EXPECT_TRUE(screen->filterField()->text().isEmpty());
    EXPECT_FALSE(screen->showAll());
}

// Thousands get a comma, the third decimal is rounded (1234.5678 gives 1,234.568) and zeros at the
// end are dropped, so 190 has no decimal point. Small rates lose digits the same way: 0.0052 reads
// 0.005.
TEST(RateHistoryDataTest, NumbersAreGroupedWithAtMostThreeDecimals) {
    EXPECT_EQ(RateHistoryData::formatRate(1234.5678), QStringLiteral("1,234.568"));
    EXPECT_EQ(RateHistoryData::formatRate(1.2), QStringLiteral("1.2"));
    EXPECT_EQ(RateHistoryData::formatRate(190), QStringLiteral("190"));
    EXPECT_EQ(RateHistoryData::formatRate(0.0052), QStringLiteral("0.005"));
    EXPECT_EQ(RateHistoryData::formatRate(20543.1), QStringLiteral("20,543.1"));
}

// A weekday counts as the first of the seven, while a Sunday steps back to Friday. Public holidays
// are not skipped: 1 January 2025, a Wednesday, is in the list.
TEST(RateHistoryDataTest, TradingDaysSkipWeekendsFromAnyStart) {
    const QList<QDate> fromMonday = RateHistoryData::lastTradingDays(QDate(2025, 1, 6));
    EXPECT_EQ(fromMonday,
              (QList<QDate>{QDate(2025, 1, 6), QDate(2025, 1, 3), QDate(2025, 1, 2), QDate(2025, 1, 1),
                            QDate(2024, 12, 31), QDate(2024, 12, 30), QDate(2024, 12, 27)}));
    const QList<QDate> fromSunday = RateHistoryData::lastTradingDays(QDate(2025, 1, 12));
    EXPECT_EQ(fromSunday.front(), QDate(2025, 1, 10));
    EXPECT_EQ(fromSunday.size(), 7);
}

// Renders the history in a theme: the texts fit, each currency in view is a card of the theme with readable
// rates. The PNG stays under build/screenshots for a look.
class ExchangeRateHistoryScreenshotTest : public ::testing::TestWithParam<AppThemeMode> {};

// The inner block destroys the world and its widgets before the theme goes back to light, so they
// are not restyled on their way out.
TEST_P(ExchangeRateHistoryScreenshotTest, MyCurrencies) {
    AppThemes::apply(GetParam());
    {
        RateTestWorld world;
        world.onlineFlag = false;
        world.setUserFields(ValueMap{
            {QStringLiteral("enabledCurrencies"), Value(QStringList{"GBP", "EUR", "USD", "JPY", "KES"})}});
        for (int i = 0; i < 7; ++i) {
            const QDate day = QDate(2025, 1, 8).addDays(-i);
            // Leaves out today (i = 0) and the weekend, so the 7th, 6th, 3rd and 2nd have rates
            // that differ from day to day. On the 7th EUR is 1.19 + 0.003 = 1.193.
            if (day.dayOfWeek() < 6 && i != 0) {
                world.cacheRates(day,
                                 ValueMap{{QStringLiteral("EUR"), Value(1.19 + i * 0.003)},
                                          {QStringLiteral("USD"), Value(1.25 - i * 0.004)},
                                          {QStringLiteral("JPY"), Value(194.31 + i)},
                                          {QStringLiteral("AED"), Value(4.59)},
                                          {QStringLiteral("MDL"), Value(23.0)},
                                          {QStringLiteral("UAH"), Value(52.75)}},
                                 10);
            }
        }
        auto* screen = world.show(new ExchangeRateHistoryScreen(world.services()), QSize(760, 620));
        ASSERT_TRUE(waitUntil([&] { return screen->content() == Content::list; }));
        QListView* list = screen->list();
        const auto rectOf = [&](int row) { return list->visualRect(list->model()->index(row, 0)); };
        ASSERT_TRUE(waitUntil([&] { return !rectOf(0).isEmpty(); }));  // the view lays out its rows later
        const QImage image = world.host->grab().toImage();
        ASSERT_TRUE(saveScreenshot(
            image, QStringLiteral("exchange_rate_history_%1.png").arg(AppThemeModeX::name(GetParam()))));

        const AppTheme& theme = AppThemes::current();
        QWidget& host = *world.host;
        EXPECT_THAT(clippedTexts(host), ::testing::IsEmpty());
        EXPECT_THAT(missingTexts(host, {QStringLiteral("Exchange Rate History"),
                                        QStringLiteral("My Currencies"), QStringLiteral("All Currencies")}),
                    ::testing::IsEmpty());
        EXPECT_EQ(colourAt(image, host, *screen->header(), QPoint(screen->header()->width() / 2, 4)),
                  theme.headerBackground);
        const QWidget& viewport = *list->viewport();
        int shown = 0;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QRect rect = rectOf(row);
            // A row cut off at the edge of the viewport would give samples from outside its card,
            // so partly visible rows are passed over.
            if (!viewport.rect().contains(rect)) continue;
            ++shown;
            SCOPED_TRACE(
                list->model()->index(row, 0).data(RateHistoryModel::CodeRole).toString().toStdString());
            // Each currency is a card of the theme with readable rates on it.
            EXPECT_EQ(colourAt(image, host, viewport, QPoint(rect.center().x(), rect.top() + 4)),
                      theme.cardBackground);
            EXPECT_GE(inkContrast(image, host, viewport, rect), 4.5);
        }
        // Keeps the loop honest: with no row fully in view it would check nothing and still pass.
        EXPECT_GE(shown, 2);
        world.finish({ExchangeRateHistoryScreen::workerPool()});
    }
    AppThemes::apply(AppThemeMode::light);
}

// The theme's name becomes the test's suffix. gtest accepts letters, digits and underscores there
// and wants the names to be unique.
INSTANTIATE_TEST_SUITE_P(Themes, ExchangeRateHistoryScreenshotTest,
                         ::testing::Values(AppThemeMode::light, AppThemeMode::dark),
                         [](const auto& info) { return AppThemeModeX::name(info.param).toStdString(); });

}  // namespace
}  // namespace quorvel
