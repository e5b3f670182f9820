/*
 * Runs the total balance screen against a seeded test database and checks what it shows while
 * loading, when empty, with a list and after a failure, along with reloading, PDF export and
 * navigation. Tests add users, groups and expenses to world_ and then open the screen, which loads
 * in the background. They wait until settled() holds before they read the rows, the header or the
 * data. Export goes through a share dialog whose opener is replaced, so the files it would open
 * are recorded in opened_. A parameterised test also renders the list in both themes and samples
 * its colours.
 */
#include "features/groups/reports/total_balance_screen.h"

#include "features/groups/list/group_list_screen.h"
#include "features/groups/reports/pdf_reading.h"
#include "features/groups/reports/total_balance_list_view.h"
#include "features/groups/reports/total_balance_rows.h"
#include "features/payments/firestore_payment_repository.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/pdf_share_dialog.h"
#include "support/faulty_database.h"
#include "support/group_list_test_world.h"
#include "support/screenshot_checks.h"
#include "support/wait_until.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quorvel {
namespace {

using testing::clippedTexts;
using testing::colourAt;
using testing::GroupListTestWorld;
using testing::inkContrast;
using testing::missingTexts;
using testing::saveScreenshot;
using Row = TotalBalanceRows::Row;
using Kind = TotalBalanceRows::Kind;

const QString kBob = QStringLiteral("bob");
const QString kCarol = QStringLiteral("carol");

// Holds the database, the window and the recorded files for one test. Records have to be written
// before start() to be part of the first load; later ones show up only after a reload.
class TotalBalanceScreenTest : public ::testing::Test {
  protected:
    // The opener is replaced so that an exported file is recorded and not handed to the desktop.
    // Returning true reports the opening as successful.
    void SetUp() override {
        PdfShareDialog::setOpener([this](const QUrl& url) {
            opened_.push_back(url);
            return true;
        });
        addUser(world_.me, QStringLiteral("Ada"), QStringLiteral("ada@example.com"));
        addUser(kBob, QStringLiteral("Bob"), QStringLiteral("bob@example.com"));
        // Carol has no display name, so the tests can see her e-mail address take its place.
        addUser(kCarol, QString(), QStringLiteral("carol@example.com"));
    }
    void TearDown() override {
        // The order matters. The screen goes first so that it starts no more work, then the pool
        // is drained while world_ still exists for jobs that read from it. The opener is cleared
        // last because it captures this fixture.
        host_.reset();
        TotalBalanceScreen::workerPool()->waitForDone();
        PdfShareDialog::setOpener({});
    }

    // An empty name leaves the displayName field out altogether. set() replaces the whole
    // document, so calling this again for the same id also removes a name stored earlier; the
    // report name test relies on that.
    void addUser(const QString& id, const QString& name, const QString& email) {
        ValueMap data{{QStringLiteral("email"), email}};
        if (!name.isEmpty()) data.insert(QStringLiteral("displayName"), name);
        world_.database->collection(QStringLiteral("users")).doc(id).set(data);
    }
    // The id doubles as the group's name. The extra fields are taken by value because the name and
    // members are added to them here, and they would override entries with those keys.
    void addGroup(const QString& id, const QStringList& members, ValueMap extra = {}) {
        extra.insert(QStringLiteral("name"), id);
        extra.insert(QStringLiteral("members"), Value(members));
        world_.addGroup(id, extra);
    }
    // Three groups in two currencies: Ada is owed 10 overall, Bob is even, Carol owes 10.
    void addThreeGroups() {
        // Ada pays 30 and bears 10 of it, which leaves her at +20 and Bob and Carol at -10 each.
        addGroup(QStringLiteral("flat"), {world_.me, kBob, kCarol});
        world_.addExpense(QStringLiteral("flat"), world_.me, 30, {{world_.me, 10}, {kBob, 10}, {kCarol, 10}});
        // Bob pays 40 EUR and half of it is Ada's. At the rate of 0.5 her 20 EUR count as 10, so
        // she moves from +20 to +10 and Bob from -10 to 0.
        addGroup(QStringLiteral("paris"), {world_.me, kBob},
                 {{QStringLiteral("defaultExchangeRates"), ValueMap{{QStringLiteral("EUR"), 0.5}}}});
        world_.addExpense(QStringLiteral("paris"), kBob, 40, {{world_.me, 20}, {kBob, 20}}, false,
                          QStringLiteral("EUR"));
        // An archived group without expenses: it must change neither the sums nor the list of
        // people.
        addGroup(QStringLiteral("quiet"), {world_.me, kCarol}, {{QStringLiteral("archived"), true}});
    }

