/*
 * Shows the update service's state as a bar that slides in and out, or hands over to a
 * ForcedUpdateDialog when the update is mandatory and can be installed here. Every service signal
 * leads to refresh(), which reads the whole state again and picks one of three outcomes: nothing,
 * the dialog, or the bar with its message and button. showBar() animates only real changes, and
 * the dialog opens from the event loop through maybeShowForcedDialog(). Once the user sets the
 * dialog aside, the bar takes its place.
 */
#include "vantrey_update_checker/src/update_banner.h"

#include "vantrey_update_checker/src/forced_update_dialog.h"
#include "vantrey_update_checker/src/update_service.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr int kIconSize = 22;

// The bar's icons, drawn in white so they read on both bar colours.
QPixmap updateIcon(qreal ratio) {
    // Allocated in device pixels, 44 x 44 at ratio 2, and drawn in the 22 logical units that the
    // coordinates below use.
    QPixmap pixmap(QSize(kIconSize, kIconSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // A down arrow into a tray.
    p.drawLine(QPointF(11, 3), QPointF(11, 13.5));
    p.drawPolyline(QPolygonF({QPointF(6.5, 9.5), QPointF(11, 14), QPointF(15.5, 9.5)}));
    p.drawPolyline(QPolygonF({QPointF(3.5, 13), QPointF(3.5, 18.5), QPointF(18.5, 18.5), QPointF(18.5, 13)}));
    return pixmap;
}

QPixmap errorIcon(qreal ratio) {
    QPixmap pixmap(QSize(kIconSize, kIconSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2.0));
    p.drawEllipse(QRectF(2.5, 2.5, 17, 17));
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11, 6.8), QPointF(11, 12.2));
    p.drawPoint(QPointF(11, 15.6));
    return pixmap;
}

