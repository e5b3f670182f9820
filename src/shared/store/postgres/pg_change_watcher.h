#pragma once

#include "shared/store/document_database.h"
#include "shared/store/listen_delivery.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace quorvel {

class PgConnection;

// The live reads of a PostgreSQL-backed store. A background thread keeps one connection that LISTENs on the
// store's channel: every commit, from any process using the database, sends one notification naming the
// collections it touched (or "*"), and only the live reads of those collections are read again. A read whose
// result differs from the last one delivered is posted to its listener's context thread. Every
// `safetyCheckInterval` all live reads are read again, in case a notification was lost; after the
// listening connection broke and came back, at once.
class PgChangeWatcher : public ListenWatcher {
  public:
    using DocumentReader = std::function<DocumentSnapshot(const QString& path)>;
    using QueryReader = std::function<QuerySnapshot(const QuerySpec& query)>;

    // Connects and starts listening; throws StoreError("unavailable") when it cannot.
    static std::shared_ptr<PgChangeWatcher> start(const QString& conninfo, const QString& channel,
                                                  std::chrono::milliseconds safetyCheckInterval,
                                                  DocumentReader readDocument, QueryReader readQuery);
    ~PgChangeWatcher() override;
    // Joins the thread and ends every live read; no delivery arrives afterwards.
    void stop();

    // The payload a commit touching these parents (collection paths) notifies with; "*" when too long for
    // one notification.
    static QByteArray payloadFor(const std::vector<QString>& parents);

  private:
    struct ChangeSet;

    PgChangeWatcher(QString conninfo, QString channel, std::chrono::milliseconds safetyCheckInterval,
                    DocumentReader readDocument, QueryReader readQuery);
    void wake() override;
    void run();
    void connect();
    ListenResult read(const ListenDelivery::Target& target);

    const QString conninfo_;
    const QString channel_;
    const std::chrono::milliseconds safetyCheckInterval_;
    DocumentReader readDocument_;
    QueryReader readQuery_;

    std::unique_ptr<PgConnection> connection_;  // the listening one; only the thread touches it after start
    int wakeFd_ = -1;

    std::atomic<bool> stopRequested_{false};
    std::thread thread_;
};

}  // namespace quorvel
