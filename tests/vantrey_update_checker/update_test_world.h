/*
 * Provides the surroundings for the update tests: a signing key pair, a package server that hides
 * the size of its replies, and a world that wires an UpdateService to loopback servers and records
 * what it does. A test publishes a document built by versionDocument, calls start() and then
 * waitForFirstCheck(), and afterwards reads the recorded paths, bytes and exit codes. The chunked
 * server answers on its own threads and shares its state with the test under one mutex.
 */
#pragma once

#include "support/fixture_http_server.h"
#include "support/wait_until.h"
#include "vantrey_update_checker/src/update_service.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <httplib.h>
#include <sodium.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace quorvel::testing {

// A publisher's Ed25519 key pair, made fresh for each test.
struct PublisherKeys {
    QByteArray publicKey{crypto_sign_PUBLICKEYBYTES, '\0'};
    QByteArray secretKey{crypto_sign_SECRETKEYBYTES, '\0'};

    PublisherKeys() {
        // sodium_init returns 1 when the library is already set up, so only a negative result is a
        // failure and later key pairs can call it again.
        if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
        crypto_sign_keypair(reinterpret_cast<uchar*>(publicKey.data()),
                            reinterpret_cast<uchar*>(secretKey.data()));
    }

    // Returns the bare signature without the message. Its length is fixed, so the length output is
    // passed as null.
    QByteArray sign(const QByteArray& message) const {
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<uchar*>(signature.data()), nullptr,
                             reinterpret_cast<const uchar*>(message.constData()),
                             static_cast<unsigned long long>(message.size()),
                             reinterpret_cast<const uchar*>(secretKey.constData()));
        return signature;
    }
};

// A server whose replies go out in chunks without a Content-Length, so the client never learns the size.
// A gated path sends its first half and then waits for release() before the rest.
class ChunkedPackageServer {
  public:
    ChunkedPackageServer() {
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            QByteArray body;
            bool gated = false;
            {
                std::lock_guard lock(mutex_);
                const auto found = bodies_.find(request.path);
                if (found == bodies_.end()) {
                    response.status = 404;
                    return;
                }
                // Copied under the lock, so the sending below needs no access to the map and a
                // later serve() can't change a reply under way.
                body = found->second.first;
                gated = found->second.second;
            }
            // The provider is called once per chunk, so the count of bytes sent must outlive a
            // single call.
            auto sent = std::make_shared<qsizetype>(0);
            response.set_chunked_content_provider(
                "application/octet-stream", [this, body, gated, sent](size_t, httplib::DataSink& sink) {
                    const qsizetype half = body.size() / 2;
                    // The first call sends half and returns true to be called again: 200,000 bytes
                    // go out as 100,000 and 100,000. A body of one byte has a half of 0 and is
                    // sent whole by the code below.
                    if (*sent == 0 && half > 0) {
                        sink.write(body.constData(), static_cast<size_t>(half));
                        *sent = half;
                        return true;
                    }
                    if (gated) {
                        std::unique_lock lock(mutex_);
                        halfSent_ = true;
                        // The condition is tested before sleeping, so a release() that came
                        // earlier is not missed. The wait gives up the mutex, which lets release()
                        // and halfSent() take it.
                        released_.wait(lock, [this] { return releasedFlag_ || stopping_; });
                    }
                    sink.write(body.constData() + *sent, static_cast<size_t>(body.size() - *sent));
                    sink.done();
                    return true;
                });
        });
        // Binding happens before the thread starts, so the port is known to url() as soon as the
        // constructor ends.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }

    ~ChunkedPackageServer() {
        {
            std::lock_guard lock(mutex_);
            // Set before the server is stopped: a reply still waiting at the gate would otherwise
            // keep the thread from finishing and the join would hang.
            stopping_ = true;
        }
        released_.notify_all();
        server_.stop();
        thread_.join();
    }

    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
    }

    void serve(const QString& path, const QByteArray& body, bool gated = false) {
        std::lock_guard lock(mutex_);
        // Serving the same path again replaces its body and gate; paths not entered here get a
        // 404.
        bodies_[path.toStdString()] = {body, gated};
    }

    bool halfSent() const {
        std::lock_guard lock(mutex_);
        // Becomes true once a gated reply has handed over its first half; replies without a gate
        // don't set it.
        return halfSent_;
    }

    void release() {
        {
            std::lock_guard lock(mutex_);
            // The flag stays set, so the gate is open for later gated replies as well.
            releasedFlag_ = true;
        }
        released_.notify_all();
    }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::map<std::string, std::pair<QByteArray, bool>> bodies_;
    bool halfSent_ = false;
    bool releasedFlag_ = false;
    bool stopping_ = false;
};

// An update service wired to a loopback storage server, a private download folder and recording stand-ins
// for opening a file and ending the program.
class UpdateTestWorld {
  public:
    // The decoded form of the object path, with plain slashes, while the service requests it with
    // %2F.
    static inline const QString kVersionPath =
        QStringLiteral("/v0/b/test-bucket/o/releases/quorvel/version.json");

