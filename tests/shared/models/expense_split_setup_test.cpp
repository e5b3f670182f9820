/*
 * Checks how an expense's split setup is read from a stored document and how it survives being
 * added and updated through the repository. The parameterised test writes a raw document, reads it
 * back from the store and compares the parsed setup with the expected one, so odd values take the
 * same way as good ones. The other two tests go through FirestoreExpenseRepository with the
 * fixture's database and clock. One of them also looks at the raw document, to see which fields an
 * update leaves there.
 */
#include "features/expenses/firestore_expense_repository.h"
#include "shared/models/expense.h"
#include "support/record_store_fixture.h"

#include <ostream>

namespace quorvel {
namespace {

// What an expense document's split fields read as.
struct SetupReadCase {
    // Also used as the generated test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    ValueMap stored;
    // An empty optional means no setup at all, which differs from a setup with a mode and no
    // participants.
    std::optional<ExpenseSplitSetup> expected;
};

void PrintTo(const SetupReadCase& c, std::ostream* os) { *os << c.name; }

// Builds the expected or saved setup. It leaves memberRates and roundingUserId at their defaults,
// so a test that needs them sets them afterwards.
ExpenseSplitSetup setup(SplitMode mode, QStringList participants, QHash<QString, double> amounts = {},
                        QHash<QString, double> percentages = {}) {
    ExpenseSplitSetup result;
    result.mode = mode;
    result.participants = std::move(participants);
    result.amounts = std::move(amounts);
    result.percentages = std::move(percentages);
    return result;
}

class ExpenseSplitSetupReadTest : public RecordStoreFixture,
                                  public ::testing::WithParamInterface<SetupReadCase> {};

TEST_P(ExpenseSplitSetupReadTest, ReadsWhatTheDocumentHolds) {
    const SetupReadCase& c = GetParam();
    ValueMap data{{"title", "Taxi"}, {"totalAmount", 10}, {"paidBy", "bob"}};
    // The case adds its split fields to three ordinary expense fields. No case repeats one of
    // those keys, so the split fields are all that differs between documents.
    for (const auto& [key, value] : c.stored) data.insert(key, value);
    const ValueMap stored = storeAndRead(QStringLiteral("groups/g/expenses/e"), data);
    EXPECT_EQ(Expense::fromFirestore(QStringLiteral("e"), stored, *clock_).splitSetup, c.expected);
}

// Bad entries are dropped one by one, without losing the rest: the participants dan, ada, dan, 7
// read as dan, ada, and the text "7.50" leaves bob without an amount though he stays a
// participant. A missing, mistyped or unknown mode drops the whole setup, even if participants are
// listed. Integer 25 and floating 75.0 both count as percentages.
INSTANTIATE_TEST_SUITE_P(
    StoredForms, ExpenseSplitSetupReadTest,
    ::testing::Values(
        SetupReadCase{"AnOldDocumentHasNone", {}, std::nullopt},
        SetupReadCase{"AnUnknownModeCountsAsNone",
                      {{"splitMode", "thirds"}, {"splitParticipants", ValueList{"ada"}}},
                      std::nullopt},
        SetupReadCase{"AModeThatIsNoTextCountsAsNone", {{"splitMode", 2}}, std::nullopt},
        SetupReadCase{"AModeAloneHasNobody", {{"splitMode", "equal"}}, setup(SplitMode::equal, {})},
        SetupReadCase{
            "ParticipantsKeepTheirOrderOnce",
            {{"splitMode", "equalExceptPayer"}, {"splitParticipants", ValueList{"dan", "ada", "dan", 7}}},
            setup(SplitMode::equalExceptPayer, {"dan", "ada"})},
        SetupReadCase{"AmountsThatAreNoNumbersAreLeftOut",
                      {{"splitMode", "customAmount"},
                       {"splitParticipants", ValueList{"ada", "bob"}},
                       {"splitAmounts", ValueMap{{"ada", 2.5}, {"bob", "7.50"}}}},
                      setup(SplitMode::customAmount, {"ada", "bob"}, {{"ada", 2.5}})},
        SetupReadCase{"Percentages",
                      {{"splitMode", "percentage"},
                       {"splitParticipants", ValueList{"ada", "bob"}},
                       {"splitPercentages", ValueMap{{"ada", 25}, {"bob", 75.0}}}},
                      setup(SplitMode::percentage, {"ada", "bob"}, {}, {{"ada", 25}, {"bob", 75}})}),
    [](const ::testing::TestParamInfo<SetupReadCase>& info) { return std::string(info.param.name); });

class ExpenseSplitSetupStoreTest : public RecordStoreFixture {};

TEST_F(ExpenseSplitSetupStoreTest, AnExpenseKeepsItsSetupThroughTheStore) {
    Expense expense;
    expense.title = QStringLiteral("Rent");
    expense.totalAmount = 90;
    expense.paidBy = QStringLiteral("ada");
    expense.roundingPolicy = RoundingPolicy::specificUser;
    ExpenseSplitSetup saved = setup(SplitMode::equal, {"ada", "bob", "cy"});
    // The rates are kept as nested maps of plain values, so this also checks that a map within a
    // map comes back equal.
    saved.memberRates = ValueMap{{"cy", ValueMap{{"type", "percentageOfShare"}, {"value", 50}}}};
    saved.roundingUserId = QStringLiteral("bob");
    expense.splitSetup = saved;
    FirestoreExpenseRepository repository(db_, clock_);
    const QString id = repository.addExpense(QStringLiteral("g"), expense);
    EXPECT_EQ(repository.getExpense(QStringLiteral("g"), id)->splitSetup, saved);
}

TEST_F(ExpenseSplitSetupStoreTest, ANewSetupClearsTheFieldsItLeavesOutAndNoSetupKeepsThemAll) {
    Expense expense;
    expense.title = QStringLiteral("Rent");
    expense.totalAmount = 10;
    expense.splitSetup = setup(SplitMode::customAmount, {"ada", "bob"}, {{"ada", 4}, {"bob", 6}});
    FirestoreExpenseRepository repository(db_, clock_);
    // The id must be set before the updates below, and before the copy is made, because it names
    // the document to be updated and read again.
    expense.id = repository.addExpense(QStringLiteral("g"), expense);

    // Without a setup (a reader that left it out), an update keeps the stored one.
    Expense unread = expense;
    unread.splitSetup.reset();
    repository.updateExpense(QStringLiteral("g"), unread);
    EXPECT_EQ(repository.getExpense(QStringLiteral("g"), expense.id)->splitSetup, expense.splitSetup);

    // An equal split carries no amounts, so the 4 and 6 stored earlier have to go.
    expense.splitSetup = setup(SplitMode::equal, {"ada", "bob"});
    repository.updateExpense(QStringLiteral("g"), expense);
    // Reads the document itself, because the parsed setup alone would not tell whether the old key
    // is still stored.
    const ValueMap stored = db_->doc(QStringLiteral("groups/g/expenses/") + expense.id).get().data();
    EXPECT_FALSE(stored.contains(QStringLiteral("splitAmounts")));
    EXPECT_EQ(repository.getExpense(QStringLiteral("g"), expense.id)->splitSetup, expense.splitSetup);
}

}  // namespace
}  // namespace quorvel