// A small turning arc: the download is running, however little is known about its size.
class BannerSpinner : public QWidget {
  public:
    // The animation's value serves as the angle in degrees, one turn a second; each change merely
    // asks for a repaint.
    explicit BannerSpinner(QWidget* parent) : QWidget(parent), turn_(new QVariantAnimation(this)) {
        setFixedSize(18, 18);
        turn_->setStartValue(0);
        turn_->setEndValue(360);
        turn_->setDuration(1000);
        // -1 repeats without end; hideEvent() is what stops it.
        turn_->setLoopCount(-1);
        connect(turn_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

  protected:
    // Runs only while shown, so a hidden spinner causes no timer ticks or repaints.
    void showEvent(QShowEvent*) override { turn_->start(); }
    void hideEvent(QHideEvent*) override { turn_->stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        const int angle = turn_->currentValue().toInt();
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. The
        // minus sign makes it turn clockwise: at 90 the arc starts at -1440, which is six o'clock,
        // and spans three quarters of the circle.
        p.drawArc(QRectF(2, 2, 14, 14), -angle * 16, 270 * 16);
    }

  private:
    QVariantAnimation* turn_;
};

}  // namespace

UpdateBanner::UpdateBanner(UpdateService& service, QWidget* parent) : QWidget(parent), service_(service) {
    setObjectName(QStringLiteral("UpdateBanner"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    bar_ = new QFrame(this);
    bar_->setObjectName(QStringLiteral("UpdateBannerBar"));
    bar_->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(16, 6, 10, 6);
    row->setSpacing(12);

    icon_ = new QLabel(bar_);
    icon_->setFixedSize(kIconSize, kIconSize);
    row->addWidget(icon_);
    text_ = new QLabel(bar_);
    text_->setObjectName(QStringLiteral("UpdateBannerText"));
    text_->setWordWrap(true);
    row->addWidget(text_, 1);

    spinner_ = new BannerSpinner(bar_);
    row->addWidget(spinner_);
    percent_ = new QLabel(bar_);
    percent_->setObjectName(QStringLiteral("UpdateBannerPercent"));
    percent_->setMinimumWidth(percent_->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(percent_);
    button_ = new QPushButton(bar_);
    button_->setObjectName(QStringLiteral("UpdateBannerButton"));
    button_->setCursor(Qt::PointingHandCursor);
    row->addWidget(button_);
    bar_->setMinimumHeight(48);
    column->addWidget(bar_);

    // Starts collapsed, matching barWanted_ being false, so the first showBar(true) slides in from
    // 0.
    bar_->setMaximumHeight(0);
    bar_->hide();
    animation_ = new QPropertyAnimation(bar_, "maximumHeight", this);
    animation_->setDuration(kTransitionMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    // One handler serves both directions; barWanted_ tells which one has just ended. Hiding waits
    // until the bar has shrunk, or it would vanish at once.
    connect(animation_, &QPropertyAnimation::finished, this, [this] {
        if (barWanted_) {
            bar_->setMaximumHeight(QWIDGETSIZE_MAX);  // free to grow when the text wraps
        } else {
            bar_->hide();
        }
    });

    // Tests the same condition that refresh() uses for the label, so "Release page" opens the page
    // and the other labels start the update. The two must be changed together.
    connect(button_, &QPushButton::clicked, this, [this] {
        if (service_.canInstall()) {
            service_.performUpdate();
        } else {
            service_.openReleasePage();
        }
    });
    // One slot for all four signals: the order in which the service emits them does not matter, as
    // each call reads everything again.
    connect(&service_, &UpdateService::statusChanged, this, &UpdateBanner::refresh);
    connect(&service_, &UpdateService::forcedChanged, this, &UpdateBanner::refresh);
    connect(&service_, &UpdateService::errorChanged, this, &UpdateBanner::refresh);
    connect(&service_, &UpdateService::progressChanged, this, &UpdateBanner::refresh);
    refresh();
}

// Rounds to the nearest whole percent: 0.426 gives "43%", and 0.996 already reads "100%". The
// forced dialog uses it too, so both show the same figure.
QString UpdateBanner::percentText(double progress) {
    return QStringLiteral("%1%").arg(static_cast<int>(std::lround(progress * 100.0)));
}

ForcedUpdateDialog* UpdateBanner::forcedDialog() const { return dialog_; }

QString UpdateBanner::text() const { return text_->text(); }

// isHidden() reports the button's own flag, so the answer is right even while the surrounding
// window is not on screen.
QString UpdateBanner::buttonText() const { return button_->isHidden() ? QString() : button_->text(); }

QString UpdateBanner::percent() const { return percent_->isHidden() ? QString() : percent_->text(); }

// The cases are tested in order of precedence: up to date, then forced and installable, then the
// ordinary bar. The first two return early and leave the bar's texts as they were.
void UpdateBanner::refresh() {
    const UpdateStatus status = service_.status();
    if (status == UpdateStatus::upToDate) {
        showBar(false);
        if (dialog_) dialog_->release();
        return;
    }
    const bool installs = service_.canInstall();
    // The dialog needs an update that can be installed here; a forced one that cannot be falls
    // through to the bar, which offers the release page instead.
    if (service_.forced() && installs && !forcedSetAside_) {
        showBar(false);
        // After the current frame, so the page under it is drawn first.
        if (!dialogOpen_ && !dialogScheduled_) {
            // Covers the gap until the timer fires. Several signals can arrive before that, and
            // without the flag each would queue another call.
            dialogScheduled_ = true;
            QTimer::singleShot(0, this, &UpdateBanner::maybeShowForcedDialog);
        }
        return;
    }
    // An open dialog has no place beside the bar, for example when the update is no longer forced
    // or can no longer be installed.
    if (dialog_) dialog_->release();

    const std::optional<QString> error = service_.error();
    const std::optional<double> progress = service_.progress();
    showsError_ = error.has_value();
    const QColor background = showsError_ ? kErrorColor : kInfoColor;
    // Progress signals come often, and setting a style sheet restyles the whole bar; both sheet
    // and icon depend only on error or no error, so they change with the colour.
    if (background != barColor_) {
        barColor_ = background;
        bar_->setStyleSheet(
            QStringLiteral(
                "#UpdateBannerBar { background: %1; }"
                "#UpdateBannerBar QLabel { color: white; font-size: 14px; background: transparent; }"
                "#UpdateBannerBar QPushButton { color: white; background: transparent; border: none; "
                "border-radius: 18px; padding: 8px 16px; font-size: 14px; font-weight: 600; min-height: "
                "20px; }"
                "#UpdateBannerBar QPushButton:hover { background: rgba(255, 255, 255, 40); }"
                "#UpdateBannerBar QPushButton:pressed { background: rgba(255, 255, 255, 70); }"
                "#UpdateBannerBar QPushButton:focus { background: rgba(255, 255, 255, 55); }")
                .arg(background.name()));
        // On an ordinary screen the icon is still drawn at double resolution and scaled down by
        // the label.
        const qreal ratio = devicePixelRatioF() > 1.0 ? devicePixelRatioF() : 2.0;
        icon_->setPixmap(showsError_ ? errorIcon(ratio) : updateIcon(ratio));
    }

    QString message;
    // The error goes first because it says why the last attempt failed; a missing installer goes
    // before the wording that promises one.
    if (error) {
        message = *error;
    } else if (!installs) {
        message = service_.forced()
                      ? QStringLiteral("This version is no longer supported. A new version is available.")
                      : QStringLiteral("A new version is available.");
    } else if (status == UpdateStatus::webRefresh) {
        message = QStringLiteral("A new version is available.");
    } else {
        message = QStringLiteral("A new version is available to install.");
    }
    text_->setText(message);
    text_->setAccessibleName(message);

    const bool downloading = progress.has_value();
    spinner_->setVisible(downloading);
    percent_->setVisible(downloading);
    if (downloading) percent_->setText(percentText(*progress));
    percent_->setAccessibleName(percent_->text());
    const bool pageKnown = !service_.releasePageUrl().isEmpty();
    // Hidden during a download, so a second one cannot be started from here, and also when there
    // is neither an installer nor a page to open.
    button_->setVisible(!downloading && (installs || pageKnown));
    button_->setText(!installs                            ? QStringLiteral("Release page")
                     : error                              ? QStringLiteral("Retry")
                     : status == UpdateStatus::webRefresh ? QStringLiteral("Refresh")
                                                          : QStringLiteral("Update"));
    button_->setAccessibleName(button_->text());
    // Comes last because showBar() measures the bar with the message just set.
    showBar(true);
}

void UpdateBanner::showBar(bool shown) {
    // refresh() calls this on every signal; without the early return each progress step would
    // restart the slide.
    if (shown == barWanted_) return;
    barWanted_ = shown;
    animation_->stop();
    if (shown) {
        bar_->show();
        // Continues from where an interrupted slide stood. The smaller value is the real height in
        // both directions: a settled bar is 48 high, say, with a maximum of QWIDGETSIZE_MAX, and
        // shrinking from that maximum would show no movement for most of the time.
        animation_->setStartValue(std::min(bar_->height(), bar_->maximumHeight()));
        // The height the bar settles at: the wrapped text's at the current width.
        const int settled =
            bar_->layout()->hasHeightForWidth() ? bar_->layout()->totalHeightForWidth(width()) : -1;
        // Takes the tallest of the three; -1 drops out when the layout has no height for width. A
        // wrapped text needing 64 with a minimum of 48 settles at 64.
        animation_->setEndValue(std::max({settled, bar_->sizeHint().height(), bar_->minimumHeight()}));
    } else {
        animation_->setStartValue(std::min(bar_->height(), bar_->maximumHeight()));
        animation_->setEndValue(0);
    }
    animation_->start();
}

// Runs one turn of the event loop after refresh() asked for it, so it checks every condition
// again: the service may have changed its mind meanwhile.
void UpdateBanner::maybeShowForcedDialog() {
    // Cleared before the early return, or a cancelled attempt would block all later ones.
    dialogScheduled_ = false;
    if (dialogOpen_ || forcedSetAside_ || !service_.forced() || !service_.canInstall() ||
        service_.status() == UpdateStatus::upToDate)
        return;
    dialogOpen_ = true;
    auto* dialog = new ForcedUpdateDialog(service_, window());
    // The dialog deletes itself after closing; this class only watches it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog_ = dialog;
    connect(dialog, &QDialog::finished, this, [this] { dialogOpen_ = false; });
    connect(dialog, &ForcedUpdateDialog::setAside, this, [this] {
        // Set before refresh(), which would otherwise find the update still forced and schedule
        // the dialog again.
        forcedSetAside_ = true;
        refresh();
    });
    // Covers a dialog destroyed without finishing, as when its parent window is deleted.
    connect(dialog, &QObject::destroyed, this, [this] { dialogOpen_ = false; });
    // Returns at once, unlike exec(), and blocks only the parent window; the outcome arrives
    // through the signals above.
    dialog->open();
}

}  // namespace quorvel
