/*
 * Every visible spinner repaints on the ticks of one shared timer and draws an arc at the shared
 * angle, so all of them turn in step. Show and hide events call follow(), which connects the
 * widget to the ticker and keeps the count of shown spinners. The timer starts with the first and
 * stops with the last.
 */
#include "shared/view_components/progress_spinner.h"

#include <QPainter>
#include <QTimer>

namespace quorvel {

namespace {

constexpr int kTickMs = 50;
// At 18 degrees every 50 ms, a full turn takes 20 ticks, or one second.
constexpr int kDegreesPerTick = 18;

// The one timer every spinner follows; it runs only while some spinner is shown.
class SpinnerTicker : public QObject {
  public:
    static SpinnerTicker& instance() {
        static auto* ticker = new SpinnerTicker();
        return *ticker;
    }
    QTimer timer;
    int angle = 0;
    int shown = 0;

    void addShown() {
        if (shown++ == 0) timer.start();
    }
    void removeShown() {
        if (shown > 0 && --shown == 0) timer.stop();
    }

  private:
    SpinnerTicker() {
        timer.setInterval(kTickMs);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { angle = (angle + kDegreesPerTick) % 360; });
    }
};

}  // namespace

ProgressSpinner::ProgressSpinner(int diameter, QWidget* parent) : QWidget(parent), diameter_(diameter) {
    setFixedSize(diameter, diameter);
    setAccessibleName(QStringLiteral("Loading"));
}

QSize ProgressSpinner::sizeHint() const { return {diameter_, diameter_}; }

// A spinner destroyed while shown must still give up its place in the count, or the timer would
// run on with nothing to turn.
ProgressSpinner::~ProgressSpinner() { follow(false); }

void ProgressSpinner::follow(bool on) {
    // Repeated calls with the same value change nothing, so a spinner is counted at most once.
    if (on == following_) return;
    following_ = on;
    SpinnerTicker& ticker = SpinnerTicker::instance();
    if (on) {
        ticker.addShown();
        tick_ = connect(&ticker.timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    } else {
        disconnect(tick_);
        ticker.removeShown();
    }
}

void ProgressSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    follow(true);
}

void ProgressSpinner::hideEvent(QHideEvent* event) {
    follow(false);
    QWidget::hideEvent(event);
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // An eighth of the diameter, but at least 1.5: 16 gives 2, while 8 would give 1 and is raised.
    const qreal pen = std::max(1.5, diameter_ / 8.0);
    p.setPen(QPen(palette().color(QPalette::Highlight), pen, Qt::SolidLine, Qt::RoundCap));
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    // QPainter counts in sixteenths of a degree, anticlockwise, so the minus sign turns the arc
    // clockwise. It spans 270 degrees and leaves a quarter open.
    p.drawArc(box, -SpinnerTicker::instance().angle * 16, 270 * 16);
}

}  // namespace quorvel
