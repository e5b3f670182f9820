/*
 * Drives the add-expense form with simulated keys and clicks and checks what lands in the store,
 * the activity list and the rate server. open() seeds the group, shows the screen and waits until
 * it is loaded; fill() types title and amount, and a click on save starts the write. A successful
 * save sets world.result, so tests wait on that, while tests that expect no write let the form's
 * worker pool finish before they look. Tests that swap world.rates do so before open(), because
 * open() hands the services to the screen's constructor.
 */
#include "features/expenses/add_expense_screen.h"
#include "features/expenses/expense_form_widget.h"
#include "features/expenses/expense_split_editor_widget.h"
#include "features/expenses/forms/expense_forms_world.h"
#include "shared/models/group_activity.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/number_field_message.h"
#include "shared/view_components/progress_spinner.h"
#include "support/fixture_http_server.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::ExpenseFormsWorld;
using testing::FixtureHttpServer;

// Googletest builds a new fixture for each test, so the store, clock, server and messenger start
// afresh. The tests reach the widgets through screen and form, which are valid only after open().
class AddExpenseScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A Wednesday at noon, so that the rate look-up asks for this very day.
        world.auth.clock->set(QDateTime(QDate(2025, 1, 8), QTime(12, 0), Qt::UTC));
    }

    // Seeds group "g" before the screen is built, since the screen loads that group by its id. GBP
    // is the last constructor argument in every test and acts as the group's own currency; the
    // currencies argument lists what the form offers. Entries in the group map set or replace
    // fields of the seeded group, such as members or splitExcludedMembers.
    AddExpenseScreen* open(QStringList currencies = {QStringLiteral("GBP")},
                           QMap<QString, double> groupRates = {}, ValueMap group = {}) {
        world.addGroup(QStringLiteral("g"), std::move(group));
        screen = world.open(new AddExpenseScreen(world.services(), QStringLiteral("g"), GroupType::home,
                                                 QStringLiteral("Flat 4"), std::move(currencies),
                                                 std::move(groupRates), QStringLiteral("GBP")));
        // EXPECT is used because ASSERT macros cannot stand in a function that returns a value. A
        // time-out is therefore recorded as a failure, but the test body still runs on.
        form = screen->form();
        // Loaded, and laid out, so that clicks land on the controls.
        EXPECT_TRUE(waitUntil([this] { return !screen->isLoading() && ExpenseFormsWorld::laidOut(form); }));
        return screen;
    }

    // A rate service asking the loopback server, which answers 1 GBP = `usdPerGbp` USD for today.
    void serveRates(double usdPerGbp) {
        // The options are filled in before the service is made from them, and the new service then
        // replaces the one in world.rates. It has no effect on a screen that open() has already
        // built.
        ExchangeRateService::Options options;
        options.database = world.store;
        // Answers the online check with a constant, so the test does not depend on the state of
        // the machine's network.
        options.isOnline = [] { return true; };
        // The service shares the fixture's clock, so "today" is the same day for the service, the
        // form and the path served below.
        options.clock = world.auth.clock;
        options.sources.frankfurterBaseUrl = server.baseUrl();
        options.sources.supplementalUrlTemplate = server.baseUrl() + QStringLiteral("/supplemental/{date}");
        world.rates = std::make_shared<ExchangeRateService>(options);
        // The day goes through the service's own dateKey() and local time, so the served path
        // matches the requested one in any time zone. A key built by hand from the UTC date could
        // differ by a day.
        const QString day = ExchangeRateService::dateKey(world.auth.clock->nowDateTime().toLocalTime());
        server.serve(QStringLiteral("/v1/") + day, 200,
                     QStringLiteral(R"({"amount":1.0,"base":"GBP","date":"%1","rates":{"USD":%2}})")
                         .arg(day)
                         .arg(usdPerGbp)
                         .toUtf8());
    }

    // Both fields are cleared first because keyClicks adds to the text already there. An empty
    // string types nothing and so leaves the field empty, which the tests on missing input rely
    // on.
    void fill(const QString& title, const QString& amount) {
        form->titleField()->clear();
        QTest::keyClicks(form->titleField(), title);
        form->amountField()->clear();
        QTest::keyClicks(form->amountField(), amount);
    }

    // Reads the raw documents instead of parsed expenses, so an "is empty" check also notices a
    // document that was only partly written.
    std::vector<DocumentSnapshot> expenseDocs() const {
        return world.docs(QStringLiteral("groups/g/expenses"));
    }
    std::vector<DocumentSnapshot> activityDocs() const {
        return world.docs(QStringLiteral("groups/g/activity"));
    }

    // Members are destroyed in reverse order, so the server goes before the world that holds the
    // rate service.
    ExpenseFormsWorld world;
    FixtureHttpServer server;
    // The fixture does not delete these two pointers. form belongs to the screen that open() made
    // last, so both change together.
    AddExpenseScreen* screen = nullptr;
    ExpenseFormWidget* form = nullptr;
};

