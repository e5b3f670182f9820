/*
 * Runs HTTPS requests against a test server and turns its JSON replies into values that tests can
 * compare. ServerTestBase starts the process and binds a Client to it; signUp yields the token
 * that later calls pass along, and the batch helpers build the bodies for commits. Client blocks
 * until its answer is there, while StreamReader collects a stream on its own thread and shares
 * text and flags with the test through a mutex and atomics. Client refers to the server object, so
 * it has to go first.
 */
#pragma once

// A real quorvel-server process on loopback with its own data folder, and a libcurl client that trusts
// exactly the certificate the server made.

#include "shared/store/value_json.h"
#include "support/server_process.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include <signal.h>

namespace quorvel::servertest {

struct Reply {
    long status = 0;  // 0: no answer (connection failed or timed out)
    std::string body;
    // Parses the body anew on each call. A body that isn't a JSON object gives an empty one, so
    // errorCode() is then an empty string and not a failure.
    QJsonObject json() const { return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object(); }
    QString errorCode() const {
        return json().value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toString();
    }
};

struct Account {
    QString uid;
    QString token;
    QString email;
};

// libcurl aborts a transfer when its write callback returns anything but the number of bytes it
// was given. The target must be a std::string, as the cast is unchecked.
inline size_t appendToString(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

using ServerProcess = ::quorvel::testing::ServerProcess;

class Client {
  public:
    explicit Client(const ServerProcess& server) : server_(server) {}

    // Uses a fresh handle per call, so no connection or option carries over between requests. The
    // port is asked for each time as well.
    Reply request(const char* method, const QString& target, const std::string& body = {},
                  const QString& token = {}, long timeoutMs = 20000) const {
        Reply reply;
        CURL* curl = curl_easy_init();
        const std::string url =
            QStringLiteral("https://127.0.0.1:%1%2").arg(server_.port()).arg(target).toStdString();
        const std::string ca = server_.certificate().toStdString();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
        // Keeps libcurl from using signals for timeouts, which matters in a process where
        // StreamReader threads run too.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
        std::string authorization;
        if (!token.isEmpty()) {
            authorization = "Authorization: Bearer " + token.toStdString();
            headers = curl_slist_append(headers, authorization.c_str());
        }
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // A POST without a body must still take this branch to send a length of 0; CUSTOMREQUEST
        // changes only the method's name, not how libcurl transfers.
        if (!body.empty() || std::string(method) == "POST") {
            // libcurl doesn't copy these bytes, so body has to live until the transfer is over.
            // The explicit size below lets a body contain NUL bytes.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendToString);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
        // On failure status stays 0, though the body may hold what arrived before the break.
        if (curl_easy_perform(curl) == CURLE_OK)
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        return reply;
    }

    Reply get(const QString& target, const QString& token = {}) const {
        return request("GET", target, {}, token);
    }
    Reply post(const QString& target, const QJsonObject& body, const QString& token = {}) const {
        return request("POST", target, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                       token);
    }

    Account signUp(const QString& email) const {
        const Reply reply = post(QStringLiteral("/v1/accounts"),
                                 QJsonObject{{QStringLiteral("email"), email},
                                             {QStringLiteral("password"), QStringLiteral("secret-1")}});
        // EXPECT lets the function go on after a failure; the Account returned then has an empty
        // uid and token.
        EXPECT_EQ(reply.status, 202) << reply.body;
        // Sign-up opens no session: the new account signs in.
        const Reply session = post(QStringLiteral("/v1/session"),
                                   QJsonObject{{QStringLiteral("email"), email},
                                               {QStringLiteral("password"), QStringLiteral("secret-1")}});
        EXPECT_EQ(session.status, 200) << session.body;
        return Account{session.json().value(QStringLiteral("uid")).toString(),
                       session.json().value(QStringLiteral("token")).toString(), email};
    }

  private:
    const ServerProcess& server_;
};

// A server-sent-events reader on a thread of its own.
class StreamReader {
  public:
    // The strings are complete before the thread starts, so run() reads them without a lock, and
    // the server object isn't needed afterwards.
    StreamReader(const ServerProcess& server, const QString& token, const QString& query = {}) {
        url_ = QStringLiteral("https://127.0.0.1:%1/v1/stream%2").arg(server.port()).arg(query).toStdString();
        ca_ = server.certificate().toStdString();
        authorization_ = "Authorization: Bearer " + token.toStdString();
        // Started in the constructor's body, not its initializer list: mutex_ and text_ are
        // declared after thread_ and must exist before run() uses them.
        thread_ = std::thread([this] { run(); });
    }
    // The flag makes progress() abort the transfer; join without it would wait until the server
    // ended the stream. libcurl may take about a second to call progress() on an idle connection.
    ~StreamReader() {
        stop_ = true;
        thread_.join();
    }

    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }
    // Stays 0 while the stream is open, since run() stores the code only after the transfer has
    // ended.
    long status() const { return status_.load(); }
    // Whether the server has ended the stream.
    bool waitForEnd(int limitMs = 10000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        // Also true after a failed connection; status() is 0 then. The flag is read before the
        // clock, so a limit of 0 still reports a stream that has ended.
        while (!finished_.load()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    bool waitFor(const std::string& needle, int limitMs = 10000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            // Searches the text from its beginning, so a match that came before the call counts,
            // and so does one split over two chunks.
            if (text().find(needle) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

  private:
    static size_t write(char* data, size_t size, size_t count, void* self) {
        auto* reader = static_cast<StreamReader*>(self);
        std::lock_guard lock(reader->mutex_);
        reader->text_.append(data, size * count);
        return size * count;
    }
    // A result other than 0 makes libcurl abort the transfer.
    static int progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<StreamReader*>(self)->stop_.load() ? 1 : 0;
    }
    void run() {
        CURL* curl = curl_easy_init();
        curl_slist* headers = curl_slist_append(nullptr, authorization_.c_str());
        curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca_.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        // Progress calls are off by default; without this line stop_ would go unnoticed and the
        // destructor could hang. No timeout is set, so a quiet stream stays open.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // Stored before finished_, so whoever sees waitForEnd() return true reads the final
        // status.
        status_ = status;
        finished_ = true;
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
    }

    std::string url_, ca_, authorization_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long> status_{0};
    std::atomic<bool> finished_{false};
    std::mutex mutex_;
    std::string text_;
};

// ---- building batches

inline QJsonObject fields(const ValueMap& data) { return ValueJson::encodeMap(data); }

inline QJsonObject setWrite(const QString& path, const ValueMap& data, const char* op = "set") {
    return QJsonObject{{QStringLiteral("op"), QLatin1String(op)},
                       {QStringLiteral("path"), path},
                       {QStringLiteral("fields"), fields(data)}};
}

inline QJsonObject deleteWrite(const QString& path) {
    return QJsonObject{{QStringLiteral("op"), QStringLiteral("delete")}, {QStringLiteral("path"), path}};
}

// The number travels as a string, since a JSON number read as a double loses precision above 2^53:
// 9007199254740993 would become 9007199254740992.
inline QJsonObject batch(const QString& clientId, qint64 mutationId, const QJsonArray& writes) {
    return QJsonObject{{QStringLiteral("clientId"), clientId},
                       {QStringLiteral("mutationId"), QString::number(mutationId)},
                       {QStringLiteral("writes"), writes}};
}

inline ValueMap groupData(const QString& name, const QStringList& members) {
    return ValueMap{{QStringLiteral("name"), name}, {QStringLiteral("members"), Value(members)}};
}

// The documents of a pull by path: fields, or nullopt for a deletion marker.
inline std::map<QString, std::optional<ValueMap>> pulledDocuments(const Reply& reply, int* count = nullptr) {
    std::map<QString, std::optional<ValueMap>> documents;
    const QJsonArray array = reply.json().value(QStringLiteral("documents")).toArray();
    // Counts array entries, not paths: two entries for one path give 2, while the map keeps the
    // later one.
    if (count) *count = static_cast<int>(array.size());
    for (const QJsonValue& element : array) {
        const QJsonObject object = element.toObject();
        const QString path = object.value(QStringLiteral("path")).toString();
        if (object.value(QStringLiteral("deleted")).toBool())
            documents[path] = std::nullopt;
        else
            documents[path] = ValueJson::decodeMap(object.value(QStringLiteral("fields")).toObject());
    }
    return documents;
}

// Gives 0 when the reply has no such scope or doesn't hold the number as a string.
inline qint64 scopeNumber(const Reply& commitReply, const QString& scope) {
    return commitReply.json().value(QStringLiteral("scopes")).toObject().value(scope).toString().toLongLong();
}

// A fresh server in a temporary folder for each test.
class ServerTestBase : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failure here leaves server_ and client_ null, so a derived SetUp has to check
        // HasFatalFailure() before it uses them.
        ASSERT_TRUE(folder_.isValid());
        server_ = std::make_unique<ServerProcess>(folder_.filePath(QStringLiteral("server")));
        server_->start();
        client_ = std::make_unique<Client>(*server_);
    }
    void TearDown() override {
        // The client goes first because it holds a reference to the server.
        client_.reset();
        server_.reset();
    }

    // Declared first and so destroyed last: the folder is removed only after the server object
    // that works in it is gone.
    QTemporaryDir folder_;
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<Client> client_;
};

}  // namespace quorvel::servertest
