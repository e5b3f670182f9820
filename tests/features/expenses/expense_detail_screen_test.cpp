/*
 * Checks what the detail page of an expense shows and how it closes, mostly through the real
 * screen pushed on a navigator in a visible window. A test stores an expense through db_, open
 * builds the screen over a FaultyDatabase that wraps the same db_, and shown waits for the load
 * and returns the list rows as text. The value a closed page hands back ends up in results. Two
 * tests drive ExpenseDetailModel without a screen, and the last suite renders the page in both
 * themes and measures colours and contrast.
 */
#include "features/expenses/expense_detail_screen.h"
#include "features/expenses/expense_detail_model.h"
#include "features/expenses/expense_writer.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/navigator.h"
#include "support/faulty_database.h"
#include "support/record_store_fixture.h"
#include "support/screenshot_checks.h"
#include "support/wait_until.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QImage>
#include <QListView>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <cmath>
#include <limits>

#include <gmock/gmock.h>

namespace quorvel {
namespace {

using testing::clippedTexts;
using testing::colourAt;
using testing::inkContrast;
using testing::missingTexts;
using testing::saveScreenshot;

// The page as a user sees it: pushed on a navigator inside a window.
class ExpenseDetailScreenTest : public RecordStoreFixture {
  protected:
    void SetUp() override {
        RecordStoreFixture::SetUp();
        // Screens read through this wrapper while tests write to db_ itself, so a fault set on it
        // hits only the page's side.
        failing = std::make_shared<FaultyDatabase>(db_);
        window = std::make_unique<QWidget>();
        window->resize(560, 640);
        navigator = new Navigator(window.get());
        navigator->resize(window->size());
        navigator->setHome(new QWidget());
        // A child of a hidden window reports isVisible() as false, so the visibility checks need
        // the window shown.
        window->show();
    }

    // The window goes first and takes the navigator and its pages with it; then tasks still in the
    // pool are awaited while the stores they may read are alive.
    void TearDown() override {
        window.reset();
        ExpenseDetailScreen::workerPool()->waitForDone();
    }

    // An expense of 30.00 paid by alice. Without a rate exchangeRate stays empty, which leaves the
    // page to the group's rates or to 1.
    static Expense dinner(const QString& currency, std::optional<double> rate = std::nullopt) {
        Expense e;
        e.houseId = "g1";
        e.title = "Dinner in town";
        e.totalAmount = 30;
        e.paidBy = "alice";
        e.expenseDate = QDateTime(QDate(2025, 4, 3), QTime(19, 30));
        e.currencyCode = currency;
        e.exchangeRate = rate;
        e.category = "OTHER_MISC";
        return e;
    }

    // Stores the expense with splits of the given members and returns it as read back.
    Expense store(const Expense& expense, const std::vector<std::pair<QString, double>>& shares) {
        std::vector<ExpenseSplit> splits;
        // The split's own id and its item id stay empty: these are shares of the whole expense.
        for (const auto& [user, amount] : shares) splits.push_back({QString(), QString(), user, amount});
        GroupActivity added;
        added.description = "added";
        const QString id = ExpenseWriter(db_, clock_).addExpense("g1", expense, splits, added);
        Expense stored = expense;
        // The caller's expense gets the id the writer returned, so that the page can find the
        // stored splits; its other fields are unchanged.
        stored.id = id;
        return stored;
    }

    ExpenseDetailScreen* open(const Expense& expense, const QMap<QString, double>& groupRates = {},
                              const QString& home = "GBP") {
        AppServices services{failing, nullptr, clock_};
        auto* screen = new ExpenseDetailScreen("g1", expense, names, {}, home, groupRates, services);
        // Runs when the page closes, so results stays empty while the page is open, even if a form
        // above it is closed.
        navigator->push(screen, [this](bool changed) { results.push_back(changed); });
        return screen;
    }