TEST_F(AddExpenseScreenTest, OpensWithTheGroupsMembersTickedAndTheSignedInUserPaying) {
    // The group excludes Carol from splits, so her box exists but starts unticked, and the
    // involved users are Ada and Bob.
    open({QStringLiteral("GBP")}, {},
         {{"splitExcludedMembers", Value(QStringList{QStringLiteral("carol")})}});
    EXPECT_EQ(screen->header()->title(), QStringLiteral("Add expense"));
    EXPECT_EQ(screen->header()->subtitle(), QStringLiteral("Flat 4"));
    EXPECT_EQ(form->payerField()->currentText(), QStringLiteral("Ada"));
    EXPECT_EQ(form->payer(), world.me);
    EXPECT_EQ(screen->involvedUserIds(), (QStringList{world.me, QStringLiteral("bob")}));
    EXPECT_FALSE(screen->splitEditor()->tickBox(QStringLiteral("carol"))->isChecked());
    // The date comes from the clock set in SetUp, not from the real day.
    EXPECT_EQ(form->dateButton()->text(), QStringLiteral("Jan 8, 2025"));
    EXPECT_EQ(form->currencyLine()->text(), QStringLiteral("Currency: £ British Pound (GBP)"));
    // The one currency on offer is the group's own, so there is nothing to convert and the rate
    // row stays hidden.
    EXPECT_FALSE(form->rateRow()->isVisible());
    EXPECT_EQ(form->amountLabel()->text(), QStringLiteral("Amount (£)"));
    EXPECT_EQ(form->modeField()->currentText(), QStringLiteral("Equal"));
}

TEST_F(AddExpenseScreenTest, UsesTheUsersDefaultModeForTheGroupTypeAndTheFirstMemberWhenHeIsNoMember) {
    // Written before open(), since the form takes its starting mode while loading. The key "home"
    // matches the GroupType::home that open() passes; a default under another group type would not
    // apply here.
    world.store->doc(QStringLiteral("users/") + world.me)
        .set({{"email", "ada@example.com"},
              {"displayName", "Ada"},
              {"splitDefaults", ValueMap{{"home", "percentage"}}}});
    // Ada is signed in but not in this list, so she cannot be preselected as payer and Bob, the
    // first member, takes her place.
    open({QStringLiteral("GBP")}, {},
         {{"members", Value(QStringList{QStringLiteral("bob"), QStringLiteral("carol")})}});
    EXPECT_EQ(form->modeField()->currentText(), QStringLiteral("Percentages"));
    EXPECT_EQ(form->payerField()->currentText(), QStringLiteral("Bob"));
}

TEST_F(AddExpenseScreenTest, AnEmptyTitleOrAZeroAmountWritesNothing) {
    open();
    struct Case {
        const char* title;
        const char* amount;
    };
    // A title of spaces counts as empty, and a lone "." is an amount with no number in it. One
    // open form serves all the cases, which works because no case closes it.
    for (const Case& c :
         {Case{"", "10"}, Case{"   ", "10"}, Case{"Lunch", "0"}, Case{"Lunch", ""}, Case{"Lunch", "."}}) {
        SCOPED_TRACE(std::string(c.title) + " / " + c.amount);
        fill(QString::fromUtf8(c.title), QString::fromUtf8(c.amount));
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        // Lets background work finish before the checks below. Without the wait the store could
        // look empty just because a wrong write had not arrived yet.
        ASSERT_TRUE(settle({ExpenseFormWidget::workerPool()}));
        EXPECT_TRUE(expenseDocs().empty());
        EXPECT_TRUE(activityDocs().empty());
        // An unset result means the screen has not closed, so the next case can go on typing into
        // the same form.
        EXPECT_FALSE(world.result.has_value());
        EXPECT_FALSE(world.messenger->isShowing());
    }
}

