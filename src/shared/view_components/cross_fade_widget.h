#pragma once

#include <QWidget>

namespace quorvel {

// A picture of a widget as it looked, laid over it and faded out, so that a change of look (a new theme)
// blends in instead of snapping. It removes itself when the fade ends.
class CrossFadeWidget : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kDurationMs = 200;

    // Takes the picture of target now; call before changing its look. Returns null when target is not shown.
    static CrossFadeWidget* start(QWidget* target, int durationMs = kDurationMs);

    const QPixmap& picture() const { return picture_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    CrossFadeWidget(QWidget* target, QPixmap picture);

    QPixmap picture_;
    qreal opacity_ = 1.0;
};

}  // namespace quorvel
