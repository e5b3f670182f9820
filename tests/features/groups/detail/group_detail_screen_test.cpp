/*
 * Opens the group page on a real store and checks what a user reads on it, what its buttons write
 * and what it shows afterwards. Each test fills the world with a group, expenses, payments or
 * activities, then opens the page and looks at its labels, its list models and its settlement
 * tiles. Reads and writes run on a worker pool, so after an action the tests wait for a message, a
 * row count or a finished load before they check anything. What was written is then read back
 * through the repositories, apart from what the page shows.
 */
#include "features/groups/detail/group_detail_screen.h"
#include "features/groups/detail/group_detail_expense_list_widget.h"
#include "features/payments/payment_list_widget.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/confirm_dialog.h"
#include "support/faulty_database.h"
#include "support/screenshot_checks.h"

#include "group_detail_world.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::GroupDetailWorld;
using Spec = GroupDetailWorld::Spec;

// What a user reads on the page, to check that something is (or is not) anywhere on it.
QStringList labelTexts(const QWidget* root) {
    // Finds labels only. Expense rows live in a list model and are read with rowTitles() and
    // rowText() instead.
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        // Visibility is judged relative to the root, so the result does not depend on the window
        // being on screen, while labels in hidden sections are left out.
        if (label->isVisibleTo(root)) texts << label->text();
    }
    return texts;
}

// Takes the titles from the model in row order, which lets one comparison check both which
// expenses are shown and how they are sorted.
QStringList rowTitles(const GroupDetailExpenseList* list) {
    QStringList titles;
    for (int row = 0; row < list->rowCount(); ++row) {
        titles << list->model()->index(row, 0).data(GroupDetailExpenseList::TitleRole).toString();
    }
    return titles;
}

QString rowText(const GroupDetailExpenseList* list, int row, int role) {
    return list->model()->index(row, 0).data(role).toString();
}

// A figure on the page carries its caption as the accessible name, so it is found by that and not
// by its place. A missing figure gives a text that no expected amount equals, and the test fails
// with a readable message.
QString valueOf(GroupDetailScreen* screen, const QString& caption) {
    for (const QLabel* label : screen->findChildren<QLabel*>()) {
        if (label->accessibleName() == caption) return label->text();
    }
    return QStringLiteral("<none>");
}

// Hidden buttons do not count, so a null result means that the user has no such button to press.
// With several of the same text, the first one found is returned.
QPushButton* buttonWithText(const QWidget* root, const QString& text) {
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if (button->text() == text && button->isVisibleTo(root)) return button;
    }
    return nullptr;
}

class GroupDetailScreenTest : public ::testing::Test {
  protected:
    GroupDetailWorld world;
};

// Ada is not an admin, and the gift is between Bob and Cy. Each part of the page is checked on its
// own, as a single total or name could give the expense away.
TEST_F(GroupDetailScreenTest, NonAdminDoesNotSeeAnotherPairsPrivateExpenseAnywhere) {
    world.addGroup({GroupDetailWorld::kBob});
    world.addExpense(Spec()
                         .title(QStringLiteral("Groceries"))
                         .paidBy(GroupDetailWorld::kBob)
                         .amount(30)
                         .shares({{world.me, 10}, {GroupDetailWorld::kBob, 10}, {GroupDetailWorld::kCy, 10}})
                         .daysAgo(2));
    const QString secret =
        world.addExpense(Spec()
                             .title(QStringLiteral("Secret gift"))
                             .paidBy(GroupDetailWorld::kCy)
                             .amount(100)
                             .shares({{GroupDetailWorld::kBob, 50}, {GroupDetailWorld::kCy, 50}})
                             .isPrivate(true)
                             .daysAgo(1));
    // The private entry names its expense; the public one after it shows that the activity list is
    // filtered and not simply empty.
    world.addActivity(GroupDetailWorld::kCy, QStringLiteral("added Secret gift"), true, secret);
    world.addActivity(GroupDetailWorld::kBob, QStringLiteral("added Groceries"));

    GroupDetailScreen* screen = world.open();
    ASSERT_EQ(screen->content(), GroupDetailScreen::Content::page);
    EXPECT_EQ(rowTitles(screen->expenseList()), QStringList{QStringLiteral("Groceries")});
    EXPECT_EQ(valueOf(screen, QStringLiteral("Trip Total")), QStringLiteral("£30.00"));
    EXPECT_EQ(valueOf(screen, QStringLiteral("My Total")), QStringLiteral("£10.00"));
    // Ada paid nothing and has a share of 10 in the groceries, so her total is 10 and her balance
    // -10.
    EXPECT_EQ(valueOf(screen, QStringLiteral("My Liability")), QStringLiteral("-£10.00"));
    const QStringList texts = labelTexts(screen);
    // Total paid by member: only Bob's £30.00, Cy paid nothing Ada may see.
    EXPECT_TRUE(texts.contains(QStringLiteral("Total paid by member")));
    // This would be Cy's sum in the totals by member if the gift were counted there.
    EXPECT_FALSE(texts.contains(QStringLiteral("£100.00")));
    // A string list compares whole entries, so this looks for a label that reads exactly Cy, not
    // for the letters within a longer text.
    EXPECT_FALSE(texts.contains(QStringLiteral("Cy")));
    // Balances: only Ada's own row (-£10.00), not Bob's +£20.00.
    EXPECT_TRUE(texts.contains(QStringLiteral("Ada")));
    EXPECT_FALSE(texts.contains(QStringLiteral("£20.00")));
    // Activity: Bob's public entry only.
    EXPECT_TRUE(texts.contains(QStringLiteral("Bob · added Groceries")));
    // Joined into one text first, because here the words must not turn up even as part of a longer
    // label.
    EXPECT_FALSE(texts.join('\n').contains(QStringLiteral("Secret gift")));
    // Settlements name only Ada: she pays Bob £10.00, and there is no "Mine" / "All" choice.
    EXPECT_FALSE(screen->mineChip()->isVisibleTo(screen));
    // Settlement tiles are found by their object name, as they have no accessor on the screen.
    const QList<QFrame*> tiles = screen->findChildren<QFrame*>(QStringLiteral("SettlementTile"));
    ASSERT_EQ(tiles.size(), 1);
    QStringList names;
    // Who pays whom is told in the accessible name of a label, the amount in its visible text, so
    // the two are looked up differently.
    for (const QLabel* label : tiles[0]->findChildren<QLabel*>()) names << label->accessibleName();
    EXPECT_TRUE(names.contains(QStringLiteral("Ada pays Bob")));
    EXPECT_TRUE(labelTexts(tiles[0]).contains(QStringLiteral("£10.00")));
}

