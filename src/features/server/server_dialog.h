#pragma once

#include "shared/store/remote/remote_endpoint.h"
#include "shared/store/remote/server_choice.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QThreadPool;

namespace quorvel {

class ProgressSpinner;

// Chooses where the program keeps its data: this computer, or a quorvel-server. Connecting reads the server's
// certificate off the UI thread and shows its fingerprint for the user to compare with the one the server
// printed; only "Trust and use this server" stores the choice (pinning that certificate) and restarts the
// program's services. A certificate other than the one already accepted for the same address is refused
// until the user forgets that server on purpose.
class ServerDialog : public QDialog {
    Q_OBJECT
  public:
    enum class Step { editing, connecting, confirming, refused, saving };

    static inline const QString kAddressPlaceholder = QStringLiteral("https://home-server:8443");

    explicit ServerDialog(ServerChoice current, QWidget* parent = nullptr);
    ~ServerDialog() override;

    // The pool the certificate reads and the saving run on. It belongs to the application, so that a dialog
    // closed during a slow connection never waits for it.
    static QThreadPool* workerPool();
    // What runs once a new choice is stored; by default the program's services are built again on it.
    static void setRestartHook(std::function<void()> hook);

    Step step() const { return step_; }
    // The choice as stored now (after "Forget this server" or saving, the new one).
    const ServerChoice& currentChoice() const { return current_; }
    // The message under the address (a failed connection, a bad address); empty when none shows.
    QString errorText() const;
    // The fingerprint shown for the user to compare, as one line of hex pairs; empty when none shows.
    QString shownFingerprint() const;

    QRadioButton* thisComputerOption() const { return thisComputer_; }
    QRadioButton* serverOption() const { return server_; }
    QLineEdit* addressField() const { return address_; }
    // "Connect", "Use this computer" or "Trust and use this server", as the step asks.
    QPushButton* mainButton() const { return main_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* forgetButton() const { return forget_; }
    QLabel* fingerprintLabel() const { return fingerprint_; }
    QLabel* warningLabel() const { return warning_; }
    ProgressSpinner* spinner() const { return spinner_; }

  signals:
    void stepChanged(quorvel::ServerDialog::Step step);
    // A new choice was stored; the program's services restart on it.
    void choiceSaved(const quorvel::ServerChoice& choice);

  public slots:
    void reject() override;

  protected:
    void done(int result) override;

  private:
    void runMain();
    void connectToServer();
    void cancelConnecting();
    void showIdentity(const QString& baseUrl, const ServerIdentity& identity);
    void forgetServer();
    void save(const ServerChoice& choice);
    void setStep(Step step);
    // The error line; heard with the address too when it is about the address.
    void setError(const QString& message, QWidget* about = nullptr);
    void updateControls();
    void fitHeight();

    ServerChoice current_;
    Step step_ = Step::editing;
    // Every connection gets a number; an answer for another number (one cancelled meanwhile) is dropped.
    int attempt_ = 0;
    QString probedUrl_;
    std::optional<ServerIdentity> probed_;
    bool forgotten_ = false;
    bool restartAsked_ = false;

    QRadioButton* thisComputer_;
    QRadioButton* server_;
    QLineEdit* address_;
    QLabel* error_;
    QWidget* connecting_;
    QLabel* connectingText_;
    ProgressSpinner* spinner_;
    QWidget* identity_;
    QLabel* identityText_;
    QLabel* fingerprint_;
    QLabel* warning_;
    QPushButton* forget_;
    QPushButton* cancel_;
    QPushButton* main_;
};

}  // namespace quorvel
