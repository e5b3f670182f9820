/*
 * Checks the sentence a user reads when the server refuses a batch of writes. Hand-built
 * rejections go through RejectionText::describe, which joins what was undone to why, and through
 * RejectionText::subjectOf, which finds only the first half. The subject comes from the paths and
 * data of the writes, from a lookup of the document as shown on this computer, or from a subject
 * already recorded in the rejection. The reason comes from the code and the server's message. Two
 * tables of cases hold most of the expectations, and single tests cover order, deletes and the
 * recorded subject.
 */
#include "shared/store/remote/rejection_text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvel {
namespace {

using Kind = WriteOperation::Kind;

// Data defaults to an empty map, which suits deletes and the cases where the path alone must
// decide the wording.
WriteOperation write(Kind kind, const QString& path, ValueMap data = {}) {
    return WriteOperation{kind, path, std::move(data)};
}

// Leaves r.subject unset, so describe has to work the subject out from the writes. The last test
// in the file sets it by hand to see the other way. The mutation id is fixed because no expected
// sentence contains it.
RemoteDocumentStore::Rejection rejection(std::vector<WriteOperation> writes, const QString& code,
                                         const QString& message = {}) {
    RemoteDocumentStore::Rejection r;
    r.mutationId = 7;
    r.writes = std::move(writes);
    r.code = code;
    r.message = message;
    return r;
}

// An expense as the forms write it: the expense, its splits and an activity entry in one batch.
std::vector<WriteOperation> dinnerWithSplits() {
    // The activity entry stands first and the expense last on purpose. Code that took the first
    // write as the subject would answer with the group's activity instead of “Dinner”.
    return {
        write(Kind::Set, QStringLiteral("groups/g1/activity/a1"),
              {{QStringLiteral("description"), QStringLiteral("Added Dinner")}}),
        write(Kind::Set, QStringLiteral("groups/g1/expenses/e1/splits/s1"),
              {{QStringLiteral("amount"), 10.0}}),
        write(Kind::Set, QStringLiteral("groups/g1/expenses/e1"),
              {{QStringLiteral("title"), QStringLiteral("Dinner")}, {QStringLiteral("totalAmount"), 20.0}})};
}

struct TextCase {
    // Becomes the last part of the test's name through the lambda at the end of the instantiation.
    // GoogleTest accepts only letters, digits and underscores there, and the names must differ
    // within the suite.
    const char* name;
    RemoteDocumentStore::Rejection rejection;
    QString expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TextCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class RejectionTextTest : public ::testing::TestWithParam<TextCase> {};

// Calls describe without a lookup, so a title or name can come only from the batch itself.
TEST_P(RejectionTextTest, SaysWhatWasUndoneAndWhy) {
    EXPECT_EQ(RejectionText::describe(GetParam().rejection), GetParam().expected);
}

// The cases vary subject and reason together. For failed-precondition the server's “stale” is
// dropped in favour of a fixed phrase. For permission-denied the path matters: under groups/g1 it
// reads as lost membership, while for users/u1 and exchangeRates the server's own message is
// quoted. Without a message the code is quoted, and without either the sentence stops after
// “refused it”. “Not your document.” keeps its single full stop, and “  Taxi home ” is trimmed. In
// GuestAddedToGroup the change to members decides the subject, not the new user document.
INSTANTIATE_TEST_SUITE_P(
    Cases, RejectionTextTest,
    ::testing::Values(
        TextCase{
            "ExpenseEditedByOthers",
            rejection(dinnerWithSplits(), QStringLiteral("failed-precondition"), QStringLiteral("stale")),
            QStringLiteral("Your change to \u201CDinner\u201D was undone: someone changed it first.")},
        TextCase{"ExpenseTitleByDottedUpdate",
                 rejection({write(Kind::Update, QStringLiteral("groups/g1/expenses/e1"),
                                  {{QStringLiteral("title"), QStringLiteral("  Taxi home ")}})},
                           QStringLiteral("permission-denied")),
                 QStringLiteral("Your change to \u201CTaxi home\u201D was undone: you are no longer a member "
                                "of this group.")},
        TextCase{"ExpenseWithoutTitle",
                 rejection({write(Kind::Delete, QStringLiteral("groups/g1/expenses/e1")),
                            write(Kind::Delete, QStringLiteral("groups/g1/expenses/e1/splits/s1"))},
                           QStringLiteral("not-found")),
                 QStringLiteral("Your change to an expense was undone: it no longer exists.")},
        TextCase{"Payment",
                 rejection({write(Kind::Set, QStringLiteral("groups/g1/payments/p1"),
                                  {{QStringLiteral("amount"), 5.0}}),
                            write(Kind::Set, QStringLiteral("groups/g1/activity/a2"))},
                           QStringLiteral("failed-precondition")),
                 QStringLiteral("Your change to a payment was undone: someone changed it first.")},
        TextCase{
            "GroupRenamed",
            rejection({write(Kind::Update, QStringLiteral("groups/g1"),
                             {{QStringLiteral("name"), QStringLiteral("Flat 4")}})},
                      QStringLiteral("permission-denied")),
            QStringLiteral(
                "Your change to \u201CFlat 4\u201D was undone: you are no longer a member of this group.")},
        TextCase{
            "GuestAddedToGroup",
            rejection({write(Kind::Set, QStringLiteral("users/guest1"),
                             {{QStringLiteral("displayName"), QStringLiteral("Ann")},
                              {QStringLiteral("isPending"), true}}),
                       write(Kind::Update, QStringLiteral("groups/g1"),
                             {{QStringLiteral("members"), Value::arrayUnion({QStringLiteral("guest1")})}})},
                      QStringLiteral("permission-denied")),
            QStringLiteral(
                "Your change to the group's members was undone: you are no longer a member of this group.")},
        TextCase{"MemberRateByDottedPath",
                 rejection({write(Kind::Update, QStringLiteral("groups/g1"),
                                  {{QStringLiteral("memberRates.u2.value"), 2}})},
                           QStringLiteral("failed-precondition")),
                 QStringLiteral("Your change to the group's members was undone: someone changed it first.")},
        TextCase{
            "GroupArchived",
            rejection({write(Kind::Update, QStringLiteral("groups/g1"),
                             {{QStringLiteral("archived"), true}})},
                      QStringLiteral("invalid-argument"), QStringLiteral("field too large")),
            QStringLiteral("Your change to a group was undone: the server refused it: field too large.")},
        TextCase{"ProfileRefusedKeepsServerPunctuation",
                 rejection({write(Kind::SetMerge, QStringLiteral("users/u1"),
                                  {{QStringLiteral("displayName"), QStringLiteral("Me")}})},
                           QStringLiteral("permission-denied"), QStringLiteral("Not your document.")),
                 QStringLiteral(
                     "Your change to your profile was undone: the server refused it: Not your document.")},
        TextCase{"NotificationWithoutMessageNamesTheCode",
                 rejection({write(Kind::Update, QStringLiteral("users/u1/notifications/n1"),
                                  {{QStringLiteral("isRead"), true}})},
                           QStringLiteral("resource-exhausted")),
                 QStringLiteral(
                     "Your change to a notification was undone: the server refused it: resource-exhausted.")},
        TextCase{"UnknownDocument",
                 rejection({write(Kind::Set, QStringLiteral("exchangeRates/2026-01-02"))},
                           QStringLiteral("permission-denied"), QStringLiteral("not allowed")),
                 QStringLiteral("Your change was undone: the server refused it: not allowed.")},
        TextCase{"NothingKnownAtAll", rejection({}, QString()),
                 QStringLiteral("Your change was undone: the server refused it.")}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(RejectionTextSubjectTest, ExpenseOutranksItsActivityEntryWhateverTheOrder) {
    std::vector<WriteOperation> writes = dinnerWithSplits();
    // After the reversal the expense is first and the activity entry last, so the same subject
    // must come out of both orders, and writes.back() below is the activity entry.
    std::reverse(writes.begin(), writes.end());
    EXPECT_EQ(RejectionText::subjectOf(writes), QStringLiteral("\u201CDinner\u201D"));
    // Only the activity entry left: the sentence still says where the change was.
    EXPECT_EQ(RejectionText::subjectOf({writes.back()}), QStringLiteral("the group's activity"));
}

TEST(RejectionTextSubjectTest, DeletedExpenseIsNotNamedByStaleData) {
    // A delete carries no data worth reading, even if some was left in it.
    const std::vector<WriteOperation> writes{write(Kind::Delete, QStringLiteral("groups/g1/expenses/e1"),
                                                   {{QStringLiteral("title"), QStringLiteral("Old")}})};
    // With neither usable data nor a lookup, only the path is left, and it gives the kind of
    // document but no name.
    EXPECT_EQ(RejectionText::subjectOf(writes), QStringLiteral("an expense"));
}

// An expense as this computer shows it: found only at its own path.
RejectionText::DocumentLookup shownExpense(std::optional<ValueMap> expense) {
    // The expense is captured by value because the returned function outlives the parameter it was
    // made from.
    return [expense](const QString& path) -> std::optional<ValueMap> {
        // Being strict about the path makes the lookup a check in itself: asking for a split's
        // path finds nothing, so the caller has to ask for the expense above it. An empty expense
        // gives the same answer for the right path, as for a document no longer shown.
        if (path != QStringLiteral("groups/g1/expenses/e1")) return std::nullopt;
        return expense;
    };
}

// None of the batches below writes this title, so “Groceries” in a result can have come only
// through the lookup.
const ValueMap kGroceries{{QStringLiteral("title"), QStringLiteral("Groceries")},
                          {QStringLiteral("totalAmount"), 60.0}};

struct LookupCase {
    const char* name;
    std::vector<WriteOperation> writes;
    // What the lookup returns for the expense; std::nullopt stands for an expense that is not
    // shown any more.
    std::optional<ValueMap> shown;
    QString expected;
};

void PrintTo(const LookupCase& c, std::ostream* out) { *out << c.name; }

class RejectionTextLookupTest : public ::testing::TestWithParam<LookupCase> {};

// Uses the form of subjectOf that takes a lookup, and checks the subject alone, without the
// sentence around it.
TEST_P(RejectionTextLookupTest, NamesTheExpenseAsShownWhenTheBatchLeftItsTitleAlone) {
    EXPECT_EQ(RejectionText::subjectOf(GetParam().writes, shownExpense(GetParam().shown)),
              GetParam().expected);
}

// The order of preference is the batch's own title, then the shown title, then the kind of
// document. “Big shop” therefore beats “Groceries”, and a shown title of two spaces counts as none
// and gives “an expense”. In SplitsAloneNameTheirExpense the only path is
// groups/g1/expenses/e1/splits/s2, which has to be cut back to groups/g1/expenses/e1 before the
// lookup can answer. The payment case has a title on offer in the lookup, yet keeps its plain
// wording.
INSTANTIATE_TEST_SUITE_P(
    Cases, RejectionTextLookupTest,
    ::testing::Values(LookupCase{"AmountEditWithNewSplits",
                                 {write(Kind::Update, QStringLiteral("groups/g1/expenses/e1"),
                                        {{QStringLiteral("totalAmount"), 80.0}}),
                                  write(Kind::Delete, QStringLiteral("groups/g1/expenses/e1/splits/s1")),
                                  write(Kind::Set, QStringLiteral("groups/g1/expenses/e1/splits/s2"),
                                        {{QStringLiteral("shareAmount"), 40.0}})},
                                 kGroceries,
                                 QStringLiteral("\u201CGroceries\u201D")},
                      LookupCase{"SplitsAloneNameTheirExpense",
                                 {write(Kind::Set, QStringLiteral("groups/g1/expenses/e1/splits/s2"),
                                        {{QStringLiteral("shareAmount"), 40.0}})},
                                 kGroceries,
                                 QStringLiteral("\u201CGroceries\u201D")},
                      LookupCase{"TheBatchsOwnTitleComesFirst",
                                 {write(Kind::Update, QStringLiteral("groups/g1/expenses/e1"),
                                        {{QStringLiteral("title"), QStringLiteral("Big shop")}})},
                                 kGroceries,
                                 QStringLiteral("\u201CBig shop\u201D")},
                      LookupCase{"AnExpenseNoLongerShown",
                                 {write(Kind::Update, QStringLiteral("groups/g1/expenses/e1"),
                                        {{QStringLiteral("totalAmount"), 80.0}})},
                                 std::nullopt,
                                 QStringLiteral("an expense")},
                      LookupCase{"ABlankTitle",
                                 {write(Kind::Update, QStringLiteral("groups/g1/expenses/e1"),
                                        {{QStringLiteral("totalAmount"), 80.0}})},
                                 ValueMap{{QStringLiteral("title"), QStringLiteral("  ")}},
                                 QStringLiteral("an expense")},
                      LookupCase{"APaymentIsNotLookedUp",
                                 {write(Kind::Set, QStringLiteral("groups/g1/payments/p1"),
                                        {{QStringLiteral("amount"), 5.0}})},
                                 kGroceries,
                                 QStringLiteral("a payment")}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

TEST(RejectionTextSubjectTest, TheSubjectRecordedWithTheRejectionIsTheOneSaid) {
    RemoteDocumentStore::Rejection refused =
        rejection({write(Kind::Update, QStringLiteral("groups/g1/expenses/e1"),
                         {{QStringLiteral("totalAmount"), 80.0}})},
                  QStringLiteral("not-found"));
    // Before a subject is recorded, the batch holds only an amount, so the general wording is all
    // that describe can reach.
    EXPECT_EQ(RejectionText::describe(refused),
              QStringLiteral("Your change to an expense was undone: it no longer exists."));
    // The recorded text goes into the sentence as it is, so it has to bring its own quotation
    // marks. The writes stay the same, which shows that the record wins over what they would give.
    refused.subject = QStringLiteral("\u201CGroceries\u201D");
    EXPECT_EQ(RejectionText::describe(refused),
              QStringLiteral("Your change to \u201CGroceries\u201D was undone: it no longer exists."));
}

}  // namespace
}  // namespace quorvel