TEST_F(AddExpenseScreenTest, SaveSaysAtTheFieldsWhyItStoresNothing) {
    open();
    struct Case {
        const char* title;
        const char* amount;
        const char* titleMessage;
        const char* amountMessage;
    };
    // An empty expected message means that nothing is shown at that field. "-5" gets the format
    // message and not the "above 0" one, and together with an empty title it shows that both
    // fields report at once.
    for (const Case& c :
         {Case{"", "10", "Enter a title", ""}, Case{"Lunch", "0", "", "Enter an amount above 0"},
          Case{"Lunch", "", "", "Enter an amount above 0"},
          Case{"", "-5", "Enter a title", "Enter an amount like 12.50"},
          Case{"Lunch", "1.239", "", "Use at most 2 decimals"}}) {
        SCOPED_TRACE(std::string(c.title) + " / " + c.amount);
        fill(QString::fromUtf8(c.title), QString::fromUtf8(c.amount));
        // Ctrl+Enter asks even while the button is off.
        QTest::keyClick(form->titleField(), Qt::Key_Return, Qt::ControlModifier);
        // waitForDone() only blocks until the workers end. What they queued for the main thread is
        // delivered by processEvents(), so the order of the two calls matters.
        ExpenseFormWidget::workerPool()->waitForDone();
        QApplication::processEvents();
        EXPECT_TRUE(expenseDocs().empty());
        // A hidden label may still hold text from an earlier case, so its text counts only while
        // it is visible.
        EXPECT_EQ(form->titleMessage()->isVisible() ? form->titleMessage()->text() : QString(),
                  QString::fromUtf8(c.titleMessage));
        EXPECT_EQ(form->amountMessage()->isVisible() ? form->amountMessage()->text() : QString(),
                  QString::fromUtf8(c.amountMessage));
        // The amount's message is repeated as the field's accessible description for screen
        // readers, and it must be empty again once the message is gone.
        EXPECT_EQ(form->amountField()->accessibleDescription(), QString::fromUtf8(c.amountMessage));
    }
}

TEST_F(AddExpenseScreenTest, AnAmountWithADecimalCommaIsSavedAsTyped) {
    open();
    // The comma is read as a decimal mark: "12,50" becomes 12.5, not 1250.
    fill(QStringLiteral("Taxi"), QStringLiteral("12,50"));
    ASSERT_TRUE(form->saveButton()->isEnabled());
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return world.result.has_value(); }));
    const std::vector<Expense> expenses = world.expenses(QStringLiteral("g"));
    ASSERT_EQ(expenses.size(), 1u);
    EXPECT_EQ(expenses.front().totalAmount, 12.5);
    // 12.50 does not divide evenly into pence among the three members, so the test checks the sum
    // of the shares and not each share. The tolerance covers the rounding of adding doubles, while
    // 12.5 itself is exact and can be compared directly above.
    double shares = 0;
    for (const ExpenseSplit& split : world.splitsOf(QStringLiteral("g"), expenses.front().id))
        shares += split.shareAmount;
    EXPECT_NEAR(shares, 12.5, 1e-9);
}

