#include "server_backends_world.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <random>

namespace quorvel::servertest {
namespace {

// Commit, pull and read bodies made up at random, many malformed, some deep, wide or long: the server answers
// each without a crash or a server error, every batch it reads uses its number up (so no client queue can
// stall behind it), and the member's pull keeps working. QUORVEL_FUZZ_ROUNDS sets the number of batches (a
// longer run by hand; ./test runs a short one).
class ServerFuzzTest : public BothBackendsTest, public ::testing::WithParamInterface<Backend> {
  protected:
    Backend backend() const override { return GetParam(); }

    void SetUp() override {
        BothBackendsTest::SetUp();
        if (HasFatalFailure()) return;
        ann_ = client_->signUp(QStringLiteral("ann@example.org"));
        // The random batches write to "trip" (and may well take Ann out of it); "probe" is never among their
        // paths, so a write there tells whether the next number is taken.
        const Reply trip =
            commit(ann_, 1,
                   {setWrite(QStringLiteral("groups/trip"), groupData(QStringLiteral("Trip"), {ann_.uid}))});
        ASSERT_EQ(trip.status, 200) << trip.body;
        const Reply probe = commit(
            ann_, 2,
            {setWrite(QStringLiteral("groups/probe"), groupData(QStringLiteral("Probe"), {ann_.uid}))});
        ASSERT_EQ(probe.status, 200) << probe.body;
    }

    static int rounds() {
        bool ok = false;
        const int wanted = qEnvironmentVariableIntValue("QUORVEL_FUZZ_ROUNDS", &ok);
        return ok && wanted > 0 ? wanted : 120;
    }

    int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }
    bool chance(int percent) { return pick(100) < percent; }

    QString name() {
        static const char* const kNames[] = {"a", "amount", "title", "members", "x.y",
                                             "",  "`q`",    "é",     "\\u0000"};
        return QString::fromUtf8(kNames[pick(9)]);
    }

    QString path() {
        switch (pick(8)) {
            case 0:
                return QStringLiteral("groups/trip");
            case 1:
                return QStringLiteral("groups/trip/expenses/e%1").arg(pick(5));
            case 2:
                return QStringLiteral("groups/trip/expenses/e%1/splits/s%2").arg(pick(3)).arg(pick(3));
            case 3:
                return QStringLiteral("groups/other/expenses/e1");  // another's group, or none
            case 4:
                return QStringLiteral("users/") + ann_.uid;
            case 5:
                return QString(pick(3000) + 1, QLatin1Char('p'));
            case 6:
                return QStringLiteral("groups//trip/");
            default:
                return QStringLiteral("groups/trip/expenses/") + QString(QChar(0xD800)) + QStringLiteral("x");
        }
    }

    QJsonObject integer(int value) {
        return QJsonObject{{QStringLiteral("integerValue"), QString::number(value)}};
    }

    QJsonObject flatFields(int width) {
        QJsonObject fields;
        for (int i = 0; i < width; ++i) fields.insert(QStringLiteral("f%1").arg(i), integer(i));
        budget_ -= width;
        return fields;
    }

    QJsonObject flatList(int length) {
        QJsonArray items;
        for (int i = 0; i < length; ++i) items.append(integer(pick(50)));
        budget_ -= length;
        return QJsonObject{{QStringLiteral("arrayValue"), items}};
    }

    // Values of one body stop growing past a budget, so a wide map never fills with wide maps.
    QJsonValue value(int depth) {
        if (--budget_ <= 0) return integer(0);
        switch (depth > 90 ? pick(3) : pick(9)) {
            case 0:
                return integer(pick(1000) - 500);
            case 1:
                return QJsonObject{
                    {QStringLiteral("stringValue"), QString(pick(chance(3) ? 200000 : 20), 'z')}};
            case 2:
                return QJsonObject{{QStringLiteral("doubleValue"), pick(1000) / 7.0}};
            case 3: {
                if (chance(4)) return QJsonObject{{QStringLiteral("mapValue"), flatFields(21000)}};
                QJsonObject fields;
                for (int i = pick(4); i > 0; --i)
                    fields.insert(QStringLiteral("f%1").arg(i), value(depth + 1));
                return QJsonObject{{QStringLiteral("mapValue"), fields}};
            }
            case 4: {
                if (chance(4)) return flatList(21000);
                QJsonArray items;
                for (int i = pick(4); i > 0; --i) items.append(value(depth + 1));
                return QJsonObject{{QStringLiteral("arrayValue"), items}};
            }
            case 5:
                return QJsonObject{{QStringLiteral("mapValue"), QJsonObject{{name(), value(depth + 10)}}}};
            case 6:
                return QJsonObject{{chance(50) ? QStringLiteral("arrayUnion") : QStringLiteral("arrayRemove"),
                                    QJsonArray{value(depth + 1), value(depth + 1)}}};
            case 7:
                return QJsonObject{{QStringLiteral("noSuchType"), 1}};
            default:
                return chance(50) ? QJsonValue(QJsonValue::Null) : QJsonValue(true);
        }
    }