    // Waits up to ten seconds for the load. EXPECT_TRUE is used since ASSERT_TRUE cannot stand in
    // a function that returns a value; after a timeout the rows present so far are returned.
    static QStringList shown(ExpenseDetailScreen* screen) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->isLoading(); }, 10000));
        const QAbstractItemModel* model = screen->listView()->model();
        QStringList lines;
        for (int row = 0; row < model->rowCount(); ++row)
            lines.append(model->index(row, 0).data().toString());
        return lines;
    }

    // Ids not listed here, such as zed, appear as Unknown; bob's name is an address and is shown
    // as it stands.
    QMap<QString, QString> names{{"alice", "Alice"}, {"bob", "bob@example.com"}};
    std::shared_ptr<FaultyDatabase> failing;
    std::unique_ptr<QWidget> window;
    Navigator* navigator = nullptr;
    std::vector<bool> results;
};

TEST_F(ExpenseDetailScreenTest, HomeCurrencyExpenseShowsTheSplitWithoutConversions) {
    ExpenseDetailScreen* screen = open(store(dinner("GBP"), {{"alice", 10.0}, {"bob", 20.0}}));
    EXPECT_EQ(screen->header()->title(), "Dinner in town");
    QStringList lines = shown(screen);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "Total: £30.00");
    EXPECT_EQ(lines[1], "Split");
    lines = lines.mid(2);
    lines.sort();
    EXPECT_EQ(lines, QStringList({"Alice £10.00", "bob@example.com £20.00"}));
    EXPECT_TRUE(screen->listView()->isVisible());
}

// The group has a rate for EUR only, which must not be used for dollars; with no rate left the
// page converts at 1, so 30.00 stays 30.00.
TEST_F(ExpenseDetailScreenTest, ForeignExpenseWithoutAnyRateShowsRateOneValues) {
    ExpenseDetailScreen* screen = open(store(dinner("USD"), {{"alice", 30.0}}), {{"EUR", 0.85}});
    const QStringList lines = shown(screen);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "Total: $30.00 (£30.00)");
    EXPECT_EQ(lines[1], "Rate: 1 USD = £1.0000");
    EXPECT_EQ(lines[2], "Split");
    EXPECT_EQ(lines[3], "Alice $30.00 ≈ £30.00");
}

struct RateCase {
    std::optional<double> stored;
    QMap<QString, double> group;
    QString total;
    QString rate;
};

// GoogleTest finds this by argument-dependent lookup and prints the case with it, instead of its
// raw bytes.
void PrintTo(const RateCase& c, std::ostream* out) {
    *out << "stored ";
    if (c.stored)
        *out << *c.stored;
    else
        *out << "none";
    for (auto it = c.group.cbegin(); it != c.group.cend(); ++it)
        *out << ' ' << it.key().toStdString() << ' ' << it.value();
}

class ExpenseDetailRateTest : public ExpenseDetailScreenTest,
                              public ::testing::WithParamInterface<RateCase> {};

TEST_P(ExpenseDetailRateTest, StoredRateThenGroupRateConvertTheTotal) {
    const RateCase& c = GetParam();
    ExpenseDetailScreen* screen = open(store(dinner("EUR", c.stored), {{"alice", 30.0}}), c.group);
    const QStringList lines = shown(screen);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], c.total);
    EXPECT_EQ(lines[1], c.rate);
}

// The stored 0.85 beats the group's 0.9 (30 × 0.85 = 25.50). Without it the group's EUR rate
// counts (30 × 0.9 = 27.00). A group rate for USD alone is no help, so the rate is 1.
INSTANTIATE_TEST_SUITE_P(
    Rates, ExpenseDetailRateTest,
    ::testing::Values(
        RateCase{0.85, {{"EUR", 0.9}}, "Total: €30.00 (£25.50)", "Rate: 1 EUR = £0.8500"},
        RateCase{std::nullopt, {{"EUR", 0.9}}, "Total: €30.00 (£27.00)", "Rate: 1 EUR = £0.9000"},
        RateCase{std::nullopt, {{"USD", 0.8}}, "Total: €30.00 (£30.00)", "Rate: 1 EUR = £1.0000"}));

