/*
 * Tests the embedded store on real files, above all what happens when something else touches the
 * same file. The fixture opens a store in a temporary folder, and RawFile reaches past it with a
 * plain SQLite connection to add foreign tables, change the version, rewrite rows or prune the
 * change log. SqliteBackend then plugs the same store into the shared DocumentStoreCasesTest
 * suite, using RawFile to damage documents where a case asks for it.
 */
#include "shared/store/sqlite_document_store.h"

#include "shared/platform/clock.h"
#include "shared/store/document_codec.h"
#include "shared/store/document_store_cases.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

using namespace quorvel;

namespace {

// Opens the file directly, as another part of the program (or a damaged disk) would.
class RawFile {
  public:
    // The connection lasts as long as the object. Used as a temporary, as in
    // RawFile(path_).exec(...), it is closed again at the end of that statement.
    explicit RawFile(const QString& path) { sqlite3_open(path.toUtf8().constData(), &db_); }
    ~RawFile() { sqlite3_close(db_); }
    void exec(const char* sql) {
        // Runs several statements separated by semicolons. A failed ASSERT returns only from this
        // method, so the calling test is marked as failed but carries on.
        ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    }
    qint64 number(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
        // Gives -1 when there is no row, which cannot be mistaken for a count.
        const qint64 value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
        sqlite3_finalize(statement);
        return value;
    }

    std::string text(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
        std::string value;
        // The text is copied before the statement is finalized, which would end the pointer's
        // life. Without a row the result stays empty.
        if (sqlite3_step(statement) == SQLITE_ROW)
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        return value;
    }

  private:
    sqlite3* db_ = nullptr;
};

class SqliteDocumentStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath("store.db");
        db_ = SqliteDocumentStore::open(path_, clock_);
    }

    QStringList ids(const QuerySnapshot& snapshot) {
        QStringList result;
        for (const DocumentSnapshot& doc : snapshot.docs) result.append(doc.id());
        return result;
    }

    // Turns the outcome into a string, so one comparison covers both a wrong code and no error at
    // all. Exceptions other than StoreError pass through and fail the test.
    std::string errorCode(const std::function<void()>& action) {
        try {
            action();
        } catch (const StoreError& error) {
            return error.code().toStdString();
        }
        return "no error";
    }

    QTemporaryDir dir_;
    QString path_;
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    // Declared after dir_ and therefore destroyed before it, so the store is let go before its
    // folder is deleted.
    std::shared_ptr<SqliteDocumentStore> db_;
};

TEST_F(SqliteDocumentStoreTest, FileCarriesSchemaVersionAndLeavesOtherTablesAlone) {
    // This connection stays open beside the store's own through the whole test, also while the
    // store is closed and opened again.
    RawFile raw(path_);
    raw.exec("CREATE TABLE auth_accounts(id TEXT); INSERT INTO auth_accounts VALUES('u1')");
    db_->doc("groups/g1").set({{"name", "Flat"}});
    db_.reset();
    db_ = SqliteDocumentStore::open(path_, clock_);
    EXPECT_EQ(raw.number("PRAGMA user_version"), SqliteDocumentStore::kSchemaVersion);
    EXPECT_EQ(raw.number("SELECT COUNT(*) FROM auth_accounts"), 1);
    // Write-ahead logging is recorded in the file itself, so a connection that never asked for it
    // reports it too.
    EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(db_->doc("groups/g1").get().data().value("name"), Value("Flat"));
}

TEST_F(SqliteDocumentStoreTest, FileHoldingOnlyOtherPartsTablesIsMigratedAroundThem) {
    const QString other = dir_.filePath("accounts-first.db");
    {
        // The scope closes the connection, so the store finds a file that already has a table but
        // none of its own and no version set by it.
        RawFile raw(other);
        raw.exec("CREATE TABLE auth_accounts(id TEXT); INSERT INTO auth_accounts VALUES('u1')");
    }
    auto db = SqliteDocumentStore::open(other, clock_);
    db->doc("users/u1").set({{"name", "Ann"}});
    RawFile raw(other);
    EXPECT_EQ(raw.number("PRAGMA user_version"), SqliteDocumentStore::kSchemaVersion);
    EXPECT_EQ(raw.number("SELECT COUNT(*) FROM auth_accounts"), 1);
    EXPECT_EQ(raw.number("SELECT COUNT(*) FROM documents"), 1);
}

