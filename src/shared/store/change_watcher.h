#pragma once

#include "shared/store/document_database.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

namespace quorvel {

class SqliteConnection;

// The live reads of one store. A background thread looks at the file's data_version every few
// milliseconds (or at once when this process commits); when another connection has committed, it reads the
// change log and re-runs only the live reads whose document, collection or collection group was touched,
// posting a result to the listener's context thread when it differs from the last one delivered.
class ChangeWatcher : public std::enable_shared_from_this<ChangeWatcher> {
public:
    // Opens its own connection to the file; throws StoreError when it cannot.
    static std::shared_ptr<ChangeWatcher> start(const QString& path);
    ~ChangeWatcher();
    // Joins the thread and ends every live read; no delivery arrives afterwards.
    void stop();

    ListenerRegistration listenDocument(const QString& path, QObject* context, DocumentListener onChange,
                                        ListenErrorHandler onError);
    ListenerRegistration listenQuery(const QuerySpec& query, QObject* context, QueryListener onChange,
                                     ListenErrorHandler onError);

    // Called after a local commit, so that live reads see it without waiting for the next look.
    void committed();

private:
    struct Listener;
    using Target = std::variant<QString, QuerySpec>;
    struct ChangeSet;

    explicit ChangeWatcher(std::unique_ptr<SqliteConnection> connection);
    ListenerRegistration add(std::shared_ptr<Listener> listener);
    void remove(quint64 id);
    void wake();
    void run();
    bool waitForWork();
    void look();
    ChangeSet readChanges();
    void refresh(const std::shared_ptr<Listener>& listener);
    void post(const std::shared_ptr<Listener>& listener);

    std::unique_ptr<SqliteConnection> connection_;
    qint64 lastSeq_ = 0;
    qint64 lastVersion_ = 0;
    bool refreshAll_ = false;

    std::mutex listenerMutex_;
    std::map<quint64, std::shared_ptr<Listener>> listeners_;
    std::vector<std::shared_ptr<Listener>> awaitingFirst_;
    quint64 nextListenerId_ = 1;
    std::atomic<bool> hasListeners_{false};
    // Held while posting a delivery and while a listener ends, so nothing is posted to a context being destroyed.
    std::mutex deliveryMutex_;

    std::mutex wakeMutex_;
    std::condition_variable wakeCondition_;
    bool wakeRequested_ = false;
    bool stopRequested_ = false;
    std::thread thread_;
};

}  // namespace quorvel