// Documents are written directly under a fixed id because store only makes splits of the whole
// expense. An item's shares are tied to it by expenseItemId: i1 has two, so two share lines follow
// Pizza, while i2 has none and stands alone. At 0.8, 20.00 becomes 16.00, 12.50 becomes 10.00 and
// 7.50 becomes 6.00.
TEST_F(ExpenseDetailScreenTest, ItemsShowTheirShareLinesAndUnknownNames) {
    const Expense expense = dinner("USD", 0.8);
    const QString id = "e-items";
    db_->doc("groups/g1/expenses/" + id).set(expense.toFirestore());
    db_->doc("groups/g1/expenses/" + id + "/items/i1").set({{"name", "Pizza"}, {"amount", 20}});
    db_->doc("groups/g1/expenses/" + id + "/items/i2").set({{"name", "Wine"}, {"amount", 10}});
    db_->doc("groups/g1/expenses/" + id + "/splits/s1")
        .set({{"expenseItemId", "i1"}, {"userId", "alice"}, {"shareAmount", 12.5}});
    db_->doc("groups/g1/expenses/" + id + "/splits/s2")
        .set({{"expenseItemId", "i1"}, {"userId", "zed"}, {"shareAmount", 7.5}});
    // A whole-expense split is not shown while the expense has items.
    db_->doc("groups/g1/expenses/" + id + "/splits/s3")
        .set({{"expenseItemId", id}, {"userId", "bob"}, {"shareAmount", 30}});
    Expense stored = expense;
    stored.id = id;

    const QStringList lines = shown(open(stored));
    EXPECT_EQ(lines, QStringList({"Total: $30.00 (£24.00)", "Rate: 1 USD = £0.8000", "Items",
                                  "Pizza – $20.00 (£16.00)", "Alice owes $12.50  ≈ £10.00",
                                  "Unknown owes $7.50  ≈ £6.00", "Wine – $10.00 (£8.00)"}));
}

// The only split points at the expense id, not at i1. Having items is enough to drop the Split
// section, so alice's share appears nowhere.
TEST_F(ExpenseDetailScreenTest, ItemsWhoseSplitsReferToTheExpenseShowNoShareLinesAndNoSplit) {
    const QString id = "e-items";
    db_->doc("groups/g1/expenses/" + id).set(dinner("GBP").toFirestore());
    db_->doc("groups/g1/expenses/" + id + "/items/i1").set({{"name", "Bread"}, {"amount", 2}});
    db_->doc("groups/g1/expenses/" + id + "/splits/s1")
        .set({{"expenseItemId", id}, {"userId", "alice"}, {"shareAmount", 30}});
    Expense stored = dinner("GBP");
    stored.id = id;

    EXPECT_EQ(shown(open(stored)), QStringList({"Total: £30.00", "Items", "Bread – £2.00"}));
}

TEST_F(ExpenseDetailScreenTest, SplitOfAMemberMissingFromTheNamesShowsUnknown) {
    ExpenseDetailScreen* screen = open(store(dinner("GBP"), {{"left-the-group", 30.0}}));
    EXPECT_EQ(shown(screen), QStringList({"Total: £30.00", "Split", "Unknown £30.00"}));
}

TEST_F(ExpenseDetailScreenTest, AFailedReadShowsTheErrorInRed) {
    const Expense stored = store(dinner("GBP"), {{"alice", 30.0}});
    // Only the query for splits fails, matched by path; that alone is enough for the page to hide
    // its list and show the message.
    failing->failQueriesOf("/splits");
    ExpenseDetailScreen* screen = open(stored);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isLoading(); }, 10000));
    EXPECT_EQ(screen->errorMessage(), "Error loading expense:\n[unavailable] read failed");
    EXPECT_FALSE(screen->listView()->isVisible());
}