TEST_F(AddExpenseScreenTest, SavingWritesTheExpenseItsSplitsInOrderAndTheActivityThenCloses) {
    // Ada pays but is left out of splits; nine pounds among three others leaves her an entry of 0.00.
    open({QStringLiteral("GBP")}, {},
         {{"members", Value(QStringList{world.me, QStringLiteral("bob"), QStringLiteral("carol"),
                                        QStringLiteral("dave")})},
          {"splitExcludedMembers", Value(QStringList{world.me})}});
    // The spaces around the title are there to be trimmed: the store must hold "Groceries", as
    // checked below.
    fill(QStringLiteral("  Groceries "), QStringLiteral("9.00"));
    // The entry is looked up by its text, so the test does not depend on the order of the list.
    // Were the text missing, findText would give -1 and the box would be left without a selection.
    form->repeatsField()->setCurrentIndex(form->repeatsField()->findText(QStringLiteral("Weekly")));
    QTest::mouseClick(form->privateSwitch(), Qt::LeftButton);
    ASSERT_TRUE(form->privateSwitch()->isChecked());
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([this] { return world.result.has_value(); }));
    EXPECT_TRUE(*world.result);
    const std::vector<Expense> expenses = world.expenses(QStringLiteral("g"));
    ASSERT_EQ(expenses.size(), 1u);
    const Expense& saved = expenses.front();
    EXPECT_EQ(saved.title, QStringLiteral("Groceries"));
    EXPECT_EQ(saved.totalAmount, 9.0);
    EXPECT_EQ(saved.paidBy, world.me);
    EXPECT_EQ(saved.currencyCode, QStringLiteral("GBP"));
    EXPECT_FALSE(saved.exchangeRate.has_value());
    // The test never picks a category, so this is the form's default.
    EXPECT_EQ(saved.category, QStringLiteral("OTHER_MISC"));
    EXPECT_EQ(saved.recurrence, RecurrenceRule::weekly);
    ASSERT_TRUE(saved.nextDueDate.has_value());
    // Weekly puts the next due date seven days after the expense's own date: an expense of January
    // 8 falls due again on January 15.
    EXPECT_EQ(*saved.nextDueDate, saved.expenseDate.addDays(7));
    EXPECT_TRUE(saved.isPrivate);
    // Notes left empty are stored as absent, not as an empty string.
    EXPECT_FALSE(saved.notes.has_value());

    // One batch holds everything; its split documents follow the split's order, the zero entry included.
    const auto batches = world.database->batches();
    ASSERT_EQ(batches.size(), 1u);
    std::vector<std::pair<QString, double>> written;
    for (const WriteOperation& op : batches.front()) {
        // The batch also holds writes that are not splits, so the path picks out the split
        // documents. Collecting them in batch order is what lets the comparison below check the
        // order too.
        if (op.documentPath.contains(QStringLiteral("/splits/"))) {
            EXPECT_EQ(op.data.value(QStringLiteral("expenseItemId")).toString(), saved.id);
            written.emplace_back(op.data.value(QStringLiteral("userId")).toString(),
                                 op.data.value(QStringLiteral("shareAmount")).toDouble());
        }
    }
    // 9.00 over Bob, Carol and Dave is 3.00 each. Ada paid but takes no part, so her 0.00 entry
    // comes last; comparing vectors makes both the order and that entry count.
    const std::vector<std::pair<QString, double>> expected{{QStringLiteral("bob"), 3.0},
                                                           {QStringLiteral("carol"), 3.0},
                                                           {QStringLiteral("dave"), 3.0},
                                                           {world.me, 0.0}};
    EXPECT_EQ(written, expected);
    EXPECT_EQ(world.splitsOf(QStringLiteral("g"), saved.id).size(), 4u);

    const auto activity = activityDocs();
    ASSERT_EQ(activity.size(), 1u);
    const GroupActivity entry = GroupActivity::fromFirestore(activity.front().data());
    EXPECT_EQ(entry.type, ActivityType::expenseAdded);
    EXPECT_EQ(entry.actorId, world.me);
    EXPECT_EQ(entry.description, QStringLiteral("\"Groceries\" · £9.00"));
    EXPECT_EQ(entry.expenseId, std::optional<QString>(saved.id));
    // The activity entry carries the private mark of the expense, so readers of the list can treat
    // both alike.
    EXPECT_TRUE(entry.isPrivate);
}

TEST_F(AddExpenseScreenTest, AFailedSaveStoresNothingAndKeepsTheFormOpen) {
    open();
    fill(QStringLiteral("Rent"), QStringLiteral("30"));
    // Set after open(), so that seeding and loading run normally and the save is what fails.
    world.database->failWrites = true;
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([this] { return world.messenger->isShowing(); }));
    EXPECT_TRUE(world.messenger->currentText().startsWith(QStringLiteral("Failed to save: ")));
    // The result must stay unset, as the user needs the open form, the typed title and an enabled
    // button to try again.
    EXPECT_FALSE(world.result.has_value());
    EXPECT_TRUE(expenseDocs().empty());
    EXPECT_TRUE(activityDocs().empty());
    EXPECT_EQ(form->titleField()->text(), QStringLiteral("Rent"));
    EXPECT_TRUE(form->saveButton()->isEnabled());
}

