/*
 * Checks how StoreFileCheck::inspect classes a file, that SqliteDocumentStore::open refuses newer
 * and damaged ones, and that neither changes the file's bytes. Two tables of cases feed the
 * parameterized tests, which write a file, keep its bytes, act on it and compare. The last test
 * asks a child process whether looking at a file disturbs the locks of a store already open on it.
 */
#include "shared/store/store_file_check.h"

#include "shared/store/sqlite_document_store.h"
#include "shared/store/store_error.h"
#include "support/unopenable_store_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace quorvel {
namespace {

using State = StoreFileCheck::State;

struct FileCase {
    std::string name;
    std::function<void(const QString&)> write;
    State expected;
};

// GoogleTest finds this through the namespace of FileCase and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class StoreFileCheckTest : public ::testing::TestWithParam<FileCase> {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path() const { return dir_.filePath(QStringLiteral("quorvel.db")); }
    QTemporaryDir dir_;
};

// A missing or empty file counts as usable because a store can be created there, and an older
// schema because it can be migrated.
const FileCase kFiles[] = {
    {"missing", [](const QString&) {}, State::usable},
    {"empty",
     [](const QString& path) {
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
     },
     State::usable},
    {"store_of_this_version", [](const QString& path) { SqliteDocumentStore::open(path); }, State::usable},
    {"older_schema", [](const QString& path) { testing::writeStoreFile(path, 1); }, State::usable},
    {"newer_schema",
     [](const QString& path) { testing::writeStoreFile(path, SqliteDocumentStore::kSchemaVersion + 1); },
     State::newerVersion},
    {"not_a_database", [](const QString& path) { testing::writeNotADatabase(path); }, State::damaged},
    {"cut_inside_the_header",
     [](const QString& path) {
         // A SQLite header is 100 bytes long, so a cut at 60 leaves the start of a valid file
         // without its full header.
         testing::writeStoreFile(path, 1);
         QFile(path).resize(60);
     },
     State::damaged},
    {"damaged_schema_page", [](const QString& path) { testing::writeDamagedSchema(path); }, State::damaged},
};

TEST_P(StoreFileCheckTest, TellsWhatTheFileIsWithoutChangingIt) {
    GetParam().write(path());
    const QByteArray before = testing::fileBytes(path());

    EXPECT_EQ(StoreFileCheck::inspect(path(), SqliteDocumentStore::kSchemaVersion), GetParam().expected);
    EXPECT_EQ(testing::fileBytes(path()), before);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Files, StoreFileCheckTest, ::testing::ValuesIn(kFiles),
                         [](const auto& info) { return info.param.name; });

struct RefusedCase {
    std::string name;
    std::function<void(const QString&)> write;
    QString code;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedOpenTest : public ::testing::TestWithParam<RefusedCase> {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path() const { return dir_.filePath(QStringLiteral("quorvel.db")); }
    QTemporaryDir dir_;
};

// A newer file is intact but beyond this version, so it gets a different code from the damaged
// ones.
const RefusedCase kRefused[] = {
    {"newer_schema",
     [](const QString& path) { testing::writeStoreFile(path, SqliteDocumentStore::kSchemaVersion + 1); },
     QStringLiteral("unavailable")},
    {"not_a_database", [](const QString& path) { testing::writeNotADatabase(path); },
     QStringLiteral("data-loss")},
    {"damaged_schema_page", [](const QString& path) { testing::writeDamagedSchema(path); },
     QStringLiteral("data-loss")},
};

TEST_P(RefusedOpenTest, OpeningRefusesTheFileAndLeavesItByteIdentical) {
    GetParam().write(path());
    const QByteArray before = testing::fileBytes(path());
    // With no bytes to compare, the check for an unchanged file would prove nothing.
    ASSERT_FALSE(before.isEmpty());

    try {
        SqliteDocumentStore::open(path());
        // This does not end the test, so the bytes are still compared when the open wrongly
        // succeeds.
        ADD_FAILURE() << "the file was opened";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.code(), GetParam().code);
    }
    EXPECT_EQ(testing::fileBytes(path()), before);
    EXPECT_FALSE(QFile::exists(path() + QStringLiteral("-wal")));
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedOpenTest, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return info.param.name; });

// Whether another process sees the file in use: an open connection to a database in write-ahead-log mode
// keeps a shared lock on the database file (in SQLite's lock range from byte 0x40000000), and SQLite deletes
// the log of a database that nobody holds.
bool heldSeenFromAnotherProcess(const QString& path) {
    // Prepared before the fork, so that the child makes only plain system calls. Allocating there
    // could hang if another thread held a lock at the fork.
    const QByteArray file = QFile::encodeName(path);
    // A process is never shown its own record locks, and a child does not inherit them. The
    // question therefore has to come from a child.
    const pid_t child = fork();
    if (child == 0) {
        const int fd = ::open(file.constData(), O_RDWR | O_CLOEXEC);
        struct flock probe {};
        // A write lock conflicts with shared locks too. F_GETLK takes no lock and sets the type to
        // F_UNLCK when nothing is in the way.
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = 0x40000000;
        // Covers SQLite's pending byte, its reserved byte and the 510 shared bytes.
        probe.l_len = 512;
        const bool held = fd >= 0 && fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
        // Leaves without running the exit handlers or flushing the buffers copied from the parent.
        // Status 0 means held.
        _exit(held ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(StoreFileCheckLocksTest, LookingAtTheFileKeepsTheLocksOfThisProcesssOpenConnections) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("quorvel.db"));
    auto store = SqliteDocumentStore::open(path);
    store->doc(QStringLiteral("groups/g")).set({{QStringLiteral("name"), QStringLiteral("Flat")}});
    ASSERT_TRUE(heldSeenFromAnotherProcess(path));

    // As a second store of the same file in this process does (the server opens its documents and its
    // accounts on one file): the look must not release what the first connection holds.
    EXPECT_EQ(StoreFileCheck::inspect(path, SqliteDocumentStore::kSchemaVersion), State::usable);
    // Closing any descriptor of a file drops all record locks the process has on it, so an
    // inspection that simply opened and closed the file would fail here.
    EXPECT_TRUE(heldSeenFromAnotherProcess(path));
    auto second = SqliteDocumentStore::open(path);
    EXPECT_TRUE(heldSeenFromAnotherProcess(path));
    EXPECT_EQ(second->doc(QStringLiteral("groups/g")).get().get(QStringLiteral("name")).toString(),
              QStringLiteral("Flat"));
}

}  // namespace
}  // namespace quorvel