    // Shows the screen in a window without margins, so the given size is the size of the screen
    // itself. The returned pointer belongs to host_: it stays valid until TearDown() or until
    // another start() replaces the window. The load has not finished when this returns, so wait
    // for settled() before reading results.
    TotalBalanceScreen* start(AppServices services, QSize size = QSize(720, 760)) {
        host_ = std::make_unique<QWidget>();
        host_->resize(size);
        auto* layout = new QVBoxLayout(host_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        new SnackBarMessenger(host_.get());
        auto* screen = new TotalBalanceScreen(std::move(services), host_.get());
        layout->addWidget(screen);
        host_->show();
        return screen;
    }
    TotalBalanceScreen* start() { return start(world_.services()); }

    // True for the list, the empty state and the error alike, so a test still has to assert which
    // one it got. After a reload the old list would satisfy it as well; waiting on it works only
    // because the screen goes back to loading as soon as the reload is asked for.
    static bool settled(TotalBalanceScreen* screen) {
        return screen->content() != TotalBalanceScreen::Content::loading;
    }
    // Flattens each row to its non-empty parts, so a whole list can be compared at once. A balance
    // row without a subtitle becomes, for example, "You | +£10.00".
    static QStringList texts(TotalBalanceScreen* screen) {
        QStringList result;
        for (const Row& row : screen->rows()->rows()) {
            QStringList parts{row.title};
            if (!row.subtitle.isEmpty()) parts << row.subtitle;
            if (!row.amount.isEmpty()) parts << row.amount;
            result << parts.join(QStringLiteral(" | "));
        }
        return result;
    }
    // The dialog appears only once the PDF has been made, hence the long limit. The result is null
    // if none turns up in time, so callers must check it before use.
    PdfShareDialog* shareDialog(TotalBalanceScreen* screen) {
        PdfShareDialog* dialog = nullptr;
        waitUntil([&] { return (dialog = screen->findChild<PdfShareDialog*>()) != nullptr; }, 30000);
        return dialog;
    }

    // Declared first and therefore destroyed last, after the window whose screen reads from it.
    GroupListTestWorld world_;
    std::unique_ptr<QWidget> host_;
    std::vector<QUrl> opened_;
};

// The header is checked before the load has finished, so its texts and buttons must not depend on
// loaded data.
TEST_F(TotalBalanceScreenTest, HeaderCarriesTitleSubtitleAndBothActions) {
    TotalBalanceScreen* screen = start();
    EXPECT_EQ(screen->header()->title(), QStringLiteral("Total balance"));
    EXPECT_EQ(screen->header()->subtitle(), QStringLiteral("Across all groups"));
    EXPECT_EQ(screen->exportButton()->accessibleName(), QStringLiteral("Export PDF"));
    EXPECT_EQ(screen->refreshButton()->accessibleName(), QStringLiteral("Refresh"));
    EXPECT_TRUE(screen->header()->actionWidgets().contains(screen->exportButton()));
    EXPECT_TRUE(screen->header()->actionWidgets().contains(screen->refreshButton()));
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }));
}

TEST_F(TotalBalanceScreenTest, UserWithoutGroupsIsAllSettled) {
    TotalBalanceScreen* screen = start();
    // Checked before waitUntil() lets events run, while the result of the load cannot have reached
    // the screen yet.
    EXPECT_EQ(screen->content(), TotalBalanceScreen::Content::loading);
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }));
    EXPECT_EQ(screen->content(), TotalBalanceScreen::Content::empty);
    QStringList labels;
    // The screen also holds labels of states that are not showing, so only the visible ones are
    // collected.
    for (QLabel* label : screen->findChildren<QLabel*>())
        if (label->isVisibleTo(screen)) labels << label->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("All settled up!")));
    EXPECT_TRUE(labels.contains(QStringLiteral("You have no outstanding balances across any group.")));
}