TEST_F(SqliteDocumentStoreTest, FileFromNewerVersionIsRefused) {
    db_.reset();
    // The temporary is gone before the next line, so the store meets the raised version on a file
    // nobody else has open. 99 only has to be higher than kSchemaVersion.
    RawFile(path_).exec("PRAGMA user_version=99");
    EXPECT_EQ(errorCode([&] { SqliteDocumentStore::open(path_, clock_); }), "unavailable");
}

TEST_F(SqliteDocumentStoreTest, LiveReadCatchesUpWhenTheChangeLogWasPrunedPastIt) {
    db_->doc("groups/g1").set({{"name", "Flat"}});
    Deliveries<DocumentSnapshot> seen;
    ListenerRegistration registration =
        db_->doc("groups/g1").listen(&seen.context, [&](const DocumentSnapshot& s) {
            seen.received.push_back(s);
        });
    // Waits for the first delivery, so the listener has already reported "Flat" before the file is
    // changed behind it.
    ASSERT_TRUE(seen.waitFor(1));
    // Another writer changed the document, and the log no longer holds that entry, only later ones.
    RawFile raw(path_);
    // Encoded as the store itself would do it, then written as hex to fit an SQL blob literal.
    const QByteArray renamed = DocumentCodec::encode({{"name", "Renamed"}}).toHex();
    // The document is changed before the log, so whoever notices the new log entry already finds
    // the new data. That entry names only users/u9 and its number is far ahead, so the listener
    // can learn about g1 only by noticing the gap and reading again.
    raw.exec(
        ("UPDATE documents SET data=x'" + renamed +
         "' WHERE path='groups/g1';"
         "DELETE FROM changes; INSERT INTO changes(seq, parent, path) VALUES(1000000, 'users', 'users/u9')")
            .constData());
    ASSERT_TRUE(seen.waitFor(2));
    EXPECT_EQ(seen.received[1].data().value("name"), Value("Renamed"));
}

// The embedded store on a file of its own in a temporary folder.
class SqliteBackend : public quorvel::testing::DocumentStoreBackend {
  public:
    void prepare() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath("store.db");
    }
    std::shared_ptr<DocumentDatabase> open(std::shared_ptr<Clock> clock) override {
        return SqliteDocumentStore::open(path_, std::move(clock));
    }
    // Overwrites the stored bytes and adds no entry to the change log, unlike damageAndAnnounce(),
    // so the damage is there for the next read to find.
    void damage(const QStringList& paths) override {
        QStringList quoted;
        for (const QString& path : paths) quoted << QLatin1Char('\'') + path + QLatin1Char('\'');
        RawFile(path_).exec(("UPDATE documents SET data=x'01ff' WHERE path IN (" + quoted.join(", ") + ")")
                                .toUtf8()
                                .constData());
    }
    void damageAndAnnounce(const QString& path) override {
        // Drops the last part of the path to get the collection: "groups/g1" gives "groups".
        const QString parent = path.section(QLatin1Char('/'), 0, -2);
        // The log entry is what makes running listeners look at the damaged document. Both values
        // go into one arg() call, which replaces them in a single pass, so a "%2" inside a path
        // would not be filled in by mistake.
        RawFile(path_).exec(QStringLiteral("UPDATE documents SET data=x'00' WHERE path='%1';"
                                           "INSERT INTO changes(parent, path) VALUES('%2', '%1')")
                                .arg(path, parent)
                                .toUtf8()
                                .constData());
    }

  private:
    QTemporaryDir dir_;
    QString path_;
};

// Runs every shared case against this store. The lambda makes a new backend on each call, and with
// it a new folder and file.
INSTANTIATE_TEST_SUITE_P(Sqlite, DocumentStoreCasesTest,
                         ::testing::Values(quorvel::testing::DocumentStoreBackendParam{
                             "Sqlite", [] { return std::make_unique<SqliteBackend>(); }}),
                         quorvel::testing::documentStoreBackendName);

}  // namespace
