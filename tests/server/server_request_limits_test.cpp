/*
 * Drives a server up to and past its request limits on the SQLite and PostgreSQL backends: field
 * paths, nesting, document ids, list items, field counts and document bytes. SetUp signs ann up
 * and creates groups/trip with mutation number 1, so the tests number their own batches from 2.
 * The table-driven tests send a bad batch, expect 400, check that its number is spent, then pull
 * to see that the stored documents are unchanged. Their counterparts write values that reach a
 * limit exactly and read them back, which fixes a boundary from both sides.
 */
#include "server_backends_world.h"

#include "shared/store/document_codec.h"
#include "shared/store/document_database.h"

#include <functional>
#include <numeric>

namespace quorvel::servertest {
namespace {

// A member with a group of his own; every test writes into it.
class RequestLimitsWorld : public BothBackendsTest {
  protected:
    void SetUp() override {
        BothBackendsTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so the outcome is
        // checked here before client_ is used.
        if (HasFatalFailure()) return;
        ann_ = client_->signUp(QStringLiteral("ann@example.org"));
        const Reply created =
            commit(ann_, 1,
                   {setWrite(QStringLiteral("groups/trip"), groupData(QStringLiteral("Trip"), {ann_.uid}))});
        ASSERT_EQ(created.status, 200) << created.body;
    }

    // The group document as the member's pull brings it.
    std::optional<ValueMap> pulledGroup() const {
        // ASSERT needs a function that returns void, so a bad status is only recorded and the
        // search goes on. A reply without documents decodes to an empty map and gives nullopt; a
        // deletion marker gives nullopt too, so callers can't tell a deleted group from an absent
        // one.
        const Reply pulled = pull(ann_);
        EXPECT_EQ(pulled.status, 200) << pulled.body.substr(0, 500);
        const auto documents = pulledDocuments(pulled);
        const auto found = documents.find(QStringLiteral("groups/trip"));
        return found == documents.end() ? std::nullopt : found->second;
    }

    // A refused batch used its number up: a retry gets the same answer and the next batch is taken.
    void expectNumberUsedUp(qint64 mutationId, const QJsonArray& writes, long status) const {
        // The retry is compared by status alone, not by body. The batch after it leaves
        // groups/trip/expenses/e1 in the store, which ServerDeepDocumentTest looks for later. Two
        // numbers are gone afterwards: after a call with 3, the next free one is 5.
        EXPECT_EQ(commit(ann_, mutationId, writes).status, status);
        const Reply next =
            commit(ann_, mutationId + 1,
                   {setWrite(QStringLiteral("groups/trip/expenses/e1"), {{QStringLiteral("amount"), 5}})});
        EXPECT_EQ(next.status, 200) << next.body.substr(0, 500);
    }