TEST_F(GroupDetailScreenTest, ChangesArrivingFromTheServerForThisGroupShowWithoutReopening) {
    // Set before the page is opened, so that it is there when the page is built.
    world.sync = std::make_shared<SyncMonitor>();
    world.addGroup({GroupDetailWorld::kBob});
    world.addExpense(Spec()
                         .title(QStringLiteral("Groceries"))
                         .paidBy(GroupDetailWorld::kBob)
                         .amount(30)
                         .shares({{world.me, 15}, {GroupDetailWorld::kBob, 15}})
                         .daysAgo(2));
    GroupDetailScreen* screen = world.open();
    ASSERT_EQ(rowTitles(screen->expenseList()), QStringList{QStringLiteral("Groceries")});

    // Bob's expense reaches this computer's cache by a pull, which names the group.
    world.addExpense(Spec()
                         .title(QStringLiteral("Train tickets"))
                         .paidBy(GroupDetailWorld::kBob)
                         .amount(40)
                         .shares({{world.me, 20}, {GroupDetailWorld::kBob, 20}})
                         .daysAgo(1));
    // The page's own group comes second in the list, so it has to look through all the names and
    // not just at the first.
    emit world.sync->groupsChanged({QStringLiteral("another-group"), GroupDetailWorld::kGroup});
    // Both conditions are needed: the rows have to be the new ones, and the page has to be showing
    // them and not a loading state.
    EXPECT_TRUE(waitUntil([&] {
        return screen->content() == GroupDetailScreen::Content::page &&
               rowTitles(screen->expenseList()) ==
                   QStringList({QStringLiteral("Train tickets"), QStringLiteral("Groceries")});
    })) << rowTitles(screen->expenseList()).join(QStringLiteral(", ")).toStdString();
    // The share of 15 in the groceries plus the share of 20 in the tickets.
    EXPECT_EQ(valueOf(screen, QStringLiteral("My Liability")), QStringLiteral("-£35.00"));
}

