/*
 * Messages wait in a queue and appear one at a time in a bar laid over the bottom of the host
 * widget. show() adds a message and, if the bar is free, showNext() fills the bar, places it and
 * starts its timer. The timer and the action button both end in hideCurrent(), which brings up the
 * next message through the event loop. showing_ is the state they share. The bar is moved again
 * when the host is resized, and screen readers get an alert for each message.
 */
#include "shared/view_components/snack_bar_messenger.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace quorvel {

namespace {
constexpr int kMargin = 24;
constexpr int kMaxWidth = 640;
constexpr const char* kBarProperty = "snackBarLabel";

// A screen reader meets the bar as an alert named by its message, so the message is spoken when it shows
// instead of waiting, unheard, for the user to come across it.
class SnackBarAccessible : public QAccessibleWidget {
  public:
    SnackBarAccessible(QWidget* bar, QLabel* label)
        : QAccessibleWidget(bar, QAccessible::AlertMessage), label_(label) {}

    QString text(QAccessible::Text kind) const override {
        // While the bar is hidden, the label may still hold the last message, so the plain
        // accessible name is given instead.
        if ((kind == QAccessible::Name || kind == QAccessible::Description) && label_ &&
            widget()->isVisible())
            return label_->text();
        return QAccessibleWidget::text(kind);
    }

  private:
    QPointer<QLabel> label_;
};

QAccessibleInterface* snackBarFactory(const QString&, QObject* object) {
    auto* bar = qobject_cast<QFrame*>(object);
    if (!bar) return nullptr;
    // The property marks a snack bar among all the frames Qt asks about; without it the value is
    // null and the frame keeps its usual interface.
    auto* label = bar->property(kBarProperty).value<QLabel*>();
    return label ? new SnackBarAccessible(bar, label) : nullptr;
}
}  // namespace

SnackBarMessenger::SnackBarMessenger(QWidget* host)
    : QObject(host),
      host_(host),
      bar_(new QFrame(host)),
      label_(new QLabel(bar_)),
      actionButton_(new QPushButton(bar_)),
      timer_(new QTimer(this)) {
    bar_->setObjectName(QStringLiteral("SnackBar"));
    bar_->setAttribute(Qt::WA_StyledBackground);
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(snackBarFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // Before anything asks for the bar's accessible interface, which is then kept.
    bar_->setProperty(kBarProperty, QVariant::fromValue(label_));
    bar_->setAccessibleName(QStringLiteral("Message"));
    label_->setWordWrap(true);
    label_->setTextInteractionFlags(Qt::NoTextInteraction);
    actionButton_->setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(bar_);
    layout->setContentsMargins(16, 10, 8, 10);
    layout->setSpacing(8);
    layout->addWidget(label_, 1);
    layout->addWidget(actionButton_, 0);
    bar_->hide();

    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &SnackBarMessenger::hideCurrent);
    connect(actionButton_, &QPushButton::clicked, this, [this] {
        // Taken out first, because hideCurrent() clears currentAction_. The bar is already free
        // when the action runs, so a message shown by the action need not wait for this one to
        // time out.
        auto action = std::exchange(currentAction_, {});
        hideCurrent();
        if (action) action();
    });
    host_->installEventFilter(this);
}

SnackBarMessenger* SnackBarMessenger::of(const QWidget* widget) {
    // The nearest frame holding a messenger; dialogs reach it through the window they belong to.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        // The search covers everything below each ancestor, so the messenger's host may be beside
        // the widget's own branch and not only above it.
        if (auto* messenger = w->findChild<SnackBarMessenger*>()) return messenger;
    }
    return nullptr;
}

void SnackBarMessenger::show(const QString& text, int seconds, const QString& actionLabel,
                             std::function<void()> action) {
    queue_.push_back(Message{text, seconds, actionLabel, std::move(action)});
    if (!showing_) showNext();
}

