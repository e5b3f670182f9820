/*
 * Runs UserRepository on a SQLite document store and a local auth service, covering look-ups,
 * guest creation, preferences, the welcome flag and the merging of a pending guest into a verified
 * account. The fixture wires clock, store, auth service and repository together in that order.
 * Tests then act through the repository and check the outcome by reading documents from the store,
 * flags from the ini file or a raw dump of the table. Sign-in state sits in the shared auth
 * service, so whether signUp ran before a repository call decides which branch that call takes.
 */
#include "shared/services/user_repository.h"

#include "support/auth_test_support.h"
#include "support/record_store_fixture.h"
#include "support/wait_until.h"

#include <QSettings>
#include <QTimer>

#include <sqlite3.h>

#include <thread>

namespace quorvel {
namespace {

// Holds what each test starts from: an open store, an auth service with nobody signed in, and a
// repository over both. Tests that need an account call signUp themselves, which leaves the
// signed-out paths testable.
class UserRepositoryTest : public RecordStoreFixture {
  protected:
    void SetUp() override {
        // The clock is handed over before world_.service() is called, so that the accounts can run
        // on the same clock as the store and the repository.
        world_.clock = clock_;
        RecordStoreFixture::SetUp();
        ASSERT_TRUE(world_.dir.isValid());
        // The store is opened on the file that dump() reads through its own connection, so both
        // look at the same documents.
        db_ = SqliteDocumentStore::open(world_.databasePath(), clock_);
        auth_ = std::shared_ptr<LocalAuthService>(world_.service());
        repository_ = makeRepository();
    }

    // Every repository made here shares the store, the auth service and the preferences file. A
    // second one therefore acts as another client of the same account, which the test with two
    // concurrent runs relies on.
    std::unique_ptr<UserRepository> makeRepository() {
        auto repository = std::make_unique<UserRepository>(db_, auth_, clock_);
        // localFlag() reads this same path. If the two paths differed, the welcome flag tests
        // would look at a file the repository never writes.
        repository->setLocalPreferencesFile(world_.dir.filePath("prefs.ini"));
        return repository;
    }

    // A signed-in account; its address verified unless asked otherwise.
    AuthUser signUp(const QString& email, bool verified = true) {
        // Creating the account also signs it in, which is why the verification below needs no uid
        // and why tests can use the repository straight after signUp.
        AuthUser user = auth_->createUserWithEmailAndPassword(email, "correct horse battery");
        // Mails from the sign-up itself are drained here, so that the verification mail is the
        // only one left for takeOnlyMailCode.
        world_.takeMails();
        if (verified) {
            auth_->sendEmailVerification();
            auth_->applyEmailVerificationCode(world_.takeOnlyMailCode());
            // The value returned at creation predates the verification, so the account is read
            // again before it is handed to the test.
            user = auth_->reload().value();
        }
        return user;
    }

    // Opens the ini file afresh on each call. A key that was never written reads as false, so a
    // false result does not tell "absent" from "stored as false".
    bool localFlag(const QString& key) {
        return QSettings(world_.dir.filePath("prefs.ini"), QSettings::IniFormat).value(key, false).toBool();
    }

    ValueMap data(const QString& path) { return db_->doc(path).get().data(); }
    QStringList list(const QString& path, const QString& field) {
        return data(path).value(field).toStringList();
    }

    // Every document of the file, as stored, in path order: what "nothing changed" compares.
    std::vector<std::pair<std::string, std::string>> dump() {
        // Reads through a separate SQLite connection, so the comparison does not depend on how the
        // store decodes its documents. The fixed order by path lets two dumps be compared with a
        // plain ==.
        sqlite3* raw = nullptr;
        sqlite3_open(world_.databasePath().toUtf8().constData(), &raw);
        sqlite3_stmt* statement = nullptr;
        // hex() turns the stored data into plain text, so a zero byte inside it cannot cut the C
        // string short and hide a difference.
        sqlite3_prepare_v2(raw, "SELECT path, hex(data) FROM documents ORDER BY path", -1, &statement,
                           nullptr);
        std::vector<std::pair<std::string, std::string>> rows;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            // The column pointers are valid only until the next step, so both texts are copied
            // into strings here.
            rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                              reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
        }
        // The statement must be finalised first, because sqlite3_close refuses to close a
        // connection that still has one open.
        sqlite3_finalize(statement);
        sqlite3_close(raw);
        return rows;
    }

