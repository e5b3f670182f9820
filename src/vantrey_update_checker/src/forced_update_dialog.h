#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace quorvel {

class UpdateService;

// Shown while the installed build is below the supported minimum. Nothing dismisses it: no close button,
// Escape and the window manager's close are refused. Its one action installs the update, which ends the
// program; a failed attempt shows its error here and can be retried.
class ForcedUpdateDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ForcedUpdateDialog(UpdateService& service, QWidget* parent = nullptr);

    QPushButton* updateButton() const { return button_; }
    QLabel* downloadLabel() const { return downloadLabel_; }
    QLabel* errorLabel() const { return errorLabel_; }
    // Shown after a failed attempt: an update that cannot be installed must not lock the program.
    QPushButton* continueButton() const { return continue_; }

    // Closes the dialog for good: the installed build is supported again.
    void release();

  public slots:
    void reject() override;

  signals:
    // The user goes on without the update after it failed; the dialog has closed.
    void setAside();

  public:
  protected:
    void closeEvent(QCloseEvent* event) override;

  protected:
    void showEvent(QShowEvent* event) override;
    // A new theme may set larger or bolder type: the texts are fitted again.
    void changeEvent(QEvent* event) override;

  private:
    void refresh();
    void fitContents();

    UpdateService& service_;
    QLabel* errorLabel_;
    QPushButton* button_;
    QPushButton* continue_;
    QLabel* downloadLabel_;
    bool released_ = false;
};

}  // namespace quorvel