TEST_F(AddExpenseScreenTest, AForeignCurrencyTakesTheGroupRateAndRefreshFetchesTheLiveOne) {
    serveRates(1.25);
    open({QStringLiteral("GBP"), QStringLiteral("USD")}, {{QStringLiteral("USD"), 0.75}});
    // Two currencies give a row of segments in the order passed in, so index 1 is USD.
    ASSERT_EQ(form->currencySegments().size(), 2);
    EXPECT_EQ(form->currencySegments().at(1)->text(), QStringLiteral("$ USD"));
    QTest::mouseClick(form->currencySegments().at(1), Qt::LeftButton);

    ASSERT_TRUE(form->rateRow()->isVisible());
    EXPECT_EQ(form->rateLabel()->text(), QStringLiteral("1 USD = __ GBP"));
    EXPECT_EQ(form->rateField()->text(), QStringLiteral("0.7500"));
    EXPECT_EQ(form->rateSuffix()->text(), QStringLiteral("Group"));
    EXPECT_TRUE(form->rateSuffix()->isVisible());
    EXPECT_EQ(form->amountLabel()->text(), QStringLiteral("Amount ($)"));
    // The group's rate fills the field without a look-up, so the server has seen no request up to
    // here.
    EXPECT_EQ(server.requestCount(), 0);

    QTest::mouseClick(form->rateRefreshButton(), Qt::LeftButton);
    // Checked before the wait, while the answer is still out: the spinner stands in for the
    // refresh button, and they swap back once the rate has arrived.
    EXPECT_TRUE(form->rateSpinner()->isVisible());
    EXPECT_FALSE(form->rateRefreshButton()->isVisible());
    ASSERT_TRUE(waitUntil([this] { return form->rateSuffix()->text() == QStringLiteral("BoE"); }));
    // 1 GBP = 1.25 USD, so 1 USD = 0.8 GBP.
    EXPECT_EQ(form->rateField()->text(), QStringLiteral("0.8000"));
    // One request is enough: the first source's answer gives the rate, so the supplemental one is
    // not asked.
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_FALSE(form->rateSpinner()->isVisible());
    EXPECT_TRUE(form->rateRefreshButton()->isVisible());
}

TEST_F(AddExpenseScreenTest, ARateTypedOverAFetchedOneLosesItsMarkAndIsSaved) {
    serveRates(1.6);
    open({QStringLiteral("GBP"), QStringLiteral("USD")});
    QTest::mouseClick(form->currencySegments().at(1), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return form->rateSuffix()->text() == QStringLiteral("BoE"); }));
    // 1 USD = 1 / 1.6 GBP.
    EXPECT_EQ(form->rateField()->text(), QStringLiteral("0.6250"));

    form->rateField()->clear();
    QTest::keyClicks(form->rateField(), QStringLiteral("0.7"));
    // The mark tells where a rate came from, so it must go as soon as the text is the user's own.
    EXPECT_FALSE(form->rateSuffix()->isVisible());
    fill(QStringLiteral("Taxi"), QStringLiteral("20"));
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return world.result.has_value(); }));
    const Expense saved = world.expenses(QStringLiteral("g")).front();
    EXPECT_EQ(saved.currencyCode, QStringLiteral("USD"));
    // The typed text and the literal parse to the same double, so an exact comparison is right.
    // The fetched 0.625 must not come back on save.
    EXPECT_EQ(saved.exchangeRate, std::optional<double>(0.7));
    const GroupActivity entry = GroupActivity::fromFirestore(activityDocs().front().data());
    // The activity shows the amount in the expense's currency: $20.00, not the £14.00 it converts
    // to.
    EXPECT_EQ(entry.description, QStringLiteral("\"Taxi\" · $20.00"));
}

// The numbers are kept as text so that perGbp enters the JSON digit for digit and the other
// columns can be compared with the form's text exactly.
struct FullPrecisionCase {
    const char* name;
    const char* code;
    const char* perGbp;
    const char* amount;
    const char* shownRate;
    const char* converted;
};

// Googletest finds this overload by argument lookup and prints the case's name where it would
// otherwise dump the struct's bytes.
void PrintTo(const FullPrecisionCase& c, std::ostream* out) { *out << c.name; }

class AddExpenseFullPrecisionTest : public AddExpenseScreenTest,
                                    public ::testing::WithParamInterface<FullPrecisionCase> {};