    Account ann_;
};

// dottedPath(3) is a.a.a. The length is 2 * names - 1, so 60000 names make 119999 characters.
QString dottedPath(int names) {
    QStringList segments;
    for (int i = 0; i < names; ++i) segments << QStringLiteral("a");
    return segments.join(QLatin1Char('.'));
}

struct FieldPathCase {
    const char* name;
    QString fieldPath;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name, which
// keeps a path of 60000 names out of the test output.
void PrintTo(const FieldPathCase& c, std::ostream* out) { *out << c.name; }

// The parameter is a tuple: the backend first, the case second. Swapping the two generators in the
// instantiation would break both accessors.
class ServerFieldPathLimitTest : public RequestLimitsWorld, public BackendCaseTest<FieldPathCase> {
  protected:
    Backend backend() const override { return std::get<0>(GetParam()); }
    const QString& fieldPath() const { return std::get<1>(GetParam()).fieldPath; }
};

TEST_P(ServerFieldPathLimitTest, ATooLongFieldPathIsRefusedWithoutHarmAndUsesItsNumberUp) {
    const QJsonArray writes{updateWrite(QStringLiteral("groups/trip"), {{fieldPath(), integerJson(1)}})};
    const Reply refused = commit(ann_, 2, writes);
    EXPECT_EQ(refused.status, 400) << refused.body.substr(0, 500);
    EXPECT_EQ(refused.errorCode(), QStringLiteral("invalid-argument"));
    // Checked before the next requests, so that a server that no longer serves ends the test here
    // and not as a row of failed commits.
    ASSERT_TRUE(serving());
    expectNumberUsedUp(2, writes, 400);
    const auto group = pulledGroup();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->value(QStringLiteral("name")).toString(), QStringLiteral("Trip"));
    // The paths in the case table begin with a or b, so a path applied in part would show up as
    // one of these top-level fields.
    EXPECT_FALSE(group->contains(QStringLiteral("a")));
    EXPECT_FALSE(group->contains(QStringLiteral("b")));
}

// OneCharacterTooMany is a single name without dots: it passes the length limit while its count of
// names stays at 1. OneNameTooMany passes the count by exactly one. Two backends times three cases
// make six tests.
INSTANTIATE_TEST_SUITE_P(
    , ServerFieldPathLimitTest,
    ::testing::Combine(::testing::Values(Backend::Sqlite, Backend::Postgres),
                       ::testing::Values(FieldPathCase{"SixtyThousandNames", dottedPath(60000)},
                                         FieldPathCase{"OneNameTooMany",
                                                       dottedPath(kMaxFieldPathSegments + 1)},
                                         FieldPathCase{"OneCharacterTooMany",
                                                       QString(kMaxFieldPathLength + 1, QLatin1Char('b'))})),
    ServerFieldPathLimitTest::name);

class ServerRequestLimitsTest : public RequestLimitsWorld, public ::testing::WithParamInterface<Backend> {
  protected:
    Backend backend() const override { return GetParam(); }
};

TEST_P(ServerRequestLimitsTest, TheLongestFieldPathAllowedIsStoredAndReadBack) {
    const Reply applied = commit(
        ann_, 2,
        {updateWrite(QStringLiteral("groups/trip"), {{dottedPath(kMaxFieldPathSegments), integerJson(7)}})});
    ASSERT_EQ(applied.status, 200) << applied.body.substr(0, 500);
    const auto group = pulledGroup();
    ASSERT_TRUE(group);
    // The first find reaches depth 1, and the loop goes one name deeper per round. With a limit of
    // 3 the path is a.a.a, and two rounds end at the integer 7. A missing level makes the pointer
    // null, which stops the loop and fails the ASSERT after it.
    const Value* level = group->find(QStringLiteral("a"));
    for (int depth = 1; level && depth < kMaxFieldPathSegments; ++depth)
        level = level->toMap().find(QStringLiteral("a"));
    ASSERT_TRUE(level);
    EXPECT_EQ(level->toInt(), 7);
}

// A map value nested `levels` deep: {"x": {"x": ... 1}}.
QJsonObject nestedMapJson(int levels) {
    // Wraps from the inside out, so the integer ends up innermost. Zero levels return the bare
    // integer.
    QJsonObject value = integerJson(1);
    for (int i = 0; i < levels; ++i)
        value = QJsonObject{{QStringLiteral("mapValue"), QJsonObject{{QStringLiteral("x"), value}}}};
    return value;
}

// A list value nested `levels` deep: [[... [1]]].
QJsonObject nestedListJson(int levels) {
    // Lists add depth without adding a name to any field path, so a limit on path names alone
    // would not notice them.
    QJsonObject value = integerJson(1);
    for (int i = 0; i < levels; ++i) value = QJsonObject{{QStringLiteral("arrayValue"), QJsonArray{value}}};
    return value;
}

// Holds a whole batch, because two of the cases need a second write to a document that the first
// write has just changed or created.
struct DeepWriteCase {
    const char* name;
    QJsonArray writes;
};

void PrintTo(const DeepWriteCase& c, std::ostream* out) { *out << c.name; }

class ServerDeepDocumentTest : public RequestLimitsWorld, public BackendCaseTest<DeepWriteCase> {
  protected:
    Backend backend() const override { return std::get<0>(GetParam()); }
};

// A document the store could not read back would make every later pull of the group fail: such a write is
// refused for what it is, uses its number up, and the group stays readable for every member.
TEST_P(ServerDeepDocumentTest, AWriteTooDeepToReadBackIsRefusedAndTheGroupStaysReadable) {
    // Bob joins the group so that the damage a bad write could do to another member's pull is
    // tested as well. The update replaces the member list, so ann's uid has to be in it again.
    const Account bob = client_->signUp(QStringLiteral("bob@example.org"));
    ASSERT_EQ(commit(ann_, 2,
                     {updateWrite(QStringLiteral("groups/trip"),
                                  {{QStringLiteral("members"),
                                    ValueJson::encode(Value(QStringList{ann_.uid, bob.uid}))}})})
                  .status,
              200);
    const Reply refused = commit(ann_, 3, std::get<1>(GetParam()).writes);
    EXPECT_EQ(refused.status, 400) << refused.body.substr(0, 500);
    EXPECT_EQ(refused.errorCode(), QStringLiteral("invalid-argument"));
    expectNumberUsedUp(3, std::get<1>(GetParam()).writes, 400);
    const auto group = pulledGroup();
    ASSERT_TRUE(group);
    EXPECT_FALSE(group->contains(QStringLiteral("a")));
    const Reply bobsPull = pull(bob);
    EXPECT_EQ(bobsPull.status, 200) << bobsPull.body.substr(0, 500);
    // expectNumberUsedUp committed e1 after the refused batch, so finding it here shows that bob's
    // pull still delivers newer changes.
    EXPECT_TRUE(pulledDocuments(bobsPull).count(QStringLiteral("groups/trip/expenses/e1")));
}

// Depth is the sum of path and value: PathAndNestedLists has 30 names and 40 lists, 70 levels, and
// DeepFieldThenDeeperInTheSameBatch ends with 50 + 20, also 70. LongestPathWithAMapValue spends
// every name allowed and adds one map. NewExpenseNestedTooDeep creates its document and deepens it
// in one batch. For the batch that first writes 60 levels into the group, the test's check for a
// missing field a shows that the earlier write isn't kept either.
INSTANTIATE_TEST_SUITE_P(
    , ServerDeepDocumentTest,
    ::testing::Combine(
        ::testing::Values(Backend::Sqlite, Backend::Postgres),
        ::testing::Values(
            DeepWriteCase{"LongestPathWithAMapValue",
                          {updateWrite(QStringLiteral("groups/trip"),
                                       {{dottedPath(kMaxFieldPathSegments), nestedMapJson(1)}})}},
            DeepWriteCase{
                "PathAndNestedLists",
                {updateWrite(QStringLiteral("groups/trip"), {{dottedPath(30), nestedListJson(40)}})}},
            DeepWriteCase{
                "DeepFieldThenDeeperInTheSameBatch",
                {updateWrite(QStringLiteral("groups/trip"), {{dottedPath(60), integerJson(1)}}),
                 updateWrite(QStringLiteral("groups/trip"), {{dottedPath(50), nestedMapJson(20)}})}},
            DeepWriteCase{"NewExpenseNestedTooDeep",
                          {QJsonObject{{QStringLiteral("op"), QStringLiteral("set")},
                                       {QStringLiteral("path"), QStringLiteral("groups/trip/expenses/deep")},
                                       {QStringLiteral("fields"),
                                        QJsonObject{{QStringLiteral("a"), nestedMapJson(40)}}}},
                           updateWrite(QStringLiteral("groups/trip/expenses/deep"),
                                       {{dottedPath(30), nestedMapJson(40)}})}})),
    ServerDeepDocumentTest::name);

struct BadIdCase {
    const char* name;
    std::string idInJson;  // as the request's JSON text spells it
};

void PrintTo(const BadIdCase& c, std::ostream* out) { *out << c.name; }

class ServerIdRuleTest : public RequestLimitsWorld, public BackendCaseTest<BadIdCase> {
  protected:
    Backend backend() const override { return std::get<0>(GetParam()); }