    // Members are destroyed in reverse order, so the repository goes first, then this reference to
    // the auth service, and world_ with its directory last.
    testing::AuthTestWorld world_;
    std::shared_ptr<LocalAuthService> auth_;
    std::unique_ptr<UserRepository> repository_;
};

// ---- look-ups

TEST_F(UserRepositoryTest, SearchMatchesNormalisedPrefixOfAtLeastTwoCharacters) {
    signUp("me@home.io");
    // Padding and mixed case are deliberate: the address is stored trimmed with its case kept,
    // while the search compares a lower-case form.
    repository_->createGuestUser("  ALIce@Example.com ", "g1", "Alice");
    repository_->createGuestUser("alfred@example.com", "g1", "Alfred");
    repository_->createGuestUser("bob@example.com", "g1", "Bob");

    auto emails = [](const std::vector<User>& users) {
        QStringList result;
        for (const User& user : users) result.append(user.email);
        // Sorting frees the test from the order of the results. The sort is case-sensitive, so
        // "ALIce" comes before "alfred" in the expected list.
        result.sort();
        return result;
    };
    EXPECT_EQ(emails(repository_->searchUsers("  ALI ")), QStringList{"ALIce@Example.com"});
    EXPECT_EQ(emails(repository_->searchUsers("al")),
              (QStringList{"ALIce@Example.com", "alfred@example.com"}));
    // "a" would match two guests, yet one character is below the minimum. Blanks are trimmed
    // before the length counts, so three spaces are no query either.
    EXPECT_TRUE(repository_->searchUsers("a").empty());
    EXPECT_TRUE(repository_->searchUsers("   ").empty());
    EXPECT_TRUE(repository_->searchUsers("zz").empty());

    // All 25 addresses match "many", but a search returns at most 20 users.
    for (int i = 0; i < 25; ++i) repository_->createGuestUser(QStringLiteral("many%1@x.io").arg(i), "g", "M");
    EXPECT_EQ(repository_->searchUsers("many").size(), 20u);
}

TEST_F(UserRepositoryTest, UsersByIdsKeepOrderDropUnknownAndIncludeMe) {
    const AuthUser me = signUp("me@home.io");
    const QString a = repository_->createGuestUser("a@x.io", "g", "A");
    const QString b = repository_->createGuestUser("b@x.io", "g", "B");
    // The result follows the order of the request, and "ghost" is left out without a gap, so
    // positions in the result need not line up with the ids passed in.
    std::vector<User> users = repository_->getUsersByIds({b, "ghost", me.uid, a});
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[0].id, b);
    EXPECT_EQ(users[1].id, me.uid);
    // initUserProfile was not called in this test, yet the signed-in user is still found with the
    // address of the account.
    EXPECT_EQ(users[1].email, "me@home.io");
    EXPECT_EQ(users[2].id, a);
    EXPECT_TRUE(repository_->getUsersByIds({}).empty());
    EXPECT_FALSE(repository_->getUserById("ghost"));
    EXPECT_EQ(repository_->getUserById(a)->displayName, "A");
}

TEST_F(UserRepositoryTest, CurrentUserComesFromTheDocumentOrTheAccount) {
    EXPECT_FALSE(repository_->getCurrentUser());
    const AuthUser me = signUp("me@home.io");
    // The account has no profile document yet, so the user is built from the account and gets the
    // default currency.
    std::optional<User> fromAccount = repository_->getCurrentUser();
    ASSERT_TRUE(fromAccount);
    EXPECT_EQ(fromAccount->id, me.uid);
    EXPECT_EQ(fromAccount->defaultCurrency, "GBP");

    repository_->initUserProfile("  Me@Home.io ");
    repository_->saveDefaultCurrency("JPY");
    std::optional<User> fromDocument = repository_->getCurrentUser();
    EXPECT_EQ(fromDocument->email, "Me@Home.io");
    EXPECT_EQ(fromDocument->defaultCurrency, "JPY");
    EXPECT_EQ(data("users/" + me.uid).value("emailNormalised"), Value("me@home.io"));
    EXPECT_TRUE(data("users/" + me.uid).value("updatedAt").isTimestamp());
}

