/*
 * Keeps one atomic online flag in step with what Qt's network information reports. Change signals
 * and one queued first query both lead to onPlatformReport, which drops unknown and repeated
 * answers before applyConnectivity turns the kinds into the flag and announces a change.
 */
#include "shared/services/network_status_service.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QTimer>

#include <algorithm>

namespace quorvel {

NetworkStatusService& NetworkStatusService::instance() {
    static NetworkStatusService* service = new NetworkStatusService();  // lives as long as the process
    return *service;
}

NetworkStatusService::NetworkStatusService() { watchPlatform(); }

void NetworkStatusService::applyConnectivity(const std::vector<ConnectionKind>& kinds) {
    const bool online =
        std::any_of(kinds.begin(), kinds.end(), [](ConnectionKind k) { return k != ConnectionKind::none; });
    // The exchange stores the new value and returns the old one in one step, so two callers cannot
    // both announce the same change. A switch from Wi-Fi to Ethernet stays online and emits
    // nothing.
    if (online_.exchange(online, std::memory_order_relaxed) == online) return;
    emit onlineChanged(online);
}

std::optional<std::vector<NetworkStatusService::ConnectionKind>> NetworkStatusService::kindsFromPlatform() {
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info) return std::nullopt;
    switch (info->reachability()) {
        case QNetworkInformation::Reachability::Unknown:
            return std::nullopt;
        case QNetworkInformation::Reachability::Disconnected:
            return std::vector<ConnectionKind>{ConnectionKind::none};
        // Local and Site count as a connection just as Online does; only Disconnected yields none.
        case QNetworkInformation::Reachability::Local:
        case QNetworkInformation::Reachability::Site:
        case QNetworkInformation::Reachability::Online:
            break;
    }
    switch (info->transportMedium()) {
        case QNetworkInformation::TransportMedium::WiFi:
            return std::vector<ConnectionKind>{ConnectionKind::wifi};
        case QNetworkInformation::TransportMedium::Ethernet:
            return std::vector<ConnectionKind>{ConnectionKind::ethernet};
        case QNetworkInformation::TransportMedium::Cellular:
            return std::vector<ConnectionKind>{ConnectionKind::mobile};
        case QNetworkInformation::TransportMedium::Bluetooth:
            return std::vector<ConnectionKind>{ConnectionKind::bluetooth};
        case QNetworkInformation::TransportMedium::Unknown:
            break;
    }
    // Reached when the platform reports a connection but not its medium; this kind still counts as
    // online.
    return std::vector<ConnectionKind>{ConnectionKind::other};
}

void NetworkStatusService::watchPlatform() {
    // Without a connectivity backend the flag keeps its start value (online).
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend()) return;
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info) return;
    // One change of network can fire both signals; if the second report equals the first,
    // onPlatformReport drops it.
    connect(info, &QNetworkInformation::reachabilityChanged, this, &NetworkStatusService::onPlatformReport);
    connect(info, &QNetworkInformation::transportMediumChanged, this,
            &NetworkStatusService::onPlatformReport);
    // The first answer is applied once the event loop runs, as the later change reports are.
    QTimer::singleShot(0, this, &NetworkStatusService::onPlatformReport);
}

void NetworkStatusService::onPlatformReport() {
    std::optional<std::vector<ConnectionKind>> kinds = kindsFromPlatform();
    // Equal consecutive reports are dropped; an unknown state changes nothing.
    if (!kinds || kinds == lastReport_) return;
    // Stored before it is applied, so that a listener of onlineChanged that leads back here with
    // the same answer stops at the check above.
    lastReport_ = kinds;
    applyConnectivity(*kinds);
}

}  // namespace quorvel
