#pragma once

// One real quorvel-server and several quorvel-member processes (the program's core without its window), each
// member with its own cache folder. Members take one JSON command per line and answer one JSON line each.

#include "shared/store/remote/remote_endpoint.h"
#include "shared/store/sqlite_connection.h"
#include "support/server_process.h"
#include "support/test_programs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include <signal.h>

namespace quorvel::sharingtest {

// Generous: the machine may be loaded and every process runs under the sanitizers.
constexpr int kAnswerTimeoutMs = 180000;

class MemberProcess {
  public:
    MemberProcess(QString name, QStringList arguments)
        : name_(std::move(name)), arguments_(std::move(arguments)) {}
    ~MemberProcess() {
        if (running()) {
            process_->write("{\"cmd\":\"quit\"}\n");
            if (!process_->waitForFinished(20000)) kill();
        }
    }

    // Starts the member and waits for its first line; false (with the reason in lastError()) when it fails.
    bool start() {
        process_ = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        process_->setProcessEnvironment(environment);
        process_->start(quorvel::testing::memberProgram(), arguments_);
        if (!process_->waitForStarted(20000)) {
            lastError_ = QStringLiteral("did not start");
            return false;
        }
        buffer_.clear();
        return readAnswer().value(QStringLiteral("ok")).toBool();
    }

    // Sends one command and returns the answer; a member that died or stayed silent answers
    // {"ok":false,"code":"member-lost"}.
    QJsonObject call(const QJsonObject& command) {
        if (!running()) return lost(QStringLiteral("not running"));
        process_->write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        return readAnswer();
    }

    // SIGKILL: no clean-up of any kind.
    void kill() {
        if (!process_) return;
        if (process_->state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process_->processId()), SIGKILL);
            process_->waitForFinished(20000);
        }
        process_.reset();
    }

    bool running() const { return process_ && process_->state() == QProcess::Running; }
    const QString& name() const { return name_; }
    const QString& lastError() const { return lastError_; }

  private:
    QJsonObject readAnswer() {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            const qsizetype end = buffer_.indexOf('\n');
            if (end >= 0) {
                const QByteArray line = buffer_.left(end);
                buffer_.remove(0, end + 1);
                const QJsonDocument document = QJsonDocument::fromJson(line);
                if (document.isObject()) return document.object();
                continue;  // not an answer (a stray log line)
            }
            if (process_->state() != QProcess::Running && process_->bytesAvailable() == 0) {
                return lost(QStringLiteral("exited: ") +
                            QString::fromUtf8(process_->readAllStandardError().right(2000)));
            }
            if (waited.elapsed() > kAnswerTimeoutMs) return lost(QStringLiteral("no answer in time"));
            process_->waitForReadyRead(100);
            buffer_ += process_->readAllStandardOutput();
        }
    }

    QJsonObject lost(const QString& why) {
        lastError_ = name_ + QStringLiteral(": ") + why;
        return {{QStringLiteral("ok"), false},
                {QStringLiteral("code"), QStringLiteral("member-lost")},
                {QStringLiteral("error"), lastError_}};
    }

    QString name_;
    QStringList arguments_;
    std::unique_ptr<QProcess> process_;
    QByteArray buffer_;
    QString lastError_;
};

inline std::string text(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// A command that must succeed; the answer, or an empty object after recording a failure.
inline QJsonObject must(MemberProcess& member, const QJsonObject& command) {
    const QJsonObject answer = member.call(command);
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        ADD_FAILURE() << member.name().toStdString() << " " << text(command) << " -> " << text(answer);
        return {};
    }
    return answer;
}

struct Person {
    QString name;
    QString email;
    QString uid;
    QString token;  // a session of the test's own, to read the server's copies
};

class SharingWorld {
  public:
    static inline const QString kPassword = QStringLiteral("secret-pass-1");

    SharingWorld() : server_(root_.filePath(QStringLiteral("server"))) {}

    ::quorvel::testing::ServerProcess& server() { return server_; }

