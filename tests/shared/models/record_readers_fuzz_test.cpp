// Random documents fed to every record reader: no input may crash a reader or upset the sanitizers, and what
// a reader makes of any input must survive its own writer unchanged.
#include "shared/models/app_notification.h"
#include "shared/models/currency.h"
#include "shared/models/expense.h"
#include "shared/models/expense_item.h"
#include "shared/models/expense_split.h"
#include "shared/models/group_activity.h"
#include "shared/models/json_text.h"
#include "shared/models/payment.h"
#include "shared/models/user.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <random>

namespace quorvel {
namespace {

// The generator draws known keys from this list so that random documents reach the readers' field
// handling. A stored key missing here is hit only by chance. Adding or removing an entry changes
// which documents a given seed produces.
const char* const kKeys[] = {
    // records' stored keys
    "houseId",
    "title",
    "totalAmount",
    "paidBy",
    "expenseDate",
    "roundingPolicy",
    "currencyCode",
    "exchangeRate",
    "category",
    "recurrence",
    "nextDueDate",
    "isPrivate",
    "notes",
    "createdAt",
    "expenseItemId",
    "userId",
    "shareAmount",
    "name",
    "amount",
    "fromUserId",
    "toUserId",
    "date",
    "allocations",
    "paymentMethod",
    "type",
    "actorId",
    "description",
    "timestamp",
    "expenseId",
    "paymentId",
    "body",
    "isRead",
    "isArchived",
    "isDeleted",
    "deletedAt",
    "archivedAt",
    "data",
    // export keys
    "id",
    "house_id",
    "total_amount",
    "paid_by",
    "expense_date",
    "currency_code",
    "expense_item_id",
    "user_id",
    "share_amount",
    "expense_id",
    // user and personal data
    "email",
    "displayName",
    "full_name",
    "photoUrl",
    "photo_url",
    "phoneNumber",
    "phone_number",
    "whatsappNumber",
    "whatsapp_number",
    "homeAddress",
    "workAddress",
    "messagingHandles",
    "socialHandles",
    "social_handles",
    "birthdayDay",
    "birthdayMonth",
    "birthYear",
    "company",
    "jobTitle",
    "department",
    "website",
    "timeZone",
    "preferredContactMethod",
    "doNotContact",
    "visibility",
    "profileSharing",
    "profile_sharing",
    "sharingExclusions",
    "sharing_exclusions",
    "consent",
    "retention",
    "defaultCurrency",
    "default_currency",
    "enabledCurrencies",
    "customCurrencies",
    "splitDefaults",
    "dashboardOrder",
    "dashboardHidden",
    "isPending",
    "is_pending",
    "householdId",
    "household_id",
    "invitedToGroups",
    "invited_to_groups",
    "updatedAt",
    "nwAssets",
    "nwDebts",
    "nwPotential",
    "nwUpdatedAt",
    "inviteSentAt",
    "platform",
    "handle",
    "line1",
    "line2",
    "city",
    "county",
    "postcode",
    "country",
    "all",
    "phone",
    "whatsapp",
    "messaging",
    "social",
    "basis",
    "withdrawnAt",
    "retentionUntil",
    "inactivityMonths",
    "legalBasis",
    "trip",
    "meal",
};

// Field values that steer readers into their branches: enum names, well-formed dates, an
// impossible date (30 February at 25:61), a date at the upper edge with a +14:00 offset and a
// negative year. The last two entries test text handling, with a character that needs a surrogate
// pair in QString and characters that JSON must escape.
const char* const kWords[] = {
    "",
    " ",
    "payer",
    "firstUser",
    "specificUser",
    "weekly",
    "monthly",
    "yearly",
    "none",
    "expenseEdited",
    "paymentAdded",
    "public",
    "minimal",
    "custom",
    "explicit",
    "contract",
    "untilDate",
    "inactivityMonths",
    "signal",
    "whatsapp",
    "twitterX",
    "youtube",
    "any",
    "GBP",
    "2024-03-05",
    "2024-03-05T10:00:00Z",
    "2024-02-30T25:61:00",
    "9999-12-31T23:59:59.999999+14:00",
    "-0001-01-01",
    "\xF0\x9F\x92\xB8",
    "a\"b\\c\n",
};

// Taking the array by reference keeps its length, which the range loop needs; passed by value it
// would decay to a pointer.
std::vector<QString> asStrings(const auto& texts) {
    std::vector<QString> strings;
    for (const char* text : texts) strings.push_back(QString::fromUtf8(text));
    return strings;
}

// Builds random documents from one seeded engine. With tame false it also yields NaN, infinity,
// extreme timestamps and store instructions, which suits crash testing. With tame true it keeps to
// values that can be compared after a round trip.
class DocumentGenerator {
  public:
    DocumentGenerator(std::uint64_t seed, bool tame)
        : random_(seed), tame_(tame), keys_(asStrings(kKeys)), words_(asStrings(kWords)) {}

