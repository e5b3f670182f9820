#include "shared/services/network_status_service.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Kind = NetworkStatusService::ConnectionKind;

TEST(NetworkStatusServiceTest, FlagFollowsReportsAndNotifiesOnlyOnChange) {
    NetworkStatusService& service = NetworkStatusService::instance();
    service.applyConnectivity({Kind::wifi});  // a known start
    QSignalSpy spy(&service, &NetworkStatusService::onlineChanged);

    struct Step {
        std::vector<Kind> report;
        bool online;
        int notifications;  // total so far
    };
    const std::vector<Step> steps{
        {{Kind::none}, false, 1},               // only "no connection": offline, one notification
        {{Kind::none}, false, 1},               // the same again: nobody hears
        {{Kind::ethernet}, true, 2},            // back online
        {{Kind::none, Kind::mobile}, true, 2},  // any real kind counts
        {{}, false, 3},                         // an empty report means offline
        {{Kind::vpn}, true, 4},
    };
    for (const Step& step : steps) {
        service.applyConnectivity(step.report);
        EXPECT_EQ(service.isOnline(), step.online);
        EXPECT_EQ(spy.count(), step.notifications);
    }
    EXPECT_EQ(spy.at(0).at(0).toBool(), false);
    EXPECT_EQ(spy.at(1).at(0).toBool(), true);
}

TEST(NetworkStatusServiceTest, OneInstanceForTheProcess) {
    EXPECT_EQ(&NetworkStatusService::instance(), &NetworkStatusService::instance());
}

}  // namespace
}  // namespace quorvel
