#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>

class QFrame;
class QLabel;
class QPushButton;
class QTimer;
class QWidget;

namespace quorvel {

// The frame's one message bar: a floating bar at the bottom of the host widget. One message at a time; a
// message asked for while another shows waits its turn. Each closes by itself after its seconds.
class SnackBarMessenger : public QObject {
    Q_OBJECT
  public:
    static constexpr int kDefaultSeconds = 4;
    static constexpr const char* kKeepClearProperty = "snackBarKeepClear";

    // Marks a control the bar must never cover (a form's Save button, a link at the bottom of a page): while
    // it is shown, the bar rises above it.
    static void keepClear(QWidget* widget);

    explicit SnackBarMessenger(QWidget* host);

    // The messenger of the frame a widget is shown in, or null when there is none (the widget is not
    // mounted).
    static SnackBarMessenger* of(const QWidget* widget);

    void show(const QString& text, int seconds = kDefaultSeconds, const QString& actionLabel = {},
              std::function<void()> action = {});
    // Closes the message on screen now; the next queued one follows.
    void hideCurrent();

    bool isShowing() const;
    QString currentText() const;
    int queuedCount() const { return static_cast<int>(queue_.size()); }
    // Milliseconds after which the message on screen closes by itself (0 when none shows).
    int currentDurationMs() const;
    QFrame* bar() const { return bar_; }

  signals:
    void messageShown(const QString& text);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Message {
        QString text;
        int seconds;
        QString actionLabel;
        std::function<void()> action;
    };

    void showNext();
    void place();

    QWidget* host_;
    QFrame* bar_;
    QLabel* label_;
    QPushButton* actionButton_;
    QTimer* timer_;
    std::deque<Message> queue_;
    std::function<void()> currentAction_;
    bool showing_ = false;
};

}  // namespace quorvel
