// Mutation fuzzing of the two rate-service decoders: seeded, reproducible, run as an ordinary test.
#include "shared/services/exchange_rate_service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace quorvel {
namespace {

// The first limit sets the length of the run; the other two keep it bounded. Inputs that decode go
// back into the corpus, so without caps they could grow longer from one generation to the next.
constexpr int kInputs = 100'000;
constexpr std::size_t kMaxInputSize = 4096;
constexpr std::size_t kMaxCorpus = 512;

// Both accepted shapes are here, with rates under "rates" or under "gbp", next to answers that
// hold no rates. The extreme pair 1.7976931348623157e308 and 5e-324 matters because dividing one
// by the other overflows to infinity or underflows to zero.
const std::vector<QByteArray>& seeds() {
    static const std::vector<QByteArray> corpus = {
        R"({"amount":1.0,"base":"GBP","date":"2025-01-03","rates":{"AUD":1.9876,"EUR":1.2,"JPY":190,"USD":1.25}})",
        R"({"date":"2025-01-03","gbp":{"aed":4.59,"mdl":23,"uah":52.75,"usd":1.251,"1inch":3.2e-1}})",
        R"({"message":"not found"})",
        "{}",
        R"({"rates":{}})",
        R"({"gbp":{"usd":-0,"eur":1E+2,"x":0.000001}})",
        R"({"rates":{"USD":1.7976931348623157e308,"EUR":5e-324}})",
        R"({"rates":{"\u0055SD":1,"":2}})",
    };
    return corpus;
}

// Whole fragments reach deeper into the decoders than random bytes, which tend to break the syntax
// at once. Some are not valid JSON, such as NaN and the byte 0xff, and 1e999 is beyond the range
// of a double.
const std::vector<QByteArray>& tokens() {
    static const std::vector<QByteArray> dictionary = {
        "{",
        "}",
        "[",
        "]",
        "\"",
        ":",
        ",",
        "\"rates\"",
        "\"gbp\"",
        "{\"rates\":",
        "{\"gbp\":",
        "\"USD\":",
        "\"usd\":",
        "1e308",
        "1e999",
        "-1e999",
        "-0",
        "0",
        "NaN",
        "Infinity",
        "null",
        "true",
        "false",
        "\"\\u0000\"",
        "\"\\ud800\"",
        "\\",
        "0.0000001",
        "123456789012345678901234567890",
        " ",
        "\n",
        "\xef\xbb\xbf",
        "\xff",
    };
    return dictionary;
}

// Draws its randomness from one seeded engine, so the inputs depend on the seed and the sequence
// of draws. Adding or reordering a draw changes the inputs that follow.
class Mutator {
  public:
    explicit Mutator(std::uint64_t seed) : random_(seed) {}

    // The input is taken by value, so the corpus entry it came from stays intact. One to eight
    // changes are stacked, and the length is cut once at the end.
    QByteArray mutate(QByteArray input, const std::vector<QByteArray>& corpus) {
        const int steps = 1 + below(8);
        for (int i = 0; i < steps; ++i) applyOne(input, corpus);
        if (input.size() > static_cast<qsizetype>(kMaxInputSize)) input.truncate(kMaxInputSize);
        return input;
    }

    // Returns 0 to bound - 1. The bound must be positive, since a modulo by zero is undefined;
    // callers therefore test for empty input or add one first.
    int below(int bound) { return static_cast<int>(random_() % static_cast<std::uint64_t>(bound)); }

  private:
    // Includes the end of the input: for 10 bytes it returns 0 to 10, which suits inserting and
    // truncating but not indexing.
    qsizetype position(const QByteArray& input) {
        return input.isEmpty() ? 0 : below(static_cast<int>(input.size()) + 1);
    }

    void applyOne(QByteArray& input, const std::vector<QByteArray>& corpus) {
        switch (below(8)) {
            case 0:  // flip a bit
                if (!input.isEmpty())
                    input[below(static_cast<int>(input.size()))] ^= static_cast<char>(1 << below(8));
                break;
            case 1:  // any byte
                if (!input.isEmpty())
                    input[below(static_cast<int>(input.size()))] = static_cast<char>(below(256));
                break;
            // Two of the eight cases share this branch, so inserting a token is twice as likely as
            // another kind of change.
            case 2:
            case 3: {  // a JSON token
                const QByteArray& token = tokens()[below(static_cast<int>(tokens().size()))];
                input.insert(position(input), token);
                break;
            }
            case 4: {  // cut a range
                if (input.isEmpty()) break;
                const qsizetype from = below(static_cast<int>(input.size()));
                // With 10 bytes and a start of 7, three bytes remain, so one to three are removed.
                // The start lies inside the input, which keeps the bound at one or more.
                input.remove(from, 1 + below(static_cast<int>(std::min<qsizetype>(input.size() - from, 32))));
                break;
            }
            case 5: {  // repeat a range
                if (input.isEmpty()) break;
                const qsizetype from = below(static_cast<int>(input.size()));
                // mid stops at the end of the input, so the chunk may be shorter than the length
                // drawn.
                const QByteArray chunk = input.mid(from, 1 + below(16));
                input.insert(position(input), chunk);
                break;
            }
            case 6:  // truncate
                input.truncate(position(input));
                break;
            default: {  // splice with another input
                const QByteArray& other = corpus[below(static_cast<int>(corpus.size()))];
                input = input.left(position(input)) +
                        other.mid(other.isEmpty() ? 0 : below(static_cast<int>(other.size())));
                break;
            }
        }
    }