    explicit UpdateTestWorld(const QString& installedBuild = QStringLiteral("41")) {
        // Fetching is the service's own default, so requests really go over HTTP; the members set
        // below are replaced for the tests. Their lambdas capture this world, which must therefore
        // outlive the service and stay at its address.
        platform.httpGet = UpdateService::defaultPlatform().httpGet;
        platform.installedBuild = installedBuild;
        platform.makeDownloadDirectory = [this] {
            // Each download gets a folder of its own, run1, run2 and so on, so a retry can't find
            // the file of an earlier attempt.
            const QString dir = downloads.filePath(QStringLiteral("run%1").arg(++downloadRuns));
            QDir().mkpath(dir);
            return dir;
        };
        platform.openFile = [this](const QString& path) {
            openedPaths.append(path);
            QFile file(path);
            // Read at the moment of opening, so the bytes can be compared even if the file is
            // removed later. A file that can't be read gives empty bytes.
            openedBytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            return openResult;
        };
        platform.exitApplication = [this](int code) { exitCodes.append(code); };
        // Looked up when called, so a test can change the key text after the world is built.
        platform.publisherKey = [this] { return publisherKeyText; };
        platform.exitDelay = std::chrono::milliseconds(20);
        publisherKeyText = QString::fromLatin1(keys.publicKey.toBase64());
    }

    UpdateConfig config() const {
        UpdateConfig config;
        config.storageBaseUrl = server.baseUrl();
        config.storageBucket = QStringLiteral("test-bucket");
        return config;
    }

    void publish(const QJsonObject& document) {
        server.serve(kVersionPath, 200, QJsonDocument(document).toJson(QJsonDocument::Compact));
    }

    // A package and its signature on the fixture server; returns the package's address.
    QString publishPackage(const QByteArray& bytes, const QByteArray& signature) {
        server.serve(QStringLiteral("/pkg/quorvel.deb"),
                     FixtureReply{200, bytes, "application/octet-stream"});
        // The document carries just the package's address, so the signature has to lie at that
        // address plus .sig.
        server.serve(QStringLiteral("/pkg/quorvel.deb.sig"),
                     FixtureReply{200, signature, "application/octet-stream"});
        return server.baseUrl() + QStringLiteral("/pkg/quorvel.deb");
    }

    std::unique_ptr<UpdateService> start() {
        auto service = std::make_unique<UpdateService>(platform);
        // init() begins the first check itself; callers follow it with waitForFirstCheck(), not
        // checkNow().
        service->init(config());
        return service;
    }

    // Runs one check and waits for it to end; its outcome.
    static bool checkOnce(UpdateService& service) {
        std::optional<bool> outcome;
        // Connected before checkNow(), so a check that ends at once is still noticed.
        QMetaObject::Connection connection =
            QObject::connect(&service, &UpdateService::checkFinished, [&outcome](bool ok) { outcome = ok; });
        service.checkNow();
        const bool finished = waitUntil([&] { return outcome.has_value(); });
        // The lambda refers to a local variable, so it must be detached before this function
        // returns and a later check fires it.
        QObject::disconnect(connection);
        // False means either a failed check or one that didn't end in time.
        return finished && *outcome;
    }

    // Starts no check of its own. It must be called before events run after init(), or the first
    // result may pass before the connection exists.
    static bool waitForFirstCheck(UpdateService& service) {
        std::optional<bool> outcome;
        QMetaObject::Connection connection =
            QObject::connect(&service, &UpdateService::checkFinished, [&outcome](bool ok) { outcome = ok; });
        const bool finished = waitUntil([&] { return outcome.has_value(); });
        QObject::disconnect(connection);
        return finished && *outcome;
    }

    // Files left in the download folders.
    QStringList downloadedFiles() const {
        QStringList files;
        // Folders are numbered from 1, because the counter is raised before it is used.
        for (int run = 1; run <= downloadRuns; ++run) {
            const QDir dir(downloads.filePath(QStringLiteral("run%1").arg(run)));
            for (const QString& name : dir.entryList(QDir::Files)) files.append(dir.filePath(name));
        }
        return files;
    }

    FixtureHttpServer server;
    PublisherKeys keys;
    QTemporaryDir downloads;
    int downloadRuns = 0;
    QString publisherKeyText;
    OpenFileResult openResult{true, {}, {}};
    QStringList openedPaths;
    // Holds the last opened file; openedPaths keeps all of them.
    QByteArray openedBytes;
    QList<int> exitCodes;
    UpdateService::Platform platform;
};

// The numbers are doubles so that a test can publish 42.9. An empty address leaves the member out
// altogether, which gives a release without a package.
inline QJsonObject versionDocument(double latest, double minimum, const QString& packageUrl = {}) {
    QJsonObject document{{QStringLiteral("linuxBuildNumber"), latest},
                         {QStringLiteral("minLinuxBuild"), minimum}};
    if (!packageUrl.isEmpty()) document.insert(QStringLiteral("linuxPackageUrl"), packageUrl);
    return document;
}

}  // namespace quorvel::testing