TEST_F(UserRepositoryTest, GuestUsersArePendingAndInvited) {
    signUp("me@home.io");
    const QString withEmail = repository_->createGuestUser(" Guest@Mail.com ", "g7", "Guest");
    ValueMap stored = data("users/" + withEmail);
    // The comparison covers the order of the keys as well. The expected order is not alphabetical,
    // so writing the same fields in another order fails here.
    EXPECT_EQ(stored.keys(), (std::vector<QString>{"displayName", "email", "emailNormalised", "isPending",
                                                   "invitedToGroups", "createdAt"}));
    EXPECT_EQ(stored.value("email"), Value("Guest@Mail.com"));
    EXPECT_EQ(stored.value("emailNormalised"), Value("guest@mail.com"));
    EXPECT_EQ(stored.value("invitedToGroups").toStringList(), QStringList{"g7"});

    // A blank address leaves the field out altogether instead of storing an empty string, and the
    // guest is pending all the same.
    const QString withoutEmail = repository_->createGuestUser("  ", "g7", "Nameless");
    EXPECT_FALSE(data("users/" + withoutEmail).contains("email"));
    EXPECT_TRUE(repository_->getUserById(withoutEmail)->isPending);
}

TEST_F(UserRepositoryTest, UpdateUserFieldsMergesAndDoesNothingSignedOut) {
    // With nobody signed in there is no document to update, so the call must return without
    // writing a row.
    repository_->updateUserFields({{"fcmToken", "t"}});
    EXPECT_TRUE(dump().empty());

    const AuthUser me = signUp("me@home.io");
    repository_->initUserProfile("me@home.io");
    const ValueMap fields{{"fcmToken", "abc"}};
    repository_->updateUserFields(fields);
    // The caller's map still has its single entry, so nothing the repository adds to a write may
    // end up in it.
    EXPECT_EQ(fields.size(), 1u);
    EXPECT_EQ(data("users/" + me.uid).value("fcmToken"), Value("abc"));
    // The address written by initUserProfile survives, which shows that the update merges fields
    // and does not replace the document.
    EXPECT_EQ(data("users/" + me.uid).value("email"), Value("me@home.io"));
}

// ---- preferences

TEST_F(UserRepositoryTest, PreferencesGiveDefaultsWhenSignedOutOrUnset) {
    EXPECT_EQ(repository_->getDefaultCurrency(), "GBP");
    EXPECT_EQ(repository_->getConverterCodes(), (std::pair<QString, QString>{"GBP", "USD"}));
    EXPECT_TRUE(repository_->getManualRates().isEmpty());
    EXPECT_TRUE(repository_->getExplicitlyEnabledCurrencies().isEmpty());
    EXPECT_EQ(repository_->getSplitDefaults(), UserRepository::defaultSplitModes());
    repository_->saveDefaultCurrency("EUR");  // signed out: nothing stored, nothing thrown
    EXPECT_TRUE(dump().empty());

    // Signed in but with no preferences stored, the getters give the same defaults as when signed
    // out.
    signUp("me@home.io");
    EXPECT_EQ(repository_->getDefaultCurrency(), "GBP");
    EXPECT_EQ(repository_->getSplitDefaults(), UserRepository::defaultSplitModes());
}