TEST_P(AddExpenseFullPrecisionTest, TheFetchedRateIsSavedWholeAndConvertsToTheCent) {
    const FullPrecisionCase& c = GetParam();
    // Called to set up the service; its USD answer is then replaced by the one below, served at
    // the same path with the case's own currency.
    serveRates(1.25);
    const QString day = ExchangeRateService::dateKey(world.auth.clock->nowDateTime().toLocalTime());
    server.serve(QStringLiteral("/v1/") + day, 200,
                 QStringLiteral(R"({"base":"GBP","date":"%1","rates":{"%2":%3}})")
                     .arg(day, QLatin1String(c.code), QLatin1String(c.perGbp))
                     .toUtf8());
    open({QStringLiteral("GBP"), QString::fromLatin1(c.code)});
    QTest::mouseClick(form->currencySegments().at(1), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return form->rateSuffix()->text() == QStringLiteral("BoE"); }));
    // The field shows a shortened rate: 1 / 20543.87 appears as 0.00004868 and 1 / 193.47 as
    // 0.0052.
    EXPECT_EQ(form->rateField()->text(), QLatin1String(c.shownRate));

    fill(QStringLiteral("Villa"), QString::fromLatin1(c.amount));
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return world.result.has_value(); }));
    const Expense saved = world.expenses(QStringLiteral("g")).front();
    ASSERT_TRUE(saved.exchangeRate.has_value());
    // The saved rate must be the full quotient, not the shown text.
    EXPECT_DOUBLE_EQ(*saved.exchangeRate, 1.0 / QByteArray(c.perGbp).toDouble());
    // For the rupiah case, 3000000 / 20543.87 gives 146.03, while the shown 0.00004868 would give
    // 146.04. The saved rate must therefore keep more digits than the field displays.
    EXPECT_EQ(QString::number(saved.totalAmount * *saved.exchangeRate, 'f', 2), QLatin1String(c.converted));
}

// Four decimals would have read 0.0000 (IDR: £0.00) or 0.0052 (JPY: £64.19).
INSTANTIATE_TEST_SUITE_P(
    Currencies, AddExpenseFullPrecisionTest,
    ::testing::Values(FullPrecisionCase{"Rupiah", "IDR", "20543.87", "3000000", "0.00004868", "146.03"},
                      FullPrecisionCase{"Yen", "JPY", "193.47", "12345", "0.0052", "63.81"}),
    [](const ::testing::TestParamInfo<FullPrecisionCase>& info) { return std::string(info.param.name); });

TEST_F(AddExpenseScreenTest, ARateServiceThatHangsIsGivenUpAndTheFormStaysUsable) {
    testing::SilentTcpListener silent;
    ExchangeRateService::Options options;
    options.database = world.store;
    options.isOnline = [] { return true; };
    options.clock = world.auth.clock;
    options.sources.frankfurterBaseUrl = silent.baseUrl();
    options.sources.supplementalUrlTemplate = silent.baseUrl() + QStringLiteral("/{date}");
    // The service's own limit is longer than the 200 ms the screen gets below, so the screen gives
    // up first and the request is still pending at that moment.
    options.requestTimeout = std::chrono::milliseconds(300);
    world.rates = std::make_shared<ExchangeRateService>(options);
    open({QStringLiteral("GBP"), QStringLiteral("USD")});
    // Needs the screen to exist, and must come before the click that starts the look-up.
    screen->setRateTimeout(200);

    QTest::mouseClick(form->currencySegments().at(1), Qt::LeftButton);
    EXPECT_TRUE(form->rateSpinner()->isVisible());
    ASSERT_TRUE(waitUntil([this] { return !form->isFetchingRate(); }, 2000));
    // Giving up leaves the field empty and brings the refresh button back, so the user can type a
    // rate or ask again.
    EXPECT_EQ(form->rateField()->text(), QString());
    EXPECT_FALSE(form->rateSuffix()->isVisible());
    EXPECT_TRUE(form->rateRefreshButton()->isVisible());

    // The user types a rate and saves while the late answer is still out.
    QTest::keyClicks(form->rateField(), QStringLiteral("0.79"));
    fill(QStringLiteral("Museum"), QStringLiteral("12"));
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return world.result.has_value(); }));
    // The typed rate is what gets stored, whatever becomes of the request that was given up.
    EXPECT_EQ(world.expenses(QStringLiteral("g")).front().exchangeRate, std::optional<double>(0.79));
}

struct MissingRateCase {
    const char* name;
    bool groupFixesTheRate;
};

void PrintTo(const MissingRateCase& c, std::ostream* out) { *out << c.name; }

class AddExpenseMissingRateTest : public AddExpenseScreenTest,
                                  public ::testing::WithParamInterface<MissingRateCase> {};