// The same two expenses as in the test for a non-admin, but with Ada as the admin. Now the gift,
// its payer and the balances of the others must all be there.
TEST_F(GroupDetailScreenTest, AdminSeesPrivateExpensesAndEveryBalance) {
    world.addGroup({world.me});
    world.addExpense(Spec()
                         .title(QStringLiteral("Groceries"))
                         .paidBy(GroupDetailWorld::kBob)
                         .amount(30)
                         .shares({{world.me, 10}, {GroupDetailWorld::kBob, 10}, {GroupDetailWorld::kCy, 10}})
                         .daysAgo(2));
    world.addExpense(Spec()
                         .title(QStringLiteral("Secret gift"))
                         .paidBy(GroupDetailWorld::kCy)
                         .amount(100)
                         .shares({{GroupDetailWorld::kBob, 50}, {GroupDetailWorld::kCy, 50}})
                         .isPrivate(true)
                         .daysAgo(1));

    GroupDetailScreen* screen = world.open();
    ASSERT_EQ(screen->content(), GroupDetailScreen::Content::page);
    EXPECT_EQ(rowTitles(screen->expenseList()),
              (QStringList{QStringLiteral("Secret gift"), QStringLiteral("Groceries")}));
    // Row 0 is the gift, the newer of the two expenses.
    EXPECT_TRUE(
        screen->expenseList()->model()->index(0, 0).data(GroupDetailExpenseList::PrivateRole).toBool());
    // Private expenses stay out of the trip total even for those who see them.
    EXPECT_EQ(valueOf(screen, QStringLiteral("Trip Total")), QStringLiteral("£30.00"));
    const QStringList texts = labelTexts(screen);
    EXPECT_TRUE(texts.contains(QStringLiteral("£100.00")));  // Cy in "Total paid by member"
    for (const char* name : {"Ada", "Bob", "Cy"})
        EXPECT_TRUE(texts.contains(QString::fromLatin1(name))) << name;
    // Bob: +20 - 50 = -30; Cy: +100 - 50 - 10 = +40.
    EXPECT_TRUE(texts.contains(QStringLiteral("-£30.00")));
    EXPECT_TRUE(texts.contains(QStringLiteral("£40.00")));

    // An admin chooses between his own settlements and everyone's.
    ASSERT_TRUE(screen->mineChip()->isVisibleTo(screen));
    EXPECT_TRUE(screen->mineChip()->isChecked());
    // Ada owes 10, Bob owes 30 and Cy is owed 40, which makes two settlements. Only one of them is
    // Ada's, and the page starts with her own.
    EXPECT_EQ(screen->findChildren<QFrame*>(QStringLiteral("SettlementTile")).size(), 1);
    QTest::mouseClick(screen->allSettlementsChip(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(screen->mySettlementsOnly());
    int shownTiles = 0;
    // Counts only the tiles that show, since tiles that are hidden can still be found as children
    // of the screen.
    for (QFrame* tile : screen->findChildren<QFrame*>(QStringLiteral("SettlementTile")))
        shownTiles += tile->isVisibleTo(screen);
    EXPECT_EQ(shownTiles, 2);
}

// One expense Ada paid without a share in it, one she shares without having paid, and one she has
// no part in. The filter has to keep the first two, as either link makes an expense hers.
TEST_F(GroupDetailScreenTest, MyExpensesChipKeepsOnlyTheUsersExpenses) {
    world.addGroup({world.me});
    world.addExpense(Spec()
                         .title(QStringLiteral("Mine"))
                         .paidBy(world.me)
                         .amount(10)
                         .shares({{GroupDetailWorld::kBob, 10}}));
    world.addExpense(Spec()
                         .title(QStringLiteral("Shared"))
                         .paidBy(GroupDetailWorld::kBob)
                         .amount(10)
                         .shares({{world.me, 5}, {GroupDetailWorld::kBob, 5}})
                         .daysAgo(1));
    world.addExpense(Spec()
                         .title(QStringLiteral("Theirs"))
                         .paidBy(GroupDetailWorld::kBob)
                         .amount(10)
                         .shares({{GroupDetailWorld::kCy, 10}})
                         .daysAgo(2));
    GroupDetailScreen* screen = world.open();
    EXPECT_EQ(screen->expenseList()->rowCount(), 3);
    QTest::mouseClick(screen->myExpensesChip(), Qt::LeftButton);
    EXPECT_TRUE(screen->myExpensesOnly());
    EXPECT_FALSE(screen->allChip()->isChecked());
    // The order stays newest first under the filter, and only the expense without Ada is gone.
    EXPECT_EQ(rowTitles(screen->expenseList()),
              (QStringList{QStringLiteral("Mine"), QStringLiteral("Shared")}));
    // "Total paid by member" ignores the filter.
    EXPECT_TRUE(labelTexts(screen).contains(QStringLiteral("£20.00")));
    // The filter survives a reload (F5).
    QTest::keyClick(screen->expenseList(), Qt::Key_F5);
    // Without this wait the two rows from before the reload would pass the check, whatever the
    // reload did to the filter.
    GroupDetailWorld::waitForLoad(screen);
    EXPECT_EQ(screen->expenseList()->rowCount(), 2);
    QTest::mouseClick(screen->allChip(), Qt::LeftButton);
    EXPECT_TRUE(screen->allChip()->isChecked());
    EXPECT_EQ(screen->expenseList()->rowCount(), 3);
}

// Three cases on one page: a foreign expense with its own rate, a foreign one without any rate,
// and one in the display currency. The rows come newest first, in the order in which they are
// added here.
TEST_F(GroupDetailScreenTest, ForeignExpenseShowsConvertedAmountAndRate) {
    world.addGroup({world.me});
    world.addExpense(Spec()
                         .title(QStringLiteral("Museum"))
                         .paidBy(world.me)
                         .amount(10)
                         .shares({{world.me, 5}, {GroupDetailWorld::kBob, 5}})
                         .currency(QStringLiteral("EUR"))
                         .rate(0.85));
    world.addExpense(Spec()
                         .title(QStringLiteral("Taxi"))
                         .paidBy(world.me)
                         .amount(10)
                         .shares({{world.me, 10}})
                         .currency(QStringLiteral("EUR"))
                         .daysAgo(1));
    world.addExpense(Spec()
                         .title(QStringLiteral("Bread"))
                         .paidBy(world.me)
                         .amount(2.5)
                         .shares({{world.me, 2.5}})
                         .daysAgo(2));
    GroupDetailScreen* screen = world.open();
    const GroupDetailExpenseList* list = screen->expenseList();
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(rowText(list, 0, GroupDetailExpenseList::AmountRole), QStringLiteral("€10.00"));
    // The leading space belongs to the value. At 0.85 the 10 euros give 8.50, and Ada's half of 5
    // euros gives the share of 4.25 below.
    EXPECT_EQ(rowText(list, 0, GroupDetailExpenseList::ConvertedRole), QStringLiteral(" (£8.50)"));
    EXPECT_EQ(rowText(list, 0, GroupDetailExpenseList::RateRole), QStringLiteral("1 EUR = £0.8500"));
    EXPECT_EQ(rowText(list, 0, GroupDetailExpenseList::ShareRole), QStringLiteral("£4.25"));
    // Without any rate the expense converts at 1.
    EXPECT_EQ(rowText(list, 1, GroupDetailExpenseList::RateRole), QStringLiteral("1 EUR = £1.0000"));
    // In the display currency: no conversion and no rate line; the share in the expense's own symbol.
    EXPECT_EQ(rowText(list, 2, GroupDetailExpenseList::AmountRole), QStringLiteral("£2.50"));
    // Empty texts, not a conversion at 1: this is how a row in the display currency differs from a
    // foreign one without a rate.
    EXPECT_TRUE(rowText(list, 2, GroupDetailExpenseList::ConvertedRole).isEmpty());
    EXPECT_TRUE(rowText(list, 2, GroupDetailExpenseList::RateRole).isEmpty());
    EXPECT_EQ(rowText(list, 2, GroupDetailExpenseList::ShareRole), QStringLiteral("£2.50"));
    // The converted amounts added up: 8.50 + 10.00 + 2.50.
    EXPECT_EQ(valueOf(screen, QStringLiteral("Trip Total")), QStringLiteral("£21.00"));
}

struct BadgeCase {
    // Without a value no payment is recorded at all.
    std::optional<double> allocation;
    const char* badge;
};

// Lets a failing case be reported by its allocation instead of by raw bytes.
void PrintTo(const BadgeCase& c, std::ostream* out) {
    *out << "allocation ";
    if (c.allocation)
        *out << *c.allocation;
    else
        *out << "none";
}

// Built on the parameter class and not on the screen fixture, so the test below makes its own
// world.
class GroupDetailBadgeTest : public ::testing::TestWithParam<BadgeCase> {};

TEST_P(GroupDetailBadgeTest, PaymentStatusOfTheUsersShare) {
    GroupDetailWorld world;
    world.addGroup({world.me});
    // The id is needed for the payment, which has to name the expense it settles to count towards
    // its badge.
    const QString id = world.addExpense(Spec()
                                            .title(QStringLiteral("Dinner"))
                                            .paidBy(GroupDetailWorld::kBob)
                                            .amount(20)
                                            .shares({{world.me, 10}, {GroupDetailWorld::kBob, 10}}));
    // The payment is as large as its allocation, so nothing of it is left over for other expenses.
    if (GetParam().allocation)
        world.addPayment(world.me, GroupDetailWorld::kBob, *GetParam().allocation,
                         {{id, *GetParam().allocation}});
    GroupDetailScreen* screen = world.open();
    ASSERT_EQ(screen->expenseList()->rowCount(), 1);
    // Compared as a standard string, so that the text itself is compared with the expected
    // characters and not two pointers.
    EXPECT_EQ(rowText(screen->expenseList(), 0, GroupDetailExpenseList::BadgeRole).toStdString(),
              GetParam().badge);
    // The share stays at the full 10 in each case; a payment changes the badge, not the share.
    EXPECT_EQ(rowText(screen->expenseList(), 0, GroupDetailExpenseList::ShareRole), QStringLiteral("£10.00"));
}

// Ada's share is 10, so an allocation of 4 covers a part of it and one of 10 covers it all.
INSTANTIATE_TEST_SUITE_P(Allocations, GroupDetailBadgeTest,
                         ::testing::Values(BadgeCase{4.0, "PART PAID"}, BadgeCase{10.0, "PAID"},
                                           BadgeCase{std::nullopt, ""}));

// Ada owes 0.004, which is less than half a penny and would read as 0.00. Such a remainder must
// count as settled, both in her balance and in the list of settlements.
TEST_F(GroupDetailScreenTest, TinyBalanceReadsSettled) {
    world.addGroup({world.me});
    world.addExpense(Spec()
                         .paidBy(GroupDetailWorld::kBob)
                         .amount(0.008)
                         .shares({{world.me, 0.004}, {GroupDetailWorld::kBob, 0.004}}));
    GroupDetailScreen* screen = world.open();
    EXPECT_EQ(valueOf(screen, QStringLiteral("My Liability")), QStringLiteral("Settled"));
    EXPECT_TRUE(labelTexts(screen).contains(QStringLiteral("You have no outstanding settlements")));
}

// Follows one payment the whole way: the button, the question, the stored payment, the activity
// entry and the page after its reload.
TEST_F(GroupDetailScreenTest, PayRecordsThePaymentAndTheActivityAndTheSettlementGoes) {
    world.addGroup({world.me});
    world.addExpense(Spec()
                         .title(QStringLiteral("Rent"))
                         .paidBy(GroupDetailWorld::kBob)
                         .amount(25)
                         .shares({{world.me, 12.5}, {GroupDetailWorld::kBob, 12.5}}));
    GroupDetailScreen* screen = world.open();
    ASSERT_EQ(screen->findChildren<QFrame*>(QStringLiteral("SettlementTile")).size(), 1);
    QPushButton* pay = buttonWithText(screen, QStringLiteral("Pay"));
    ASSERT_NE(pay, nullptr);
    QTest::mouseClick(pay, Qt::LeftButton);
    // Filled by the assignment inside the wait below. As that wait is asserted, the pointer is not
    // null from there on.
    ConfirmDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = screen->findChild<ConfirmDialog*>()) != nullptr; }));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Record payment"));
    // The amount offered is Ada's debt, half of the rent of 25.
    EXPECT_TRUE(labelTexts(dialog).contains(QStringLiteral("Record that Ada paid Bob £12.50?")));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);

    // The message tells that the payment was recorded. The page reloads after that, so the load is
    // waited for separately before its contents are checked.
    ASSERT_TRUE(waitUntil(
        [&] { return world.messenger->currentText() == QStringLiteral("Payment of £12.50 recorded"); }));
    GroupDetailWorld::waitForLoad(screen);
    // Read from the store through a repository of its own, so this shows what was really saved and
    // not what the page believes.
    const std::vector<Payment> payments =
        FirestorePaymentRepository(world.database, world.auth.clock).getPayments(GroupDetailWorld::kGroup);
    ASSERT_EQ(payments.size(), 1u);
    EXPECT_EQ(payments[0].fromUserId, world.me);
    EXPECT_EQ(payments[0].toUserId, GroupDetailWorld::kBob);
    EXPECT_DOUBLE_EQ(payments[0].amount, 12.5);
    // It settles Ada's share of the rent, so the report can say PAID.
    const std::vector<Expense> expenses =
        FirestoreExpenseRepository(world.database, world.auth.clock).getExpenses(GroupDetailWorld::kGroup);
    ASSERT_EQ(expenses.size(), 1u);
    // Nobody chose an expense in the dialog; the payment is allocated to the rent by itself, with
    // the full 12.50.
    EXPECT_EQ(payments[0].allocations, (QMap<QString, double>{{expenses[0].id, 12.5}}));
    const std::vector<GroupActivity> log =
        ActivityRepository(world.database, GroupDetailWorld::kGroup, world.auth.clock).getRecentActivities();
    // Exactly one entry: recording a payment must not log it twice.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].type, ActivityType::paymentAdded);
    EXPECT_EQ(log[0].actorId, world.me);
    EXPECT_EQ(log[0].description, QStringLiteral("Ada paid Bob £12.50"));
    EXPECT_FALSE(log[0].isPrivate);

    // Either is enough. A tile may still be among the children for a while, as long as it offers
    // no visible Pay button.
    EXPECT_TRUE(screen->findChildren<QFrame*>(QStringLiteral("SettlementTile")).isEmpty() ||
                !buttonWithText(screen, QStringLiteral("Pay")));
    EXPECT_TRUE(labelTexts(screen).contains(QStringLiteral("You have no outstanding settlements")));
    EXPECT_EQ(screen->paymentList()->count(), 1);
    EXPECT_EQ(screen->paymentList()->titleAt(0), QStringLiteral("Ada paid Bob"));
    // Tells the opener that something in the group is different and its own figures may be out of
    // date.
    EXPECT_TRUE(screen->changed());
}

