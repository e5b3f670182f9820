#pragma once

#include "shared/auth/auth_service.h"
#include "shared/auth/sign_in_cancellation.h"
#include "shared/services/app_services.h"
#include "shared/store/remote/server_choice.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QThreadPool;

namespace quorvel {

// The home page while nobody is signed in: e-mail sign-in, account creation, password reset, Google sign-in
// and the second-factor step. It never navigates: once the account service reports a user, the frame's gate
// replaces it. Every service call runs off the UI thread; results apply only while the screen still exists.
class LoginScreen : public QWidget {
    Q_OBJECT
  public:
    // The logo shown above the card.
    static inline const QString kLogoAsset = QStringLiteral(":/assets/images/logo-narrow.svg");
    // The setting holding the address of a Google logo for the Google button. None by default: the button
    // fetches nothing from the web unless told to, and shows its own icon.
    static inline const QString kGoogleLogoUrlKey = QStringLiteral("google/logoUrl");
    static inline const QString kDefaultGoogleLogoUrl;
    static inline const QString kUnsupportedFactorMessage =
        QStringLiteral("Unsupported two-factor method. Please contact support.");
    static constexpr int kMaxCardWidth = 440;

    explicit LoginScreen(AppServices services, QWidget* parent = nullptr);
    // Stops a Google sign-in still waiting on the browser, so that closing the program does not wait for it.
    ~LoginScreen() override;

    // The pool the screen's account calls run on, apart from Qt's shared pool. It belongs to the application,
    // so that a screen going away never waits for a call in progress.
    static QThreadPool* workerPool();

    // The first password rule the text breaks, in the order the rules are checked; none when it keeps them
    // all.
    static std::optional<QString> validatePassword(const QString& password);
    // The heading image: the asset at assetPath with rounded corners, or a tinted band with a dashboard icon
    // when the asset cannot be loaded.
    static QWidget* buildLogo(const QString& assetPath, QWidget* parent = nullptr);

    // Finishes a sign-in that needs a second factor: asks for the authenticator code and resolves with it.
    void completeMfaSignIn(std::shared_ptr<MultiFactorResolver> resolver);

    bool isLoading() const { return loading_; }
    // The error line under the password field; empty when none shows.
    QString errorMessage() const;

    QLineEdit* emailField() const { return email_; }
    QLineEdit* passwordField() const { return password_; }
    QAction* obscureToggle() const { return obscureToggle_; }
    QPushButton* forgotPasswordButton() const { return forgot_; }
    QPushButton* signInButton() const { return signIn_; }
    QPushButton* createAccountButton() const { return register_; }
    QPushButton* googleButton() const { return google_; }
    QLabel* errorLabel() const { return error_; }
    QProgressBar* progressIndicator() const { return progress_; }
    // "Cancel" under the progress indicator, shown while a Google sign-in waits on the browser.
    QPushButton* cancelGoogleButton() const { return cancelGoogle_; }
    QLabel* googleWaitLabel() const { return googleWait_; }
    bool isWaitingForGoogle() const { return googleSignIn_ != nullptr; }
    // "Server: This computer" (or the server's name) under the card; opens the server choice.
    QPushButton* serverButton() const { return server_; }
    // The server dialog while it is open, else null.
    QDialog* serverDialog() const { return serverDialog_; }
    // Whether the stored server choice has been read and the link shows it.
    bool serverChoiceLoaded() const { return serverChoiceLoaded_; }
    // Whether the Google button shows the loaded logo rather than the fallback icon.
    bool hasGoogleLogo() const { return !googleLogo_.isNull(); }

  signals:
    // The stored server choice has been read and the link under the card shows it.
    void serverChoiceShown();
    // A background step (sign-in, registration, reset mail, second factor, Google) has been taken in.
    void operationFinished();
    // The Google logo has loaded, or failed to and the fallback icon stays.
    void googleLogoSettled(bool loaded);

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* buildCard();
    void signIn();
    void registerAccount();
    void forgotPassword();
    void sendPasswordReset(const QString& email);
    void signInWithGoogle();
    // Stops waiting for the browser at once and gives the buttons back, with no message; whatever the browser
    // answers afterwards changes nothing.
    void cancelGoogleSignIn();
    void endGoogleWait();
    void resolveSecondFactor(std::shared_ptr<MultiFactorResolver> resolver, const QString& enrolmentId,
                             const QString& code);
    void loadGoogleLogo();
    void loadServerChoice();
    void showServerChoice(const ServerChoice& choice);
    void openServerDialog();

    void setLoading(bool loading);
    // The error line; a screen reader hears it with each field in about too.
    void setError(const QString& message, std::initializer_list<QWidget*> about = {});
    void setObscure(bool obscure);
    void finish();
    // Handles a failure of sign-in, registration or the second factor: an account error goes on the error
    // line, anything else is logged under operation.
    void showFailure(const char* operation, const std::exception_ptr& error);
    void showGoogleFailure(const std::exception_ptr& error);
    void showSnackBar(const QString& text);
    void refreshIcons();
    void nameFieldButtons();

    AppServices services_;
    QWidget* page_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* password_ = nullptr;
    QAction* emailIcon_ = nullptr;
    QAction* lockIcon_ = nullptr;
    QAction* obscureToggle_ = nullptr;
    QPushButton* forgot_ = nullptr;
    QLabel* error_ = nullptr;
    QStackedWidget* actions_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QWidget* buttons_ = nullptr;
    QPushButton* signIn_ = nullptr;
    QPushButton* register_ = nullptr;
    QPushButton* google_ = nullptr;
    QPushButton* cancelGoogle_ = nullptr;
    QPushButton* server_ = nullptr;
    QPointer<QDialog> serverDialog_;
    ServerChoice serverChoice_;
    bool serverChoiceLoaded_ = false;
    QImage googleLogo_;
    QWidget* googleDivider_ = nullptr;
    QLabel* googleWait_ = nullptr;
    // The Google sign-in in progress; null when none is.
    std::shared_ptr<SignInCancellation> googleSignIn_;

    bool loading_ = false;
    QPointer<QWidget> focusBeforeLoading_;
    QPointer<QWidget> errorField_;
    bool obscure_ = true;
};

}  // namespace quorvel