    QJsonObject write() {
        static const char* const kOps[] = {"set", "update", "delete", "setMerge", "explode"};
        QJsonObject fields;
        for (int i = pick(4); i > 0; --i) {
            QString field = name();
            if (chance(10)) {
                QStringList segments;
                for (int s = pick(200) + 1; s > 0; --s) segments << QStringLiteral("a");
                field = segments.join(QLatin1Char('.'));
            }
            fields.insert(field, value(0));
        }
        QJsonObject write{{QStringLiteral("op"), QLatin1String(kOps[pick(5)])},
                          {QStringLiteral("path"), path()},
                          {QStringLiteral("fields"), fields}};
        if (chance(10)) write.remove(QStringLiteral("path"));
        return write;
    }

    // A batch the server can read the envelope of (client and number), with random writes.
    std::string batchBody(qint64 mutationId) {
        budget_ = 50000;
        QJsonArray writes;
        for (int i = pick(4); i > 0; --i) writes.append(write());
        return QJsonDocument(batch(ann_.uid.left(20) + QStringLiteral("-pc"), mutationId, writes))
            .toJson(QJsonDocument::Compact)
            .toStdString();
    }

    // A body whose envelope cannot be read: cut, not JSON, or of the wrong shape.
    std::string brokenBody(qint64 mutationId) {
        const std::string body = batchBody(mutationId);
        switch (pick(3)) {
            case 0:
                return body.substr(0, body.size() / 2);
            case 1:
                return std::string(pick(100), static_cast<char>(pick(256)));
            default:
                return "[" + body + "]";
        }
    }

    Account ann_;
    int budget_ = 0;
    std::mt19937 random_{GetParam() == Backend::Sqlite ? 20270105u : 20270106u};
};

bool answeredWithoutServerError(const Reply& reply) { return reply.status >= 200 && reply.status < 500; }

TEST_P(ServerFuzzTest, RandomBodiesGetAnAnswerUseTheirNumberAndLeaveThePullWorking) {
    qint64 next = 3;
    for (int round = 0; round < rounds(); ++round) {
        const bool readable = chance(85);
        const std::string body = readable ? batchBody(next) : brokenBody(next);
        const Reply fuzzed = client_->request("POST", QStringLiteral("/v1/commit"), body, ann_.token);
        ASSERT_TRUE(answeredWithoutServerError(fuzzed))
            << "round " << round << ": " << fuzzed.status << " " << fuzzed.body.substr(0, 300);
        // A batch read as such used its number whatever became of it; a body that was not one did not.
        if (readable) ++next;
        const Reply following =
            commit(ann_, next,
                   {setWrite(QStringLiteral("groups/probe/expenses/p"), {{QStringLiteral("n"), round}})});
        ASSERT_EQ(following.status, 200)
            << "round " << round << ", after " << fuzzed.status << " " << fuzzed.body.substr(0, 300) << ": "
            << following.body.substr(0, 300);
        ++next;

        if (round % 10 == 0) {
            const Reply pulled = pull(ann_);
            ASSERT_EQ(pulled.status, 200) << "round " << round << ": " << pulled.body.substr(0, 300);
            const Reply read = client_->get(QStringLiteral("/v1/documents/") + path(), ann_.token);
            ASSERT_TRUE(answeredWithoutServerError(read)) << read.status << " " << read.body.substr(0, 300);
        }
    }
    EXPECT_TRUE(serving());
    const auto documents = pulledDocuments(pull(ann_));
    ASSERT_TRUE(documents.count(QStringLiteral("groups/probe/expenses/p")));
    EXPECT_EQ(documents.at(QStringLiteral("groups/probe/expenses/p"))->value(QStringLiteral("n")).toInt(),
              rounds() - 1);
}

INSTANTIATE_TEST_SUITE_P(, ServerFuzzTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         backendTestName);

}  // namespace
}  // namespace quorvel::servertest