// The reload removes the very button that had the keyboard focus. Without care the focus would
// fall to some other widget, and a keyboard user would lose his place.
TEST_F(GroupDetailScreenTest, AfterAPaymentRecordedByKeyboardFocusIsOnThePaymentsNotLost) {
    world.addGroup({world.me});
    world.addExpense(Spec()
                         .paidBy(GroupDetailWorld::kBob)
                         .amount(25)
                         .shares({{world.me, 12.5}, {GroupDetailWorld::kBob, 12.5}}));
    GroupDetailScreen* screen = world.open();
    // Widgets get the keyboard focus only in an active window, so the test asks for that and stops
    // if the platform does not grant it.
    screen->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen->window()));
    QPushButton* pay = buttonWithText(screen, QStringLiteral("Pay"));
    ASSERT_NE(pay, nullptr);
    pay->setFocus();
    // Space presses a focused button, so neither the Pay button nor the dialog is touched with the
    // mouse in this test.
    QTest::keyClick(pay, Qt::Key_Space);
    ConfirmDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = screen->findChild<ConfirmDialog*>()) != nullptr; }));
    QTest::keyClick(dialog->confirmButton(), Qt::Key_Space);
    // First the new payment has to be in the list, then the load has to be finished, as it is the
    // rebuilt page that must hold the focus.
    ASSERT_TRUE(waitUntil([&] { return screen->paymentList()->count() == 1; }));
    GroupDetailWorld::waitForLoad(screen);
    // The Pay button went with its settlement; the keyboard is on the payment just made, not on Back (the
    // window's focus, which it gets back once the dialog's window is gone).
    QWidget* window = screen->window();
    EXPECT_TRUE(waitUntil([&] { return window->focusWidget() == screen->paymentList()->listView(); }))
        << (window->focusWidget() ? window->focusWidget()->metaObject()->className() : "nothing");
    // Row 0 is the payment just recorded, the only one in the group.
    EXPECT_EQ(screen->paymentList()->listView()->currentIndex().row(), 0);
}