TEST_F(ExpenseDetailScreenTest, EditActionShowsOnlyWithAFormAndClosesThePageAfterASave) {
    ExpenseDetailScreen* screen = open(store(dinner("GBP"), {{"alice", 30.0}}));
    ASSERT_FALSE(shown(screen).isEmpty());
    EXPECT_FALSE(screen->editButton()->isVisible());
    EXPECT_EQ(screen->editButton()->toolTip(), "Edit expense");
    EXPECT_EQ(screen->editButton()->accessibleName(), "Edit expense");

    QString editedTitle;
    // Setting a factory is what makes the edit button appear; a click on it calls the factory with
    // the group id, the expense and the home currency.
    screen->setEditScreenFactory([&](const QString& groupId, const Expense& expense, const std::vector<User>&,
                                     const QString& home) -> QWidget* {
        editedTitle = groupId + "/" + expense.title + "/" + home;
        return new QWidget();
    });
    ASSERT_TRUE(screen->editButton()->isVisible());

    // Leaving the form without a change keeps the page.
    QTest::mouseClick(screen->editButton(), Qt::LeftButton);
    EXPECT_EQ(editedTitle, "g1/Dinner in town/GBP");
    ASSERT_EQ(navigator->pushedCount(), 2);
    navigator->pop(false);
    EXPECT_EQ(navigator->top(), screen);
    EXPECT_TRUE(results.empty());

    // A save on the form closes the page too, handing true to the group page.
    QTest::mouseClick(screen->editButton(), Qt::LeftButton);
    ASSERT_EQ(navigator->pushedCount(), 2);
    navigator->pop(true);
    EXPECT_EQ(navigator->pushedCount(), 0);
    // One entry only: the values from the form went to the detail page, which passed on the change
    // by closing itself with true.
    EXPECT_EQ(results, std::vector<bool>({true}));
}

TEST(ExpenseDetailModelTest, ARateStoredIntoAnotherCurrencyConvertsOnAndATinyRateKeepsItsFigures) {
    Expense villa;
    villa.id = "e1";
    villa.title = "Villa";
    villa.currencyCode = "IDR";
    villa.totalAmount = 3000000;
    villa.exchangeRate = 1.0 / 25000.0;  // into pounds, as its payer entered it
    villa.exchangeRateCurrency = QStringLiteral("GBP");
    ExpenseDetailModel model(villa, {}, "EUR", {});
    // The stored rate leads to pounds but the page is to show euros, so a second step through the
    // table is needed: 1/25000 × 1.2 = 0.000048.
    model.useConversion(CurrencyConversion{QStringLiteral("EUR"), {}, RateTable{{"EUR", 1.2}}});
    model.setContent({}, {});
    // £120.00 is €144.00 at 1.2 euros to the pound.
    EXPECT_EQ(model.lines().value(0), QStringLiteral("Total: Rp3000000.00 (\u20AC144.00)"));
    // Four decimals would show 0.0000, so a rate this small gets more of them.
    EXPECT_EQ(model.lines().value(1), QStringLiteral("Rate: 1 IDR = \u20AC0.00004800"));
}

// The currency symbol stays and the number is replaced by the word NaN or Infinity. The names map
// is empty, hence Unknown.
TEST(ExpenseDetailModelTest, AmountsThatAreNoNumberShowAsNaN) {
    Expense expense;
    expense.id = "e1";
    expense.title = "Odd";
    expense.currencyCode = "GBP";
    expense.totalAmount = std::numeric_limits<double>::quiet_NaN();
    ExpenseDetailModel model(expense, {}, "GBP", {});
    model.setContent({}, {ExpenseSplit{"s1", "e1", "alice", std::numeric_limits<double>::infinity()}});
    EXPECT_EQ(model.lines(), QStringList({"Total: £NaN", "Split", "Unknown £Infinity"}));
}

// Renders a foreign expense with items and one with a split, in each theme: the title in view, every row
// readable, the header and page in the theme's colours. The PNGs stay under build/screenshots for a look.
class ExpenseDetailScreenshotTest : public ExpenseDetailScreenTest,
                                    public ::testing::WithParamInterface<AppThemeMode> {};

