/*
 * Renders reports with GroupPdfService from hand-built groups and reads the finished PDF back as
 * text, lines, fonts or pixels, so the tests judge what a reader would see. The builders make one
 * record each and baseInput gives a group with members but no records; a test adds expenses,
 * splits, payments or activities, calls generate and wraps the bytes in PdfOnDisk. Records are
 * tied together by plain string ids, so a split or an allocation counts only if its expense is in
 * the same input. A fixed clock keeps the printed date stable.
 */
#include "features/groups/reports/group_pdf_service.h"

#include "features/groups/reports/pdf_reading.h"
#include "features/payments/payment_allocation.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

using namespace quorvel;
using quorvel::pdf_reading::PdfOnDisk;

namespace {

// Local noon is far from midnight, so the printed date stays the same even if a conversion shifts
// the time by some hours.
QDateTime day(int year, int month, int dayOfMonth) {
    return QDateTime(QDate(year, month, dayOfMonth), QTime(12, 0));
}

// Gives an expense in the group's own currency with no stored rate unless told otherwise. It makes
// no splits; a test that wants shares has to add them under the same id, or the report says "No
// split data."
Expense expense(const QString& id, const QString& title, double total, const QString& paidBy,
                const QDateTime& date, const QString& currency = QStringLiteral("GBP"),
                std::optional<double> rate = std::nullopt,
                const QString& category = QStringLiteral("FOOD_GROCERIES")) {
    Expense e;
    e.id = id;
    e.houseId = QStringLiteral("g1");
    e.title = title;
    e.totalAmount = total;
    e.paidBy = paidBy;
    e.expenseDate = date;
    e.currencyCode = currency;
    e.exchangeRate = rate;
    e.category = category;
    return e;
}

ExpenseSplit split(const QString& expenseId, const QString& userId, double share) {
    ExpenseSplit s;
    s.id = expenseId + QLatin1Char('_') + userId;
    s.expenseItemId = expenseId;
    s.userId = userId;
    s.shareAmount = share;
    return s;
}

Payment payment(const QString& from, const QString& to, double amount, const QDateTime& date,
                const QMap<QString, double>& allocations = {}) {
    Payment p;
    // Made of payer, receiver and amount, as in bobme10. Two payments of the same amount between
    // the same two people would share an id, so give them different amounts.
    p.id = from + to + QString::number(amount);
    p.houseId = QStringLiteral("g1");
    p.fromUserId = from;
    p.toUserId = to;
    p.amount = amount;
    p.date = date;
    p.allocations = allocations;
    return p;
}

GroupActivity activity(ActivityType type, const QString& actor, const QString& description,
                       const QDateTime& when) {
    GroupActivity a;
    a.type = type;
    a.actorId = actor;
    a.description = description;
    a.timestamp = when;
    return a;
}

// The viewer has the id me and the name Morgan. Balance and share rows call this user "You", while
// the member list, payer line, payments and audit log use the name, so a test has to look for the
// form of the section it checks.
GroupPdfInput baseInput() {
    GroupPdfInput input;
    input.groupName = QStringLiteral("Ski Trip");
    input.currencySymbol = QStringLiteral("\u00A3");
    input.displayCurrency = QStringLiteral("GBP");
    input.currentUserId = QStringLiteral("me");
    input.memberNames = {{QStringLiteral("me"), QStringLiteral("Morgan")},
                         {QStringLiteral("bob"), QStringLiteral("Bob")},
                         {QStringLiteral("carol"), QStringLiteral("Carol")}};
    return input;
}

class GroupPdfServiceTest : public ::testing::Test {
  protected:
    QByteArray generate(const GroupPdfInput& input) { return service_.generate(input); }