    // Starts the server and keeps its certificate where the members read it.
    void startServer() {
        server_.start();
        QFile file(certificatePath());
        if (file.open(QIODevice::WriteOnly)) file.write(server_.certificatePem());
    }

    QString certificatePath() const { return root_.filePath(QStringLiteral("server.crt")); }
    QString cacheFolder(const QString& program) const {
        return root_.filePath(QStringLiteral("cache-") + program);
    }

    // A member program with its own cache folder ("program" names the computer it plays).
    std::unique_ptr<MemberProcess> member(const QString& program, qint64 clockOffsetSeconds = 0) {
        auto process = std::make_unique<MemberProcess>(
            program, QStringList{QStringLiteral("--server"), server_.baseUrl(), QStringLiteral("--cert"),
                                 certificatePath(), QStringLiteral("--fingerprint"), server_.fingerprint(),
                                 QStringLiteral("--cache"), cacheFolder(program),
                                 QStringLiteral("--clock-offset"), QString::number(clockOffsetSeconds)});
        EXPECT_TRUE(process->start()) << process->lastError().toStdString();
        return process;
    }

    // Registers through the member, then opens a session of the test's own for reading the server.
    Person registerOn(MemberProcess& member, const QString& name) {
        Person person{name, name.toLower() + QStringLiteral("@example.com"), {}, {}};
        const QJsonObject answer = must(member, {{QStringLiteral("cmd"), QStringLiteral("register")},
                                                 {QStringLiteral("email"), person.email},
                                                 {QStringLiteral("password"), kPassword},
                                                 {QStringLiteral("displayName"), name}});
        person.uid = answer.value(QStringLiteral("uid")).toString();
        person.token = signIn(person.email);
        return person;
    }

    QString signIn(const QString& email) {
        const RemoteReply reply =
            endpoint()->request("POST", QStringLiteral("/v1/session"),
                                QJsonDocument(QJsonObject{{QStringLiteral("email"), email},
                                                          {QStringLiteral("password"), kPassword}})
                                    .toJson(QJsonDocument::Compact));
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return reply.json().value(QStringLiteral("token")).toString();
    }

    std::shared_ptr<RemoteEndpoint> endpoint() const {
        return std::make_shared<RemoteEndpoint>(server_.baseUrl(), server_.certificatePem(),
                                                server_.fingerprint());
    }

    // The server's copy of a document ({"path","seq","fields"}), read with the person's session; nullopt when
    // the server has no such document.
    std::optional<QJsonObject> serverDocument(const Person& reader, const QString& path) {
        const RemoteReply reply =
            endpoint()->request("GET", QStringLiteral("/v1/documents/") + path, {}, reader.token);
        if (reply.status == 404) return std::nullopt;
        EXPECT_EQ(reply.status, 200) << path.toStdString() << ": " << reply.body.toStdString();
        if (reply.status != 200) return std::nullopt;
        return reply.json();
    }

    // Rows of the server's database file under a path prefix (the document itself and everything below it).
    qint64 serverRowsUnder(const QString& path) { return rowsUnder(server_.database(), "documents", path); }

    // Rows of a SQLite file's table whose path is `path` or lies below it.
    static qint64 rowsUnder(const QString& file, const char* table, const QString& path) {
        SqliteConnection connection(file, false);
        const QByteArray sql = QByteArray("SELECT count(*) FROM ") + table +
                               " WHERE path = ?1 OR substr(path, 1, length(?1) + 1) = ?1 || '/'";
        SqliteStatement statement = connection.prepare(sql.constData());
        statement.bind(1, path);
        return statement.step() ? statement.columnInt(0) : 0;
    }

  private:
    QTemporaryDir root_;
    ::quorvel::testing::ServerProcess server_;
};

// Two members, Ana and Ben, on their own computers, sharing one group that Ana created and added Ben to by
// his address.
class SharedGroup {
  public:
    explicit SharedGroup(SharingWorld& world) : world_(world) {}