// The rate services are out of reach, so the field stays empty unless the group fixes the rate.
TEST_P(AddExpenseMissingRateTest, SaveAsksForARateUnlessTheGroupFixesIt) {
    // The port refuses connections, so look-ups fail quickly instead of running into a time-out as
    // in the test above.
    testing::RefusingTcpPort refusing;
    ExchangeRateService::Options options;
    options.database = world.store;
    options.isOnline = [] { return true; };
    options.clock = world.auth.clock;
    options.sources.frankfurterBaseUrl = refusing.baseUrl();
    options.sources.supplementalUrlTemplate = refusing.baseUrl() + QStringLiteral("/{date}");
    world.rates = std::make_shared<ExchangeRateService>(options);
    QMap<QString, double> groupRates;
    // This entry is the only difference between the two cases; everything up to the save is the
    // same.
    if (GetParam().groupFixesTheRate) groupRates.insert(QStringLiteral("USD"), 0.75);
    open({QStringLiteral("GBP"), QStringLiteral("USD")}, groupRates);
    QTest::mouseClick(form->currencySegments().at(1), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return !form->isFetchingRate(); }));
    form->rateField()->clear();  // even the group's rate taken out of the field
    fill(QStringLiteral("Tickets"), QStringLiteral("100"));
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);

    // With a group rate the save goes through although the field is empty. The expense is stored
    // without a rate of its own, so the 0.75 is not copied into it.
    if (GetParam().groupFixesTheRate) {
        ASSERT_TRUE(waitUntil([this] { return world.result.has_value(); }));
        EXPECT_FALSE(world.expenses(QStringLiteral("g")).front().exchangeRate.has_value());
        return;
    }
    // No result will arrive to wait for, so the workers are drained before checking that nothing
    // was stored.
    ExpenseFormWidget::workerPool()->waitForDone();
    QApplication::processEvents();
    EXPECT_TRUE(expenseDocs().empty());
    EXPECT_TRUE(form->rateMessage()->isVisible());
    EXPECT_EQ(form->rateMessage()->text(), QStringLiteral("Enter the rate for 1 USD in GBP"));

    // A typed rate takes the message away and saves.
    QTest::keyClicks(form->rateField(), QStringLiteral("0.79"));
    EXPECT_FALSE(form->rateMessage()->isVisible());
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return world.result.has_value(); }));
    EXPECT_EQ(world.expenses(QStringLiteral("g")).front().exchangeRate, std::optional<double>(0.79));
}

INSTANTIATE_TEST_SUITE_P(Rates, AddExpenseMissingRateTest,
                         ::testing::Values(MissingRateCase{"NoRateAnywhere", false},
                                           MissingRateCase{"GroupFixedRate", true}),
                         [](const ::testing::TestParamInfo<MissingRateCase>& info) {
                             // The name becomes part of the test's name, so it must be unique in
                             // the suite and hold only letters, digits or underscores.
                             return std::string(info.param.name);
                         });

TEST_F(AddExpenseScreenTest, CurrencySelectorTakesItsFormFromTheNumberOfCurrencies) {
    // Five currencies give a drop-down list, where two gave segments and one a plain line of text.
    // The group's own GBP is last on purpose, to show that the first entry, EUR, is preselected.
    open({QStringLiteral("EUR"), QStringLiteral("USD"), QStringLiteral("JPY"), QStringLiteral("CHF"),
          QStringLiteral("GBP")});
    ASSERT_NE(form->currencyField(), nullptr);
    EXPECT_TRUE(form->currencySegments().isEmpty());
    EXPECT_EQ(form->currencyField()->count(), 5);
    EXPECT_EQ(form->currencyField()->currentText(), QStringLiteral("€ Euro (EUR)"));
    EXPECT_EQ(form->selectedCurrency(), QStringLiteral("EUR"));
    EXPECT_TRUE(form->rateRow()->isVisible());

    form->currencyField()->setCurrentIndex(4);
    // setCurrentIndex does not emit activated, which Qt sends for a user's choice, so the test
    // emits it by hand. Back on GBP, the rate row must hide again.
    emit form->currencyField()->activated(4);
    EXPECT_EQ(form->selectedCurrency(), QStringLiteral("GBP"));
    EXPECT_FALSE(form->rateRow()->isVisible());
}

}  // namespace
}  // namespace quorvel
