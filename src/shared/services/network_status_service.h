#pragma once

#include <QObject>

#include <atomic>

#include <optional>
#include <vector>

namespace quorvel {

// The process-wide online flag. Rate fetchers read isOnline() and skip the network while it is false. The
// flag is set on the UI thread and read from worker threads, hence atomic.
class NetworkStatusService : public QObject {
    Q_OBJECT
  public:
    // Kinds of connection the platform reports; `none` means no connection.
    enum class ConnectionKind { none, wifi, ethernet, mobile, bluetooth, vpn, other };

    // Created on first use; starts watching connectivity then and never stops.
    static NetworkStatusService& instance();

    bool isOnline() const { return online_.load(std::memory_order_relaxed); }

    // The update rule: online when any reported kind is a real connection (an empty report means offline).
    // Listeners hear of it only when the flag changes.
    void applyConnectivity(const std::vector<ConnectionKind>& kinds);

    // The platform's answer in connection kinds; none when it cannot tell.
    static std::optional<std::vector<ConnectionKind>> kindsFromPlatform();

  signals:
    void onlineChanged(bool online);

  private:
    NetworkStatusService();
    void watchPlatform();
    void onPlatformReport();

    std::atomic<bool> online_{true};
    std::optional<std::vector<ConnectionKind>> lastReport_;
};

}  // namespace quorvel