// Without a single expense the screen stays in its empty state. Records that cancel each other out
// lead to the list instead, as OppositeDebtsInTwoGroupsCancelOut shows.
TEST_F(TotalBalanceScreenTest, GroupsWithoutRecordsAreAllSettledToo) {
    addGroup(QStringLiteral("flat"), {world_.me, kBob});
    TotalBalanceScreen* screen = start();
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }));
    EXPECT_EQ(screen->content(), TotalBalanceScreen::Content::empty);
}

TEST_F(TotalBalanceScreenTest, SumsEveryGroupInTheDefaultCurrency) {
    addThreeGroups();
    TotalBalanceScreen* screen = start();
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }));
    ASSERT_EQ(screen->content(), TotalBalanceScreen::Content::list);
    // The order is fixed: the overall card, the settlements heading, the settlements, the balances
    // heading, then the user ahead of everyone else. A gain or zero has its plus before the
    // currency symbol, while a debt has its minus after it. Bob stays listed although he is even.
    const QStringList expected{
        QStringLiteral("You are owed \u00A3"
                       "10.00 | Overall across all your groups."),
        QStringLiteral("Suggested settlements | 1 payment to settle everything"),
        // The receiver is shown by his name, not as "You"; Carol has no name, so her address stands in.
        QStringLiteral("carol@example.com pays Ada | \u00A3"
                       "10.00"),
        QStringLiteral("All balances | Net position across every group"),
        QStringLiteral("You | +\u00A3"
                       "10.00"),
        QStringLiteral("Bob | +\u00A3"
                       "0.00"),
        QStringLiteral("carol@example.com | \u00A3-10.00"),
    };
    EXPECT_EQ(texts(screen), expected);
    // Row 4 is the "You" row: the card, two headings and one settlement come before it.
    EXPECT_TRUE(screen->rows()->rows()[4].mine);
    EXPECT_EQ(screen->data()->currentUid, world_.me);
    EXPECT_NEAR(screen->data()->myBalance, 10.0, 1e-9);
}

TEST_F(TotalBalanceScreenTest, DeletedGroupsNoLongerCount) {
    addGroup(QStringLiteral("flat"), {world_.me, kBob});
    world_.addExpense(QStringLiteral("flat"), world_.me, 20, {{world_.me, 10}, {kBob, 10}});
    // If this group counted, Ada would owe Carol 30 and end at -20. The expected +10 comes from
    // "flat" alone.
    addGroup(QStringLiteral("old flat"), {world_.me, kCarol}, {{QStringLiteral("deleted"), true}});
    world_.addExpense(QStringLiteral("old flat"), kCarol, 60, {{world_.me, 30}, {kCarol, 30}});
    TotalBalanceScreen* screen = start();
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }));
    ASSERT_EQ(screen->content(), TotalBalanceScreen::Content::list);
    const QStringList rows = texts(screen);
    EXPECT_EQ(rows.value(0), QStringLiteral("You are owed \u00A3"
                                            "10.00 | Overall across all your groups."));
    EXPECT_EQ(rows.value(2), QStringLiteral("Bob pays Ada | \u00A3"
                                            "10.00"));
    // Carol shares only the deleted group with Ada, so she must not appear even as a settled
    // member.
    EXPECT_FALSE(rows.join(u'\n').contains(QStringLiteral("carol")));
    EXPECT_NEAR(screen->data()->myBalance, 10.0, 1e-9);
}

// Ada owes Bob 10 in the first group and is owed 10 by him in the second, which nets to 0 for
// both. Because records exist, the list is shown, with a note where the settlements would be.
TEST_F(TotalBalanceScreenTest, OppositeDebtsInTwoGroupsCancelOut) {
    addGroup(QStringLiteral("one"), {world_.me, kBob});
    world_.addExpense(QStringLiteral("one"), kBob, 20, {{world_.me, 10}, {kBob, 10}});
    addGroup(QStringLiteral("two"), {world_.me, kBob});
    world_.addExpense(QStringLiteral("two"), world_.me, 20, {{world_.me, 10}, {kBob, 10}});
    TotalBalanceScreen* screen = start();
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }));
    ASSERT_EQ(screen->content(), TotalBalanceScreen::Content::list);
    const QStringList rows = texts(screen);
    EXPECT_EQ(rows.value(0), QStringLiteral("All settled up! | You have no outstanding balance."));
    EXPECT_EQ(rows.value(1), QStringLiteral("Suggested settlements | All debts are already cleared"));
    EXPECT_EQ(rows.value(2), QStringLiteral("No payments needed \u2014 everyone is settled!"));
}