TEST_F(GroupDetailScreenTest, CancellingTheDialogWritesNothing) {
    world.addGroup({world.me});
    world.addExpense(Spec()
                         .paidBy(GroupDetailWorld::kBob)
                         .amount(25)
                         .shares({{world.me, 12.5}, {GroupDetailWorld::kBob, 12.5}}));
    GroupDetailScreen* screen = world.open();
    QTest::mouseClick(buttonWithText(screen, QStringLiteral("Pay")), Qt::LeftButton);
    ConfirmDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = screen->findChild<ConfirmDialog*>()) != nullptr; }));
    // Escape has to count as a refusal, not merely as closing the window.
    QTest::keyClick(dialog, Qt::Key_Escape);
    // Waits for the workers before looking. A payment written by mistake would be in the store by
    // then and could not slip past the checks below.
    ASSERT_TRUE(settle({GroupDetailScreen::workerPool()}));
    EXPECT_TRUE(FirestorePaymentRepository(world.database, world.auth.clock)
                    .getPayments(GroupDetailWorld::kGroup)
                    .empty());
    // A cancelled dialog leaves the opener with nothing to refresh.
    EXPECT_FALSE(screen->changed());
}

// The group has a payment but no expenses, so the list is empty once the payment is gone.
TEST_F(GroupDetailScreenTest, DeletingAPaymentRemovesItAndLogsIt) {
    world.addGroup({world.me});
    world.addPayment(world.me, GroupDetailWorld::kBob, 7.5);
    GroupDetailScreen* screen = world.open();
    PaymentList* list = screen->paymentList();
    ASSERT_EQ(list->count(), 1);
    // The delete button is an area within the row and not a widget, so the click goes to the
    // list's viewport at the centre of that rectangle.
    const QRect bin = list->deleteButtonRect(0);
    QTest::mouseClick(list->listView()->viewport(), Qt::LeftButton, {}, bin.center());
    // The row has to be gone and the page has to be back from its reload; the count alone could be
    // seen halfway.
    ASSERT_TRUE(waitUntil(
        [&] { return screen->content() == GroupDetailScreen::Content::page && list->count() == 0; }));
    EXPECT_TRUE(list->emptyLabel()->isVisibleTo(list));
    // The activity may still be on its way when the row disappears, so the pool is emptied before
    // the log is read.
    GroupDetailScreen::workerPool()->waitForDone();
    const std::vector<GroupActivity> log =
        ActivityRepository(world.database, GroupDetailWorld::kGroup, world.auth.clock).getRecentActivities();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].type, ActivityType::paymentDeleted);
    // This text gives the bare amount, without the currency symbol that the text for a recorded
    // payment has.
    EXPECT_EQ(log[0].description, QStringLiteral("Removed a payment of 7.50"));
}