TEST_F(UserRepositoryTest, PreferencesReadCurrentThenLegacyKeys) {
    const AuthUser me = signUp("me@home.io");
    // The snake_case keys are the legacy spellings. The unusable entries, "boat" and "bad", check
    // that one bad item does not spoil the valid ones beside it.
    db_->doc("users/" + me.uid)
        .set({{"default_currency", "EUR"},
              {"enabled_currencies", ValueList{"EUR", "SEK"}},
              {"split_defaults", ValueMap{{"trip", "percentage"}, {"boat", "equal"}}},
              {"converterToCode", "JPY"},
              {"converterManualRates", ValueMap{{"GBP_EUR", 1}, {"bad", "x"}}}});
    EXPECT_EQ(repository_->getDefaultCurrency(), "EUR");
    EXPECT_EQ(repository_->getExplicitlyEnabledCurrencies(), (QStringList{"EUR", "SEK"}));
    SplitDefaults expected = UserRepository::defaultSplitModes();
    // The result keeps the default list and its order and overrides only the modes it knows:
    // "trip" at index 2 becomes "percentage", while "boat" is dropped and not appended.
    expected[2].second = "percentage";
    EXPECT_EQ(repository_->getSplitDefaults(), expected);
    // Only the target code is stored, so the source falls back to GBP by itself and JPY is kept.
    EXPECT_EQ(repository_->getConverterCodes(), (std::pair<QString, QString>{"GBP", "JPY"}));
    // The integer 1 is read as 1.0, and the entry whose value is text is skipped.
    EXPECT_EQ(repository_->getManualRates(), (QMap<QString, double>{{"GBP_EUR", 1.0}}));

    repository_->saveDefaultCurrency("USD");
    repository_->saveConverterCodes("EUR", "CHF");
    repository_->saveManualRate("EUR_CHF", 0.95);
    // The legacy key held EUR, so reading USD shows that a saved value takes precedence from then
    // on.
    EXPECT_EQ(repository_->getDefaultCurrency(), "USD");
    EXPECT_EQ(repository_->getConverterCodes(), (std::pair<QString, QString>{"EUR", "CHF"}));
    // Saving one rate adds it to the stored map, so GBP_EUR is still there next to the new
    // EUR_CHF.
    EXPECT_EQ(repository_->getManualRates(), (QMap<QString, double>{{"EUR_CHF", 0.95}, {"GBP_EUR", 1.0}}));
}

TEST_F(UserRepositoryTest, EnabledAndCustomCurrencies) {
    QStringList builtIn;
    for (const Currency& currency : builtInCurrencies()) builtIn.append(currency.code);
    // Signed out, every built-in currency is enabled, in the built-in order.
    EXPECT_EQ(repository_->getEnabledCurrencies(), builtIn);

    const AuthUser me = signUp("me@home.io");
    db_->doc("users/" + me.uid)
        .set({{"enabledCurrencies", ValueList{}},
              {"custom_currencies",
               ValueList{Value(ValueMap{{"code", "ZZZ"}, {"symbol", "z"}, {"name", "Zed"}}),
                         Value("not a currency")}}});
    EXPECT_EQ(repository_->getEnabledCurrencies(), builtIn) << "an empty stored list means all";
    EXPECT_TRUE(repository_->getExplicitlyEnabledCurrencies().isEmpty());
    std::vector<Currency> custom = repository_->getCustomCurrencies();
    // The plain string in the stored list is not a map, so it is skipped and only ZZZ remains.
    ASSERT_EQ(custom.size(), 1u);
    EXPECT_EQ(custom[0].code, "ZZZ");
    EXPECT_EQ(custom[0].symbol, "z");

    repository_->updateUserFields({{"enabledCurrencies", ValueList{"SEK", "GBP"}}});
    // A non-empty list is returned as stored, with SEK before GBP, and is not rearranged into the
    // built-in order.
    EXPECT_EQ(repository_->getEnabledCurrencies(), (QStringList{"SEK", "GBP"}));
}

// ---- welcome flag

