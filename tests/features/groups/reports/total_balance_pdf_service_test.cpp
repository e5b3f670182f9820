/*
 * Builds total balance reports from hand-made input and reads the finished PDF back, so the checks
 * cover the text, fonts, pages and colours a reader would get. A test takes baseInput(), adds
 * balances or settlements where it needs them, sends the result through the fixture's generate()
 * and queries the PdfOnDisk that comes back. Wording and row layout are compared as extracted
 * text, box colours by counting pixels of the rendered page. Balances and settlements are handed
 * over ready-made, so the two lists of one input need not agree with each other.
 */
#include "features/groups/reports/total_balance_pdf_service.h"

#include "features/groups/reports/group_pdf_document.h"
#include "features/groups/reports/pdf_reading.h"

#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::pdf_reading::PdfOnDisk;
using quorvel::pdf_reading::pixelsNear;

namespace {

const QString kPound = QStringLiteral("\u00A3");

// Sets names but no balances or settlements, so a test that adds nothing gets the report of a
// settled user. An id that is missing from memberNames is printed as "Unknown", which later tests
// use on purpose.
TotalBalancePdfInput baseInput() {
    TotalBalancePdfInput input;
    input.currencySymbol = kPound;
    input.currentUserId = QStringLiteral("me");
    input.reportForName = QStringLiteral("Morgan");
    input.memberNames = {{QStringLiteral("me"), QStringLiteral("Morgan")},
                         {QStringLiteral("bob"), QStringLiteral("Bob")},
                         {QStringLiteral("carol"), QStringLiteral("Carol")}};
    return input;
}

class TotalBalancePdfServiceTest : public ::testing::Test {
  protected:
    PdfOnDisk generate(const TotalBalancePdfInput& input) { return PdfOnDisk(service_.generate(input)); }