    // A batch whose one write sets an expense with the case's id.
    std::string badBatch(qint64 mutationId) const {
        const QJsonObject body =
            batch(ann_.uid.left(20) + QStringLiteral("-pc"), mutationId,
                  {setWrite(QStringLiteral("groups/trip/expenses/@ID@"), {{QStringLiteral("amount"), 99}})});
        // The body is serialized with a placeholder and patched afterwards, so that Qt has no
        // chance to escape or replace the characters under test.
        std::string text = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
        // The 4 is the length of @ID@. If the path lost the placeholder, find would return npos
        // and replace would throw std::out_of_range.
        text.replace(text.find("@ID@"), 4, std::get<1>(GetParam()).idInJson);
        return text;
    }
};

// Ids the backends would cut, merge or fail to index are refused alike on both, and never touch another
// document.
TEST_P(ServerIdRuleTest, AnIdOutsideTheRuleIsRefusedAndTouchesNoOtherDocument) {
    ASSERT_EQ(commit(ann_, 2,
                     {setWrite(QStringLiteral("groups/trip/expenses/e1"), {{QStringLiteral("amount"), 1}})})
                  .status,
              200);
    // Sent through request(), since post() takes a QJsonObject and would serialize the patched
    // text anew.
    const Reply refused = client_->request("POST", QStringLiteral("/v1/commit"), badBatch(3), ann_.token);
    EXPECT_EQ(refused.status, 400) << refused.body.substr(0, 500);
    EXPECT_EQ(refused.errorCode(), QStringLiteral("invalid-argument"));
    EXPECT_EQ(client_->request("POST", QStringLiteral("/v1/commit"), badBatch(3), ann_.token).status, 400);

    int count = 0;
    const auto documents = pulledDocuments(pull(ann_), &count);
    // The group and e1. The count comes from the reply's array, so a second entry under an
    // existing path would be noticed even though the map would merge the two.
    EXPECT_EQ(count, 2);
    ASSERT_TRUE(documents.count(QStringLiteral("groups/trip/expenses/e1")));
    EXPECT_EQ(
        documents.at(QStringLiteral("groups/trip/expenses/e1"))->value(QStringLiteral("amount")).toInt(), 1);
    // Number 4 being taken shows that the refused batch spent number 3.
    const Reply next = commit(
        ann_, 4, {setWrite(QStringLiteral("groups/trip/expenses/e2"), {{QStringLiteral("amount"), 2}})});
    EXPECT_EQ(next.status, 200) << next.body.substr(0, 500);
}

// Counts units, not bytes: 502 times the two-byte character is 1004 bytes, and with the 21 bytes
// of the collection path 1025. That path has only 523 characters, so a check that counts
// characters would see about half its size.
std::string repeated(const std::string& unit, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += unit;
    return text;
}

// "groups/trip/expenses/" takes 21 of the path's bytes.
INSTANTIATE_TEST_SUITE_P(
    , ServerIdRuleTest,
    ::testing::Combine(
        ::testing::Values(Backend::Sqlite, Backend::Postgres),
        ::testing::Values(BadIdCase{"NulInside", "e1\\u0000tail"}, BadIdCase{"NulAtTheEnd", "e1\\u0000"},
                          BadIdCase{"UnpairedSurrogate", "e1\\ud800"},
                          BadIdCase{"ThreeThousandBytes", repeated("x", 3000)},
                          BadIdCase{"OneByteOverTheLimit", repeated("x", kMaxPathBytes - 20)},
                          BadIdCase{"TwoByteCharactersOverTheLimit", repeated("\xc3\xa9", 502)})),
    ServerIdRuleTest::name);

TEST_P(ServerRequestLimitsTest, AnIdFillingThePathLimitIsStoredAndReadBackExactly) {
    // The id is ASCII, so characters equal bytes and 21 + (kMaxPathBytes - 21) lands on the limit
    // exactly. OneByteOverTheLimit uses - 20 and is one byte longer.
    const QString path =
        QStringLiteral("groups/trip/expenses/") + QString(kMaxPathBytes - 21, QLatin1Char('x'));
    const Reply applied = commit(ann_, 2, {setWrite(path, {{QStringLiteral("amount"), 3}})});
    ASSERT_EQ(applied.status, 200) << applied.body.substr(0, 500);
    const auto documents = pulledDocuments(pull(ann_));
    ASSERT_TRUE(documents.count(path));
    EXPECT_EQ(documents.at(path)->value(QStringLiteral("amount")).toInt(), 3);
}

TEST_P(ServerRequestLimitsTest, ReadsAndPreconditionsNamingAnIdOutsideTheRuleAreRefused) {
    ASSERT_EQ(commit(ann_, 2,
                     {setWrite(QStringLiteral("groups/trip/expenses/e1"), {{QStringLiteral("amount"), 1}})})
                  .status,
              200);
    // %00 is an encoded NUL. The document e1 exists, so a server that cut the id at the NUL would
    // answer with it instead of refusing.
    const Reply read =
        client_->get(QStringLiteral("/v1/documents/groups/trip/expenses/e1%00tail"), ann_.token);
    EXPECT_EQ(read.status, 400) << read.body;
    QJsonObject body =
        batch(ann_.uid.left(20) + QStringLiteral("-pc"), 3,
              {setWrite(QStringLiteral("groups/trip/expenses/e2"), {{QStringLiteral("amount"), 2}})});
    // Here the write itself is valid and only the precondition's path is bad. Adding QChar(0)
    // keeps the NUL inside the QString, and the JSON writer sends it as an escape.
    body.insert(
        QStringLiteral("preconditions"),
        QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("groups/trip/expenses/e1") + QChar(0)},
                               {QStringLiteral("seq"), QStringLiteral("2")}}});
    const Reply refused = client_->post(QStringLiteral("/v1/commit"), body, ann_.token);
    EXPECT_EQ(refused.status, 400) << refused.body;
    // The refusal must cover the whole batch, so the valid write to e2 must not have been applied.
    EXPECT_FALSE(pulledDocuments(pull(ann_)).count(QStringLiteral("groups/trip/expenses/e2")));
}

