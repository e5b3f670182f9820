#pragma once

#include "shared/store/remote/sync_monitor.h"

#include <QFrame>

class QLabel;
class QPushButton;

namespace quorvel {

// A slim line along the bottom of the window while the data lives on a server: "Offline" (the problem as
// tooltip) and "Try now" while the server is not reached, how many changes are still unsent, and a warning
// when the server shows another certificate than the accepted one, and how many refused changes wait to be
// reviewed ("Review"). Hidden while everything is sent, nothing waits and the server is reached.
class SyncStatusWidget : public QFrame {
    Q_OBJECT
  public:
    static inline const QString kOffline = QStringLiteral("Offline");
    static inline const QString kCertificateChanged = QStringLiteral(
        "The server's certificate has changed: someone may be intercepting the connection. "
        "Nothing is sent until this is sorted out.");

    explicit SyncStatusWidget(QWidget* parent = nullptr);

    void setState(const SyncMonitor::State& state);
    const SyncMonitor::State& state() const { return state_; }
    // The line as shown; empty while the widget is hidden.
    QString text() const;

    // "1 change not sent yet", "3 changes not sent yet"; empty for none.
    static QString pendingText(int pending);
    // "1 change undone", "2 changes undone"; empty for none.
    static QString undoneText(int undone);

    // "Check the server", shown with the changed-certificate warning.
    QPushButton* checkServerButton() const { return checkServer_; }
    // "Try now", shown while offline.
    QPushButton* tryNowButton() const { return tryNow_; }
    // "Review", shown while refused changes are listed.
    QPushButton* reviewButton() const { return review_; }

  signals:
    // The user wants to look at the server's certificate again (and forget the old one if it is right).
    void checkServerRequested();
    // The user wants the server tried at once rather than at the next retry.
    void tryNowRequested();
    // The user wants to see the refused changes, to re-apply or dismiss them.
    void reviewRequested();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void refresh();

    SyncMonitor::State state_;
    bool refreshing_ = false;
    QLabel* dot_;
    QLabel* label_;
    QPushButton* checkServer_;
    QPushButton* tryNow_;
    QPushButton* review_;
};

}  // namespace quorvel