// The group has no rate for JPY, so Ada's share of 25 JPY is taken as 25.00 in the default
// currency. It is neither dropped nor reported as an error.
TEST_F(TotalBalanceScreenTest, ForeignExpenseWithoutAnyRateCountsAtFaceValue) {
    addGroup(QStringLiteral("trip"), {world_.me, kBob});
    world_.addExpense(QStringLiteral("trip"), kBob, 50, {{world_.me, 25}, {kBob, 25}}, false,
                      QStringLiteral("JPY"));
    TotalBalanceScreen* screen = start();
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }));
    EXPECT_EQ(texts(screen).value(0), QStringLiteral("You owe \u00A3"
                                                     "25.00 | Overall across all your groups."));
    EXPECT_EQ(texts(screen).value(2), QStringLiteral("You pay Bob | \u00A3"
                                                     "25.00"));
    EXPECT_EQ(screen->rows()->rows()[2].tone, TotalBalanceRows::Tone::owing);
}

TEST_F(TotalBalanceScreenTest, FailedReadShowsRetryWhichLoadsAgain) {
    addThreeGroups();
    // The wrapper sits on the seeded database, so the records are all there and only the chosen
    // queries fail. One failing kind of record is enough: the screen must show the error, not a
    // sum made from the rest.
    auto faulty = std::make_shared<FaultyDatabase>(world_.database);
    faulty->failQueriesOf(QStringLiteral("/payments"));
    AppServices services = world_.services();
    services.database = faulty;
    TotalBalanceScreen* screen = start(services);
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }));
    ASSERT_EQ(screen->content(), TotalBalanceScreen::Content::error);
    EXPECT_TRUE(saveScreenshot(screen->grab().toImage(), QStringLiteral("total_balance_error.png")));
    EXPECT_TRUE(testing::clippedTexts(*screen).empty());
    EXPECT_TRUE(screen->retryButton()->isVisibleTo(screen));
    EXPECT_EQ(screen->retryButton()->text(), QStringLiteral("Retry"));
    bool sawMessage = false;
    for (QLabel* label : screen->findChildren<QLabel*>())
        sawMessage |=
            label->isVisibleTo(screen) && label->text() == QStringLiteral("Could not load balances.");
    EXPECT_TRUE(sawMessage);

    // From here on the payment queries succeed again, so Retry can reach the list.
    faulty->failQueriesOf(QString());
    QTest::mouseClick(screen->retryButton(), Qt::LeftButton);
    // The click must switch to loading at once. Otherwise the wait below would end immediately on
    // the old error.
    EXPECT_EQ(screen->content(), TotalBalanceScreen::Content::loading);
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }));
    EXPECT_EQ(screen->content(), TotalBalanceScreen::Content::list);
}

TEST_F(TotalBalanceScreenTest, F5AndRefreshReadTheNewestRecords) {
    addThreeGroups();
    TotalBalanceScreen* screen = start();
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }));
    // Carol pays Ada the 10 she owes, which brings Ada from +10 to 0. The payment is stored after
    // the first load, so only a reload can bring it in.
    Payment payment;
    payment.fromUserId = kCarol;
    payment.toUserId = world_.me;
    payment.amount = 10;
    payment.date = world_.auth.clock->nowDateTime();
    FirestorePaymentRepository(world_.database, world_.auth.clock)
        .addPayment(QStringLiteral("flat"), payment);

    screen->setFocus();
    QTest::keyClick(screen, Qt::Key_F5);
    EXPECT_EQ(screen->content(), TotalBalanceScreen::Content::loading);
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }));
    EXPECT_EQ(texts(screen).value(0), QStringLiteral("All settled up! | You have no outstanding balance."));

    // Bob pays 8 that is entirely Ada's share, which takes her from 0 to -8.
    world_.addExpense(QStringLiteral("flat"), kBob, 8, {{world_.me, 8}});
    QTest::mouseClick(screen->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }));
    EXPECT_EQ(texts(screen).value(0), QStringLiteral("You owe \u00A3"
                                                     "8.00 | Overall across all your groups."));
}

