/*
 * Connects a live database read to the program's push handlers. The first onMessage call starts
 * following the signed-in user; each change of user or token is stored under channelMutex, and
 * reopenChannel then replaces the live read. Snapshots come back to onChannelSnapshot, which hands
 * new messages to the listeners, or to the background handler when there are none, and queues the
 * removal of their documents on a worker thread. Token and handlers are guarded by `mutex`, the
 * followed user and token by channelMutex, the live read by reopenMutex.
 */
#include "shared/notifications/desktop_push_messaging.h"

#include "shared/notifications/push_channel.h"

#include <QDebug>
#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <map>
#include <mutex>
#include <set>

namespace quorvel {

namespace {

// The `active` flag is shared by the registration and all copies of the listener, so ending the
// registration also silences copies already taken out of the map.
template <typename Handler>
struct Listener {
    QPointer<QObject> context;
    Handler handler;
    std::shared_ptr<std::atomic<bool>> active;
};

// Queues the call to the listener's thread; it is dropped when the listener has gone by then.
template <typename Handler, typename Argument>
void deliver(const Listener<Handler>& listener, const Argument& argument) {
    QObject* context = listener.context.data();
    if (!context) return;
    // The lambda owns copies of the handler and the argument, because it runs after the caller's
    // own may be gone.
    QMetaObject::invokeMethod(
        context,
        [handler = listener.handler, active = listener.active, argument] {
            // Read again on the listener's thread: the registration may have ended between
            // queueing and running.
            if (*active) handler(argument);
        },
        Qt::QueuedConnection);
}

}  // namespace

struct DesktopPushMessaging::Shared {
    std::shared_ptr<DocumentDatabase> db;
    std::shared_ptr<AuthService> auth;
    QString tokenFile;

    std::mutex mutex;
    // Empty until the token is first asked for or renewed; afterwards the file is not read again.
    std::optional<QString> token;
    PushMessageHandler backgroundHandler;
    // Both maps draw from this counter, so ids grow in the order of registration, which is also
    // the order the maps are walked in.
    int nextListenerId = 0;
    std::map<int, Listener<PushMessageHandler>> messageListeners;
    std::map<int, Listener<PushTokenHandler>> refreshListeners;

    // What the channel listens to: the signed-in user's messages for the device token. Never touched under
    // `mutex`, since ending a live read may wait for a delivery that waits for `mutex`.
    std::mutex channelMutex;
    // Set by the first onMessage and not reset: when the last listener leaves, the channel stays
    // open and messages go to the background handler.
    bool channelStarted = false;
    std::optional<QString> channelUid;
    QString channelToken;
    ListenerRegistration authState;
    // Held while the live read is replaced, so that two replacements cannot cross.
    std::mutex reopenMutex;
    ListenerRegistration channel;

    // Only on the channel's thread: messages handed over whose removal has not shown up yet.
    std::set<QString> handedOver;

