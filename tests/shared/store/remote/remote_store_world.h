#pragma once

// A real quorvel-server process on loopback with its own data folder, and the accounts and cache files of the
// programs that use it.

#include "shared/store/remote/remote_document_store.h"
#include "shared/store/remote/remote_endpoint.h"
#include "support/server_process.h"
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

// The shared launcher, plus an endpoint that trusts exactly the certificate the server made.
class ServerProcess : public ::quorvel::testing::ServerProcess {
  public:
    using ::quorvel::testing::ServerProcess::ServerProcess;
    std::shared_ptr<RemoteEndpoint> endpoint() const {
        return std::make_shared<RemoteEndpoint>(baseUrl(), certificatePem(), fingerprint());
    }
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
        QJsonObject request{{QStringLiteral("email"), name + QStringLiteral("@example.com")},
                            {QStringLiteral("password"), QStringLiteral("secret-1")},
                            {QStringLiteral("displayName"), name}};
        const RemoteReply reply = server_.endpoint()->request(
            "POST", QStringLiteral("/v1/accounts"), QJsonDocument(request).toJson(QJsonDocument::Compact));
        EXPECT_EQ(reply.status, 202) << reply.body.toStdString();
        // Sign-up opens no session: the new account signs in.
        request.remove(QStringLiteral("displayName"));
        const RemoteReply session = server_.endpoint()->request(
            "POST", QStringLiteral("/v1/session"), QJsonDocument(request).toJson(QJsonDocument::Compact));
        EXPECT_EQ(session.status, 200) << session.body.toStdString();
        return Account{session.json().value(QStringLiteral("uid")).toString(),
                       session.json().value(QStringLiteral("token")).toString()};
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