    std::mt19937_64 random_;
};

// What any caller may rely on whatever the bytes were: no table is empty, and no pair rate drawn from it is
// zero, negative or not finite.
void expectSoundTable(const std::optional<RateTable>& table, bool upperCaseKeys) {
    // No table is a valid answer to damaged input; the demands below apply to a table that was
    // returned.
    if (!table) return;
    ASSERT_FALSE(table->isEmpty());
    const QStringList codes = table->keys();
    for (const QString& code : codes) {
        if (upperCaseKeys) {
            ASSERT_EQ(code, code.toUpper());
        }
        // Pairing with three codes instead of the whole table keeps the work proportional to its
        // size. pairRate may decline a pair, so just the rates it does return are checked.
        for (const QString& other : {codes.first(), codes.last(), QStringLiteral("GBP")}) {
            if (const std::optional<double> rate = ExchangeRateService::pairRate(*table, code, other)) {
                ASSERT_TRUE(std::isfinite(*rate) && *rate > 0.0) << code.toStdString() << " " << *rate;
            }
        }
    }
}

TEST(ExchangeRateJsonFuzzTest, DecodersSurviveMutatedAnswers) {
    constexpr std::uint64_t kSeed = 0x5eed'2025'0103ULL;
    Mutator mutator(kSeed);
    std::vector<QByteArray> corpus = seeds();
    int primaryTables = 0;
    int supplementalTables = 0;
    int nones = 0;

    for (int i = 0; i < kInputs; ++i) {
        const QByteArray input =
            mutator.mutate(corpus[mutator.below(static_cast<int>(corpus.size()))], corpus);
        const std::optional<RateTable> primary = ExchangeRateService::_parseJson(input);
        const std::optional<RateTable> supplemental = ExchangeRateService::_parseSupplementalJson(input);
        // The input may hold unprintable bytes, so the trace shows it as hex, from which the exact
        // bytes can be restored.
        SCOPED_TRACE(::testing::Message()
                     << "seed " << kSeed << " input #" << i << ": " << input.toHex().constData());
        expectSoundTable(primary, false);
        expectSoundTable(supplemental, true);
        // A fatal assertion leaves only the helper it is in. Without this check the loop would go
        // on and could repeat the failure for thousands of inputs.
        if (::testing::Test::HasFatalFailure()) return;

        primaryTables += primary ? 1 : 0;
        supplementalTables += supplemental ? 1 : 0;
        // The counters overlap: an input that both decoders accept raises the first two, so the
        // three need not add up to the number of inputs.
        nones += (!primary && !supplemental) ? 1 : 0;
        // Inputs that still decode are worth mutating further.
        if ((primary || supplemental) && corpus.size() < kMaxCorpus) corpus.push_back(input);
    }

    // The mutations reached both outcomes of both decoders.
    EXPECT_GT(primaryTables, 100);
    // Guards against an empty pass: if nothing decoded, expectSoundTable would return early each
    // time and the loop would prove nothing.
    EXPECT_GT(supplementalTables, 100);
    EXPECT_GT(nones, 100);
}

TEST(ExchangeRateJsonFuzzTest, DeepNestingAndHugeNumbersYieldNone) {
    // A recursive parser without a depth limit could exhaust the stack on 100,000 nested arrays.
    // The second body hides the nesting under "rates", where a decoder looks for its data.
    const QByteArray deep = QByteArray(100'000, '[') + QByteArray(100'000, ']');
    const QByteArray deepObject =
        QByteArray("{\"rates\":") + QByteArray(50'000, '[') + "1" + QByteArray(50'000, ']') + "}";
    for (const QByteArray& body : {deep, deepObject}) {
        EXPECT_FALSE(ExchangeRateService::_parseJson(body));
        EXPECT_FALSE(ExchangeRateService::_parseSupplementalJson(body));
    }
    // Either outcome is accepted for a number too large for a double: no table, or a table that
    // yields no rate from USD or to USD.
    const std::optional<RateTable> huge =
        ExchangeRateService::_parseJson(R"({"rates":{"USD":1e999,"EUR":1.2}})");
    if (huge) {
        EXPECT_FALSE(ExchangeRateService::pairRate(*huge, QStringLiteral("USD"), QStringLiteral("EUR")));
        EXPECT_FALSE(ExchangeRateService::pairRate(*huge, QStringLiteral("GBP"), QStringLiteral("USD")));
    }
}

}  // namespace
}  // namespace quorvel