    // The member pointer selects the map, so message and refresh listeners share this code. The
    // lambda keeps a weak pointer, which lets a registration outlive the messenger: ending it then
    // just clears the flag.
    template <typename Handler>
    ListenerRegistration addListener(std::map<int, Listener<Handler>> Shared::*listeners, QObject* context,
                                     Handler handler) {
        auto active = std::make_shared<std::atomic<bool>>(true);
        int id = 0;
        {
            std::lock_guard lock(mutex);
            id = nextListenerId++;
            (this->*listeners)[id] =
                Listener<Handler>{QPointer<QObject>(context), std::move(handler), active};
        }
        std::weak_ptr<Shared> weak = selfForRegistrations;
        return ListenerRegistration([weak, listeners, id, active] {
            *active = false;
            if (auto self = weak.lock()) {
                std::lock_guard lock(self->mutex);
                (self.get()->*listeners).erase(id);
            }
        });
    }
    std::weak_ptr<Shared> selfForRegistrations;
};

DesktopPushMessaging::DesktopPushMessaging(std::shared_ptr<DocumentDatabase> db,
                                           std::shared_ptr<AuthService> auth, QString tokenFile)
    : shared_(std::make_shared<Shared>()) {
    shared_->db = std::move(db);
    shared_->auth = std::move(auth);
    shared_->tokenFile = std::move(tokenFile);
    // Must be set before a listener is added; otherwise weak.lock() fails and ended registrations
    // leave their entries in the maps.
    shared_->selfForRegistrations = shared_;
    // With one thread the removals run one after another, in the order they were queued.
    removals_.setMaxThreadCount(1);
}

// The order matters: user changes stop first, since each would reopen the channel, then the live
// read, which queues removals, and last the queued removals are waited for.
DesktopPushMessaging::~DesktopPushMessaging() {
    ListenerRegistration authState;
    {
        std::lock_guard lock(shared_->channelMutex);
        // Moved out so that it is ended without channelMutex, which followUser needs as well.
        authState = std::move(shared_->authState);
    }
    authState.remove();
    {
        std::lock_guard lock(shared_->reopenMutex);
        shared_->channel.remove();
    }
    removals_.waitForDone();
}

NotificationAuthorization DesktopPushMessaging::requestPermission() {
    // The desktop asks nobody: its notification service shows what programs send.
    return NotificationAuthorization::authorized;
}

void DesktopPushMessaging::setBackgroundMessageHandler(PushMessageHandler handler) {
    std::lock_guard lock(shared_->mutex);
    shared_->backgroundHandler = std::move(handler);
}

std::optional<QString> DesktopPushMessaging::getToken() {
    std::lock_guard lock(shared_->mutex);
    // The lock is held across the file access, so two threads cannot both create a token. When
    // this throws, the cache stays empty and the next call tries again.
    if (!shared_->token) shared_->token = DevicePushToken::loadOrCreate(shared_->tokenFile);
    return shared_->token;
}

ListenerRegistration DesktopPushMessaging::onTokenRefresh(QObject* context, PushTokenHandler handler) {
    return shared_->addListener(&Shared::refreshListeners, context, std::move(handler));
}

ListenerRegistration DesktopPushMessaging::onMessage(QObject* context, PushMessageHandler handler) {
    // Read before the listener is added, so a throw leaves nothing registered.
    const QString token = getToken().value_or(QString());
    ListenerRegistration registration =
        shared_->addListener(&Shared::messageListeners, context, std::move(handler));
    {
        std::lock_guard lock(shared_->channelMutex);
        // Testing and setting the flag under one lock lets a single caller start the channel;
        // later listeners share it.
        if (shared_->channelStarted) return registration;
        shared_->channelStarted = true;
        shared_->channelToken = token;
    }
    // The current user comes at once (queued), then every sign-in and sign-out.
    ListenerRegistration authState =
        shared_->auth->authStateChanges(&channelContext_, [this](const std::optional<AuthUser>& user) {
            followUser(user ? std::optional<QString>(user->uid) : std::nullopt);
        });
    {
        std::lock_guard lock(shared_->channelMutex);
        shared_->authState = std::move(authState);
    }
    return registration;
}

QString DesktopPushMessaging::refreshToken() {
    QString token;
    std::vector<Listener<PushTokenHandler>> listeners;
    {
        std::lock_guard lock(shared_->mutex);
        // The file is written before the cache changes, so a throw leaves the cached token as it
        // was.
        token = DevicePushToken::renew(shared_->tokenFile);
        shared_->token = token;
        for (const auto& [id, listener] : shared_->refreshListeners) listeners.push_back(listener);
    }
    bool started = false;
    {
        std::lock_guard lock(shared_->channelMutex);
        shared_->channelToken = token;
        started = shared_->channelStarted;
    }
    // The channel moves first, so it already waits for the new token when the listeners pass it
    // on. Before the first onMessage there is no read to replace.
    if (started) reopenChannel();
    for (const auto& listener : listeners) deliver(listener, token);
    return token;
}

void DesktopPushMessaging::followUser(const std::optional<QString>& uid) {
    {
        std::lock_guard lock(shared_->channelMutex);
        shared_->channelUid = uid;
    }
    // The lock is released by now: reopenChannel takes reopenMutex and then channelMutex, and the
    // opposite order here could deadlock.
    reopenChannel();
}

void DesktopPushMessaging::reopenChannel() {
    // Taken before user and token are read, so when a sign-in and a token renewal overlap, the
    // second to get here sees both changes.
    std::lock_guard reopen(shared_->reopenMutex);
    std::optional<QString> uid;
    QString token;
    {
        std::lock_guard lock(shared_->channelMutex);
        uid = shared_->channelUid;
        token = shared_->channelToken;
    }
    // The old read ends before a new one starts, and also when nobody is signed in.
    shared_->channel.remove();
    if (!uid) return;  // signed out: nobody's messages arrive
    shared_->channel =
        PushChannel(shared_->db)
            .waitingFor(*uid, token)
            .listen(
                &channelContext_, [this](const QuerySnapshot& snapshot) { onChannelSnapshot(snapshot); },
                [](const StoreError& error) {
                    qDebug().noquote() << "DesktopPushMessaging.onMessage:" << error.what();
                });
}

void DesktopPushMessaging::onChannelSnapshot(const QuerySnapshot& snapshot) {
    std::set<QString> waiting;
    std::vector<std::pair<QString, PushMessage>> arrived;  // path and message
    for (const DocumentSnapshot& doc : snapshot.docs) {
        waiting.insert(doc.path());
        // A snapshot also lists messages whose removal is pending. With {a}, a is handed over;
        // with {a, b}, inserting a fails and just b is new; with {b}, a is forgotten below.
        if (shared_->handedOver.insert(doc.path()).second) {
            arrived.emplace_back(doc.path(), PushMessage::fromFirestore(doc.id(), doc.data()));
        }
    }
    // Once a removal shows, the message is gone for good; forget it.
    std::erase_if(shared_->handedOver, [&](const QString& path) { return !waiting.contains(path); });

    std::vector<Listener<PushMessageHandler>> listeners;
    PushMessageHandler background;
    {
        std::lock_guard lock(shared_->mutex);
        for (const auto& [id, listener] : shared_->messageListeners) {
            // Listeners already gone are left out, so that an empty list sends the message to the
            // background handler.
            if (listener.context && *listener.active) listeners.push_back(listener);
        }
        // Copied so that it runs without the lock and may itself call getToken or onMessage.
        background = shared_->backgroundHandler;
    }
    for (const auto& [path, message] : arrived) {
        if (listeners.empty()) {
            if (background) background(message);
        } else {
            for (const auto& listener : listeners) deliver(listener, message);
        }
        // Handed over: the message is removed so that no later run receives it again.
        std::shared_ptr<DocumentDatabase> db = shared_->db;
        // The task owns its copies of database and path. A failure is logged inside it, since no
        // exception may leave a pool thread; the path stays in handedOver while snapshots still
        // list the document.
        removals_.start([db, path = path] {
            try {
                db->doc(path).remove();
            } catch (const std::exception& e) {
                qDebug().noquote() << "DesktopPushMessaging.remove:" << e.what();
            }
        });
    }
}

}  // namespace quorvel