// {"arrayValue": [from, from + step, ...]} of `count` integers.
QJsonObject integerList(int from, int count, int step = 1) {
    // integerList(5, 3) holds 5, 6, 7 and integerList(0, 3, 2) holds 0, 2, 4; count is the number
    // of items, not the upper end.
    QJsonArray items;
    for (int i = 0; i < count; ++i) items.append(integerJson(from + i * step));
    return QJsonObject{{QStringLiteral("arrayValue"), items}};
}

// Takes the items out of their arrayValue wrapper and puts them under the kind: {"arrayUnion": [5,
// 6]}.
QJsonObject transform(const char* kind, const QJsonObject& list) {
    return QJsonObject{{QLatin1String(kind), list.value(QStringLiteral("arrayValue"))}};
}

// `count` fields f0, f1, ... each holding 1.
QJsonObject wideFields(int count, const QString& prefix = QStringLiteral("f")) {
    // The running number keeps the names distinct; QJsonObject::insert replaces a field of the
    // same name, which would make the object smaller than count.
    QJsonObject fields;
    for (int i = 0; i < count; ++i) fields.insert(prefix + QString::number(i), integerJson(1));
    return fields;
}

// Takes fields that are already encoded, where setWrite would encode a ValueMap itself.
QJsonObject rawSet(const QString& path, const QJsonObject& fields) {
    return QJsonObject{{QStringLiteral("op"), QStringLiteral("set")},
                       {QStringLiteral("path"), path},
                       {QStringLiteral("fields"), fields}};
}