TEST_F(GroupDetailScreenTest, AFailedPaymentDeleteSaysWhyAndKeepsThePayment) {
    world.addGroup({world.me});
    world.addPayment(world.me, GroupDetailWorld::kBob, 7.5);
    auto faulty = std::make_shared<FaultyDatabase>(world.database);
    // Has to be set before open(), so that the page gets the wrapped database. The world itself
    // keeps the plain one.
    world.databaseOverride = faulty;
    GroupDetailScreen* screen = world.open();
    PaymentList* list = screen->paymentList();
    ASSERT_EQ(list->count(), 1);
    // Armed only after the page is open, so that the one commit to fail is that of the delete and
    // not one made while opening.
    faulty->failNextCommits(1);
    QTest::mouseClick(list->listView()->viewport(), Qt::LeftButton, {}, list->deleteButtonRect(0).center());
    ASSERT_TRUE(waitUntil([&] {
        return world.messenger->currentText() ==
               QStringLiteral("Error deleting payment: [unavailable] disk full");
    }));
    // Seen in both themes, as the page shows it.
    for (const AppThemeMode mode : {AppThemeMode::dark, AppThemeMode::light}) {
        AppThemes::apply(mode);
        testing::saveScreenshot(
            world.host->grab().toImage(),
            QStringLiteral("payment_delete_failed_%1.png").arg(AppThemeModeX::name(mode)));
    }
    // Lets any work that follows the failed delete end before the list, the store and the log are
    // checked.
    GroupDetailScreen::workerPool()->waitForDone();
    EXPECT_EQ(list->count(), 1);
    // Read from the database under the wrapper, so the failure set above has no part in this
    // answer.
    EXPECT_EQ(FirestorePaymentRepository(world.database, world.auth.clock)
                  .getPayments(GroupDetailWorld::kGroup)
                  .size(),
              1u);
    // The log must not tell of a removal that did not happen.
    EXPECT_TRUE(ActivityRepository(world.database, GroupDetailWorld::kGroup, world.auth.clock)
                    .getRecentActivities()
                    .empty());
    EXPECT_FALSE(screen->changed());
}

// The expense was due an hour ago, so opening the page has to create the next one and show it in
// the same load, without a second visit.
TEST_F(GroupDetailScreenTest, DueWeeklyRecurringExpenseShowsAtOnce) {
    world.addGroup({world.me});
    const QDateTime now = world.auth.clock->nowDateTime();
    world.addExpense(Spec()
                         .title(QStringLiteral("Cleaner"))
                         .paidBy(world.me)
                         .amount(40)
                         .shares({{world.me, 20}, {GroupDetailWorld::kBob, 20}})
                         .daysAgo(7)
                         .recurrence(RecurrenceRule::weekly)
                         .nextDueDate(now.addSecs(-3600)));
    GroupDetailScreen* screen = world.open();
    ASSERT_EQ(screen->content(), GroupDetailScreen::Content::page);
    EXPECT_EQ(rowTitles(screen->expenseList()),
              (QStringList{QStringLiteral("Cleaner"), QStringLiteral("Cleaner")}));
    // Two expenses of 40. A third would mean that the same due date was used twice.
    EXPECT_EQ(valueOf(screen, QStringLiteral("Trip Total")), QStringLiteral("£80.00"));
    // The new expense has to be stored, not just shown, or it would be missing for the other
    // members.
    EXPECT_EQ(FirestoreExpenseRepository(world.database, world.auth.clock)
                  .getExpenses(GroupDetailWorld::kGroup)
                  .size(),
              2u);
}