TEST_F(UserRepositoryTest, WelcomeSeenFollowsLocalThenStoredFlags) {
    EXPECT_FALSE(repository_->getWelcomeSeen());
    const AuthUser me = signUp("me@home.io");
    EXPECT_FALSE(repository_->getWelcomeSeen());

    db_->doc("users/" + me.uid).set({{"welcomeSeen_groups", true}});
    // This read also has an effect: on finding the stored flag it copies it into the ini file,
    // under the device-wide key and the key for this uid. The two checks below depend on the call
    // having been made.
    EXPECT_TRUE(repository_->getWelcomeSeen());
    EXPECT_TRUE(localFlag("welcomeSeen_groups"));
    EXPECT_TRUE(localFlag("welcomeSeen_groups_" + me.uid));
}

TEST_F(UserRepositoryTest, SaveWelcomeSeenStoresEverywhereWhenSignedIn) {
    const AuthUser me = signUp("me@home.io");
    repository_->saveWelcomeSeen();
    EXPECT_TRUE(localFlag("welcomeSeen_groups"));
    EXPECT_TRUE(localFlag("welcomeSeen_groups_" + me.uid));
    EXPECT_EQ(data("users/" + me.uid).value("welcomeSeen_groups"), Value(true));
    // The welcome flag does not count as a profile change, so no updatedAt is written with it.
    EXPECT_FALSE(data("users/" + me.uid).contains("updatedAt"));
}

TEST_F(UserRepositoryTest, SaveWelcomeSeenSignedOutSetsOnlyTheDeviceFlagAfterTheWait) {
    // A zero wait makes saveWelcomeSeen give up on a sign-in at once, so the test does not sit
    // through the usual delay.
    repository_->setSignInWait(std::chrono::milliseconds(0));
    repository_->saveWelcomeSeen();
    EXPECT_TRUE(localFlag("welcomeSeen_groups"));
    EXPECT_TRUE(dump().empty());
}

TEST_F(UserRepositoryTest, SaveWelcomeSeenWaitsForASignInThatArrives) {
    // The account has to exist before the wait begins, and signing out again leaves nobody signed
    // in when saveWelcomeSeen is called.
    auth_->createUserWithEmailAndPassword("later@home.io", "correct horse battery");
    auth_->signOut();
    // The sign-in happens while saveWelcomeSeen waits.
    QTimer::singleShot(
        0, [this] { auth_->signInWithEmailAndPassword("later@home.io", "correct horse battery"); });
    repository_->saveWelcomeSeen();
    // If the sign-in had not arrived during the wait, there would be no current user to take the
    // uid from.
    const QString uid = auth_->currentUser().value().uid;
    EXPECT_TRUE(localFlag("welcomeSeen_groups_" + uid));
    EXPECT_EQ(data("users/" + uid).value("welcomeSeen_groups"), Value(true));
}

// ---- pending-account linking