const QString kListPath = QStringLiteral("groups/trip/expenses/list");

// Keeps the list's order, so comparing the result checks positions as well as members.
std::vector<qint64> integersOf(const Value& list) {
    std::vector<qint64> numbers;
    for (const Value& item : list.toList()) numbers.push_back(item.toInt());
    return numbers;
}

TEST_P(ServerRequestLimitsTest, UnionAndRemoveOnLongListsKeepTheirOrderUpToTheItemLimit) {
    // The sums work out when the item limit is divisible by 4. With a limit of 8, kHalf is 4: the
    // list starts as 0 to 3, the union brings the six numbers 2 to 7, of which 2 and 3 are present
    // already, and the result is 0 to 7.
    constexpr int kHalf = static_cast<int>(DocumentCodec::kMaxListItems) / 2;
    ASSERT_EQ(commit(ann_, 2, {rawSet(kListPath, {{QStringLiteral("tags"), integerList(0, kHalf)}})}).status,
              200);
    // Half of the union is there already: the list ends at the limit exactly.
    const Reply united = commit(
        ann_, 3,
        {updateWrite(kListPath, {{QStringLiteral("tags"),
                                  transform("arrayUnion", integerList(kHalf / 2, kHalf + kHalf / 2))}})});
    ASSERT_EQ(united.status, 200) << united.body.substr(0, 500);
    auto documents = pulledDocuments(pull(ann_));
    std::vector<qint64> expected(DocumentCodec::kMaxListItems);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(integersOf(documents.at(kListPath)->value(QStringLiteral("tags"))), expected);

    // Step 2 makes these the even numbers below 2 * kHalf. With a limit of 8 they are 0, 2, 4, 6,
    // and 1, 3, 5, 7 must remain in that order.
    const Reply removed =
        commit(ann_, 4,
               {updateWrite(kListPath,
                            {{QStringLiteral("tags"), transform("arrayRemove", integerList(0, kHalf, 2))}})});
    ASSERT_EQ(removed.status, 200) << removed.body.substr(0, 500);
    documents = pulledDocuments(pull(ann_));
    std::erase_if(expected, [&](qint64 n) { return n % 2 == 0 && n < 2 * kHalf; });
    EXPECT_EQ(integersOf(documents.at(kListPath)->value(QStringLiteral("tags"))), expected);
}

