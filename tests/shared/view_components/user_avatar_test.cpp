/*
 * Checks the initials taken from a name and what the avatar paints with, without and after a
 * failed photo. The painting tests grab the widget into an image and compare single pixels, or
 * counts of similar ones, with the theme's colours. Photos load asynchronously, so those tests
 * wait for photoLoadFinished, whose first argument tells whether the load worked. Loaded photos
 * are kept in memory by address across avatars, which is why the photo tests clear that cache
 * first.
 */
#include "shared/view_components/user_avatar.h"
#include "shared/themes/app_themes.h"

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(UserAvatarTest, InitialsOfNames) {
    struct Case {
        QString name;
        QString initials;
    };
    // The first letters of the first two words count, in upper case: "  ada   mary  lovelace "
    // gives "AM", and the third word is ignored. Any white space separates words, blank names give
    // nothing, and a first character outside the basic plane is kept whole, not cut to half a
    // surrogate pair.
    const std::vector<Case> cases{
        {QStringLiteral("  ada   mary  lovelace "), QStringLiteral("AM")},
        {QStringLiteral("grace"), QStringLiteral("G")},
        {QStringLiteral("Grace Hopper"), QStringLiteral("GH")},
        {QStringLiteral("\tjean\nbaptiste"), QStringLiteral("JB")},
        {QStringLiteral("   "), QString()},
        {QString(), QString()},
        {QStringLiteral("élodie durand"), QStringLiteral("ÉD")},
        {QString::fromUtf8("\xF0\x9F\x98\x80 smile"), QString::fromUtf8("\xF0\x9F\x98\x80S")},
    };
    for (const Case& c : cases) EXPECT_EQ(UserAvatar::initials(c.name), c.initials) << c.name.toStdString();
}

// Counts pixels of the rendered avatar close to a colour.
int pixelsNear(const QImage& image, const QColor& color) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            // The differences of the three channels are added up, so 10 off in red and 5 off in
            // green makes 15 and counts, while 10 off in each makes 30 and does not. This takes in
            // some of the softened edges of letters.
            if (std::abs(p.red() - color.red()) + std::abs(p.green() - color.green()) +
                    std::abs(p.blue() - color.blue()) <
                30) {
                ++count;
            }
        }
    }
    return count;
}

// grab() paints the widget without showing it. The pixel positions used below assume one image
// pixel per widget unit, so 40 by 40.
QImage render(UserAvatar& avatar) { return avatar.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

TEST(UserAvatarTest, DrawsInitialsOrAPersonIconWithoutAPhoto) {
    AppThemes::apply(AppThemeMode::light);
    const ColorScheme& colors = AppThemes::current().colors;
    // A missing address and an empty one must both count as having no photo.
    for (const std::optional<QString>& url : {std::optional<QString>(), std::optional<QString>(QString())}) {
        UserAvatar named(url, QStringLiteral("Ada Lovelace"));
        EXPECT_EQ(named.size(), QSize(40, 40));
        const QImage image = render(named);
        EXPECT_EQ(image.pixelColor(20, 3),
                  colors.primaryContainer);  // inside the circle, clear of the letters
        EXPECT_GT(pixelsNear(image, colors.onPrimaryContainer), 20);  // letters drawn
    }
    // A name of blanks has no initials, so the icon takes their place.
    UserAvatar blank(std::nullopt, QStringLiteral("  "));
    const QImage image = render(blank);
    EXPECT_EQ(image.pixelColor(20, 24), colors.onPrimaryContainer);  // the body of the person icon
    EXPECT_EQ(image.pixelColor(20, 17), colors.onPrimaryContainer);  // its head
}

TEST(UserAvatarTest, PhotoFillsTheCircleOnceLoaded) {
    UserAvatar::clearCache();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage red(64, 64, QImage::Format_ARGB32);
    red.fill(QColor(200, 20, 20));
    const QString path = dir.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(red.save(path));
    const QString url = QUrl::fromLocalFile(path).toString();

    UserAvatar avatar(url, QStringLiteral("Ada Lovelace"));
    // The spy can be attached only after the constructor has returned, so the load must report its
    // end later, from the event loop.
    QSignalSpy finished(&avatar, &UserAvatar::photoLoadFinished);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_EQ(render(avatar).pixelColor(20, 20), QColor(200, 20, 20));

    // A second avatar of the same address takes the photo from memory at once.
    UserAvatar again(url, QStringLiteral("Someone Else"));
    // No events are processed since the constructor, so the photo cannot come from a new load.
    EXPECT_FALSE(again.photo().isNull());
}

TEST(UserAvatarTest, FailedPhotoShowsOnlyTheBackground) {
    UserAvatar::clearCache();
    AppThemes::apply(AppThemeMode::light);
    const QString url = QUrl::fromLocalFile(QStringLiteral("/nonexistent/quorvel/photo.png")).toString();
    UserAvatar avatar(url, QStringLiteral("Ada Lovelace"));
    QSignalSpy finished(&avatar, &UserAvatar::photoLoadFinished);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    const QImage image = render(avatar);
    // Not one pixel in the letters' colour: a failed photo does not fall back to the initials.
    EXPECT_EQ(pixelsNear(image, AppThemes::current().colors.onPrimaryContainer), 0);
    EXPECT_EQ(image.pixelColor(20, 20), AppThemes::current().colors.primaryContainer);
}

}  // namespace
}  // namespace quorvel
