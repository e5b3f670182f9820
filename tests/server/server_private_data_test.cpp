#include "server_backends_world.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace quorvel::servertest {
namespace {

// The mode bits of a file or folder; -1 when it does not exist.
int modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    return static_cast<int>(info.st_mode & 0777);
}

// A folder the operator made beforehand, readable by everyone, as a umask of 022 leaves it.
class ServerFilePermissionsTest : public ServerTestBase {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        data_ = folder_.filePath(QStringLiteral("server"));
        ASSERT_TRUE(QDir().mkpath(data_));
        ASSERT_EQ(::chmod(QFile::encodeName(data_).constData(), 0755), 0);
        previousMask_ = ::umask(022);
        server_ = std::make_unique<ServerProcess>(data_);
        server_->start();
        client_ = std::make_unique<Client>(*server_);
    }
    void TearDown() override {
        ServerTestBase::TearDown();
        ::umask(previousMask_);
    }

    // Signs up and writes, so that the database and its log files exist.
    void writeSomething(const QString& email) {
        const Account ann = client_->signUp(email);
        const Reply created = client_->post(QStringLiteral("/v1/commit"),
                                            batch(QStringLiteral("pc-") + ann.uid, 1,
                                                  {setWrite(QStringLiteral("groups/g-") + ann.uid,
                                                            groupData(QStringLiteral("Trip"), {ann.uid}))}),
                                            ann.token);
        ASSERT_EQ(created.status, 200) << created.body;
    }

    void expectPrivate() const {
        EXPECT_EQ(modeOf(data_), 0700);
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const QString path = server_->database() + QLatin1String(suffix);
            ASSERT_NE(modeOf(path), -1) << path.toStdString();
            EXPECT_EQ(modeOf(path) & 077, 0) << path.toStdString() << " is " << std::oct << modeOf(path);
        }
        const QStringList mails = QDir(QDir(data_).filePath(QStringLiteral("outbox")))
                                      .entryList({QStringLiteral("*.eml")}, QDir::Files);
        ASSERT_FALSE(mails.isEmpty());
        for (const QString& mail : mails) {
            const QString path = QDir(QDir(data_).filePath(QStringLiteral("outbox"))).filePath(mail);
            EXPECT_EQ(modeOf(path) & 077, 0) << path.toStdString();
        }
    }

    QString data_;
    mode_t previousMask_ = 022;
};

TEST_F(ServerFilePermissionsTest, DatabaseAndFolderAreTheServerUsersAloneInAFolderThatExisted) {
    writeSomething(QStringLiteral("ann@example.org"));
    expectPrivate();
}

TEST_F(ServerFilePermissionsTest, FilesAnEarlierStartLeftOpenAreClosedOnTheNextStart) {
    writeSomething(QStringLiteral("ann@example.org"));
    server_->kill();
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QString path = server_->database() + QLatin1String(suffix);
        if (modeOf(path) != -1) ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(data_).constData(), 0755), 0);
    server_->start();
    writeSomething(QStringLiteral("bob@example.org"));
    expectPrivate();
}

// An outsider learns nothing of what another group holds from how his writes fail.
class ServerHiddenDocumentsTest : public BothBackendsTest, public ::testing::WithParamInterface<Backend> {
  protected:
    Backend backend() const override { return GetParam(); }

    void SetUp() override {
        BothBackendsTest::SetUp();
        if (HasFatalFailure()) return;
        ann_ = client_->signUp(QStringLiteral("ann@example.org"));
        bob_ = client_->signUp(QStringLiteral("bob@example.org"));
        const Reply created =
            commit(ann_, 1,
                   {setWrite(QStringLiteral("groups/trip"), groupData(QStringLiteral("Trip"), {ann_.uid})),
                    setWrite(QStringLiteral("groups/trip/expenses/e1"), {{QStringLiteral("amount"), 5}})});
        ASSERT_EQ(created.status, 200) << created.body;
    }

    Account ann_, bob_;
};

QJsonObject amountUpdate(const QString& path, const QString& field = QStringLiteral("amount")) {
    return QJsonObject{{QStringLiteral("op"), QStringLiteral("update")},
                       {QStringLiteral("path"), path},
                       {QStringLiteral("fields"), QJsonObject{{field, ValueJson::encode(Value(9))}}}};
}

TEST_P(ServerHiddenDocumentsTest, AnOutsidersUpdateIsRefusedAlikeWhetherTheDocumentExistsOrNot) {
    const Reply existing = commit(bob_, 1, {amountUpdate(QStringLiteral("groups/trip/expenses/e1"))});
    const Reply missing = commit(bob_, 2, {amountUpdate(QStringLiteral("groups/trip/expenses/e2"))});
    for (const Reply* reply : {&existing, &missing}) {
        EXPECT_EQ(reply->status, 403) << reply->body;
        EXPECT_EQ(reply->errorCode(), QStringLiteral("permission-denied"));
        EXPECT_TRUE(reply->json().value(QStringLiteral("documents")).toArray().isEmpty()) << reply->body;
    }
    EXPECT_EQ(QString::fromStdString(existing.body).replace(QStringLiteral("e1"), QStringLiteral("e2")),
              QString::fromStdString(missing.body).replace(QStringLiteral("\"2\""), QStringLiteral("\"1\"")));

    // A member still hears that the document is missing.
    const Reply members = commit(ann_, 2, {amountUpdate(QStringLiteral("groups/trip/expenses/e2"))});
    EXPECT_EQ(members.status, 404) << members.body;
    EXPECT_EQ(members.errorCode(), QStringLiteral("not-found"));
}

TEST_P(ServerHiddenDocumentsTest, AnOutsidersWriteThatWouldLeaveAnExistingDocumentInvalidIsRefusedAsDenied) {
    // The longest field path and a map: valid as a request, too deep only once laid over the document.
    QString path = QStringLiteral("a");
    for (int i = 1; i < 64; ++i) path += QStringLiteral(".a");
    const QJsonObject map{
        {QStringLiteral("mapValue"), QJsonObject{{QStringLiteral("x"), ValueJson::encode(Value(1))}}}};
    const Reply existing =
        commit(bob_, 1, {updateWrite(QStringLiteral("groups/trip/expenses/e1"), {{path, map}})});
    const Reply missing =
        commit(bob_, 2, {updateWrite(QStringLiteral("groups/trip/expenses/e2"), {{path, map}})});
    EXPECT_EQ(existing.status, 403) << existing.body;
    EXPECT_EQ(missing.status, 403) << missing.body;
    // The member's own such write is told what is wrong with it.
    const Reply members =
        commit(ann_, 2, {updateWrite(QStringLiteral("groups/trip/expenses/e1"), {{path, map}})});
    EXPECT_EQ(members.status, 400) << members.body;
}

INSTANTIATE_TEST_SUITE_P(, ServerHiddenDocumentsTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         backendTestName);

}  // namespace
}  // namespace quorvel::servertest