TEST_P(ServerRequestLimitsTest, ADocumentWithAsManyFieldsAsAllowedIsStoredAndReadBack) {
    const Reply applied =
        commit(ann_, 2, {rawSet(kListPath, wideFields(static_cast<int>(DocumentCodec::kMaxFields)))});
    ASSERT_EQ(applied.status, 200) << applied.body.substr(0, 500);
    const auto documents = pulledDocuments(pull(ann_));
    ASSERT_TRUE(documents.count(kListPath));
    EXPECT_EQ(documents.at(kListPath)->size(), DocumentCodec::kMaxFields);
    // The names run from f0 to one below kMaxFields, so this fixed name exists only while the
    // limit is at least 20000; lowering the limit means changing this line.
    EXPECT_EQ(documents.at(kListPath)->value(QStringLiteral("f19999")).toInt(), 1);
}

struct OversizeCase {
    const char* name;
    // Built when the case runs: documents of this size, made when the program starts, would slow the start of
    // every run of this test program, whichever test it runs.
    std::function<QJsonArray()> writes;
};

void PrintTo(const OversizeCase& c, std::ostream* out) { *out << c.name; }

class ServerDocumentLimitTest : public RequestLimitsWorld, public BackendCaseTest<OversizeCase> {
  protected:
    Backend backend() const override { return std::get<0>(GetParam()); }
};

