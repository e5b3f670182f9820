#pragma once

#include "shared/services/app_services.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QThreadPool;
class QVBoxLayout;

namespace vantrey {
class VantreyAboutFooter;
}

namespace quorvel {

class AppHeader;
class ProgressSpinner;

// The signed-in user's own profile: display name and default currency (saved together), the e-mail address
// for reference, signing out and deleting the account, and the about footer.
class UserProfileScreen : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMessageSeconds = 4;
    // The maker's support address the about footer offers: a setting, with this default.
    static inline const QString kSupportEmailKey = QStringLiteral("about/supportEmail");
    static inline const QString kDefaultSupportEmail = QStringLiteral("support@vantrey.app");

    explicit UserProfileScreen(AppServices services, QWidget* parent = nullptr);
    ~UserProfileScreen() override;

    // The pool the screen's reads and writes run on; it belongs to the application, so closing the screen
    // never waits for a write in progress.
    static QThreadPool* workerPool();

    bool isLoaded() const { return loaded_; }
    bool isSaving() const { return saving_; }
    bool isDeleting() const { return deleting_; }
    QString email() const { return email_; }
    QString defaultCurrency() const { return defaultCurrency_; }
    // The currencies the converter and the rate history offer, as chosen on screen (saved with "Save").
    QStringList myCurrencies() const { return myCurrencies_; }
    QString supportEmail() const { return supportEmail_; }

    AppHeader* header() const { return header_; }
    ProgressSpinner* loadingIndicator() const { return loadingSpinner_; }
    QLineEdit* displayNameField() const { return displayName_; }
    QLineEdit* emailField() const { return emailField_; }
    QComboBox* currencyField() const { return currency_; }
    // Shows the chosen currencies; opens "My Currencies" to change them.
    QPushButton* myCurrenciesField() const { return myCurrenciesField_; }
    QPushButton* saveButton() const { return save_; }
    ProgressSpinner* savingIndicator() const { return saveSpinner_; }
    QPushButton* signOutButton() const { return signOut_; }
    QPushButton* deleteAccountButton() const { return delete_; }
    // Null until the profile has loaded.
    vantrey::VantreyAboutFooter* aboutFooter() const { return footer_; }

    // The screen's actions, as its buttons run them.
    void save();
    void signOut();
    void deleteAccount();
    // Opens "My Currencies"; "Done" there takes the ticked currencies (saved with "Save").
    void chooseMyCurrencies();

    // What the field shows: "None chosen — every currency is offered", or the codes ("EUR, USD"), the first
    // eight of a longer choice followed by " and 3 more".
    static QString myCurrenciesSummary(const QStringList& codes);

  signals:
    void profileLoaded();
    // "My Currencies" has closed, with a choice or without.
    void myCurrenciesChosen();
    // A save has ended, written or not.
    void saveFinished();
    // A deletion asked for has ended without the account going (declined or failed).
    void deleteFinished();

  protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    struct Profile {
        QString displayName;
        QString email;
        QString defaultCurrency = QStringLiteral("GBP");
        QStringList myCurrencies;
        QString supportEmail;
    };

    void buildLayout();
    QWidget* buildForm();
    void loadProfile();
    void onProfile(const Profile& profile);
    void selectCurrency(const QString& code);
    void setMyCurrencies(const QStringList& codes);
    void setSaving(bool saving);
    void setDeleting(bool deleting);
    void purgeAccount();
    void showMessage(const QString& text);
    void refreshColours();

    AppServices services_;
    bool loaded_ = false;
    bool saving_ = false;
    bool deleting_ = false;
    QString email_;
    QString defaultCurrency_ = QStringLiteral("GBP");
    QStringList myCurrencies_;
    QStringList storedMyCurrencies_;  // as loaded: only a change is written
    QString supportEmail_;

    AppHeader* header_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    ProgressSpinner* loadingSpinner_ = nullptr;
    QLineEdit* displayName_ = nullptr;
    QAction* displayNameIcon_ = nullptr;
    QLineEdit* emailField_ = nullptr;
    QAction* emailIcon_ = nullptr;
    QComboBox* currency_ = nullptr;
    QLabel* currencyIcon_ = nullptr;
    QPushButton* myCurrenciesField_ = nullptr;
    QLabel* myCurrenciesChevron_ = nullptr;
    QPushButton* save_ = nullptr;
    ProgressSpinner* saveSpinner_ = nullptr;
    QPushButton* signOut_ = nullptr;
    QPushButton* delete_ = nullptr;
    QVBoxLayout* footerSlot_ = nullptr;
    vantrey::VantreyAboutFooter* footer_ = nullptr;
};

}  // namespace quorvel