TEST_F(TotalBalanceScreenTest, ExportSavesTheReportUnderItsNameAndOpensIt) {
    addThreeGroups();
    TotalBalanceScreen* screen = start();
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }));
    QTest::mouseClick(screen->exportButton(), Qt::LeftButton);
    // The export is marked as running within the click itself and ends when the dialog appears,
    // not when the file has been saved.
    EXPECT_TRUE(screen->exporting());
    PdfShareDialog* dialog = shareDialog(screen);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(screen->exporting());
    // Only the end of the path is compared, because the suggested folder depends on the machine.
    EXPECT_TRUE(dialog->selectedFiles().value(0).endsWith(QStringLiteral("/total_balance_report.pdf")));

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("mine.pdf"));
    // As a user would: type the name over the suggested one and press Enter.
    auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // "fileNameEdit" is the name Qt's own file dialog gives its input field. A native system
    // dialog would have no such child, and this check would stop the test.
    ASSERT_NE(nameEdit, nullptr);
    // A full path overrides the suggested folder, so the file lands in the temporary directory,
    // which is deleted at the end of the test.
    nameEdit->setText(target);
    QTest::keyClick(nameEdit, Qt::Key_Return);
    // The opener runs after the file has been saved, so a recorded URL means the file can be read.
    ASSERT_TRUE(waitUntil([&] { return !opened_.empty(); }, 30000));
    EXPECT_EQ(opened_.front(), QUrl::fromLocalFile(target)) << opened_.front().toString().toStdString();
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pdf_reading::PdfOnDisk pdf(file.readAll());
    const QString text = pdf.flat();
    EXPECT_TRUE(text.contains(QStringLiteral("Report for: Ada"))) << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("You are owed \u00A3"
                                     "10.00")));
    // The PDF calls the receiver "You", whereas the list on the screen shows the same settlement
    // as paid to "Ada".
    EXPECT_TRUE(
        text.contains(QStringLiteral("carol@example.com You \u00A3"
                                     "10.00")));
}

TEST_F(TotalBalanceScreenTest, ExportDuringALoadWaitsForIt) {
    addThreeGroups();
    TotalBalanceScreen* screen = start();
    // Called directly and before any event is handled, so there is no data to export yet. The
    // request has to be remembered and carried out once the list is there.
    screen->exportPdf();  // the first load is still running
    EXPECT_TRUE(screen->exporting());
    PdfShareDialog* dialog = shareDialog(screen);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(screen->content(), TotalBalanceScreen::Content::list);
    // Cancelling the dialog must not open anything.
    dialog->reject();
    EXPECT_TRUE(opened_.empty());
}

// The export is requested while the load is still running, and that load then fails. The waiting
// request must be dropped: no dialog, and a button that can be used again.
TEST_F(TotalBalanceScreenTest, ExportAfterAFailedLoadDoesNothing) {
    auto faulty = std::make_shared<FaultyDatabase>(world_.database);
    faulty->failQueriesOf(QStringLiteral("groups"));
    AppServices services = world_.services();
    services.database = faulty;
    TotalBalanceScreen* screen = start(services);
    screen->exportPdf();
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }));
    EXPECT_EQ(screen->content(), TotalBalanceScreen::Content::error);
    // The pool is drained before the checks, so that finding no dialog does not merely mean that
    // it has not appeared yet.
    ASSERT_TRUE(settle({TotalBalanceScreen::workerPool()}));
    EXPECT_FALSE(screen->exporting());
    EXPECT_EQ(screen->findChild<PdfShareDialog*>(), nullptr);
    EXPECT_TRUE(screen->exportButton()->isEnabled());
}