// Past a limit the write is refused whole and uses its number up; the document stays as it was.
TEST_P(ServerDocumentLimitTest, AWritePastADocumentLimitIsRefusedAndChangesNothing) {
    // Ten items and two fields are the starting point that the sizes in the case table build on.
    ASSERT_EQ(commit(ann_, 2,
                     {rawSet(kListPath, {{QStringLiteral("tags"), integerList(0, 10)},
                                         {QStringLiteral("title"), QJsonObject{{QStringLiteral("stringValue"),
                                                                                QStringLiteral("Lunch")}}}})})
                  .status,
              200);
    // The function builds a new array on each call; the result is kept so that the refused batch
    // and its retry are the same.
    const QJsonArray writes = std::get<1>(GetParam()).writes();
    const Reply refused = commit(ann_, 3, writes);
    EXPECT_EQ(refused.status, 400) << refused.body.substr(0, 500);
    EXPECT_EQ(refused.errorCode(), QStringLiteral("invalid-argument"));
    expectNumberUsedUp(3, writes, 400);
    const auto documents = pulledDocuments(pull(ann_));
    ASSERT_TRUE(documents.count(kListPath));
    const ValueMap& list = *documents.at(kListPath);
    // The exact field count would reveal any f, m or note field left over from a refused write.
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list.value(QStringLiteral("tags")).toList().size(), 10u);
    EXPECT_EQ(list.value(QStringLiteral("title")).toString(), QStringLiteral("Lunch"));
}

QJsonObject nestedWide(int outer, int inner) {
    // nestedWide(3, 7000) gives m0 to m2 with 7000 fields each: 21000 inner fields, though no
    // single map holds more than 7000.
    QJsonObject fields;
    for (int i = 0; i < outer; ++i)
        fields.insert(QStringLiteral("m%1").arg(i),
                      QJsonObject{{QStringLiteral("mapValue"), wideFields(inner)}});
    return fields;
}

INSTANTIATE_TEST_SUITE_P(
    , ServerDocumentLimitTest,
    ::testing::Combine(
        ::testing::Values(Backend::Sqlite, Backend::Postgres),
        ::testing::Values(
            OversizeCase{
                "UnionPastTheItemLimit",
                [] {
                    // The operand has exactly as many items as allowed, 5 up to limit + 4. Joined
                    // with the stored 0 to 9 it would give limit + 5 items, so the result has to
                    // be measured, not just the operand.
                    return QJsonArray{updateWrite(
                        kListPath,
                        {{QStringLiteral("tags"),
                          transform("arrayUnion",
                                    integerList(5, static_cast<int>(DocumentCodec::kMaxListItems)))}})};
                }},
            OversizeCase{"HundredThousandItemUnion",
                         [] {
                             return QJsonArray{
                                 updateWrite(kListPath, {{QStringLiteral("tags"),
                                                          transform("arrayUnion", integerList(0, 100000))}})};
                         }},
            OversizeCase{"OneFieldTooMany",
                         [] {
                             // One field fewer than the limit, but the document already has tags
                             // and title: limit - 1 + 2 is one too many.
                             return QJsonArray{updateWrite(
                                 kListPath, wideFields(static_cast<int>(DocumentCodec::kMaxFields) - 1))};
                         }},
            OversizeCase{"TooManyFieldsInNestedMaps",
                         [] { return QJsonArray{updateWrite(kListPath, nestedWide(3, 7000))}; }},
            OversizeCase{"TooManyBytes",
                         [] {
                             // The text alone is kMaxBytes long, so the field names and the other
                             // fields take the document past the limit.
                             return QJsonArray{updateWrite(
                                 kListPath,
                                 {{QStringLiteral("note"),
                                   QJsonObject{{QStringLiteral("stringValue"),
                                                QString(DocumentCodec::kMaxBytes, QLatin1Char('n'))}}}})};
                         }})),
    ServerDocumentLimitTest::name);

INSTANTIATE_TEST_SUITE_P(, ServerRequestLimitsTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         backendTestName);

}  // namespace
}  // namespace quorvel::servertest