    ValueMap map(int depth = 0) {
        ValueMap result;
        // Nested maps stay small: the readers look one or two levels deep.
        const int size = pick(0, depth == 0 ? 8 : 3);
        for (int i = 0; i < size; ++i) result.insert(key(), value(depth));
        return result;
    }

  private:
    // Both bounds are inclusive, so index draws pass size() - 1. Each draw advances the shared
    // engine, so adding, removing or reordering draws changes all the documents that follow.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    QString key() {
        // Four keys in five come from the known list. The rest come from text(), which itself
        // prefers the word list, so about one key in fifteen is made of random characters.
        if (pick(0, 4) > 0) return keys_[pick(0, static_cast<int>(keys_.size()) - 1)];
        return text();
    }

    QString text() {
        if (pick(0, 2) > 0) return words_[pick(0, static_cast<int>(words_.size()) - 1)];
        QString random;
        const int length = pick(0, 10);
        // Code units are drawn one by one from 1 to 0xFFFF, so lone surrogates can occur but a
        // null character cannot. A length of 0 gives an empty string.
        for (int i = 0; i < length; ++i) random.append(QChar(static_cast<char16_t>(pick(1, 0xFFFF))));
        return random;
    }

    double number() {
        // Three draws in seven give a special value, the others an ordinary one within a million
        // of zero. Tame mode must avoid NaN above all: it is unequal to itself, so a record
        // holding it would fail the stability comparison even if nothing had changed.
        switch (pick(0, 6)) {
            case 0:
                return tame_ ? 0.0 : std::numeric_limits<double>::quiet_NaN();
            case 1:
                return tame_ ? -1.5 : std::numeric_limits<double>::infinity();
            case 2:
                return tame_ ? 1e12 : -std::numeric_limits<double>::max();
            default:
                return std::uniform_real_distribution<double>(-1e6, 1e6)(random_);
        }
    }

    Timestamp timestamp() {
        // One untamed timestamp in five sits at an end of the 64-bit range, where converting or
        // adding to it is most likely to overflow in a reader.
        if (!tame_ && pick(0, 4) == 0) {
            return Timestamp::fromMicros(pick(0, 1) ? std::numeric_limits<qint64>::max()
                                                    : std::numeric_limits<qint64>::min());
        }
        // Whole milliseconds between 1900 and 2100: what local date-times can hold.
        const qint64 millis =
            std::uniform_int_distribution<qint64>(-2'208'988'800'000, 4'102'444'800'000)(random_);
        // Untamed values gain up to 999 microseconds, a remainder QDateTime cannot hold because it
        // counts milliseconds. For instance, 5 ms with a draw of 7 gives 5007 microseconds.
        return Timestamp::fromMicros(millis * 1000 + (tame_ ? 0 : pick(0, 999)));
    }

    Value value(int depth) {
        // This ends the recursion. Lists and maps are cases 9 and 10, which cannot be drawn once
        // depth reaches 2. A top-level map calls value(0), a map inside it value(1), and one
        // inside that value(2), which yields only plain values. Any new container case must stay
        // above 8.
        const int kinds = depth >= 2 ? 8 : 10;
        switch (pick(0, kinds)) {
            case 0:
                return Value();
            case 1:
                return Value(pick(0, 1) == 1);
            // The factor takes some integers far past 32 bits. The largest, 100000 times 10^12, is
            // 10^17 and still fits in qint64.
            case 2:
                return Value(static_cast<qint64>(pick(-100000, 100000)) *
                             (pick(0, 1) ? 1 : 1'000'000'000'000LL));
            case 3:
                return Value(number());
            case 4:
            case 5:
                return Value(text());
            case 6:
                return Value(timestamp());
            // Server time, field deletion and array union tell a store what to do and are not data
            // read back from it, so tame documents get text or null in their place.
            case 7:
                return tame_ ? Value(text()) : Value::serverTimestamp();
            case 8:
                return tame_ ? Value() : (pick(0, 1) ? Value::deleteField() : Value::arrayUnion({Value(1)}));
            case 9: {
                ValueList list;
                const int size = pick(0, 3);
                for (int i = 0; i < size; ++i) list.push_back(value(depth + 1));
                return Value(std::move(list));
            }
            default:
                return Value(map(depth + 1));
        }
    }

    std::mt19937_64 random_;
    bool tame_;
    std::vector<QString> keys_;
    std::vector<QString> words_;
};

// Reads the document with every reader; with alsoWrite, writes each result back as well.
void readWithEveryReader(const ValueMap& document, const Clock& clock, bool alsoWrite) {
    // The reader has already run by the time this is called, because its result is the argument.
    // The flag therefore skips only the writing, never the reading.
    auto use = [alsoWrite](const auto& record, auto write) {
        if (alsoWrite) (void)write(record);
    };
    use(Expense::fromFirestore(QStringLiteral("e"), document, clock),
        [](const Expense& e) { return e.toFirestore(); });
    use(Expense::fromJson(document, clock), [](const Expense& e) { return e.toJsonText(); });
    use(ExpenseSplit::fromFirestore(QStringLiteral("s"), document),
        [](const ExpenseSplit& s) { return s.toJsonText(); });
    // Splits and items are read from one format and written in the other, so a record made from
    // stored fields must also export, and an imported one must also store.
    use(ExpenseSplit::fromJson(document), [](const ExpenseSplit& s) { return s.toFirestore(); });
    use(ExpenseItem::fromFirestore(QStringLiteral("i"), QStringLiteral("e"), document),
        [](const ExpenseItem& i) { return i.toJsonText(); });
    use(ExpenseItem::fromJson(document), [](const ExpenseItem& i) { return i.toFirestore(); });
    use(Payment::fromFirestore(QStringLiteral("p"), document, clock),
        [](const Payment& p) { return p.toFirestore(); });
    use(GroupActivity::fromFirestore(document, clock),
        [](const GroupActivity& a) { return a.toFirestore(); });
    use(AppNotification::fromJson(QStringLiteral("n"), document),
        [](const AppNotification& n) { return n.toJson(); });
    use(User::fromJson(QStringLiteral("u"), document, clock), [](const User& u) { return u.toJson(); });
    // The nested records, on the whole document as well as where the user record finds them.
    use(PostalAddress::fromJson(document), [](const PostalAddress& a) { return a.toJson(); });
    use(MessagingHandle::fromJson(document), [](const MessagingHandle& h) { return h.toJson(); });
    use(SocialHandle::fromJson(document), [](const SocialHandle& h) { return h.toJson(); });
    use(DoNotContactFlags::fromJson(document), [](const DoNotContactFlags& f) { return f.toJson(); });
    use(ContactFieldVisibility::fromJson(document),
        [](const ContactFieldVisibility& v) { return v.toJson(); });
    use(ConsentRecord::fromJson(document, clock), [](const ConsentRecord& c) { return c.toJson(); });
    use(RetentionPolicy::fromJson(document), [](const RetentionPolicy& r) { return r.toJson(); });
    use(Currency::fromJson(document), [](const Currency& c) { return c.toJson(); });
    // The raw document goes to the JSON writer as well, with whatever NaN, markers or lone
    // surrogates the generator put in it.
    if (alsoWrite) (void)JsonText::write(document);
}

// After one pass through reader and writer, a further pass changes nothing.
template <typename Read, typename Write>
void expectStable(const ValueMap& document, Read read, Write write, const char* what) {
    // The first read may drop or replace bad fields, so the original document is not the
    // yardstick. A payment amount of "20" becomes 0.0 on the first read; from then on it must stay
    // 0.0.
    auto once = read(write(read(document)));
    auto twice = read(write(once));
    // A failed ASSERT leaves only this helper. Callers have to check HasFatalFailure themselves to
    // stop.
    ASSERT_TRUE(once == twice) << what << " is not stable for a random document";
}

// A named zone (with summer time) instead of the machine's: the same conversions everywhere, and the C
// library need not look at /etc/localtime again for every one of the millions of local-time conversions.
class FixedTimeZone : public ::testing::Environment {
  public:
    void SetUp() override {
        // Setting the variable is not enough by itself; tzset makes the C library take up the new
        // zone.
        qputenv("TZ", "Europe/London");
        tzset();
    }
};
// The variable exists so that registration happens during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment and deletes it, so it must not be deleted
// here.
const auto* const kFixedTimeZone = ::testing::AddGlobalTestEnvironment(new FixedTimeZone);

// Reads the seed as a decimal number from the environment. If the variable is unset, is not a
// number or is too large, ok is false and the fixed seed is used, so ordinary runs repeat the same
// inputs. A seed of 0 is accepted.
std::uint64_t baseSeed() {
    bool ok = false;
    const qulonglong seed = qEnvironmentVariable("QUORVEL_FUZZ_SEED").toULongLong(&ok);
    return ok ? seed : 20261215;
}

TEST(RecordReadersFuzzTest, ArbitraryDocumentsNeverBreakAReader) {
    ManualClock clock;
    const std::uint64_t seed = baseSeed();
    DocumentGenerator generator(seed, false);
    constexpr int kInputs = 100'000;
    for (int i = 0; i < kInputs; ++i) {
        // All inputs come from one running stream, so input i depends on those before it. To reach
        // it again, start from the seed and generate up to it.
        const ValueMap document = generator.map();
        // Writing back costs more than reading; every tenth result is written too.
        readWithEveryReader(document, clock, i % 10 == 0);
        if (::testing::Test::HasFatalFailure()) FAIL() << "seed " << seed << ", input " << i;
    }
}

TEST(RecordReadersFuzzTest, WhatAReaderMakesOfAnyDocumentSurvivesItsWriter) {
    ManualClock clock;
    // The offset gives this test a different stream from the one above, while one environment
    // variable still controls both.
    const std::uint64_t seed = baseSeed() + 1;
    DocumentGenerator generator(seed, true);
    // The store fills in createdAt at commit, and no store takes part here. The key is removed so
    // that the second read does not meet a marker where a time belongs. The map is taken by value,
    // which leaves the caller's copy alone.
    auto noCreatedAt = [](ValueMap map) {
        map.remove(QStringLiteral("createdAt"));
        return map;
    };
    for (int i = 0; i < 5'000; ++i) {
        // Adds the seed and input number to any failure reported in this iteration, including
        // those raised inside expectStable.
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ", input " << i);
        const ValueMap doc = generator.map();
        expectStable(
            doc, [&](const ValueMap& d) { return Expense::fromFirestore("e", d, clock); },
            [&](const Expense& e) { return noCreatedAt(e.toFirestore()); }, "Expense");
        // The export is turned into text and parsed again, so number formatting and string
        // escaping are part of what must be stable.
        expectStable(
            doc, [&](const ValueMap& d) { return Expense::fromJson(d, clock); },
            [](const Expense& e) { return *JsonText::read(e.toJsonText()); }, "Expense export");
        expectStable(
            doc, [](const ValueMap& d) { return ExpenseSplit::fromFirestore("s", d); },
            [](const ExpenseSplit& s) { return s.toFirestore(); }, "ExpenseSplit");
        expectStable(
            doc, [](const ValueMap& d) { return ExpenseItem::fromJson(d); },
            [](const ExpenseItem& s) { return *JsonText::read(s.toJsonText()); }, "ExpenseItem export");
        expectStable(
            doc, [&](const ValueMap& d) { return Payment::fromFirestore("p", d, clock); },
            [](const Payment& p) { return p.toFirestore(); }, "Payment");
        expectStable(
            doc, [&](const ValueMap& d) { return User::fromJson("u", d, clock); },
            [](const User& u) { return u.toJson(); }, "User");
        // A notification without a date writes the server-time marker, which is not a time that
        // can be read back. A fixed createdAt on a copy avoids that and leaves doc unchanged for
        // the other records.
        ValueMap notificationDoc = doc;
        notificationDoc.insert(QStringLiteral("createdAt"), Timestamp::fromMicros(0));
        expectStable(
            notificationDoc, [](const ValueMap& d) { return AppNotification::fromJson("n", d); },
            [](const AppNotification& n) { return n.toJson(); }, "AppNotification");
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(RecordReadersFuzzTest, ArbitraryJsonTextNeverBreaksTheJsonReader) {
    std::mt19937_64 random(baseSeed() + 2);
    // These are the characters JSON is built from: brackets, digits, signs, the letters of true,
    // false and null, and the backslash and u of escapes. The last two bytes form one UTF-8
    // character but are drawn singly, so broken sequences occur too.
    const QByteArray alphabet = QByteArrayLiteral("{}[]\",:0123456789.eE+-truefalsnul \\u\xC3\xA9");
    for (int i = 0; i < 20'000; ++i) {
        QByteArray text;
        const int length = std::uniform_int_distribution<int>(0, 40)(random);
        for (int j = 0; j < length; ++j)
            text.append(alphabet[std::uniform_int_distribution<int>(0, alphabet.size() - 1)(random)]);
        // Text that does not parse gives an empty optional and ends there. Whatever parses goes
        // through all the readers, with writing switched on.
        if (std::optional<ValueMap> parsed = JsonText::read(text)) {
            ManualClock clock;
            readWithEveryReader(*parsed, clock, true);
        }
    }
}

}  // namespace
}  // namespace quorvel