class LinkPendingAccountsTest : public UserRepositoryTest {
  protected:
    // A pending user for new@x.com, invited to two groups, payer, party to payments, owner of splits, linked
    // from another user's contacts and from the new account's own contacts, co-owner of a net-worth item.
    void buildWorld() {
        me_ = signUp("new@x.com");
        // The document has no displayName on purpose, so expectMerged can check that the name
        // "Newbie" is taken over from the guest.
        db_->doc("users/" + me_.uid).set({{"email", "new@x.com"}});
        db_->doc("users/owen")
            .set({{"email", "owen@x.com"}, {"displayName", "Owen"}, {"photoUrl", "https://p/o.png"}});
        // The case differs from the account's address, so the guest can be found only through the
        // normalised form.
        pending_ = repository_->createGuestUser("New@X.com", "g1", "Newbie");
        // No document exists for "gone". The merge has to step over it without failing and without
        // creating that group.
        db_->doc("users/" + pending_).update({{"invitedToGroups", ValueList{"g1", "g2", "gone"}}});

        db_->doc("groups/g1").set({{"name", "Flat"}, {"members", ValueList{"owen", pending_}}});
        // Here the guest is only an archived member. The merge is expected to make the account an
        // active member and to empty the archived list.
        db_->doc("groups/g2")
            .set(
                {{"name", "Trip"}, {"members", ValueList{"owen"}}, {"archivedMembers", ValueList{pending_}}});
        db_->doc("groups/g1/expenses/e1").set({{"paidBy", pending_}, {"title", "Rent"}});
        db_->doc("groups/g1/expenses/e2").set({{"paidBy", "owen"}});
        db_->doc("groups/g2/expenses/e3").set({{"paidBy", pending_}});
        db_->doc("groups/g1/expenses/e1/splits/s1").set({{"userId", pending_}, {"shareAmount", 5}});
        db_->doc("groups/g1/expenses/e1/splits/s2").set({{"userId", "owen"}, {"shareAmount", 5}});
        db_->doc("groups/g2/expenses/e3/splits/s3").set({{"userId", pending_}, {"shareAmount", 9}});
        db_->doc("groups/g1/payments/p1").set({{"fromUserId", pending_}, {"toUserId", "owen"}});
        db_->doc("groups/g1/payments/p2").set({{"fromUserId", "owen"}, {"toUserId", pending_}});
        // The guest stands on both sides of this payment, so replacing just one of the two fields
        // would leave the old id behind.
        db_->doc("groups/g2/payments/p3").set({{"fromUserId", pending_}, {"toUserId", pending_}});
        db_->doc("users/owen/contacts/c1").set({{"linkedUid", pending_}, {"displayName", "Newbie"}});
        db_->doc("users/" + me_.uid + "/contacts/c2").set({{"linkedUid", pending_}});
        db_->doc("netWorthItems/w1").set({{"coOwnerUid", pending_}});
    }

    // States the full result of a merge, and serves both the single run and the concurrent runs,
    // which must end in the same place.
    void expectMerged() {
        EXPECT_FALSE(db_->doc("users/" + pending_).get().exists());
        EXPECT_EQ(list("groups/g1", "members"), (QStringList{"owen", me_.uid}));
        EXPECT_EQ(list("groups/g2", "members"), (QStringList{"owen", me_.uid}));
        EXPECT_TRUE(list("groups/g2", "archivedMembers").isEmpty());
        EXPECT_FALSE(db_->doc("groups/gone").get().exists());
        EXPECT_EQ(data("groups/g1/expenses/e1").value("paidBy"), Value(me_.uid));
        EXPECT_EQ(data("groups/g1/expenses/e1").value("title"), Value("Rent"));
        // Owen's own records are checked too, to show that only fields holding the guest's id are
        // rewritten.
        EXPECT_EQ(data("groups/g1/expenses/e2").value("paidBy"), Value("owen"));
        EXPECT_EQ(data("groups/g2/expenses/e3").value("paidBy"), Value(me_.uid));
        EXPECT_EQ(data("groups/g1/expenses/e1/splits/s1").value("userId"), Value(me_.uid));
        EXPECT_EQ(data("groups/g1/expenses/e1/splits/s2").value("userId"), Value("owen"));
        EXPECT_EQ(data("groups/g2/expenses/e3/splits/s3").value("userId"), Value(me_.uid));
        EXPECT_EQ(data("groups/g1/payments/p1").value("fromUserId"), Value(me_.uid));
        EXPECT_EQ(data("groups/g1/payments/p1").value("toUserId"), Value("owen"));
        EXPECT_EQ(data("groups/g1/payments/p2").value("toUserId"), Value(me_.uid));
        EXPECT_EQ(data("groups/g2/payments/p3").value("fromUserId"), Value(me_.uid));
        EXPECT_EQ(data("groups/g2/payments/p3").value("toUserId"), Value(me_.uid));
        EXPECT_EQ(data("users/owen/contacts/c1").value("linkedUid"), Value(me_.uid));
        EXPECT_EQ(data("users/" + me_.uid + "/contacts/c2").value("linkedUid"), Value(me_.uid));
        EXPECT_EQ(data("netWorthItems/w1").value("coOwnerUid"), Value(me_.uid));
        EXPECT_EQ(data("users/" + me_.uid).value("displayName"), Value("Newbie"));

        QuerySnapshot reciprocal =
            db_->collection("users/" + me_.uid + "/contacts").whereEqualTo("linkedUid", "owen").get();
        // Owen had the guest as a contact, so the account gets one contact back to him. The count
        // of exactly one also catches a duplicate made by two runs at once.
        ASSERT_EQ(reciprocal.size(), 1u);
        const ValueMap& contact = reciprocal.docs[0].data();
        EXPECT_EQ(contact.keys(),
                  (std::vector<QString>{"linkedUid", "displayName", "email", "emailNormalised", "photoUrl",
                                        "contactStatus", "messagingHandles", "socialHandles", "tags",
                                        "doNotContact", "visibility", "createdAt"}));
        EXPECT_EQ(contact.value("displayName"), Value("Owen"));
        EXPECT_EQ(contact.value("contactStatus"), Value("accepted"));
    }

