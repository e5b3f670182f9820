/*
 * Turns the sync state into one line of text, a coloured dot and up to two buttons. setState keeps
 * a copy of the state and calls refresh, which works out the whole look from state_ alone; a
 * palette or style change reaches the same method through changeEvent. Since refresh sets a style
 * sheet, and that is itself a style change, refreshing_ stops it from running inside itself.
 * Clicks are only passed on as signals, so whoever owns the widget must act on them and call
 * setState with the result.
 */
#include "shared/view_components/sync_status_widget.h"

#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace quorvel {

namespace {
constexpr int kDotSize = 14;
const QString kSeparator = QStringLiteral(" \u00B7 ");
}  // namespace

SyncStatusWidget::SyncStatusWidget(QWidget* parent)
    : QFrame(parent),
      dot_(new QLabel(this)),
      label_(new QLabel(this)),
      checkServer_(new QPushButton(this)),
      tryNow_(new QPushButton(this)),
      review_(new QPushButton(this)) {
    setObjectName(QStringLiteral("SyncStatus"));
    setAttribute(Qt::WA_StyledBackground);
    label_->setObjectName(QStringLiteral("SyncStatusText"));
    label_->setWordWrap(true);
    label_->setTextInteractionFlags(Qt::NoTextInteraction);
    dot_->setFixedSize(kDotSize, kDotSize);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 5, 16, 5);
    row->setSpacing(8);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    row->addWidget(label_, 1);
    // The buttons stand in the row in the order of the calls below. Each starts hidden, and
    // refresh decides when it shows.
    auto lineButton = [&](QPushButton* button, const char* objectName, const QString& text) {
        button->setObjectName(QString::fromLatin1(objectName));
        button->setText(text);
        button->setAccessibleName(text);
        button->setProperty("variant", "text");
        button->setStyleSheet(QStringLiteral("font-size: 13px; padding: 2px 8px; min-height: 16px;"));
        button->setAutoDefault(false);
        button->setVisible(false);
        row->addWidget(button, 0, Qt::AlignVCenter);
    };
    lineButton(tryNow_, "SyncStatusTryNow", QStringLiteral("Try now"));
    connect(tryNow_, &QPushButton::clicked, this, &SyncStatusWidget::tryNowRequested);
    lineButton(review_, "SyncStatusReview", QStringLiteral("Review"));
    // Must follow lineButton, which has just set the accessible name to the bare button text.
    review_->setAccessibleName(QStringLiteral("Review undone changes"));
    connect(review_, &QPushButton::clicked, this, &SyncStatusWidget::reviewRequested);
    lineButton(checkServer_, "SyncStatusCheckServer", QStringLiteral("Check the server"));
    connect(checkServer_, &QPushButton::clicked, this, &SyncStatusWidget::checkServerRequested);
    setVisible(false);
}

// Zero and negative counts give an empty string, which refresh takes as "leave this part out".
QString SyncStatusWidget::pendingText(int pending) {
    if (pending <= 0) return {};
    if (pending == 1) return QStringLiteral("1 change not sent yet");
    return QString::number(pending) + QStringLiteral(" changes not sent yet");
}

QString SyncStatusWidget::undoneText(int undone) {
    if (undone <= 0) return {};
    if (undone == 1) return QStringLiteral("1 change undone");
    return QString::number(undone) + QStringLiteral(" changes undone");
}

void SyncStatusWidget::setState(const SyncMonitor::State& state) {
    state_ = state;
    refresh();
}

// Asks isHidden rather than isVisible, so the text is also returned while the widget is due to
// show but its window is not on screen yet.
QString SyncStatusWidget::text() const { return isHidden() ? QString() : label_->text(); }

void SyncStatusWidget::refresh() {
    if (refreshing_) return;  // its own style sheet change comes back here
    // Stays set until the last line of refresh. An early return in between would block every later
    // update.
    refreshing_ = true;
    QString text;
    QString tip;
    // A changed certificate wins over being offline: with both, only the warning is shown. With
    // neither, text and tip stay empty here, which also clears an old tooltip below.
    if (state_.certificateChanged) {
        text = kCertificateChanged;
        tip = state_.problem;
    } else if (!state_.online) {
        text = kOffline;
        tip = state_.problem.isEmpty() ? QStringLiteral("The server cannot be reached.") : state_.problem;
    }
    // Parts are joined only where there is something before them. Offline with 3 unsent and 1
    // undone gives "Offline · 3 changes not sent yet · 1 change undone"; online with the same
    // counts starts at "3 changes".
    if (const QString pending = pendingText(state_.pending); !pending.isEmpty()) {
        text = text.isEmpty() ? pending : text + kSeparator + pending;
    }
    if (const QString undone = undoneText(state_.undone); !undone.isEmpty()) {
        text = text.isEmpty() ? undone : text + kSeparator + undone;
    }
    label_->setText(text);
    setToolTip(tip);
    label_->setToolTip(tip);
    setAccessibleName(text);
    setAccessibleDescription(tip);

    const AppTheme& theme = AppThemes::current();
    const ColorScheme& c = theme.colors;
    QColor background = c.surfaceContainerHigh;
    QColor foreground = c.onSurfaceVariant;
    QColor dot = c.primary;
    if (state_.certificateChanged) {
        background = c.errorContainer;
        foreground = c.onErrorContainer;
        dot = theme.danger;
    } else if (!state_.online) {
        dot = theme.waiting;  // waiting, nothing lost
    }
    // The selectors depend on the object names set in the constructor. The divider is written with
    // its alpha, which plain name() would drop.
    setStyleSheet(
        QStringLiteral("QFrame#SyncStatus { background: %1; border-top: 1px solid %2; }"
                       "QLabel#SyncStatusText { color: %3; font-size: 13px; background: transparent; }")
            .arg(background.name(), theme.divider.name(QColor::HexArgb), foreground.name()));
    dot_->setPixmap(AppIcons::pixmap(AppIcon::dot, dot, kDotSize, devicePixelRatioF()));
    checkServer_->setVisible(state_.certificateChanged);
    // Never shown together with "Check the server": the certificate case excludes it.
    tryNow_->setVisible(!state_.online && !state_.certificateChanged);
    review_->setVisible(state_.undone > 0);
    // Each state that shows a button also adds text, so hiding the empty line never takes a needed
    // button away.
    setVisible(!text.isEmpty());
    refreshing_ = false;
}

void SyncStatusWidget::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // The colours follow a theme change.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refresh();
}

}  // namespace quorvel