    bool setUp() {
        world_.startServer();
        anaProgram = world_.member(QStringLiteral("ana-desk"));
        benProgram = world_.member(QStringLiteral("ben-laptop"));
        ana = world_.registerOn(*anaProgram, QStringLiteral("Ana"));
        ben = world_.registerOn(*benProgram, QStringLiteral("Ben"));
        // Ben's own document (by which Ana finds his address) has reached the server.
        must(*benProgram, {{QStringLiteral("cmd"), QStringLiteral("sync")}});
        group = must(*anaProgram, {{QStringLiteral("cmd"), QStringLiteral("create-group")},
                                   {QStringLiteral("name"), QStringLiteral("Flat 3B")},
                                   {QStringLiteral("currency"), QStringLiteral("GBP")}})
                    .value(QStringLiteral("group"))
                    .toString();
        const QJsonObject added = must(*anaProgram, {{QStringLiteral("cmd"), QStringLiteral("add-member")},
                                                     {QStringLiteral("group"), group},
                                                     {QStringLiteral("email"), ben.email}});
        EXPECT_EQ(added.value(QStringLiteral("uid")).toString().toStdString(), ben.uid.toStdString());
        syncBoth();
        must(*benProgram, {{QStringLiteral("cmd"), QStringLiteral("sync")}});
        const bool benSeesIt = must(*benProgram, {{QStringLiteral("cmd"), QStringLiteral("has-group")},
                                                  {QStringLiteral("group"), group}})
                                   .value(QStringLiteral("exists"))
                                   .toBool();
        EXPECT_TRUE(benSeesIt);
        return !group.isEmpty() && benSeesIt && !::testing::Test::HasFailure();
    }

    void syncBoth() {
        must(*anaProgram, {{QStringLiteral("cmd"), QStringLiteral("sync")}});
        must(*benProgram, {{QStringLiteral("cmd"), QStringLiteral("sync")}});
        // A second round brings each the other's last writes.
        must(*anaProgram, {{QStringLiteral("cmd"), QStringLiteral("sync")}});
    }

    QString addExpense(MemberProcess& member, QJsonObject fields) {
        fields.insert(QStringLiteral("cmd"), QStringLiteral("add-expense"));
        fields.insert(QStringLiteral("group"), group);
        return must(member, fields).value(QStringLiteral("expense")).toString();
    }

    // The member's view of one expense; an empty object when he has none.
    QJsonObject expenseOn(MemberProcess& member, const QString& expenseId) {
        const QJsonObject answer = must(
            member, {{QStringLiteral("cmd"), QStringLiteral("expenses")}, {QStringLiteral("group"), group}});
        for (const QJsonValue& expense : answer.value(QStringLiteral("expenses")).toArray()) {
            if (expense.toObject().value(QStringLiteral("id")).toString() == expenseId)
                return expense.toObject();
        }
        return {};
    }

    QJsonArray rejectionsOf(MemberProcess& member) {
        return must(member, {{QStringLiteral("cmd"), QStringLiteral("rejections")}})
            .value(QStringLiteral("rejections"))
            .toArray();
    }

    QString expensePath(const QString& expenseId) const {
        return QStringLiteral("groups/") + group + QStringLiteral("/expenses/") + expenseId;
    }

    static double splitSum(const QJsonObject& expense) {
        double sum = 0;
        for (const QJsonValue& split : expense.value(QStringLiteral("splits")).toArray()) {
            sum += split.toObject().value(QStringLiteral("share")).toDouble();
        }
        return sum;
    }

    SharingWorld& world_;
    std::unique_ptr<MemberProcess> anaProgram;
    std::unique_ptr<MemberProcess> benProgram;
    Person ana;
    Person ben;
    QString group;
};

inline QJsonObject command(const char* name,
                           std::initializer_list<std::pair<QString, QJsonValue>> fields = {}) {
    QJsonObject object{{QStringLiteral("cmd"), QString::fromLatin1(name)}};
    for (const auto& [key, value] : fields) object.insert(key, value);
    return object;
}

}  // namespace quorvel::sharingtest
