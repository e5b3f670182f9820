#include "shared/store/postgres/pg_change_watcher.h"

#include "shared/store/postgres/pg_connection.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include <set>

#include <algorithm>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quorvel {

namespace {

// NOTIFY payloads must stay below 8000 bytes.
constexpr qsizetype kMaxPayload = 7000;
// How long the thread waits before connecting again after the listening connection broke.
constexpr std::chrono::milliseconds kReconnectPause(500);

// "rooms/r1/notes/n1" gives "rooms/r1/notes". Without a slash lastIndexOf() is -1, which the max
// turns into 0, so the result is empty.
QString parentOf(const QString& documentPath) {
    return documentPath.left(std::max<qsizetype>(0, documentPath.lastIndexOf(QLatin1Char('/'))));
}
QString lastSegment(const QString& path) { return path.section(QLatin1Char('/'), -1); }

}  // namespace

struct PgChangeWatcher::ChangeSet {
    bool everything = false;
    std::set<QString> parents;
    std::set<QString> collectionIds;

    void add(const QString& payload) {
        if (payload == QLatin1String("*")) {
            everything = true;
            return;
        }
        const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8());
        if (!document.isArray()) {
            everything = true;  // not ours to read: better read everything than miss a change
            return;
        }
        for (const QJsonValue& parent : document.array()) {
            parents.insert(parent.toString());
            // The bare id is kept too, for collection group queries: "rooms/r1/notes" is stored
            // here as "notes".
            collectionIds.insert(lastSegment(parent.toString()));
        }
    }

    bool empty() const { return !everything && parents.empty(); }

    bool touches(const ListenDelivery::Target& target) const {
        if (everything) return true;
        if (const QString* path = std::get_if<QString>(&target)) return parents.count(parentOf(*path)) > 0;
        const QuerySpec& spec = std::get<QuerySpec>(target);
        return spec.collectionGroup ? collectionIds.count(spec.collectionPath) > 0
                                    : parents.count(spec.collectionPath) > 0;
    }
};

// The set removes duplicates, so a commit writing many documents of one collection names it once.
// The size is measured in encoded bytes: 7000 still goes out as a list, 7001 becomes "*", which
// ChangeSet::add() takes as everything.
QByteArray PgChangeWatcher::payloadFor(const std::vector<QString>& parents) {
    QJsonArray array;
    for (const QString& parent : std::set<QString>(parents.begin(), parents.end())) array.append(parent);
    QByteArray payload = QJsonDocument(array).toJson(QJsonDocument::Compact);
    return payload.size() > kMaxPayload ? QByteArrayLiteral("*") : payload;
}

std::shared_ptr<PgChangeWatcher> PgChangeWatcher::start(const QString& conninfo, const QString& channel,
                                                        std::chrono::milliseconds safetyCheckInterval,
                                                        DocumentReader readDocument, QueryReader readQuery) {
    std::shared_ptr<PgChangeWatcher> watcher(new PgChangeWatcher(
        conninfo, channel, safetyCheckInterval, std::move(readDocument), std::move(readQuery)));
    // Connects on the caller's thread, so a failure reaches the caller before any thread exists.
    watcher->connect();
    // The thread gets a raw pointer, as a shared one would keep the watcher alive for as long as
    // the thread runs. The pointer stays valid because the destructor joins through stop().
    watcher->thread_ = std::thread([raw = watcher.get()] { raw->run(); });
    return watcher;
}

PgChangeWatcher::PgChangeWatcher(QString conninfo, QString channel,
                                 std::chrono::milliseconds safetyCheckInterval, DocumentReader readDocument,
                                 QueryReader readQuery)
    : conninfo_(std::move(conninfo)),
      channel_(std::move(channel)),
      safetyCheckInterval_(safetyCheckInterval),
      readDocument_(std::move(readDocument)),
      readQuery_(std::move(readQuery)),
      wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

PgChangeWatcher::~PgChangeWatcher() {
    stop();
    // Closed only after stop() has joined the thread, which polls and reads this descriptor.
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void PgChangeWatcher::connect() {
    connection_ = std::make_unique<PgConnection>(conninfo_);
    connection_->listen(channel_);
}

void PgChangeWatcher::stop() {
    stopRequested_ = true;
    wake();
    if (thread_.joinable()) thread_.join();
    delivery_->endAll();
}

// An eventfd adds up what is written, so several wakes before the thread looks merge into one. The
// write must be exactly eight bytes.
void PgChangeWatcher::wake() {
    if (wakeFd_ < 0) return;
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void PgChangeWatcher::run() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point nextSafetyCheck = Clock::now() + safetyCheckInterval_;
    bool refreshAll = false;
    const auto reader = [this](const ListenDelivery::Target& target, bool) { return read(target); };
    while (!stopRequested_) {
        ChangeSet changes;
        try {
            if (!connection_) {
                connect();
                refreshAll = true;  // commits while it was away sent notifications nobody heard
            }
            const auto wait = std::max(
                std::chrono::milliseconds(0),
                std::chrono::duration_cast<std::chrono::milliseconds>(nextSafetyCheck - Clock::now()));
            for (const PgConnection::Notification& notification : connection_->waitForNotifications(
                     refreshAll ? std::chrono::milliseconds(0) : wait, wakeFd_)) {
                changes.add(notification.payload);
            }
        } catch (const StoreError& error) {
            qWarning().noquote() << "PostgresDocumentStore watcher:" << error.what();
            connection_.reset();
            pollfd wakeOnly{wakeFd_, POLLIN, 0};
            ::poll(&wakeOnly, 1, static_cast<int>(kReconnectPause.count()));
            continue;
        }
        quint64 woken = 0;
        [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &woken, sizeof woken);
        if (stopRequested_) break;
        if (Clock::now() >= nextSafetyCheck) {
            changes.everything = true;
            nextSafetyCheck = Clock::now() + safetyCheckInterval_;
        }
        changes.everything = changes.everything || refreshAll;
        ListenDelivery::ListenerList due = delivery_->takeNew();
        if (!changes.empty()) {
            for (const auto& listener : delivery_->touched(
                     [&](const ListenDelivery::Target& target) { return changes.touches(target); })) {
                if (std::find(due.begin(), due.end(), listener) == due.end()) due.push_back(listener);
            }
        }
        try {
            for (const auto& listener : due) delivery_->refresh(listener, reader);
            refreshAll = false;
        } catch (const StoreError& error) {
            // The database is unreachable for a moment: read everything again once it is back.
            qWarning().noquote() << "PostgresDocumentStore watcher:" << error.what();
            refreshAll = true;
            delivery_->putBackUnread(due);
            pollfd wakeOnly{wakeFd_, POLLIN, 0};
            ::poll(&wakeOnly, 1, static_cast<int>(kReconnectPause.count()));
        }
    }
}

ListenResult PgChangeWatcher::read(const ListenDelivery::Target& target) {
    if (const QString* path = std::get_if<QString>(&target)) return readDocument_(*path);
    return readQuery_(std::get<QuerySpec>(target));
}

}  // namespace quorvel
