#include "shared/themes/app_themes.h"
#include "shared/view_components/user_avatar.h"
#include "support/fixture_http_server.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// A plain 32 by 32 image: every pixel has the same colour, so one pixel is enough to recognise it
// later.
QByteArray greenPng() {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(QColor(20, 160, 60));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(UserAvatarRetryTest, APhotoThatFailedIsFetchedAgainTheNextTimeTheAvatarShows) {
    UserAvatar::clearCache();
    AppThemes::apply(AppThemeMode::light);
    testing::FixtureHttpServer server;
    server.serve(QStringLiteral("/ada.png"), 503, QByteArray("busy"));
    const QString url = server.baseUrl() + QStringLiteral("/ada.png");

    UserAvatar avatar(url, QStringLiteral("Ada Lovelace"));
    QSignalSpy finished(&avatar, &UserAvatar::photoLoadFinished);
    avatar.show();
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_FALSE(finished.takeFirst().at(0).toBool());
    EXPECT_TRUE(avatar.photo().isNull());
    EXPECT_EQ(server.requestCount(QStringLiteral("/ada.png")), 1);  // showing while loading asks only once

    // The server is back; the avatar leaves the screen and comes back.
    server.serve(QStringLiteral("/ada.png"), testing::FixtureReply{200, greenPng(), "image/png", {}});
    avatar.hide();
    avatar.show();
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(finished.takeFirst().at(0).toBool());
    EXPECT_EQ(avatar.photo().pixelColor(16, 16), QColor(20, 160, 60));
    EXPECT_EQ(server.requestCount(QStringLiteral("/ada.png")), 2);

    // Once loaded it stays: showing again or another avatar of the address asks nothing more.
    avatar.hide();
    avatar.show();
    UserAvatar other(url, QStringLiteral("Ada"));
    EXPECT_FALSE(other.photo().isNull());
    // A photo asked for afterwards has come back: a request for Ada's made before it would have been sent
    // by then.
    UserAvatar later(server.baseUrl() + QStringLiteral("/later.png"), QStringLiteral("Later"));
    QSignalSpy laterFinished(&later, &UserAvatar::photoLoadFinished);
    ASSERT_TRUE(laterFinished.wait(5000));
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(server.requestCount(QStringLiteral("/ada.png")), 2);
}

TEST(UserAvatarRetryTest, ANewAvatarForAnAddressThatFailedTriesAgain) {
    UserAvatar::clearCache();
    testing::FixtureHttpServer server;  // nothing served: 404
    const QString url = server.baseUrl() + QStringLiteral("/bo.png");
    {
        UserAvatar first(url, QStringLiteral("Bo"));
        QSignalSpy finished(&first, &UserAvatar::photoLoadFinished);
        // This avatar is never shown, so its load starts without show().
        ASSERT_TRUE(finished.wait(5000));
        EXPECT_FALSE(finished.at(0).at(0).toBool());
    }
    server.serve(QStringLiteral("/bo.png"), testing::FixtureReply{200, greenPng(), "image/png", {}});
    UserAvatar second(url, QStringLiteral("Bo"));
    QSignalSpy finished(&second, &UserAvatar::photoLoadFinished);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    // One request by each avatar: the failure of the first was not kept as the answer for the
    // address.
    EXPECT_EQ(server.requestCount(QStringLiteral("/bo.png")), 2);
}

}  // namespace
}  // namespace quorvel
