#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

namespace quorvel {

// A person's round picture (radius 20): the photo when there is an address, otherwise the initials of the
// name, or a person icon when the name has none. Photos are fetched and decoded off the UI thread and kept in
// memory for the rest of the run; a photo that failed to load is tried again the next time the avatar is
// shown.
class UserAvatar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRadius = 20;

    UserAvatar(const std::optional<QString>& photoUrl, const QString& name, QWidget* parent = nullptr);

    // Up to two upper-case letters: the first characters of the first two words of the trimmed name.
    static QString initials(const QString& name);

    bool hasPhotoAddress() const { return !photoUrl_.isEmpty(); }
    // The photo once loaded; null while loading or when loading failed.
    const QImage& photo() const { return photo_; }

    QSize sizeHint() const override { return {2 * kRadius, 2 * kRadius}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Forgets every cached photo (tests start from an empty cache).
    static void clearCache();

  signals:
    // The photo's fetch ended: loaded, or failed (the background stays).
    void photoLoadFinished(bool loaded);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void requestPhoto();
    void setPhoto(const QImage& image);

    QString photoUrl_;
    QString name_;
    QImage photo_;
    bool loading_ = false;
};

}  // namespace quorvel
