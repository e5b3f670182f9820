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
    QMetaObject::invokeMethod(
        context,
        [handler = listener.handler, active = listener.active, argument] {
            if (*active) handler(argument);
        },
        Qt::QueuedConnection);
}

}  // namespace

struct DesktopPushMessaging::Shared {
    std::shared_ptr<DocumentDatabase> db;
    QString tokenFile;

    std::mutex mutex;
    std::optional<QString> token;
    PushMessageHandler backgroundHandler;
    int nextListenerId = 0;
    std::map<int, Listener<PushMessageHandler>> messageListeners;
    std::map<int, Listener<PushTokenHandler>> refreshListeners;

    // The live read of the channel; replaced when the token changes. Never touched under `mutex`, since ending
    // a live read may wait for a delivery that waits for `mutex`.
    std::mutex channelMutex;
    ListenerRegistration channel;
    bool channelOpen = false;

    // Only on the channel's thread: messages handed over whose removal has not shown up yet.
    std::set<QString> handedOver;

    template <typename Handler>
    ListenerRegistration addListener(std::map<int, Listener<Handler>> Shared::*listeners, QObject* context,
                                     Handler handler) {
        auto active = std::make_shared<std::atomic<bool>>(true);
        int id = 0;
        {
            std::lock_guard lock(mutex);
            id = nextListenerId++;
            (this->*listeners)[id] = Listener<Handler>{QPointer<QObject>(context), std::move(handler), active};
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

DesktopPushMessaging::DesktopPushMessaging(std::shared_ptr<DocumentDatabase> db, QString tokenFile)
    : shared_(std::make_shared<Shared>()) {
    shared_->db = std::move(db);
    shared_->tokenFile = std::move(tokenFile);
    shared_->selfForRegistrations = shared_;
    removals_.setMaxThreadCount(1);
}

DesktopPushMessaging::~DesktopPushMessaging() {
    ListenerRegistration channel;
    {
        std::lock_guard lock(shared_->channelMutex);
        channel = std::move(shared_->channel);
    }
    channel.remove();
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
    if (!shared_->token) shared_->token = DevicePushToken::loadOrCreate(shared_->tokenFile);
    return shared_->token;
}

ListenerRegistration DesktopPushMessaging::onTokenRefresh(QObject* context, PushTokenHandler handler) {
    return shared_->addListener(&Shared::refreshListeners, context, std::move(handler));
}

ListenerRegistration DesktopPushMessaging::onMessage(QObject* context, PushMessageHandler handler) {
    const QString token = getToken().value_or(QString());
    ListenerRegistration registration =
        shared_->addListener(&Shared::messageListeners, context, std::move(handler));
    bool open = false;
    {
        std::lock_guard lock(shared_->channelMutex);
        open = shared_->channelOpen;
    }
    if (!open) openChannel(token);
    return registration;
}

QString DesktopPushMessaging::refreshToken() {
    QString token;
    std::vector<Listener<PushTokenHandler>> listeners;
    {
        std::lock_guard lock(shared_->mutex);
        token = DevicePushToken::renew(shared_->tokenFile);
        shared_->token = token;
        for (const auto& [id, listener] : shared_->refreshListeners) listeners.push_back(listener);
    }
    bool open = false;
    {
        std::lock_guard lock(shared_->channelMutex);
        open = shared_->channelOpen;
    }
    if (open) openChannel(token);
    for (const auto& listener : listeners) deliver(listener, token);
    return token;
}

void DesktopPushMessaging::openChannel(const QString& token) {
    ListenerRegistration fresh = PushChannel(shared_->db).waitingFor(token).listen(
        &channelContext_, [this](const QuerySnapshot& snapshot) { onChannelSnapshot(snapshot); },
        [](const StoreError& error) { qDebug().noquote() << "DesktopPushMessaging.onMessage:" << error.what(); });
    ListenerRegistration old;
    {
        std::lock_guard lock(shared_->channelMutex);
        old = std::exchange(shared_->channel, std::move(fresh));
        shared_->channelOpen = true;
    }
    old.remove();
}

void DesktopPushMessaging::onChannelSnapshot(const QuerySnapshot& snapshot) {
    std::set<QString> waiting;
    std::vector<PushMessage> arrived;
    for (const DocumentSnapshot& doc : snapshot.docs) {
        waiting.insert(doc.id());
        if (shared_->handedOver.insert(doc.id()).second) arrived.push_back(PushMessage::fromFirestore(doc.id(), doc.data()));
    }
    // Once a removal shows, the message is gone for good; forget it.
    std::erase_if(shared_->handedOver, [&](const QString& id) { return !waiting.contains(id); });

    std::vector<Listener<PushMessageHandler>> listeners;
    PushMessageHandler background;
    {
        std::lock_guard lock(shared_->mutex);
        for (const auto& [id, listener] : shared_->messageListeners) {
            if (listener.context && *listener.active) listeners.push_back(listener);
        }
        background = shared_->backgroundHandler;
    }
    for (const PushMessage& message : arrived) {
        if (listeners.empty()) {
            if (background) background(message);
        } else {
            for (const auto& listener : listeners) deliver(listener, message);
        }
        // Handed over: the message is removed so that no later run receives it again.
        std::shared_ptr<DocumentDatabase> db = shared_->db;
        removals_.start([db, id = message.messageId] {
            try {
                PushChannel(db).remove(id);
            } catch (const std::exception& e) {
                qDebug().noquote() << "DesktopPushMessaging.remove:" << e.what();
            }
        });
    }
}

}  // namespace quorvel