// Follows the way a user takes: from the button in the group list header to the screen and back.
// The screen is created by the navigation here and not by start(), so host_ stays empty.
TEST_F(TotalBalanceScreenTest, GroupListHeaderOpensItAndBackReturns) {
    addThreeGroups();
    Navigator navigator;
    auto* list = new GroupListScreen(world_.services());
    navigator.setHome(list);
    navigator.resize(720, 760);
    navigator.show();
    QToolButton* action = list->totalBalanceButton();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->accessibleName(), QStringLiteral("Total balance"));
    EXPECT_EQ(action->toolTip(), QStringLiteral("Total balance"));
    EXPECT_TRUE(list->header()->actionWidgets().contains(action));
    QTest::mouseClick(action, Qt::LeftButton);
    // The cast gives null if anything else is on top, and the next check then ends the test before
    // the pointer is used.
    auto* screen = qobject_cast<TotalBalanceScreen*>(navigator.top());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }));
    EXPECT_EQ(texts(screen).value(0), QStringLiteral("You are owed \u00A3"
                                                     "10.00 | Overall across all your groups."));
    QTest::mouseClick(screen->header()->backButton(), Qt::LeftButton);
    // Nothing may remain on the stack, and the same list object has to be on top again, not a new
    // one.
    EXPECT_EQ(navigator.pushedCount(), 0);
    EXPECT_EQ(navigator.top(), list);
    // TearDown() waits only for the pool of the balance screen, so the one of the group list is
    // drained here, while its list and the database still exist.
    GroupListScreen::workerPool()->waitForDone();
}

// Renders the list with three groups in two currencies, light and dark: every row readable and in view, the
// overall card red for a debt, the user's own tile apart from the others. The PNG stays under
// build/screenshots for a look.
class TotalBalanceScreenshotTest : public TotalBalanceScreenTest,
                                   public ::testing::WithParamInterface<AppThemeMode> {};

TEST_P(TotalBalanceScreenshotTest, ThreeGroupsInTwoCurrencies) {
    // Applied before the window is built, so its widgets are created under the theme being tested.
    AppThemes::apply(GetParam());
    addThreeGroups();
    addUser(QStringLiteral("dan"), QStringLiteral("Dan"), QStringLiteral("dan@example.com"));
    // This group has no EUR rate, so Ada's share of 32 counts at face value. Her +10 from the
    // other groups becomes -22, the "You owe" amount expected below, and Dan stands at +32.
    addGroup(QStringLiteral("lisbon"), {world_.me, QStringLiteral("dan")});
    world_.addExpense(QStringLiteral("lisbon"), QStringLiteral("dan"), 64,
                      {{world_.me, 32}, {QStringLiteral("dan"), 32}}, false, QStringLiteral("EUR"));
    TotalBalanceScreen* screen = start(world_.services(), QSize(720, 800));
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }));
    ASSERT_EQ(screen->content(), TotalBalanceScreen::Content::list);
    TotalBalanceListView* list = screen->list();
    const int count = list->model()->rowCount();
    ASSERT_GT(count, 0);
    // The rectangles are relative to the viewport, so the colour and contrast checks below are
    // given the viewport as well, not the list.
    const auto rectOf = [&](int row) { return list->visualRect(list->model()->index(row, 0)); };
    ASSERT_TRUE(waitUntil([&] { return !rectOf(count - 1).isEmpty(); }));  // the view lays out its rows later
    const QImage image = host_->grab().toImage();
    ASSERT_TRUE(
        saveScreenshot(image, QStringLiteral("total_balance_%1.png").arg(AppThemeModeX::name(GetParam()))));

    const AppTheme& theme = AppThemes::current();
    EXPECT_THAT(clippedTexts(*host_), ::testing::IsEmpty());
    EXPECT_THAT(missingTexts(*host_, {QStringLiteral("Total balance")}), ::testing::IsEmpty());
    AppHeader* header = screen->header();
    // Sampled 4 pixels below the top edge in the middle, because the point has to hit plain
    // background and not the title.
    EXPECT_EQ(colourAt(image, *host_, *header, QPoint(header->width() / 2, 4)), theme.headerBackground);
    const QWidget& viewport = *list->viewport();
    const std::vector<TotalBalanceRows::Row>& rows = screen->rows()->rows();
    ASSERT_EQ(rows.front().title, QStringLiteral("You owe \u00A3"
                                                 "22.00"));
    // Four tiles are expected: Ada -22, Bob 0, Carol -10 and Dan +32, which add up to 0. Counting
    // them keeps the colour check from passing when no balance row was found.
    int balances = 0;
    for (int row = 0; row < count; ++row) {
        SCOPED_TRACE(rows[row].title.toStdString());
        // The rows must fit without scrolling, since the picture holds only what is visible.
        // Adding more people or groups here may call for a taller window.
        ASSERT_TRUE(viewport.rect().contains(rectOf(row))) << "out of view";
        EXPECT_GE(inkContrast(image, *host_, viewport, rectOf(row)), 4.5);
        if (rows[row].kind != TotalBalanceRows::Kind::balance) continue;
        ++balances;
        // Everybody's tile is a card; the user's own stands out in the theme's primary container colour.
        EXPECT_EQ(colourAt(image, *host_, viewport, rectOf(row).center()),
                  rows[row].mine ? theme.colors.primaryContainer : theme.cardBackground);
    }
    EXPECT_EQ(balances, 4);
    // Owing overall reads as bad news: a red card.
    EXPECT_EQ(colourAt(image, *host_, viewport, rectOf(0).center()), QColor(0xC6, 0x28, 0x28));
    // The theme is shared by the whole program, so light is restored for the tests that follow.
    AppThemes::apply(AppThemeMode::light);
}

