#pragma once

#include "shared/store/document_database.h"
#include "shared/store/file_change_notifier.h"
#include "shared/store/listen_delivery.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace quorvel {

class SqliteConnection;

// The live reads of one store. A background thread sleeps until this process commits, or the file system
// reports a write to the database or its write-ahead log by another process, and only then looks at the
// file's data_version; when it changed, it reads the change log and re-runs only the live reads whose
// document, collection or collection group was touched, posting a result to the listener's context thread
// when it differs from the last one delivered. While live reads exist it also looks every
// `safetyCheckInterval`, for file systems that report no changes (network shares); an idle program thus
// wakes a few times a minute, not many times a second.
class ChangeWatcher : public ListenWatcher {
  public:
    // Runs on the watcher thread before a live query's first read (the store indexes its order field there).
    using QueryPreparer = std::function<void(const QuerySpec&)>;

    // Opens its own connection to the file; throws StoreError when it cannot.
    static std::shared_ptr<ChangeWatcher> start(const QString& path,
                                                std::chrono::milliseconds safetyCheckInterval,
                                                QueryPreparer prepareQuery = {});
    ~ChangeWatcher() override;
    // Joins the thread and ends every live read; no delivery arrives afterwards.
    void stop();

    // Called after a local commit, so that live reads see it without waiting for the next look.
    void committed();
    // How many times the thread has woken up.
    quint64 wakeUps() const { return wakeUps_; }

  private:
    struct ChangeSet;

    ChangeWatcher(std::unique_ptr<SqliteConnection> connection, const QString& path,
                  std::chrono::milliseconds safetyCheckInterval, QueryPreparer prepareQuery);
    void wake() override;
    void run();
    bool waitForWork();
    // Returns whether the file had changed.
    bool look();
    ChangeSet readChanges();
    ListenResult read(const ListenDelivery::Target& target, bool first);

    std::unique_ptr<SqliteConnection> connection_;
    qint64 lastSeq_ = 0;
    qint64 lastVersion_ = 0;
    bool refreshAll_ = false;

    QueryPreparer prepareQuery_;
    std::chrono::milliseconds safetyCheckInterval_;
    FileChangeNotifier notifier_;
    // After a reported write the commit may become visible a moment later (its sync comes after the write):
    // the next looks follow at growing delays until it shows or the delays run out.
    int settleStep_ = -1;

    std::atomic<bool> wakeRequested_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<quint64> wakeUps_{0};
    std::thread thread_;
};

}  // namespace quorvel
