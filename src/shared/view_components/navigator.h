#pragma once

#include <QPointer>
#include <QStackedWidget>

#include <functional>
#include <vector>

namespace quorvel {

// The frame's page stack. The home page sits at the bottom; screens are pushed on top and, when they close,
// hand their result back to whoever opened them (true = stored data changed, so the opener reloads).
class Navigator : public QStackedWidget {
    Q_OBJECT
  public:
    using ResultHandler = std::function<void(bool changed)>;

    explicit Navigator(QWidget* parent = nullptr);

    // The navigator a widget is shown in (its nearest ancestor navigator), or null.
    static Navigator* of(const QWidget* widget);

    // Replaces the home page; pushed screens stay.
    void setHome(QWidget* home);
    QWidget* home() const { return home_; }

    // Shows screen on top; onResult runs once it is popped. Keyboard focus goes back to where it was when the
    // screen was pushed (the button that opened it), or to the page below when that is gone.
    void push(QWidget* screen, ResultHandler onResult = {});
    // Closes the top screen with a result. Does nothing when only the home page is left.
    void pop(bool result = false);
    // Closes the given screen and everything above it; the screen's result handler gets result.
    void popScreen(QWidget* screen, bool result = false);
    // Closes every pushed screen, handing each opener false.
    void popToHome();

    int pushedCount() const { return static_cast<int>(entries_.size()); }
    QWidget* top() const;
    // The pushed screen a widget belongs to; null when it is on the home page or not shown here.
    QWidget* screenOf(const QWidget* widget) const;

  signals:
    void stackChanged();

  private:
    struct Entry {
        QPointer<QWidget> screen;
        ResultHandler onResult;
        QPointer<QWidget> returnFocus;
    };

    void showTop();

    QPointer<QWidget> home_;
    std::vector<Entry> entries_;
};

}  // namespace quorvel