// The theme name becomes the end of the test name, so it has to be unique and made of characters
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Themes, TotalBalanceScreenshotTest,
                         ::testing::Values(AppThemeMode::light, AppThemeMode::dark),
                         [](const auto& info) { return AppThemeModeX::name(info.param).toStdString(); });

// The user's own name is replaced by "You" when she pays, unlike in
// SumsEveryGroupInTheDefaultCurrency, where she receives. Bob pays 20 and half of it is Ada's,
// hence 10.00.
TEST_F(TotalBalanceScreenTest, ASettlementTheUserPaysReadsYouPay) {
    addGroup(QStringLiteral("flat"), {world_.me, kBob});
    world_.addExpense(QStringLiteral("flat"), kBob, 20, {{world_.me, 10}, {kBob, 10}});
    TotalBalanceScreen* screen = start();
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }));
    ASSERT_EQ(screen->content(), TotalBalanceScreen::Content::list);

    EXPECT_THAT(texts(screen), ::testing::Contains(QStringLiteral("You pay Bob | \u00A3"
                                                                  "10.00")));
}

// One kind of reader: name is the end of the test name, and an empty displayName stands for a user
// who has not set one.
struct ReportNameCase {
    std::string name;
    QString displayName;
    QString expected;
};

// GoogleTest finds this through the type's namespace and prints the short name for a case, not its
// raw bytes.
void PrintTo(const ReportNameCase& c, std::ostream* os) { *os << c.name; }

class TotalBalanceReportNameTest : public TotalBalanceScreenTest,
                                   public ::testing::WithParamInterface<ReportNameCase> {};

// Someone with no balance anywhere is not among the people whose names the balances bring in; the report
// still names him, never by his internal id.
TEST_P(TotalBalanceReportNameTest, TheReportNamesItsReaderWithoutABalance) {
    // Overwrites the record written by SetUp(). In the case without a display name this removes
    // "Ada" and leaves only the address.
    addUser(world_.me, GetParam().displayName, QStringLiteral("ada@example.com"));
    TotalBalanceScreen* screen = start();
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }));
    // There are no groups, so the screen is in its empty state, yet data must be filled: the
    // report takes its reader's name from it. The check also guards the accesses below.
    ASSERT_TRUE(screen->data().has_value());

    EXPECT_EQ(screen->data()->myName(), GetParam().expected);
    EXPECT_NE(screen->data()->myName(), world_.me);
}

// Covers both sources of the name: the display name if there is one, otherwise the e-mail address.
INSTANTIATE_TEST_SUITE_P(
    Readers, TotalBalanceReportNameTest,
    ::testing::Values(ReportNameCase{"display_name", QStringLiteral("Ada"), QStringLiteral("Ada")},
                      ReportNameCase{"no_display_name", QString(), QStringLiteral("ada@example.com")}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvel
