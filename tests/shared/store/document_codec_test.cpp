/*
 * Checks the binary form of documents: that encoding and decoding give back the same values, kinds
 * and key order, that damaged bytes end in a StoreError with the code data-loss, and that values
 * which may not be stored are refused on encoding. The depth tests also run ValueJson, because a
 * document must be readable on disk and on the wire alike. The last tests look at how decoded
 * strings share memory, first for correct text and then for the number of copies.
 */
#include "shared/store/document_codec.h"

#include "shared/store/store_error.h"
#include "shared/store/value_json.h"

#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace quorvel;

namespace {

ValueMap everyKind() {
    // Holds the edges as well as the kinds: both ends of the qint64 range, a double without a
    // fraction that must not come back as an integer, a time before 1970 and keys out of
    // alphabetical order, so that sorting them would show.
    return ValueMap{
        {"zeta", Value()},
        {"flag", true},
        {"off", false},
        {"count", std::numeric_limits<qint64>::min()},
        {"max", std::numeric_limits<qint64>::max()},
        {"whole", 3.0},
        {"amount", -12.345},
        {"text", QStringLiteral("Café ☕ 😀")},
        {"empty", ""},
        {"when", Timestamp::fromMicros(-1'234'567)},
        {"list", ValueList{1, 2.5, "x", ValueList{}, ValueMap{{"k", Value()}}}},
        {"nested",
         ValueMap{{"b", 1}, {"a", ValueMap{{"deep", Timestamp::fromMicros(1'700'000'000'123'456)}}}}},
    };
}

}  // namespace

TEST(DocumentCodecTest, RoundTripKeepsKindsPrecisionAndKeyOrder) {
    const ValueMap original = everyKind();
    const ValueMap decoded = DocumentCodec::decode(DocumentCodec::encode(original));
    EXPECT_EQ(decoded, original);
    EXPECT_EQ(decoded.keys(), original.keys());
    EXPECT_TRUE(decoded.value("whole").isDouble());
    EXPECT_TRUE(decoded.value("count").isInteger());
    EXPECT_EQ(decoded.value("when").toTimestamp()->micros, -1'234'567);
    EXPECT_EQ(decoded.value("nested").toMap().keys(), (std::vector<QString>{"b", "a"}));
}

TEST(DocumentCodecTest, KeepsNaNAndNegativeZero) {
    const ValueMap decoded =
        DocumentCodec::decode(DocumentCodec::encode({{"nan", std::nan("")}, {"negZero", -0.0}}));
    // Equality cannot check these two: NaN is unequal even to itself, and -0.0 compares equal to
    // 0.0.
    EXPECT_TRUE(std::isnan(decoded.value("nan").toDouble()));
    EXPECT_TRUE(std::signbit(decoded.value("negZero").toDouble()));
}

TEST(DocumentCodecTest, EveryTruncationIsReportedAsDataLoss) {
    const QByteArray bytes = DocumentCodec::encode(everyKind());
    // Runs from the empty prefix to one byte short of the whole, so the cut falls once at each
    // position, be it inside a number, a length or a text.
    for (qsizetype length = 0; length < bytes.size(); ++length) {
        try {
            DocumentCodec::decode(bytes.left(length));
            ADD_FAILURE() << "a prefix of " << length << " bytes decoded";
        } catch (const StoreError& error) {
            EXPECT_EQ(error.code(), QStringLiteral("data-loss"));
        }
    }
}

TEST(DocumentCodecTest, DamagedBytesAreReportedAsDataLoss) {
    // The lengths are given explicitly because a zero byte would otherwise end the array early.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("\x07\x00", 2),                                   // unknown format version
        QByteArray("\x01\x01\x01k\x63", 5),                          // unknown value tag
        QByteArray("\x01\xff\xff\xff\xff\xff\xff\xff\xff\x7f", 10),  // absurd entry count
        DocumentCodec::encode({{"a", 1}}) + "x",                     // trailing bytes
        QByteArray("\x01\x01\x01k\x05\xff\xff\xff\xff\x0f", 10),     // string longer than the row
    };
    for (const QByteArray& bytes : cases) {
        // The inner catch checks the code and throws on, so that EXPECT_THROW still sees the
        // error. Decoding without an error, or with an exception of another type, fails the case.
        EXPECT_THROW(
            {
                try {
                    DocumentCodec::decode(bytes);
                } catch (const StoreError& error) {
                    EXPECT_EQ(error.code(), QStringLiteral("data-loss")) << bytes.toHex().toStdString();
                    throw;
                }
            },
            StoreError)
            << bytes.toHex().toStdString();
    }
}

TEST(DocumentCodecTest, SpecialValuesCannotBeEncoded) {
    // A server timestamp asks for a time to be filled in when the write is committed. It has no
    // value of its own yet, so there is nothing to store.
    EXPECT_THROW(DocumentCodec::encode({{"at", Value::serverTimestamp()}}), StoreError);
}

// A document whose field holds maps and lists nested `levels` deep, alternating.
ValueMap nestedDocument(int levels) {
    // Wraps the integer 1 from the inside out, a map on even steps and a list on odd ones. With
    // three levels the field holds a map around a list around a map around 1; the document itself
    // is not counted.
    Value value(1);
    for (int i = 0; i < levels; ++i)
        value = i % 2 ? Value(ValueList{value}) : Value(ValueMap{{QStringLiteral("x"), value}});
    return ValueMap{{QStringLiteral("deep"), value}};
}

TEST(DocumentCodecTest, TheDeepestDocumentAllowedRoundTripsOnDiskAndOnTheWire) {
    // Sits exactly on the limit, while the next test goes one level past it, so a limit shifted by
    // one in either direction fails one of the two.
    const ValueMap deepest = nestedDocument(kMaxValueDepth);
    EXPECT_EQ(DocumentCodec::decode(DocumentCodec::encode(deepest)), deepest);
    EXPECT_EQ(ValueJson::decodeMap(ValueJson::encodeMap(deepest)), deepest);
}

TEST(DocumentCodecTest, ADocumentDeeperThanEveryReaderTakesIsRefusedAsInvalid) {
    try {
        DocumentCodec::encode(nestedDocument(kMaxValueDepth + 1));
        ADD_FAILURE() << "encoded";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.code(), QStringLiteral("invalid-argument"));
    }
    // The wire's reader refuses it too, which is why it may not be stored.
    EXPECT_THROW(ValueJson::decodeMap(ValueJson::encodeMap(nestedDocument(kMaxValueDepth + 1))), StoreError);
}

// Short strings that recur are shared between decoded documents; each document must still read exactly
// its own text, whatever was decoded before it on the thread, and changing one must not change another.
TEST(DocumentCodecTest, RecurringAndUniqueStringsEachDecodeToTheirOwnText) {
    std::vector<QString> texts;
    // Seven texts come round again and again, followed by 3000 that occur once, so the texts after
    // them are decoded when both recurring and unique strings have gone before.
    for (int i = 0; i < 3000; ++i) texts.push_back(QStringLiteral("member-%1").arg(i % 7));
    for (int i = 0; i < 3000; ++i) texts.push_back(QStringLiteral("unique title %1").arg(i));
    texts.push_back(QString(32, QLatin1Char('x')));  // the longest that is shared
    texts.push_back(QString(33, QLatin1Char('x')));  // the shortest that is not
    texts.push_back(QString(32, QLatin1Char('y')));
    texts.push_back(QString());
    texts.push_back(QStringLiteral("café ünïcode €"));
    for (const QString& text : texts) {
        // The encoded bytes are gone once the lambda returns, so a decoded string that still
        // pointed into them would not survive to the comparison below.
        const ValueMap decoded = [&] {
            const QByteArray bytes = DocumentCodec::encode(ValueMap{{QStringLiteral("name"), text}});
            return DocumentCodec::decode(bytes.constData(), bytes.size());
        }();
        ASSERT_EQ(decoded.value(QStringLiteral("name")).toString(), text);
    }
    const QByteArray bytes = DocumentCodec::encode(ValueMap{{QStringLiteral("a"), QStringLiteral("GBP")}});
    QString first =
        DocumentCodec::decode(bytes.constData(), bytes.size()).value(QStringLiteral("a")).toString();
    // Appending must detach this string from any copy it shares. Otherwise the next decode of the
    // same bytes would read "GBP!".
    first.append(QStringLiteral("!"));
    EXPECT_EQ(DocumentCodec::decode(bytes.constData(), bytes.size()).value(QStringLiteral("a")).toString(),
              QStringLiteral("GBP"));
}

TEST(DocumentCodecTest, RecurringMemberIdsKeepOneCopyAmongManyUniqueStrings) {
    // The splits of a large group: a handful of member ids, each between unique split and expense ids.
    const QStringList members{QStringLiteral("member-uid-aaaaaaaaaaaaaaaa"),
                              QStringLiteral("member-uid-bbbbbbbbbbbbbbbb"),
                              QStringLiteral("member-uid-cccccccccccccccc")};
    // Keeping the decoded ids holds their memory in use. If they were dropped at once, a later
    // string could land at the same address and two copies would be counted as one.
    std::vector<QString> decodedMembers;
    for (int i = 0; i < 20000; ++i) {
        const QByteArray bytes =
            DocumentCodec::encode(ValueMap{{QStringLiteral("id"), QStringLiteral("split-%1").arg(i)},
                                           {QStringLiteral("userId"), members[i % 3]}});
        const ValueMap decoded = DocumentCodec::decode(bytes.constData(), bytes.size());
        decodedMembers.push_back(decoded.value(QStringLiteral("userId")).toString());
    }
    // Strings that share one buffer have the same address, so the set counts real copies. Without
    // sharing there would be 20000 of them.
    QSet<const QChar*> copies;
    for (std::size_t i = 0; i < decodedMembers.size(); ++i) {
        ASSERT_EQ(decodedMembers[i], members[static_cast<int>(i % 3)]);
        copies.insert(decodedMembers[i].constData());
    }
    // Unique strings falling in a member id's place now and then may cost it a new copy, but no more than
    // that.
    EXPECT_LE(copies.size(), 3 * 2);
}
