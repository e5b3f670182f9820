/*
 * Paints a round avatar: the photo if there is an address, otherwise initials, otherwise a person
 * icon. Avatars ask a cache shared by the whole process, which downloads an address once for all
 * who wait, decodes it on a worker pool and hands each waiter the image. A null image stands for
 * failure all the way through, from the download to photoLoadFinished. An avatar asks when it is
 * made and again each time it is shown, until it has its photo.
 */
#include "shared/view_components/user_avatar.h"

#include "shared/platform/worker_pools.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/run_async.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>

#include <vector>

namespace quorvel {

namespace {

// Photos by address for the whole run. A failed load is not remembered, so the next avatar shown for that
// address (or the same one shown again) tries once more: the network may be back by then.
class PhotoCache : public QObject {
  public:
    static PhotoCache& instance() {
        // Created on first use and never deleted, so it does not depend on the order of
        // destruction at exit.
        static PhotoCache* cache = new PhotoCache();
        return *cache;
    }

    void request(const QString& url, UserAvatar* avatar, std::function<void(const QImage&)> deliver) {
        if (auto it = images_.constFind(url); it != images_.constEnd()) {
            // A known photo is delivered before request returns, so callers must be ready for the
            // callback by then.
            deliver(*it);
            return;
        }
        auto& waiting = waiting_[url];
        waiting.push_back(Waiter{QPointer<UserAvatar>(avatar), std::move(deliver)});
        // Only the first waiter starts a download; later ones for the same address share its
        // result.
        if (waiting.size() > 1) return;  // already on its way
        QNetworkRequest request{QUrl(url)};
        request.setTransferTimeout(15000);
        QNetworkReply* reply = network_.get(request);
        connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
            reply->deleteLater();
            // A failed download goes on as empty bytes, which decode to a null image. Every
            // outcome has to end in finish: otherwise the waiters would stay in waiting_ and later
            // requests for the address would just join them.
            QByteArray bytes = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
            runAsyncOn(
                decodePool(), this, [bytes] { return QImage::fromData(bytes); },
                [this, url](QImage image) { finish(url, image); },
                [this, url](const std::exception_ptr&) { finish(url, QImage()); });
        });
    }

    // Forgets finished photos only. Waiters keep waiting, a load under way still stores its photo,
    // and avatars keep the copy they have.
    void clear() { images_.clear(); }

  private:
    struct Waiter {
        QPointer<UserAvatar> avatar;
        std::function<void(const QImage&)> deliver;
    };

    // Decoding runs apart from Qt's shared pool, which painting waits on.
    static QThreadPool* decodePool() { return WorkerPools::pool(QStringLiteral("avatarDecode"), 2); }

    void finish(const QString& url, const QImage& image) {
        if (!image.isNull()) images_.insert(url, image);
        // Takes the waiters out before calling any of them, so a callback that requests the same
        // address again starts a new load and cannot disturb this loop.
        std::vector<Waiter> waiting = std::move(waiting_[url]);
        waiting_.remove(url);
        for (Waiter& waiter : waiting) {
            // The callback uses the avatar directly, so it must not run once the avatar is gone.
            if (waiter.avatar) waiter.deliver(image);
        }
    }

    QNetworkAccessManager network_;
    QHash<QString, QImage> images_;
    QHash<QString, std::vector<Waiter>> waiting_;
};

// The first character of a word, keeping a surrogate pair whole.
QString firstCharacter(const QString& word) {
    if (word.size() >= 2 && word.at(0).isHighSurrogate() && word.at(1).isLowSurrogate()) return word.left(2);
    return word.left(1);
}

}  // namespace

UserAvatar::UserAvatar(const std::optional<QString>& photoUrl, const QString& name, QWidget* parent)
    : QWidget(parent), photoUrl_(photoUrl.value_or(QString())), name_(name) {
    setFixedSize(sizeHint());
    setAccessibleName(name);
    requestPhoto();
}

void UserAvatar::requestPhoto() {
    // Nothing to do without an address, during a load, or once the photo is here.
    if (photoUrl_.isEmpty() || loading_ || !photo_.isNull()) return;
    // Set before the request, since a cached photo calls back at once and resets it; set
    // afterwards, it would stay true and block later tries.
    loading_ = true;
    PhotoCache::instance().request(photoUrl_, this, [this](const QImage& image) {
        loading_ = false;
        setPhoto(image);
    });
}

void UserAvatar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    requestPhoto();  // a photo that failed before is tried again
}

// "  jane  ann doe" gives "JA" and "bob" gives "B": only the first two words count. A blank name
// gives an empty string, and paintEvent then draws the icon.
QString UserAvatar::initials(const QString& name) {
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    const QStringList words = name.trimmed().split(whitespace, Qt::SkipEmptyParts);
    if (words.isEmpty()) return {};
    QString result = firstCharacter(words[0]);
    if (words.size() >= 2) result += firstCharacter(words[1]);
    return result.toUpper();
}

void UserAvatar::clearCache() { PhotoCache::instance().clear(); }

void UserAvatar::setPhoto(const QImage& image) {
    photo_ = image;
    update();
    emit photoLoadFinished(!image.isNull());
}

void UserAvatar::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppThemes::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle(0, 0, 2 * kRadius, 2 * kRadius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.colors.primaryContainer);
    painter.drawEllipse(circle);

    if (!photoUrl_.isEmpty()) {
        // The photo fills the circle; while loading or after a failure the background shows alone.
        if (photo_.isNull()) return;
        QPainterPath clip;
        clip.addEllipse(circle);
        painter.setClipPath(clip);
        // Scales the photo to cover the circle and centres it. In a 40 by 40 circle a 400 by 200
        // photo becomes 80 by 40 and starts at x = -20; the clip cuts 20 off each side.
        const QSize side = photo_.size().scaled(circle.size().toSize(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(circle.center().x() - side.width() / 2.0,
                            circle.center().y() - side.height() / 2.0, side.width(), side.height());
        painter.drawImage(target, photo_);
        return;
    }

    const QColor foreground = theme.colors.onPrimaryContainer;
    const QString letters = initials(name_);
    if (letters.isEmpty()) {
        const QPixmap icon = AppIcons::pixmap(AppIcon::person, foreground, 20, devicePixelRatioF());
        // Half the icon's 20 pixels is taken from the centre on both axes, so it sits in the
        // middle.
        painter.drawPixmap(QPointF(kRadius - 10, kRadius - 10), icon);
        return;
    }
    QFont font = this->font();
    // Converts pixels to points with the screen's resolution, so the letters keep their size
    // relative to the circle: at 96 dpi, 14.4 pixels are 10.8 points.
    font.setPointSizeF(kRadius * 0.72 * 72.0 / logicalDpiY());  // 14.4 pixels
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(foreground);
    painter.drawText(circle, Qt::AlignCenter, letters);
}

}  // namespace quorvel