TEST_P(ExpenseDetailScreenshotTest, ItemsAndSplit) {
    AppThemes::apply(GetParam());
    const QString id = "e-items";
    Expense withItems = dinner("EUR", 0.8542);
    withItems.title = "Market in Lisbon";
    withItems.totalAmount = 46.2;
    db_->doc("groups/g1/expenses/" + id).set(withItems.toFirestore());
    db_->doc("groups/g1/expenses/" + id + "/items/i1").set({{"name", "Cheese and bread"}, {"amount", 18.7}});
    db_->doc("groups/g1/expenses/" + id + "/items/i2").set({{"name", "Wine"}, {"amount", 27.5}});
    db_->doc("groups/g1/expenses/" + id + "/splits/s1")
        .set({{"expenseItemId", "i1"}, {"userId", "alice"}, {"shareAmount", 9.35}});
    db_->doc("groups/g1/expenses/" + id + "/splits/s2")
        .set({{"expenseItemId", "i1"}, {"userId", "bob"}, {"shareAmount", 9.35}});
    // zed has no entry in names, so the picture includes an Unknown row. The items add up to the
    // total: 18.70 + 27.50 = 46.20.
    db_->doc("groups/g1/expenses/" + id + "/splits/s3")
        .set({{"expenseItemId", "i2"}, {"userId", "zed"}, {"shareAmount", 27.5}});
    withItems.id = id;
    Expense split = store(dinner("USD"), {{"alice", 10.0}, {"bob", 10.0}, {"carol", 10.0}});

    const AppTheme& theme = AppThemes::current();
    for (const auto& [name, expense] : {std::pair<QString, Expense>{"items", withItems}, {"split", split}}) {
        SCOPED_TRACE(name.toStdString());
        ExpenseDetailScreen* screen = open(expense);
        screen->setEditScreenFactory([](const QString&, const Expense&, const std::vector<User>&,
                                        const QString&) { return new QWidget(); });
        ASSERT_FALSE(shown(screen).isEmpty());
        QListView* list = screen->listView();
        const int count = list->model()->rowCount();
        // In viewport coordinates, and empty until the view has laid out the row.
        const auto rectOf = [&](int row) { return list->visualRect(list->model()->index(row, 0)); };
        ASSERT_TRUE(
            waitUntil([&] { return !rectOf(count - 1).isEmpty(); }));  // the view lays out its rows later
        const QImage image = window->grab().toImage();
        EXPECT_TRUE(
            saveScreenshot(image, "expense_detail_" + name + "_" + AppThemeModeX::name(GetParam()) + ".png"));

        EXPECT_THAT(clippedTexts(*window), ::testing::IsEmpty());
        EXPECT_THAT(missingTexts(*window, {expense.title}), ::testing::IsEmpty());
        EXPECT_EQ(colourAt(image, *window, *screen->header(), QPoint(screen->header()->width() / 2, 4)),
                  theme.headerBackground);
        EXPECT_EQ(colourAt(image, *window, *window, QPoint(8, window->height() - 8)), theme.pageBackground);
        const QWidget& viewport = *list->viewport();
        for (int row = 0; row < count; ++row) {
            SCOPED_TRACE(list->model()->index(row, 0).data().toString().toStdString());
            // A row outside the viewport has no pixels of its own in the image, so the test stops
            // here before measuring contrast.
            ASSERT_TRUE(viewport.rect().contains(rectOf(row))) << "out of view";
            // The first row, the total, must reach 7.0; the others may be fainter but not below
            // 3.0.
            EXPECT_GE(inkContrast(image, *window, viewport, rectOf(row)), row == 0 ? 7.0 : 3.0);
        }
        // Closes the page so that the next one opens on the home widget, not on top of this one.
        navigator->pop(false);
    }
    // The theme is not tied to this window, so the light one is put back for the tests that
    // follow.
    AppThemes::apply(AppThemeMode::light);
}

INSTANTIATE_TEST_SUITE_P(Themes, ExpenseDetailScreenshotTest,
                         ::testing::Values(AppThemeMode::light, AppThemeMode::dark),
                         [](const auto& info) { return AppThemeModeX::name(info.param).toStdString(); });

}  // namespace
}  // namespace quorvel