    AuthUser me_;
    QString pending_;
};

TEST_F(LinkPendingAccountsTest, PendingUserIsReplacedEverywhereAndDeleted) {
    buildWorld();
    repository_->linkPendingAccounts("new@x.com");
    expectMerged();
}

TEST_F(LinkPendingAccountsTest, ASecondRunChangesNothing) {
    buildWorld();
    repository_->linkPendingAccounts("new@x.com");
    const auto afterFirst = dump();
    // The clock moves on an hour, so a second run that rewrote any timestamp would show up in the
    // dump.
    clock_->advanceSeconds(3600);
    repository_->linkPendingAccounts("new@x.com");
    EXPECT_EQ(dump(), afterFirst);
}

TEST_F(LinkPendingAccountsTest, TwoRunsStartedTogetherEndMerged) {
    buildWorld();
    // The second thread gets a repository of its own, so the runs meet only in the store, the auth
    // service and the preferences file they share.
    auto other = makeRepository();
    std::thread first([&] { repository_->linkPendingAccounts("new@x.com"); });
    std::thread second([&] { other->linkPendingAccounts("new@x.com"); });
    first.join();
    second.join();
    expectMerged();
    // Once both threads are done, one more run must find nothing left to do, which shows that no
    // half-finished work remains.
    const auto settled = dump();
    repository_->linkPendingAccounts("new@x.com");
    EXPECT_EQ(dump(), settled);
}

TEST_F(LinkPendingAccountsTest, KeepsAnExistingDisplayNameAndReadsLegacyPendingUsers) {
    me_ = signUp("new@x.com");
    repository_->updateUserFields({{"displayName", "Already Named"}});
    // This guest has legacy keys and no emailNormalised field, so it must be found through its
    // plain address.
    db_->doc("users/legacy")
        .set({{"email", "new@x.com"},
              {"is_pending", true},
              {"full_name", "Old Name"},
              {"invited_to_groups", ValueList{"g9"}}});
    db_->doc("groups/g9").set({{"name", "Old"}, {"members", ValueList{"legacy"}}});
    repository_->linkPendingAccounts("new@x.com");
    EXPECT_FALSE(db_->doc("users/legacy").get().exists());
    EXPECT_EQ(list("groups/g9", "members"), QStringList{me_.uid});
    // The account already had a name, so the guest's "Old Name" is not copied over it.
    EXPECT_EQ(data("users/" + me_.uid).value("displayName"), Value("Already Named"));
}

TEST_F(LinkPendingAccountsTest, NothingHappensWithoutAMatchOrAVerifiedAddress) {
    buildWorld();
    const auto before = dump();
    repository_->linkPendingAccounts("someone.else@x.com");
    EXPECT_EQ(dump(), before) << "no pending user carries that address; nor may this account claim it";

    auth_->signOut();
    signUp("unverified@x.com", false);
    // The guest carries exactly this account's address, so the unverified address is the one thing
    // that keeps the merge from happening.
    repository_->createGuestUser("unverified@x.com", "g1", "U");
    const auto withGuest = dump();
    repository_->linkPendingAccounts("unverified@x.com");
    EXPECT_EQ(dump(), withGuest);
}

}  // namespace
}  // namespace quorvel