    // Fixed at noon on 14 February 2025, which gives the "Generated 14 Feb 2025" that the header
    // test expects. It must stay declared above service_, because members are initialised in
    // declaration order and service_ takes the clock.
    std::shared_ptr<ManualClock> clock_ =
        std::make_shared<ManualClock>(Timestamp::fromDateTime(QDateTime(QDate(2025, 2, 14), QTime(12, 0))));
    TotalBalancePdfService service_{clock_};
};

TEST_F(TotalBalancePdfServiceTest, HeaderTitleAndFooter) {
    const PdfOnDisk pdf = generate(baseInput());
    const QString text = pdf.flat();
    EXPECT_TRUE(text.contains(QStringLiteral("Cross-group financial summary \u00B7 Generated 14 Feb 2025")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Report for: Morgan")));
    // The whole line is compared, so the report title and the page number have to share one footer
    // line.
    EXPECT_EQ(pdf.lineWith(QStringLiteral("Page 1 of 1")),
              QStringLiteral("Total Balance Report Page 1 of 1"));
    EXPECT_EQ(pdf.info(QStringLiteral("Title")), QStringLiteral("Total Balance Report"));
    // qpdf exits with 0 only when it finds neither errors nor warnings; its output is kept for the
    // failure message.
    const auto [code, output] = pdf.qpdfCheck();
    EXPECT_EQ(code, 0) << output.toStdString();
    const QString fonts = pdf.fonts();
    for (const char* face : {"NotoSans-Regular", "NotoSans-Bold", "NotoSans-Italic"})
        EXPECT_TRUE(fonts.contains(QLatin1String(face))) << face << fonts.toStdString();
    EXPECT_EQ(QString::fromLatin1(TotalBalancePdfService::fileName),
              QStringLiteral("total_balance_report.pdf"));
}

TEST_F(TotalBalancePdfServiceTest, TinyOwnBalanceIsAllSettledInGreen) {
    TotalBalancePdfInput input = baseInput();
    // 0.003 would print as 0.00, so it has to count as settled instead of reading as a tiny amount
    // owed to the user.
    input.myBalance = 0.003;
    input.allBalances = {{QStringLiteral("me"), 0.003}};
    const PdfOnDisk pdf = generate(input);
    EXPECT_TRUE(pdf.flat().contains(QStringLiteral("All settled up!")));
    EXPECT_TRUE(pdf.flat().contains(QStringLiteral("You have no outstanding balance across any group.")));
    // Two limits work together: plenty of green proves the box was drawn, and almost no red proves
    // that no debt styling slipped in.
    const QImage page = pdf.pageImage(1);
    EXPECT_GT(pixelsNear(page, GroupPdfDocument::Palette::green), 2000) << "the overall box is green";
    EXPECT_LT(pixelsNear(page, GroupPdfDocument::Palette::red), 50);
}

TEST_F(TotalBalancePdfServiceTest, OwingShowsARedBox) {
    TotalBalancePdfInput input = baseInput();
    // A negative balance means the user owes. The sign turns into wording, so -12.5 is printed as
    // "You owe" with a plain 12.50.
    input.myBalance = -12.5;
    input.allBalances = {{QStringLiteral("me"), -12.5}, {QStringLiteral("bob"), 12.5}};
    input.settlements = {Settlement{QStringLiteral("me"), QStringLiteral("bob"), 12.5}};
    const PdfOnDisk pdf = generate(input);
    EXPECT_TRUE(pdf.flat().contains(QStringLiteral("You owe ") + kPound + QStringLiteral("12.50")));
    EXPECT_TRUE(pdf.flat().contains(QStringLiteral("Overall net position across all your groups.")));
    EXPECT_GT(pixelsNear(pdf.pageImage(1), GroupPdfDocument::Palette::red), 2000) << "the overall box is red";
}

TEST_F(TotalBalancePdfServiceTest, OneSettlementHasNoPluralAndNamesYou) {
    TotalBalancePdfInput input = baseInput();
    input.myBalance = 20;
    input.allBalances = {{QStringLiteral("bob"), -20}, {QStringLiteral("me"), 20}};
    input.settlements = {Settlement{QStringLiteral("bob"), QStringLiteral("me"), 20}};
    const PdfOnDisk pdf = generate(input);
    EXPECT_TRUE(pdf.flat().contains(QStringLiteral("You are owed ") + kPound + QStringLiteral("20.00")));
    EXPECT_TRUE(pdf.flat().contains(QStringLiteral("1 payment needed to settle everything")));
    // The singular text above does not rule out a plural elsewhere, so the plural is checked on
    // its own.
    EXPECT_FALSE(pdf.flat().contains(QStringLiteral("payments needed")));
    // A settlement row reads payer, receiver, amount. The current user appears as "You" although
    // memberNames holds "Morgan" for that id.
    EXPECT_EQ(pdf.lineWith(QStringLiteral("Bob You")),
              QStringLiteral("Bob You ") + kPound + QStringLiteral("20.00"));
}

TEST_F(TotalBalancePdfServiceTest, SeveralSettlementsInTheGivenOrder) {
    TotalBalancePdfInput input = baseInput();
    // Neither the amounts (5, 7.25, 1) nor the names (Carol, You, Unknown) are sorted, so the
    // expected order can only come from the input.
    input.settlements = {Settlement{QStringLiteral("carol"), QStringLiteral("bob"), 5},
                         Settlement{QStringLiteral("me"), QStringLiteral("bob"), 7.25},
                         Settlement{QStringLiteral("ghost"), QStringLiteral("bob"), 1}};
    const PdfOnDisk pdf = generate(input);
    const QString text = pdf.flat();
    EXPECT_TRUE(text.contains(QStringLiteral("3 payments needed to settle everything")));
    EXPECT_LT(text.indexOf(QStringLiteral("Carol Bob")), text.indexOf(QStringLiteral("You Bob")));
    EXPECT_LT(text.indexOf(QStringLiteral("You Bob")), text.indexOf(QStringLiteral("Unknown Bob")));
    EXPECT_EQ(pdf.lineWith(QStringLiteral("You Bob")),
              QStringLiteral("You Bob ") + kPound + QStringLiteral("7.25"));
}

TEST_F(TotalBalancePdfServiceTest, NoSettlementsShowTheClearedNoteAndGreenBox) {
    const PdfOnDisk pdf = generate(baseInput());
    EXPECT_TRUE(pdf.flat().contains(QStringLiteral("All debts are already cleared")));
    EXPECT_TRUE(pdf.flat().contains(QStringLiteral("No payments needed \u2014 everyone is settled!")));
    // This green is only 23, 10 and 22 steps below white in its three channels, so the match is
    // kept tight with the last argument; a loose one would count blank paper too.
    EXPECT_GT(pixelsNear(pdf.pageImage(1), QColor(0xE8, 0xF5, 0xE9), 2), 500) << "the light green box";
}

TEST_F(TotalBalancePdfServiceTest, AllBalancesPutYouFirstAndUseEnDashes) {
    TotalBalancePdfInput input = baseInput();
    input.myBalance = -30;
    // The user stands third here but must come out first, followed by 29.996, 0.004 and -0.5. The
    // fractions test rounding as well: 29.996 prints as 30.00, and 0.004 becomes "Settled".
    input.allBalances = {{QStringLiteral("carol"), 0.004},
                         {QStringLiteral("bob"), 29.996},
                         {QStringLiteral("me"), -30},
                         {QStringLiteral("nobody"), -0.5}};
    const PdfOnDisk pdf = generate(input);
    const QString text = pdf.flat();
    // The names may also occur above the table, so the row searches start from its heading.
    const qsizetype table = text.indexOf(QStringLiteral("Net position across every group"));
    ASSERT_GT(table, 0);
    const qsizetype you = text.indexOf(QStringLiteral("You -"), table);
    const qsizetype bob = text.indexOf(QStringLiteral("Bob +"), table);
    const qsizetype carol = text.indexOf(QStringLiteral("Carol Settled"), table);
    const qsizetype unknown = text.indexOf(QStringLiteral("Unknown -"), table);
    // indexOf() gives -1 for a missing text. This check proves that the first row exists, and each
    // comparison after it would then fail if the next row were absent.
    ASSERT_GT(you, table);
    EXPECT_LT(you, bob);
    EXPECT_LT(bob, carol);
    EXPECT_LT(carol, unknown);
    // The columns are member, balance, is owed and owes. A dash fills the column that does not
    // apply: a debtor has it under "is owed", a creditor under "owes", and a settled member under
    // both.
    EXPECT_EQ(pdf.lineWith(QStringLiteral("Carol Settled")), QStringLiteral("Carol Settled \u2013 \u2013"));
    EXPECT_EQ(pdf.lineWith(QStringLiteral("You -")), QStringLiteral("You -") + kPound +
                                                         QStringLiteral("30.00 \u2013 ") + kPound +
                                                         QStringLiteral("30.00"));
    EXPECT_EQ(pdf.lineWith(QStringLiteral("Bob +")), QStringLiteral("Bob +") + kPound +
                                                         QStringLiteral("30.00 ") + kPound +
                                                         QStringLiteral("30.00 \u2013"));
}

TEST_F(TotalBalancePdfServiceTest, ManyPeopleFlowOverPagesWithTheTableHeaderRepeated) {
    TotalBalancePdfInput input = baseInput();
    for (int i = 0; i < 120; ++i) {
        const QString id = QStringLiteral("u%1").arg(i);
        // Padding to three digits gives "Person 007", so no name is the beginning of another and a
        // text search cannot hit the wrong person.
        input.memberNames.insert(id, QStringLiteral("Person %1").arg(i, 3, 10, QLatin1Char('0')));
        input.allBalances.emplace_back(id, 1000 - i);
    }
    const PdfOnDisk pdf = generate(input);
    // With a single page the loop below would not run at all and the test would prove nothing.
    ASSERT_GE(pdf.pages(), 2);
    for (int page = 2; page <= pdf.pages(); ++page) {
        EXPECT_FALSE(pdf.lineWith(QStringLiteral("Member Balance Is Owed Owes"), page).isEmpty()) << page;
        EXPECT_FALSE(
            pdf.lineWith(QStringLiteral("Page %1 of %2").arg(page).arg(pdf.pages()), page).isEmpty());
    }
    // The last entry added must survive the page breaks.
    EXPECT_TRUE(pdf.flat().contains(QStringLiteral("Person 119")));
}

}  // namespace