// An archived group still shows its debts and payments, but offers no way to add an expense or to
// pay.
TEST_F(GroupDetailScreenTest, ArchivedGroupShowsTheBandAndNoPay) {
    world.addGroup({world.me}, {{QStringLiteral("archived"), true}});
    world.addExpense(Spec()
                         .paidBy(GroupDetailWorld::kBob)
                         .amount(25)
                         .shares({{world.me, 12.5}, {GroupDetailWorld::kBob, 12.5}}));
    // Bob stands at 25 - 12.50 - 3 = +9.50, Cy at +3 and Ada at -12.50, which makes two
    // settlements, both to be paid by Ada.
    world.addPayment(GroupDetailWorld::kCy, GroupDetailWorld::kBob, 3);
    GroupDetailScreen* screen = world.open(true);
    ASSERT_TRUE(screen->archivedBand()->isVisibleTo(screen));
    EXPECT_TRUE(
        labelTexts(screen->archivedBand()).contains(QStringLiteral("This group is archived (read-only)")));
    // Ada owes Bob 9.50 and Cy 3.00 (Cy's payment to Bob moved 3.00 of the debt), and pays neither from here.
    EXPECT_EQ(screen->findChildren<QFrame*>(QStringLiteral("SettlementTile")).size(), 2);
    // Both tiles name Ada as the payer, so in a group that is not archived this is where she would
    // find the button.
    EXPECT_EQ(buttonWithText(screen, QStringLiteral("Pay")), nullptr);
    EXPECT_FALSE(screen->addButton()->isVisibleTo(screen));
    // Payments can still be deleted.
    EXPECT_EQ(screen->paymentList()->count(), 1);
}

// A group without any documents shows a text in place of each empty list, but leaves out the
// totals by member entirely, heading included.
TEST_F(GroupDetailScreenTest, UnarchivedGroupHasNoBand) {
    world.addGroup({world.me});
    GroupDetailScreen* screen = world.open();
    EXPECT_FALSE(screen->archivedBand()->isVisibleTo(screen));
    EXPECT_TRUE(labelTexts(screen).contains(QStringLiteral("No expenses yet")));
    EXPECT_TRUE(labelTexts(screen).contains(QStringLiteral("No activity yet")));
    EXPECT_FALSE(labelTexts(screen).contains(QStringLiteral("Total paid by member")));
    EXPECT_EQ(screen->addButton()->toolTip(), QStringLiteral("Add expense"));
    EXPECT_EQ(screen->addButton()->accessibleName(), QStringLiteral("Add expense"));
}

// This payer has neither a membership nor an account in the world, so there is no name to be
// found. An expense row then says Unknown and an activity says Someone.
TEST_F(GroupDetailScreenTest, PayerWhoLeftIsUnknownAndActivityActorSomeone) {
    world.addGroup({world.me});
    world.addExpense(Spec()
                         .title(QStringLiteral("Old bill"))
                         .paidBy(QStringLiteral("gone"))
                         .amount(9)
                         .shares({{world.me, 9}}));
    world.addActivity(QStringLiteral("gone"), QStringLiteral("added Old bill"));
    GroupDetailScreen* screen = world.open();
    // Only the end of the subtitle is compared, the part that names the payer.
    EXPECT_TRUE(rowText(screen->expenseList(), 0, GroupDetailExpenseList::SubtitleRole)
                    .endsWith(QStringLiteral("  ·  Paid by Unknown")));
    EXPECT_TRUE(labelTexts(screen).contains(QStringLiteral("Someone · added Old bill")));
}