    // Has to stand before service_, whose initialiser reads this pointer: members are initialised
    // in declaration order, so the other way round the service would be built from a pointer not
    // yet constructed. The date is the one expected after "Generated".
    std::shared_ptr<ManualClock> clock_ =
        std::make_shared<ManualClock>(Timestamp::fromDateTime(day(2025, 1, 6)));
    GroupPdfService service_{clock_};
};

TEST_F(GroupPdfServiceTest, GroupWithoutExpensesHasNoSummaryAndSaysSo) {
    GroupPdfInput input = baseInput();
    const PdfOnDisk pdf(generate(input));
    const QString text = pdf.flat();

    EXPECT_TRUE(text.contains(QStringLiteral("Ski Trip"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Expense Report \u00B7 Generated 6 Jan 2025")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Members: Bob, Carol, Morgan")));
    EXPECT_FALSE(text.contains(QStringLiteral("Period:")));
    // Compared as a whole line, because the text does contain the word inside "Financial Summary",
    // a section that is printed even with no expenses.
    EXPECT_FALSE(pdf.lines().contains(QStringLiteral("Summary"))) << "no spending summary without expenses";
    EXPECT_FALSE(text.contains(QStringLiteral("By Category")));
    EXPECT_TRUE(text.contains(QStringLiteral("Financial Summary")));
    EXPECT_TRUE(text.contains(QStringLiteral("Expenses (0)")));
    EXPECT_TRUE(text.contains(QStringLiteral("No expenses recorded.")));
    EXPECT_TRUE(text.contains(QStringLiteral("Payments (0)")));
    EXPECT_TRUE(text.contains(QStringLiteral("No payments recorded.")));
    EXPECT_TRUE(text.contains(QStringLiteral("Audit Log (0)")));
    EXPECT_TRUE(text.contains(QStringLiteral("No activity recorded.")));
    EXPECT_EQ(pdf.info(QStringLiteral("Title")), QStringLiteral("Ski Trip - Expense Report"));
    EXPECT_EQ(pdf.pages(), 1);
    EXPECT_TRUE(pdf.info(QStringLiteral("Page size")).contains(QStringLiteral("(A4)")))
        << pdf.info(QStringLiteral("Page size")).toStdString();
}

TEST_F(GroupPdfServiceTest, ForeignExpenseShowsConvertedAndOwnAmounts) {
    GroupPdfInput input = baseInput();
    // The expense's own rate converts everything: 100 USD at 0.8 is 80.00 in pounds, and each
    // share of 50 becomes 40.00. The original amount is kept as "USD 100.00"; 100.00 with a pound
    // sign would mean that the conversion was skipped.
    input.expenses = {expense(QStringLiteral("e1"), QStringLiteral("Lift passes"), 100, QStringLiteral("bob"),
                              day(2024, 3, 7), QStringLiteral("USD"), 0.8)};
    input.splits = {split(QStringLiteral("e1"), QStringLiteral("bob"), 50),
                    split(QStringLiteral("e1"), QStringLiteral("carol"), 50)};
    const PdfOnDisk pdf(generate(input));

    EXPECT_TRUE(pdf.lineWith(QStringLiteral("Lift passes"))
                    .contains(QStringLiteral("\u00A3"
                                             "80.00")))
        << pdf.flat().toStdString();
    EXPECT_FALSE(pdf.lineWith(QStringLiteral("USD 100.00")).isEmpty());
    EXPECT_FALSE(
        pdf.flat().contains(QStringLiteral("\u00A3"
                                           "100.00")));
    // Shares convert with the same stored rate.
    EXPECT_TRUE(pdf.lineWith(QStringLiteral("Carol "))
                    .contains(QStringLiteral("\u00A3"
                                             "40.00")));
    EXPECT_TRUE(pdf.lineWith(QStringLiteral("Bob (payer)")).contains(QStringLiteral("PAYER")));
    EXPECT_TRUE(pdf.flat().contains(QStringLiteral("Period: 7 Mar 2024 - 7 Mar 2024")));
}

TEST_F(GroupPdfServiceTest, MissingRatesFallBackToTheGroupRateThenFaceValue) {
    GroupPdfInput input = baseInput();
    // Two steps of fallback in one input. Fondue has no rate of its own, so the group's 0.5 for
    // EUR turns 60 into 30.00. CHF has a rate in neither place, so Sled hire counts at face value
    // as 70.00, while the report still names its true currency.
    input.exchangeRates = {{QStringLiteral("EUR"), 0.5}};
    input.expenses = {
        expense(QStringLiteral("e1"), QStringLiteral("Fondue"), 60, QStringLiteral("bob"), day(2024, 3, 1),
                QStringLiteral("EUR")),
        expense(QStringLiteral("e2"), QStringLiteral("Sled hire"), 70, QStringLiteral("bob"), day(2024, 3, 2),
                QStringLiteral("CHF")),
    };
    const PdfOnDisk pdf(generate(input));

    EXPECT_TRUE(pdf.lineWith(QStringLiteral("Fondue"))
                    .contains(QStringLiteral("\u00A3"
                                             "30.00")));
    EXPECT_TRUE(pdf.lineWith(QStringLiteral("Sled hire"))
                    .contains(QStringLiteral("\u00A3"
                                             "70.00")));
    EXPECT_FALSE(pdf.lineWith(QStringLiteral("CHF 70.00")).isEmpty());
    EXPECT_TRUE(pdf.flat().contains(QStringLiteral("No split data.")));
}

TEST_F(GroupPdfServiceTest, TinyDebtReadsSettledWithDashes) {
    GroupPdfInput input = baseInput();
    // Bob paid 10.004 and bears 10, while Carol bears the remaining 0.004. So small a difference
    // must not print as a debt: the two amount columns hold dashes, and the share is marked N/A
    // and not UNPAID.
    input.expenses = {expense(QStringLiteral("e1"), QStringLiteral("Sweets"), 10.004, QStringLiteral("bob"),
                              day(2024, 3, 1))};
    input.splits = {split(QStringLiteral("e1"), QStringLiteral("bob"), 10),
                    split(QStringLiteral("e1"), QStringLiteral("carol"), 0.004)};
    const PdfOnDisk pdf(generate(input));

    // Carol's balance is -0.004 and Bob's +0.004: both read settled, in green.
    EXPECT_TRUE(pdf.lines().contains(QStringLiteral("Carol Settled - -"))) << pdf.flat().toStdString();
    EXPECT_TRUE(pdf.lines().contains(QStringLiteral("Bob Settled - -")));
    // Her share of 0.004 owes nothing.
    EXPECT_TRUE(
        pdf.lines().contains(QStringLiteral("Carol \u00A3"
                                            "0.00 N/A")));
}

TEST_F(GroupPdfServiceTest, BalanceTableListsYouFirstThenByAmount) {
    GroupPdfInput input = baseInput();
    input.expenses = {
        expense(QStringLiteral("e1"), QStringLiteral("Chalet"), 90, QStringLiteral("bob"), day(2024, 3, 1))};
    // Bob paid 90 and bears 30, so he is owed 60; Carol and the viewer owe 30 each. Carol's split
    // is given first, so the expected order of You, Bob, Carol cannot come from the order of the
    // splits.
    input.splits = {split(QStringLiteral("e1"), QStringLiteral("carol"), 30),
                    split(QStringLiteral("e1"), QStringLiteral("me"), 30),
                    split(QStringLiteral("e1"), QStringLiteral("bob"), 30)};
    const PdfOnDisk pdf(generate(input));
    const QString text = pdf.flat();
    const qsizetype financial = text.indexOf(QStringLiteral("Financial Summary"));
    const qsizetype you = text.indexOf(QStringLiteral("You "), financial);
    const qsizetype bob = text.indexOf(QStringLiteral("Bob "), financial);
    const qsizetype carol = text.indexOf(QStringLiteral("Carol "), financial);
    ASSERT_GT(financial, 0);
    EXPECT_LT(you, bob);
    EXPECT_LT(bob, carol);
    // After the signed balance come two columns, one for what is owed to the member and one for
    // what the member owes. One holds the amount without its sign, the other a dash.
    EXPECT_EQ(pdf.lineWith(QStringLiteral("Bob +")), QStringLiteral("Bob +\u00A3"
                                                                    "60.00 \u00A3"
                                                                    "60.00 -"));
    EXPECT_EQ(pdf.lineWith(QStringLiteral("You -")), QStringLiteral("You -\u00A3"
                                                                    "30.00 - \u00A3"
                                                                    "30.00"));
}

// One payment history and the status word it should give Bob's share. The name becomes part of the
// test name, so it must be unique within the suite and hold only letters, digits or underscores.
struct ShareStatusCase {
    const char* name;
    std::vector<Payment> payments;
    const char* status;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const ShareStatusCase& c, std::ostream* out) { *out << c.name; }

class GroupPdfShareStatusTest : public GroupPdfServiceTest,
                                public ::testing::WithParamInterface<ShareStatusCase> {};

TEST_P(GroupPdfShareStatusTest, ShareStatusFollowsAllocationsToThePayer) {
    GroupPdfInput input = baseInput();
    // The viewer paid for both expenses. Bob's share of 30 belongs to the dinner; the taxi has no
    // splits and gives an allocation another existing expense to point to.
    input.expenses = {
        expense(QStringLiteral("e1"), QStringLiteral("Dinner"), 60, QStringLiteral("me"), day(2024, 3, 1)),
        expense(QStringLiteral("e2"), QStringLiteral("Taxi"), 12, QStringLiteral("me"), day(2024, 3, 2)),
    };
    input.splits = {split(QStringLiteral("e1"), QStringLiteral("me"), 30),
                    split(QStringLiteral("e1"), QStringLiteral("bob"), 30)};
    input.payments = GetParam().payments;
    const PdfOnDisk pdf(generate(input));

    // Amount and status are checked as one whole line, so a status printed in another row cannot
    // satisfy the test. The payer's own share reads PAYER in each case, whatever has been paid.
    const QString expected = QStringLiteral(
                                 "Bob \u00A3"
                                 "30.00 ") +
                             QLatin1String(GetParam().status);
    EXPECT_TRUE(pdf.lines().contains(expected)) << pdf.flat().toStdString();
    EXPECT_TRUE(pdf.lineWith(QStringLiteral("You (payer)")).endsWith(QStringLiteral("PAYER")));
}

// Bob's share is 30. Parts of 10 and 20 add up to it and give PAID; 10 alone gives PART PAID. The
// 12 goes to e2 and so leaves e1 open. In the fourth case e1 is named with the full 30, yet the
// money went to Carol and not to the payer, so the share stays UNPAID.
INSTANTIATE_TEST_SUITE_P(
    Allocations, GroupPdfShareStatusTest,
    ::testing::Values(ShareStatusCase{"TwoPartsCoverTheShare",
                                      {payment("bob", "me", 10, day(2024, 3, 3), {{"e1", 10}}),
                                       payment("bob", "me", 20, day(2024, 3, 4), {{"e1", 20}})},
                                      "PAID"},
                      ShareStatusCase{"OnePartOfThree",
                                      {payment("bob", "me", 10, day(2024, 3, 3), {{"e1", 10}})},
                                      "PART PAID"},
                      ShareStatusCase{"AllocationToAnotherExpense",
                                      {payment("bob", "me", 12, day(2024, 3, 3), {{"e2", 12}})},
                                      "UNPAID"},
                      ShareStatusCase{"PaymentToSomeoneElse",
                                      {payment("bob", "carol", 30, day(2024, 3, 3), {{"e1", 30}})},
                                      "UNPAID"},
                      ShareStatusCase{"NoPayments", {}, "UNPAID"}),
    [](const ::testing::TestParamInfo<ShareStatusCase>& info) { return std::string(info.param.name); });

TEST_F(GroupPdfServiceTest, APaymentRecordedWithPaySettlesTheOldestSharesFirst) {
    // Ties the allocator to the report: the parts are computed by PaymentAllocation and not
    // written by hand, so a change that breaks their agreement shows here. Of the 36, 30 go to the
    // older share and the remaining 6 to the 12 of the newer one.
    GroupPdfInput input = baseInput();
    input.expenses = {
        expense(QStringLiteral("e1"), QStringLiteral("Dinner"), 60, QStringLiteral("me"), day(2024, 3, 1)),
        expense(QStringLiteral("e2"), QStringLiteral("Taxi"), 24, QStringLiteral("me"), day(2024, 3, 5)),
    };
    input.splits = {split(QStringLiteral("e1"), QStringLiteral("me"), 30),
                    split(QStringLiteral("e1"), QStringLiteral("bob"), 30),
                    split(QStringLiteral("e2"), QStringLiteral("me"), 12),
                    split(QStringLiteral("e2"), QStringLiteral("bob"), 12)};
    // Bob pays 36 with "Pay": the dinner is covered, the taxi half.
    const QMap<QString, double> allocations =
        PaymentAllocation::allocate(QStringLiteral("bob"), QStringLiteral("me"), 36, input.expenses,
                                    input.splits, {}, [](const Expense&) { return 1.0; });
    input.payments = {payment("bob", "me", 36, day(2024, 3, 6), allocations)};
    const PdfOnDisk pdf(generate(input));

    EXPECT_TRUE(
        pdf.lines().contains(QStringLiteral("Bob \u00A3"
                                            "30.00 PAID")))
        << pdf.flat().toStdString();
    EXPECT_TRUE(
        pdf.lines().contains(QStringLiteral("Bob \u00A3"
                                            "12.00 PART PAID")))
        << pdf.flat().toStdString();
}

TEST_F(GroupPdfServiceTest, SummaryTotalsByParentCategoryAndByMember) {
    GroupPdfInput input = baseInput();
    // Shop and Pizza have different categories under one parent, so they add up to 65.00 in Food &
    // Drink. An unknown category falls under Other & Giving in the summary, while its expense
    // block still prints the stored text.
    input.expenses = {
        expense(QStringLiteral("e1"), QStringLiteral("Shop"), 40, QStringLiteral("me"), day(2024, 3, 1),
                QStringLiteral("GBP"), std::nullopt, QStringLiteral("FOOD_GROCERIES")),
        expense(QStringLiteral("e2"), QStringLiteral("Pizza"), 25, QStringLiteral("me"), day(2024, 3, 2),
                QStringLiteral("GBP"), std::nullopt, QStringLiteral("FOOD_TAKEAWAY")),
        expense(QStringLiteral("e3"), QStringLiteral("Mystery"), 5, QStringLiteral("me"), day(2024, 3, 3),
                QStringLiteral("GBP"), std::nullopt, QStringLiteral("NOT_A_CATEGORY")),
    };
    // Bob bears 40 and Carol 25. The third split points to an expense that is not in the input; if
    // it were counted, Carol would show 525.00 and come before Bob.
    input.splits = {split(QStringLiteral("e1"), QStringLiteral("bob"), 40),
                    split(QStringLiteral("e2"), QStringLiteral("carol"), 25),
                    split(QStringLiteral("gone"), QStringLiteral("carol"), 500)};
    const PdfOnDisk pdf(generate(input));
    const QString text = pdf.flat();

    EXPECT_TRUE(text.contains(QStringLiteral("By Category")));
    EXPECT_TRUE(text.contains(QStringLiteral("By Member (allocated)")));
    // Side by side: each line holds a category row and a member row, both largest first.
    EXPECT_EQ(pdf.lineWith(QStringLiteral("Food & Drink")), QStringLiteral("Food & Drink \u00A3"
                                                                           "65.00 Bob \u00A3"
                                                                           "40.00"));
    EXPECT_EQ(pdf.lineWith(QStringLiteral("Other & Giving")), QStringLiteral("Other & Giving \u00A3"
                                                                             "5.00 Carol \u00A3"
                                                                             "25.00"));
    EXPECT_FALSE(
        text.contains(QStringLiteral("Carol \u00A3"
                                     "525.00")))
        << "a split of an unreported expense is skipped";
    EXPECT_TRUE(pdf.lineWith(QStringLiteral("Mystery"))
                    .contains(QStringLiteral("\u00A3"
                                             "5.00")));
    EXPECT_TRUE(pdf.flat().contains(QStringLiteral("NOT_A_CATEGORY \u00B7 Paid by Morgan \u00B7 3 Mar 2024")))
        << text.toStdString();
}

TEST_F(GroupPdfServiceTest, ExpenseBlocksInDateOrderWithNotes) {
    GroupPdfInput input = baseInput();
    Expense late = expense(QStringLiteral("e1"), QStringLiteral("Late lunch"), 20, QStringLiteral("me"),
                           day(2024, 3, 9));
    late.notes = QStringLiteral("Paid at the summit cafe");
    // Given with the later date first, so the printed order cannot be that of the input and has to
    // come from the dates. The period runs from the earliest to the latest of them.
    input.expenses = {late, expense(QStringLiteral("e2"), QStringLiteral("Early breakfast"), 10,
                                    QStringLiteral("bob"), day(2024, 3, 2))};
    const PdfOnDisk pdf(generate(input));
    const QString text = pdf.flat();

    EXPECT_TRUE(text.contains(QStringLiteral("Expenses (2)")));
    EXPECT_LT(text.indexOf(QStringLiteral("Early breakfast")), text.indexOf(QStringLiteral("Late lunch")));
    EXPECT_TRUE(text.contains(QStringLiteral("Notes")));
    EXPECT_TRUE(text.contains(QStringLiteral("Paid at the summit cafe")));
    EXPECT_TRUE(text.contains(QStringLiteral("Period: 2 Mar 2024 - 9 Mar 2024")));
    EXPECT_FALSE(text.contains(QStringLiteral("Paid by Unknown")));
}

TEST_F(GroupPdfServiceTest, PaymentsListSettledExpensesOrUnallocated) {
    GroupPdfInput input = baseInput();
    input.expenses = {
        expense(QStringLiteral("e1"), QStringLiteral("Dinner"), 60, QStringLiteral("me"), day(2024, 3, 1)),
        expense(QStringLiteral("e2"), QStringLiteral("Taxi"), 12, QStringLiteral("me"), day(2024, 3, 2)),
    };
    // The later payment is given first and must come out last. Its allocation names an expense
    // that is not in the report, so it reads "(unallocated)"; Bob's 30 and 12 name known ones and
    // list their titles. The receiver stranger is not among memberNames and prints as Unknown.
    input.payments = {
        payment(QStringLiteral("carol"), QStringLiteral("me"), 1234.5, day(2024, 4, 2),
                {{QStringLiteral("deleted"), 5}}),
        payment(QStringLiteral("bob"), QStringLiteral("stranger"), 42, day(2024, 4, 1),
                {{QStringLiteral("e1"), 30}, {QStringLiteral("e2"), 12}}),
    };
    const PdfOnDisk pdf(generate(input));

    EXPECT_TRUE(pdf.flat().contains(QStringLiteral("Payments (2)")));
    EXPECT_TRUE(pdf.flat().contains(QStringLiteral("From ->To")));
    const QString first = pdf.lineWith(QStringLiteral("1 Apr 24"));
    EXPECT_EQ(first, QStringLiteral("1 Apr 24 Bob ->Unknown \u00A3"
                                    "42.00 Dinner, Taxi"))
        << pdf.flat().toStdString();
    const QString second = pdf.lineWith(QStringLiteral("2 Apr 24"));
    EXPECT_EQ(second, QStringLiteral("2 Apr 24 Carol ->Morgan \u00A3"
                                     "1234.50 (unallocated)"));
    EXPECT_LT(pdf.flat().indexOf(QStringLiteral("1 Apr 24")), pdf.flat().indexOf(QStringLiteral("2 Apr 24")));
}

TEST_F(GroupPdfServiceTest, AuditLogNewestFirstWithActionLabels) {
    GroupPdfInput input = baseInput();
    // The days run 1, 5, 3, 2, 4, neither up nor down, so the report has to produce the
    // newest-first order itself. The id ghost has no entry in memberNames and gives Unknown.
    input.activities = {
        activity(ActivityType::expenseAdded, QStringLiteral("bob"), QStringLiteral("Dinner"),
                 day(2024, 3, 1)),
        activity(ActivityType::paymentDeleted, QStringLiteral("ghost"), QStringLiteral("10.00"),
                 day(2024, 3, 5)),
        activity(ActivityType::paymentAdded, QStringLiteral("me"), QStringLiteral("Bob paid"),
                 day(2024, 3, 3)),
        activity(ActivityType::expenseEdited, QStringLiteral("carol"), QStringLiteral("Taxi"),
                 day(2024, 3, 2)),
        activity(ActivityType::expenseDeleted, QStringLiteral("carol"), QStringLiteral("Old"),
                 day(2024, 3, 4)),
    };
    const PdfOnDisk pdf(generate(input));
    const QStringList expected{
        QStringLiteral("5 Mar 24 Unknown Payment deleted: 10.00"),
        QStringLiteral("4 Mar 24 Carol Expense deleted: Old"),
        QStringLiteral("3 Mar 24 Morgan Payment recorded: Bob paid"),
        QStringLiteral("2 Mar 24 Carol Expense edited: Taxi"),
        QStringLiteral("1 Mar 24 Bob Expense added: Dinner"),
    };
    EXPECT_TRUE(pdf.flat().contains(QStringLiteral("Audit Log (5)")));
    // Starts at -1 so that a first row at position 0 would pass, while a row that is not found
    // also gives -1 and fails.
    qsizetype previous = -1;
    for (const QString& row : expected) {
        // The first eight characters are the date, such as "5 Mar 24", and serve as the key of the
        // row. This relies on one-digit days and on each activity having a day of its own.
        EXPECT_EQ(pdf.lineWith(row.left(8)), row);
        const qsizetype at = pdf.flat().indexOf(row.left(8));
        EXPECT_GT(at, previous) << row.toStdString();
        previous = at;
    }
}

TEST_F(GroupPdfServiceTest, EveryPageOfALongReportHasItsFooter) {
    constexpr int kExpenses = 9;
    GroupPdfInput input = baseInput();
    for (int i = 0; i < kExpenses; ++i) {
        const QString id = QStringLiteral("e%1").arg(i);
        input.expenses.push_back(expense(id, QStringLiteral("Expense %1").arg(i), 30, QStringLiteral("me"),
                                         day(2024, 3, 1).addDays(i)));
        input.splits.push_back(split(id, QStringLiteral("me"), 10));
        input.splits.push_back(split(id, QStringLiteral("bob"), 10));
        input.splits.push_back(split(id, QStringLiteral("carol"), 10));
    }
    const PdfOnDisk pdf(generate(input));
    const int pages = pdf.pages();
    // The page count is pinned because a shorter report would cover fewer page breaks. If a change
    // of layout moves it, resize the fixture and look again at what the first and last page should
    // hold.
    ASSERT_EQ(pages, 3) << "the fixture is sized for three pages";
    EXPECT_TRUE(pdf.flat(1).contains(QStringLiteral("Expense 0 ")));
    EXPECT_TRUE(pdf.flat(3).contains(QStringLiteral("Audit Log (0)")));
    for (int page = 1; page <= pages; ++page) {
        const QString footer = pdf.lineWith(QStringLiteral("Page %1 of %2").arg(page).arg(pages), page);
        EXPECT_EQ(footer, QStringLiteral("Ski Trip Page %1 of %2").arg(page).arg(pages)) << page;
    }
    // No expense block is cut between two pages.
    for (int page = 1; page <= pages; ++page) {
        const QString text = pdf.flat(page);
        for (int i = 0; i < kExpenses; ++i) {
            // The space after the number keeps "Expense 1" from matching "Expense 10" should
            // kExpenses grow. A page that holds the title of expense i must also hold its payer
            // line, which is found by its date: i = 0 gives 1 Mar 2024, i = 8 gives 9 Mar 2024.
            if (!text.contains(QStringLiteral("Expense %1 ").arg(i))) continue;
            EXPECT_TRUE(
                pdf.flat(page).contains(QStringLiteral("Paid by Morgan \u00B7 %1 Mar 2024").arg(1 + i)));
        }
    }
}

TEST_F(GroupPdfServiceTest, EmbedsTheThreeNotoSansFacesAndPassesQpdf) {
    GroupPdfInput input = baseInput();
    Expense withNotes =
        expense(QStringLiteral("e1"), QStringLiteral("Dinner"), 60, QStringLiteral("me"), day(2024, 3, 1));
    withNotes.notes = QStringLiteral("Birthday");
    input.expenses = {withNotes};
    const PdfOnDisk pdf(generate(input));
    const QString fonts = pdf.fonts();
    for (const char* face : {"NotoSans-Regular", "NotoSans-Bold", "NotoSans-Italic"}) {
        bool embedded = false;
        for (const QString& line : fonts.split(QLatin1Char('\n'))) {
            if (!line.contains(QLatin1String(face))) continue;
            // Columns: name, type, encoding, emb, sub, uni, object id.
            const QStringList columns = line.simplified().split(QLatin1Char(' '));
            // Counted from the end because a font type may be written with spaces, as in "CID
            // TrueType", which shifts columns counted from the left. The object id takes two
            // words, number and generation, so emb is the fifth from the right.
            embedded = columns.size() >= 7 && columns.at(columns.size() - 5) == QLatin1String("yes");
        }
        EXPECT_TRUE(embedded) << face << "\n" << fonts.toStdString();
    }
    const auto [code, output] = pdf.qpdfCheck();
    EXPECT_EQ(code, 0) << output.toStdString();
}

// The faces of a PDF that pdffonts reports embedded, by name.
QStringList embeddedFonts(const PdfOnDisk& pdf) {
    // Header and ruler lines of the table drop out without a special case, because neither has
    // "yes" in the emb column. Names are kept as listed, where an embedded subset carries a
    // prefix, so callers should look for a part of the name.
    QStringList names;
    for (const QString& line : pdf.fonts().split(QLatin1Char('\n'))) {
        const QStringList columns = line.simplified().split(QLatin1Char(' '));
        // Columns: name, type, encoding, emb, sub, uni, object id.
        if (columns.size() >= 7 && columns.at(columns.size() - 5) == QLatin1String("yes"))
            names << columns.first();
    }
    return names;
}

TEST_F(GroupPdfServiceTest, ChineseAndJapaneseTextPrintsInAnEmbeddedCjkFace) {
    GroupPdfInput input = baseInput();
    input.groupName = QStringLiteral("東京旅行");
    input.memberNames.insert(QStringLiteral("bob"), QStringLiteral("王小明"));
    input.expenses = {
        expense(QStringLiteral("e1"), QStringLiteral("北京烤鸭"), 60, QStringLiteral("bob"), day(2024, 3, 1)),
        expense(QStringLiteral("e2"), QStringLiteral("ラーメン"), 12, QStringLiteral("me"), day(2024, 3, 2))};
    const PdfOnDisk pdf(generate(input));
    // Read back as text, each title is the characters typed: no boxes, no question marks. (An ideograph whose
    // glyph the face shares with a Kangxi radical may read back as that radical, its compatibility twin.)
    const QString flat = pdf.flat().normalized(QString::NormalizationForm_KC);
    for (const QString& text : {QStringLiteral("東京旅行"), QStringLiteral("北京烤鸭"),
                                QStringLiteral("ラーメン"), QStringLiteral("王小明")})
        EXPECT_TRUE(flat.contains(text)) << text.toStdString() << "\n" << flat.toStdString();
    const QStringList fonts = embeddedFonts(pdf);
    EXPECT_TRUE(std::any_of(fonts.begin(), fonts.end(), [](const QString& name) {
        return name.contains(QLatin1String("CJK"));
    })) << fonts.join(QLatin1Char(' ')).toStdString();
    const auto [code, output] = pdf.qpdfCheck();
    EXPECT_EQ(code, 0) << output.toStdString();
}

TEST_F(GroupPdfServiceTest, FlagsInATitlePrintInColour) {
    GroupPdfInput input = baseInput();
    input.groupName = QStringLiteral("Trip \U0001F1EF\U0001F1F5\U0001F1EB\U0001F1F7");
    const PdfOnDisk pdf(generate(input));
    // Japan's flag is a red disc on white and France's has a blue band: colour on the page, not outlines.
    const QImage page = pdf.pageImage(1, 150);
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(quorvel::pdf_reading::pixelsNear(page, QColor(0xBC, 0x00, 0x2D), 40), 20);
    EXPECT_GT(quorvel::pdf_reading::pixelsNear(page, QColor(0x00, 0x23, 0x95), 50), 20);
    const auto [code, output] = pdf.qpdfCheck();
    EXPECT_EQ(code, 0) << output.toStdString();
}

TEST_F(GroupPdfServiceTest, LongNamesAndTitlesWrapInsideTheirCells) {
    GroupPdfInput input = baseInput();
    const QString longTitle = QStringLiteral(
        "A remarkably long expense title that keeps going well past the width of any table cell");
    input.memberNames.insert(
        QStringLiteral("carol"),
        QStringLiteral("Carolina Wilhelmina Montgomery-Fairweather of the Northern Hills"));
    input.expenses = {expense(QStringLiteral("e1"), longTitle, 60, QStringLiteral("me"), day(2024, 3, 1))};
    input.splits = {split(QStringLiteral("e1"), QStringLiteral("carol"), 60)};
    input.payments = {payment(QStringLiteral("carol"), QStringLiteral("me"), 60, day(2024, 3, 2),
                              {{QStringLiteral("e1"), 60}})};
    const PdfOnDisk pdf(generate(input));
    const QString flat = pdf.flat();
    // The beginning of the title and a word near the end of Carol's name are looked for, so a name
    // cut off at the cell edge would be noticed. The taller rows that wrapping gives still have to
    // fit on one page.
    EXPECT_TRUE(flat.contains(QStringLiteral("A remarkably long expense title"))) << flat.toStdString();
    EXPECT_TRUE(flat.contains(QStringLiteral("Northern")));
    EXPECT_EQ(pdf.pages(), 1);
    const auto [code, output] = pdf.qpdfCheck();
    EXPECT_EQ(code, 0) << output.toStdString();
}

TEST(GroupPdfFileNameTest, SpacesBecomeUnderscoresAndPathsStayOut) {
    EXPECT_EQ(GroupPdfService::fileNameFor(QStringLiteral("Ski Trip 2024")),
              QStringLiteral("Ski_Trip_2024_report.pdf"));
    EXPECT_EQ(GroupPdfService::fileNameFor(QStringLiteral("Summer Trip 2025")),
              QStringLiteral("Summer_Trip_2025_report.pdf"));
    // Spaces and slashes each become an underscore, while the two dots stay. With no slash left,
    // the result is a single file name and cannot lead to another directory.
    EXPECT_EQ(GroupPdfService::fileNameFor(QStringLiteral("../Flat 2/B")),
              QStringLiteral(".._Flat_2_B_report.pdf"));
}

TEST(GroupPdfMoneyTest, TwoDecimalsNoGroupingNoNegativeZero) {
    // The third decimal is rounded away and large amounts get no separators, so 1234567.891 gives
    // 1234567.89. An amount that rounds to zero loses its sign as well: -0.001 reads 0.00 and not
    // -0.00.
    EXPECT_EQ(GroupPdfService::moneyText(QStringLiteral("\u00A3"), 1234567.891),
              QStringLiteral("\u00A3"
                             "1234567.89"));
    EXPECT_EQ(GroupPdfService::moneyText(QStringLiteral("$"), -0.001), QStringLiteral("$0.00"));
    EXPECT_EQ(GroupPdfService::moneyText(QStringLiteral("\u20AC"), 80), QStringLiteral("\u20AC"
                                                                                       "80.00"));
}

struct AuditLengthCase {
    std::string name;
    int activities;
    bool saysLast20;
};

void PrintTo(const AuditLengthCase& c, std::ostream* os) { *os << c.name; }

class GroupPdfAuditLengthTest : public GroupPdfServiceTest,
                                public ::testing::WithParamInterface<AuditLengthCase> {};

// The page reads the 20 most recent activities; a report with that many says it does not hold them all.
TEST_P(GroupPdfAuditLengthTest, TheAuditLogSaysWhenItShowsOnlyTheLatest) {
    GroupPdfInput input = baseInput();
    for (int i = 0; i < GetParam().activities; ++i) {
        input.activities.push_back(activity(ActivityType::expenseAdded, QStringLiteral("bob"),
                                            QStringLiteral("Item %1").arg(i), day(2024, 3, 1).addDays(i)));
    }
    const PdfOnDisk pdf(generate(input));
    const QString all = pdf.flat();

    // The heading counts the entries given. The note goes by the same number, so a group with
    // exactly 20 activities gets it as well, although none is left out.
    EXPECT_TRUE(all.contains(QStringLiteral("Audit Log (%1)").arg(GetParam().activities)));
    EXPECT_EQ(all.contains(QStringLiteral("Showing the last 20 activities only.")), GetParam().saysLast20)
        << all.toStdString();
}

// 19 and 20 lie on either side of the limit, so a shift by one in either direction fails a case.
// The name of each case becomes part of the test name.
INSTANTIATE_TEST_SUITE_P(Lengths, GroupPdfAuditLengthTest,
                         ::testing::Values(AuditLengthCase{"five", 5, false},
                                           AuditLengthCase{"nineteen", 19, false},
                                           AuditLengthCase{"twenty", 20, true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
