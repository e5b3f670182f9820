/*
 * Keeps a list of pushed screens over one home page and shows the topmost that still exists. push
 * records the screen, its result handler and the widget that had focus; popScreen undoes this in
 * reverse and then calls the handler. Screens and focus widgets are held in QPointers, which turn
 * null if the widget is destroyed elsewhere.
 */
#include "shared/view_components/navigator.h"

#include <QApplication>

#include <algorithm>

namespace quorvel {

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) { setObjectName(QStringLiteral("Navigator")); }

// The search starts at the parent, so a navigator passed in finds the one around it, not itself.
Navigator* Navigator::of(const QWidget* widget) {
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* navigator = qobject_cast<Navigator*>(w)) return navigator;
    }
    return nullptr;
}

void Navigator::setHome(QWidget* home) {
    // Without this check, setting the same page again would delete the page that is to be shown.
    if (home_ == home) return;
    if (home_) {
        removeWidget(home_);
        // Deletion waits for the event loop, as the call may come from a handler inside the old
        // page.
        home_->deleteLater();
    }
    home_ = home;
    if (home_) insertWidget(0, home_);
    showTop();
}

void Navigator::push(QWidget* screen, ResultHandler onResult) {
    // Read before the new screen is shown, because that can move the focus. Focus outside the
    // navigator is stored as null.
    QWidget* focused = QApplication::focusWidget();
    entries_.push_back(Entry{screen, std::move(onResult), isAncestorOf(focused) ? focused : nullptr});
    addWidget(screen);
    showTop();
    screen->setFocus();
}

void Navigator::pop(bool result) {
    if (entries_.empty()) return;
    popScreen(entries_.back().screen, result);
}

// With A, B and C pushed in that order, closing A with true hands false to C, then false to B,
// then true to A. A screen that is not in the list is ignored.
void Navigator::popScreen(QWidget* screen, bool result) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [screen](const Entry& e) { return e.screen == screen; });
    if (it == entries_.end()) return;
    // Screens above the closed one go first, as if each had been closed without a change.
    while (entries_.back().screen != screen) popScreen(entries_.back().screen, false);
    // The entry leaves the list before its handler runs, so the handler finds the stack without
    // the closed screen.
    Entry entry = std::move(entries_.back());
    entries_.pop_back();
    if (entry.screen) {
        removeWidget(entry.screen);
        entry.screen->deleteLater();
    }
    showTop();
    // Focus left with the closed screen; a keyboard user carries on where he opened it.
    if (entry.returnFocus && entry.returnFocus->isVisible() && entry.returnFocus->isEnabled())
        entry.returnFocus->setFocus(Qt::OtherFocusReason);
    else if (QWidget* below = top(); below && !below->isAncestorOf(QApplication::focusWidget()))
        below->setFocus(Qt::OtherFocusReason);
    if (entry.onResult) entry.onResult(result);
}

void Navigator::popToHome() {
    while (!entries_.empty()) pop(false);
}

// Entries whose screen has been destroyed are passed over.
QWidget* Navigator::top() const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->screen) return it->screen;
    }
    return home_;
}

QWidget* Navigator::screenOf(const QWidget* widget) const {
    for (const Entry& entry : entries_) {
        if (entry.screen && (entry.screen == widget || entry.screen->isAncestorOf(widget)))
            return entry.screen;
    }
    return nullptr;
}

// The signal is sent even if the same page stays current, and closing several screens sends it
// once for each.
void Navigator::showTop() {
    if (QWidget* current = top()) setCurrentWidget(current);
    emit stackChanged();
}

}  // namespace quorvel