void SnackBarMessenger::hideCurrent() {
    if (!showing_) return;
    timer_->stop();
    bar_->hide();
    showing_ = false;
    // Drops whatever the action captured as soon as its message is gone.
    currentAction_ = {};
    // The next message follows from the event loop, so that a caller closing one is not re-entered.
    if (!queue_.empty())
        QTimer::singleShot(0, this, [this] {
            // A show() may have come in between and filled the bar already. It too takes the front
            // of the queue, so the order of messages holds.
            if (!showing_) showNext();
        });
}

bool SnackBarMessenger::isShowing() const { return showing_; }

QString SnackBarMessenger::currentText() const { return showing_ ? label_->text() : QString(); }

int SnackBarMessenger::currentDurationMs() const {
    return showing_ && timer_->isActive() ? timer_->interval() : 0;
}

void SnackBarMessenger::showNext() {
    if (queue_.empty()) return;
    Message message = std::move(queue_.front());
    queue_.pop_front();
    label_->setText(message.text);
    actionButton_->setVisible(!message.actionLabel.isEmpty());
    actionButton_->setText(message.actionLabel);
    currentAction_ = std::move(message.action);
    showing_ = true;
    // Comes after the text and the button are set, since the bar's height depends on how they wrap
    // at the chosen width.
    place();
    bar_->show();
    bar_->raise();
    // Sent once the bar is visible, because its accessible text is the message only then.
    QAccessibleEvent alert(bar_, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    timer_->start(message.seconds * 1000);
    emit messageShown(message.text);
}

void SnackBarMessenger::place() {
    // A host 1000 wide gives 640, the cap; one 500 wide gives 452. At 48 or less no room is left,
    // and the bar keeps its old geometry.
    const int width = qMin(kMaxWidth, host_->width() - 2 * kMargin);
    if (width <= 0) return;
    bar_->setFixedWidth(width);
    const int height = bar_->layout()->hasHeightForWidth() ? bar_->layout()->totalHeightForWidth(width)
                                                           : bar_->sizeHint().height();
    bar_->setFixedHeight(qMax(48, height));
    // In a host of 1000 by 700, a bar of 640 by 48 starts at x 180 and y 628.
    QRect shown(QPoint((host_->width() - width) / 2, host_->height() - bar_->height() - kMargin),
                bar_->size());
    // Above the controls that must stay in reach: the bar rises until it covers none of them.
    const QList<QWidget*> marked = host_->findChildren<QWidget*>();
    // Rising clear of one control can put the bar over another, so the controls are gone through
    // again after a move. Each move goes upwards, and the passes end when nothing overlaps or the
    // bar has passed the host's top edge.
    bool moved = true;
    while (moved) {
        moved = false;
        for (QWidget* widget : marked) {
            if (widget == bar_ || !widget->property(kKeepClearProperty).toBool() || !widget->isVisible())
                continue;
            // Mapped into the host's coordinates, the ones the bar, its child, is placed in.
            const QRect clear(widget->mapTo(host_, QPoint(0, 0)), widget->size());
            if (!shown.intersects(clear)) continue;
            // With a control whose top is at 640, the bar's bottom goes to 616 and a bar 48 high
            // then starts at y 569.
            shown.moveBottom(clear.top() - kMargin);
            moved = shown.top() >= 0;
        }
    }
    bar_->move(shown.topLeft());
}

void SnackBarMessenger::keepClear(QWidget* widget) {
    // Only sets the mark, which place() reads: a bar already on show does not move until it is
    // next placed.
    if (widget) widget->setProperty(kKeepClearProperty, true);
}

bool SnackBarMessenger::eventFilter(QObject* watched, QEvent* event) {
    // The resize is only observed and still reaches the host; a hidden bar is placed when its next
    // message shows.
    if (watched == host_ && event->type() == QEvent::Resize && showing_) place();
    return QObject::eventFilter(watched, event);
}

}  // namespace quorvel
