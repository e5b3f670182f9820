#pragma once

// A real quorvel-server process on loopback with its own data folder, and the accounts and cache files of the
// programs that use it.

#include "shared/store/remote/remote_document_store.h"
#include "shared/store/remote/remote_endpoint.h"
#include "support/wait_until.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <signal.h>

namespace quorvel::remotetest {

class ServerProcess {
  public:
    explicit ServerProcess(QString dataDirectory) : dataDirectory_(std::move(dataDirectory)) {}
    ~ServerProcess() { kill(); }

    // Starts the server (on a free port the first time, the same port after) and waits for its banner.
    void start() {
        process_ = std::make_unique<QProcess>();
        process_->setProcessChannelMode(QProcess::SeparateChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        process_->setProcessEnvironment(environment);
        process_->start(
            QStringLiteral(QUORVEL_SERVER_PROGRAM),
            QStringList{QStringLiteral("--data-dir"), dataDirectory_, QStringLiteral("--listen"),
                        QStringLiteral("127.0.0.1:%1").arg(port_), QStringLiteral("--pwhash-ops"),
                        QStringLiteral("1"), QStringLiteral("--pwhash-mem"), QStringLiteral("8192")});
        ASSERT_TRUE(process_->waitForStarted(10000));
        QByteArray out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!out.contains("fingerprint:") || !out.endsWith('\n')) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no banner: " << out.toStdString();
            ASSERT_EQ(process_->state(), QProcess::Running) << process_->readAllStandardError().toStdString();
            process_->waitForReadyRead(200);
            out += process_->readAllStandardOutput();
        }
        const QString banner = QString::fromUtf8(out);
        const auto address =
            QRegularExpression(QStringLiteral("Listening on https://127\\.0\\.0\\.1:(\\d+)")).match(banner);
        ASSERT_TRUE(address.hasMatch()) << banner.toStdString();
        port_ = address.captured(1).toInt();
        const auto fingerprint =
            QRegularExpression(QStringLiteral("fingerprint: ([0-9A-F:]+)")).match(banner);
        ASSERT_TRUE(fingerprint.hasMatch()) << banner.toStdString();
        fingerprint_ = fingerprint.captured(1);
    }

    // SIGKILL: no clean-up of any kind.
    void kill() {
        if (!process_) return;
        if (process_->state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process_->processId()), SIGKILL);
            process_->waitForFinished(10000);
        }
        process_.reset();
    }

    QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(port_); }
    const QString& fingerprint() const { return fingerprint_; }
    QByteArray certificatePem() const {
        QFile file(QDir(dataDirectory_).filePath(QStringLiteral("server.crt")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    std::shared_ptr<RemoteEndpoint> endpoint() const {
        return std::make_shared<RemoteEndpoint>(baseUrl(), certificatePem(), fingerprint_);
    }

  private:
    QString dataDirectory_;
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
    QString fingerprint_;
};

struct Account {
    QString uid;
    QString token;
};

// A server, accounts on it and cache files for the programs of those accounts.
class RemoteStoreWorld {
  public:
    RemoteStoreWorld() : server_(serverFolder_.path()) {}

    ServerProcess& server() { return server_; }

    Account signUp(const QString& name) {
        const QJsonObject request{{QStringLiteral("email"), name + QStringLiteral("@example.com")},
                                  {QStringLiteral("password"), QStringLiteral("secret-1")},
                                  {QStringLiteral("displayName"), name}};
        const RemoteReply reply = server_.endpoint()->request(
            "POST", QStringLiteral("/v1/accounts"), QJsonDocument(request).toJson(QJsonDocument::Compact));
        EXPECT_EQ(reply.status, 201) << reply.body.toStdString();
        return Account{reply.json().value(QStringLiteral("uid")).toString(),
                       reply.json().value(QStringLiteral("token")).toString()};
    }

    // The cache of one program; `program` tells two programs of the same account apart.
    QString cachePath(const Account& account, const QString& program = QStringLiteral("desk")) const {
        return QDir(cacheFolder_.path())
            .filePath(program + QLatin1Char('-') + account.uid + QStringLiteral(".db"));
    }

    static RemoteDocumentStore::Options fastOptions() {
        RemoteDocumentStore::Options options;
        options.retryFirst = std::chrono::milliseconds(50);
        options.retryLimit = std::chrono::milliseconds(400);
        return options;
    }

    std::shared_ptr<RemoteDocumentStore> open(const Account& account,
                                              const QString& program = QStringLiteral("desk"),
                                              RemoteDocumentStore::Options options = fastOptions()) {
        return RemoteDocumentStore::open(cachePath(account, program), server_.endpoint(),
                                         {account.uid, account.token}, Clock::system(), options);
    }

    // The server's own copy of a document, read with the account's session; nullopt when absent.
    std::optional<QJsonObject> serverCopy(const Account& account, const QString& path) {
        const RemoteReply reply =
            server_.endpoint()->request("GET", QStringLiteral("/v1/documents/") + path, {}, account.token);
        if (reply.status != 200) return std::nullopt;
        return reply.json().value(QStringLiteral("fields")).toObject();
    }

  private:
    QTemporaryDir serverFolder_;
    QTemporaryDir cacheFolder_;
    ServerProcess server_;
};

}  // namespace quorvel::remotetest
