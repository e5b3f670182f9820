#pragma once

#include "shared/store/document_database.h"

#include <QMetaObject>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

namespace quorvel {

// A live read that failed; reported once per distinct failure.
struct ListenFailure {
    QString code;
    QString message;
    bool operator==(const ListenFailure&) const = default;
};

// What a live read last delivered, so that an unchanged result is not delivered again.
using ListenResult = std::variant<std::monostate, DocumentSnapshot, QuerySnapshot, ListenFailure>;

// The live reads of one store: who listens to what, what each was last given, and the handing of a new
// result to the listener's context thread. The stores' watchers share it; each finds out in its own way
// when to read again, and reads on its own thread.
class ListenDelivery : public std::enable_shared_from_this<ListenDelivery> {
  public:
    using Target = std::variant<QString, QuerySpec>;
    struct Listener;
    using ListenerList = std::vector<std::shared_ptr<Listener>>;
    // Reads a live read's target now; `first` before its first delivery. Throws StoreError.
    using Reader = std::function<ListenResult(const Target& target, bool first)>;

    static std::shared_ptr<ListenDelivery> create();

    // Refuse a malformed path or query now, not on the watcher's thread.
    ListenerRegistration listenDocument(const QString& path, QObject* context, DocumentListener onChange,
                                        ListenErrorHandler onError);
    ListenerRegistration listenQuery(const QuerySpec& query, QObject* context, QueryListener onChange,
                                     ListenErrorHandler onError);

    bool hasListeners() const { return hasListeners_; }
    // The live reads added since the last call, which have had nothing yet.
    ListenerList takeNew();
    // Hands back live reads taken as new that could not be read, so that they are read first next time.
    void putBackUnread(const ListenerList& listeners);
    // The live reads whose target a change touched.
    ListenerList touched(const std::function<bool(const Target& target)>& touches);

    // Reads the live read again and hands the result to its context when it differs from the last one.
    // A StoreError "unavailable" (the database, not the read) is thrown for the caller to retry.
    void refresh(const std::shared_ptr<Listener>& listener, const Reader& read);
    // Ends every live read; nothing more is handed to any context, queued deliveries included.
    void endAll();

  private:
    ListenDelivery() = default;
    ListenerRegistration add(std::shared_ptr<Listener> listener);
    void remove(quint64 id);
    void post(const std::shared_ptr<Listener>& listener);

    std::mutex listenerMutex_;
    std::map<quint64, std::shared_ptr<Listener>> listeners_;
    ListenerList awaitingFirst_;
    quint64 nextListenerId_ = 1;
    std::atomic<bool> hasListeners_{false};
    // Held while posting a delivery and while a listener ends, so nothing is posted to a context being
    // destroyed.
    std::mutex deliveryMutex_;
};

// What the stores' watchers have in common: live reads are added here, and the watcher is woken to give
// them their first result.
class ListenWatcher {
  public:
    virtual ~ListenWatcher() = default;

    ListenerRegistration listenDocument(const QString& path, QObject* context, DocumentListener onChange,
                                        ListenErrorHandler onError);
    ListenerRegistration listenQuery(const QuerySpec& query, QObject* context, QueryListener onChange,
                                     ListenErrorHandler onError);

  protected:
    virtual void wake() = 0;

    const std::shared_ptr<ListenDelivery> delivery_ = ListenDelivery::create();
};

}  // namespace quorvel