// Dee has an account and is listed among the archived members. That is what sets her apart from
// the payer in the test before, for whom no name can be found.
TEST_F(GroupDetailScreenTest, AMemberWhoLeftKeepsHisNameAndCanStillBeSettledWith) {
    world.addUser(QStringLiteral("dee"), QStringLiteral("dee@example.com"), QStringLiteral("Dee"));
    world.addGroup({world.me},
                   {{QStringLiteral("archivedMembers"), Value(QStringList{QStringLiteral("dee")})}});
    world.addExpense(Spec()
                         .title(QStringLiteral("Taxi"))
                         .paidBy(QStringLiteral("dee"))
                         .amount(10)
                         .shares({{world.me, 5}, {QStringLiteral("dee"), 5}}));
    GroupDetailScreen* screen = world.open();
    EXPECT_TRUE(rowText(screen->expenseList(), 0, GroupDetailExpenseList::SubtitleRole)
                    .endsWith(QStringLiteral("  ·  Paid by Dee")));
    // Goes through every visible label, as the name is also used in the balances, the settlements
    // and the totals.
    for (const QString& text : labelTexts(screen))
        EXPECT_FALSE(text.contains(QStringLiteral("Unknown"))) << text.toStdString();

    QPushButton* pay = buttonWithText(screen, QStringLiteral("Pay"));
    ASSERT_NE(pay, nullptr);
    QTest::mouseClick(pay, Qt::LeftButton);
    ConfirmDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = screen->findChild<ConfirmDialog*>()) != nullptr; }));
    // Dee paid 10 and has a share of 5, so Ada's share of 5 is what is owed.
    EXPECT_TRUE(labelTexts(dialog).contains(QStringLiteral("Record that Ada paid Dee £5.00?")));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] { return world.messenger->currentText() == QStringLiteral("Payment of £5.00 recorded"); }));
    GroupDetailWorld::waitForLoad(screen);
    const std::vector<Payment> payments =
        FirestorePaymentRepository(world.database, world.auth.clock).getPayments(GroupDetailWorld::kGroup);
    ASSERT_EQ(payments.size(), 1u);
    // The payment is stored under the id of the member who left, so it counts against the right
    // balance and the settlement disappears.
    EXPECT_EQ(payments[0].toUserId, QStringLiteral("dee"));
    EXPECT_EQ(screen->paymentList()->titleAt(0), QStringLiteral("Ada paid Dee"));
    EXPECT_TRUE(labelTexts(screen).contains(QStringLiteral("You have no outstanding settlements")));
}

// Only the payments cannot be read, yet the whole page gives way to the error: balances without
// the payments would be wrong figures.
TEST_F(GroupDetailScreenTest, AFailedReadShowsTheErrorInPlaceOfThePage) {
    world.addGroup({world.me});
    auto faulty = std::make_shared<FaultyDatabase>(world.database);
    faulty->failQueriesOf(QStringLiteral("/payments"));
    world.databaseOverride = faulty;
    GroupDetailScreen* screen = world.open();
    EXPECT_EQ(screen->content(), GroupDetailScreen::Content::error);
    EXPECT_EQ(screen->messageLabel()->text(), QStringLiteral("Error: [unavailable] read failed"));
    EXPECT_TRUE(screen->messageLabel()->isVisible());
    EXPECT_TRUE(testing::saveScreenshot(screen->grab().toImage(), QStringLiteral("group_detail_error.png")));
    // F5 tries again.
    faulty->failQueriesOf(QString());
    // Sent to the screen itself, since the lists are not shown while the error is.
    QTest::keyClick(screen, Qt::Key_F5);
    GroupDetailWorld::waitForLoad(screen);
    EXPECT_EQ(screen->content(), GroupDetailScreen::Content::page);
}

// Row i is i days old, so the rows come in the order Bill 0, Bill 1, Bill 2.
TEST_F(GroupDetailScreenTest, ExpenseRowsWorkFromTheKeyboard) {
    world.addGroup({world.me});
    for (int i = 0; i < 3; ++i) {
        world.addExpense(Spec()
                             .title(QStringLiteral("Bill %1").arg(i))
                             .paidBy(world.me)
                             .amount(10)
                             .shares({{world.me, 10}})
                             .daysAgo(i));
    }
    // The list on its own, so that what its signals open on the page does not take over the test.
    const GroupDetailData data =
        GroupDetailLoader(world.database, world.accounts, world.auth.clock).load(GroupDetailWorld::kGroup);
    // Shared and constant, as the list keeps working with the view after it has been handed over.
    auto view = std::make_shared<const GroupDetailView>(GroupDetailLoader::derive(data, world.me));
    GroupDetailExpenseList list;
    list.resize(600, 400);
    // Without the filter for the user's own expenses, so all three rows are there.
    list.setRows(view, view->shownExpenseRows(false));
    list.show();
    EXPECT_EQ(list.focusPolicy(), Qt::StrongFocus);
    // The spies record the arguments of each signal; the first argument of the first one is the
    // row.
    QSignalSpy opened(&list, &GroupDetailExpenseList::openRequested);
    QSignalSpy menu(&list, &GroupDetailExpenseList::menuRequested);
    list.setFocus();
    // The list starts on row 0, so one step down leads to row 1, which holds Bill 1.
    QTest::keyClick(&list, Qt::Key_Down);
    QTest::keyClick(&list, Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].toInt(), 1);
    EXPECT_EQ(list.expenseAt(1).title, QStringLiteral("Bill 1"));
    // Shift and F10 is the usual key for a context menu. It must act on the current row, with no
    // mouse position to go by.
    QTest::keyClick(&list, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_EQ(menu.size(), 1);
    EXPECT_EQ(menu[0][0].toInt(), 1);
}

TEST_F(GroupDetailScreenTest, BackHandsTheResultToTheOpener) {
    world.addGroup({world.me});
    GroupDetailScreen* screen = world.open();
    QTest::mouseClick(screen->header()->backButton(), Qt::LeftButton);
    // Has a value only once the page has closed and handed back its result. Here that is false,
    // because nothing was changed on the page.
    ASSERT_TRUE(world.closedWith.has_value());
    EXPECT_FALSE(*world.closedWith);
}

}  // namespace
}  // namespace quorvel
