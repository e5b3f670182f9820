#include "server_backends_world.h"

namespace quorvel::servertest {
namespace {

struct SearchCase {
    const char* name;
    const char* prefix;  // as typed, percent-encoded
    long status;
    QStringList found;  // addresses, in order
};

void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

const SearchCase kSearches[] = {
    {"WholeLocalPart", "AnNa%40", 200, {QStringLiteral("anna@example.org")}},
    {"WholeLocalPartAndDomain", "anna%40example.org", 200, {QStringLiteral("anna@example.org")}},
    {"FiveCharacters", "annab", 200, {QStringLiteral("annabel@example.org")}},
    {"FourCharacters", "anna", 400, {}},
    {"TwoCharacters", "an", 400, {}},
    {"OnlyTheAt", "%40", 400, {}},
    {"ShortWithTheDomain", "%40example.org", 200, {}},
};

// Anna, Annabel and Ben have accounts; Ben searches.
class PeopleSearchWorld : public BothBackendsTest {
  protected:
    void SetUp() override {
        BothBackendsTest::SetUp();
        if (HasFatalFailure()) return;
        for (const char* email : {"anna@example.org", "annabel@example.org", "ben@example.org"}) {
            const Account account = client_->signUp(QLatin1String(email));
            ASSERT_EQ(commit(account, 1,
                             {setWrite(QStringLiteral("users/") + account.uid,
                                       {{QStringLiteral("email"), account.email},
                                        {QStringLiteral("emailNormalised"), account.email}})})
                          .status,
                      200);
            searcher_ = account;
        }
    }
    Reply search(const Account& who, const QString& prefix) const {
        return client_->get(QStringLiteral("/v1/users?emailPrefix=") + prefix, who.token);
    }

    Account searcher_;
};

class ServerPeopleSearchTest : public PeopleSearchWorld, public BackendCaseTest<SearchCase> {
  protected:
    Backend backend() const override { return std::get<0>(GetParam()); }
};

TEST_P(ServerPeopleSearchTest, NeedsEnoughOfAnAddressNotToListEveryone) {
    const SearchCase& c = std::get<1>(GetParam());
    const Reply reply = search(searcher_, QLatin1String(c.prefix));
    ASSERT_EQ(reply.status, c.status) << reply.body;
    if (c.status != 200) {
        EXPECT_EQ(reply.errorCode(), QStringLiteral("invalid-argument"));
        return;
    }
    QStringList found;
    for (const QJsonValue& user : reply.json().value(QStringLiteral("users")).toArray()) {
        found << user.toObject()
                     .value(QStringLiteral("fields"))
                     .toObject()
                     .value(QStringLiteral("email"))
                     .toObject()
                     .value(QStringLiteral("stringValue"))
                     .toString();
    }
    EXPECT_EQ(found, c.found);
}

INSTANTIATE_TEST_SUITE_P(, ServerPeopleSearchTest,
                         ::testing::Combine(::testing::Values(Backend::Sqlite, Backend::Postgres),
                                            ::testing::ValuesIn(kSearches)),
                         ServerPeopleSearchTest::name);

class ServerPeopleSearchThrottleTest : public PeopleSearchWorld,
                                       public ::testing::WithParamInterface<Backend> {
  protected:
    Backend backend() const override { return GetParam(); }
};

TEST_P(ServerPeopleSearchThrottleTest, AnAccountSearchingWithoutPauseIsHeldBackAlone) {
    int answered = 0;
    Reply last;
    for (int i = 0; i < 40; ++i) {
        last = search(searcher_, QStringLiteral("annab"));
        if (last.status != 200) break;
        ++answered;
    }
    EXPECT_EQ(answered, 30);
    EXPECT_EQ(last.status, 429) << last.body;
    EXPECT_EQ(last.errorCode(), QStringLiteral("too-many-requests"));
    const Account other = client_->signUp(QStringLiteral("dora@example.org"));
    EXPECT_EQ(search(other, QStringLiteral("annab")).status, 200);
}

INSTANTIATE_TEST_SUITE_P(, ServerPeopleSearchThrottleTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), backendTestName);

}  // namespace
}  // namespace quorvel::servertest
