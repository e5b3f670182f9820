#include "features/profile/user_profile_screen.h"
#include "app/app.h"
#include "features/currency/currency_converter_logic.h"
#include "features/groups/list/group_list_housekeeping.h"
#include "features/groups/list/group_list_screen.h"
#include "features/profile/my_currencies_dialog.h"
#include "features/quick_tools/rate_history_data.h"
#include "shared/models/currency.h"
#include "shared/platform/app_config.h"
#include "shared/services/user_repository.h"
#include "shared/store/sqlite_document_store.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/confirm_dialog.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/progress_spinner.h"
#include "shared/view_components/snack_bar_messenger.h"
#include "support/auth_test_support.h"
#include "support/case_text.h"
#include "support/faulty_database.h"
#include "support/screenshot_checks.h"
#include "vantrey_design/src/components/vantrey_about_footer.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace quorvel {
namespace {

constexpr const char* kPassword = "correct horse 1";
const QString kEmail = QStringLiteral("ada@example.com");

// A registered, signed-in user on a real store file and account service. The screen runs either in a host
// with a message bar (as the frame gives it) or inside the real frame, reached from the global menu.
class UserProfileScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previousConfigHome_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", auth_.dir.filePath(QStringLiteral("xdg")).toUtf8());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           auth_.dir.filePath(QStringLiteral("settings")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           auth_.dir.filePath(QStringLiteral("settings")));
        store_ = SqliteDocumentStore::open(auth_.databasePath(), auth_.clock);
        database_ = std::make_shared<FaultyDatabase>(store_);
        accounts_ = auth_.service();
        me_ = accounts_->createUserWithEmailAndPassword(kEmail, QString::fromLatin1(kPassword)).uid;
    }

    void TearDown() override {
        app_.reset();
        host_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QThreadPool* pool :
             {UserProfileScreen::workerPool(), App::workerPool(), GroupListScreen::workerPool(),
              GroupListHousekeeping::workerPool(), vantrey::VantreyAboutFooter::workerPool()}) {
            pool->waitForDone();
        }
        qputenv("XDG_CONFIG_HOME", previousConfigHome_);
    }

    // Screens get the failing wrapper rather than store_, which is how a test can break one of
    // their commits.
    AppServices services() const { return AppServices{database_, accounts_, auth_.clock}; }

    void writeUserDocument(const ValueMap& data) const {
        store_->doc(QStringLiteral("users/") + me_).set(data);
    }
    DocumentSnapshot userDocument() const { return store_->doc(QStringLiteral("users/") + me_).get(); }

    // The screen in a host with the frame's message bar, loaded.
    UserProfileScreen* open() {
        // Opening again replaces the earlier host and deletes its screen with it, so a test can
        // call this in a loop. Pointers from an earlier call are dead afterwards.
        host_ = std::make_unique<QWidget>();
        host_->resize(800, 900);
        auto* layout = new QVBoxLayout(host_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        messenger_ = new SnackBarMessenger(host_.get());
        // A new spy for each host makes messages() start empty again.
        messages_ = std::make_unique<QSignalSpy>(messenger_, &SnackBarMessenger::messageShown);
        auto* screen = new UserProfileScreen(services(), host_.get());
        layout->addWidget(screen);
        host_->show();
        // Loading ends only while the event loop runs. EXPECT is used because ASSERT needs a
        // function that returns void, so after a timeout the caller still receives a screen that
        // has not loaded.
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen->isLoaded(); }, 5000));
        return screen;
    }

    // The real frame with the screen opened from the global menu, loaded.
    UserProfileScreen* openInFrame() {
        app_ = std::make_unique<App>(services());
        app_->show();
        EXPECT_EQ(app_->gate(), App::Gate::signedIn);
        // Here the spy listens to the frame's own message bar. messenger_ is not set on this path,
        // so tests that use the frame must not touch it.
        messages_ = std::make_unique<QSignalSpy>(app_->messenger(), &SnackBarMessenger::messageShown);
        auto* header = app_->navigator()->home()->findChild<AppHeader*>();
        EXPECT_NE(header, nullptr);
        if (!header) return nullptr;
        // Takes the user's way in: the menu action pushes the page and the navigator's top is then
        // cast to the expected type. A missing header or a different page returns null, which
        // callers must check before going on.
        header->menu()->action(MenuAction::profile)->trigger();
        auto* screen = qobject_cast<UserProfileScreen*>(app_->navigator()->top());
        EXPECT_NE(screen, nullptr);
        if (!screen) return nullptr;
        EXPECT_EQ(screen->property("route").toString(), QStringLiteral("/profile"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen->isLoaded(); }, 5000));
        return screen;
    }

    // Lists the text of each message shown since the screen was opened, oldest first. It reads
    // messages_, so open() or openInFrame() has to run before it.
    QStringList messages() const {
        QStringList texts;
        for (const QList<QVariant>& call : *messages_) texts << call.at(0).toString();
        return texts;
    }

    // Picks a currency the way a keyboard user does: Home, then Down until it is current.
    static void chooseCurrency(QComboBox* combo, const QString& code) {
        combo->setFocus(Qt::TabFocusReason);
        QTest::keyClick(combo, Qt::Key_Home);
        // A code at index 3 takes three Down presses. The bound on i ends the loop for a code that
        // is not in the list, leaving another entry current, so a caller that depends on the
        // choice should check it.
        for (int i = 0; i < combo->count() && combo->currentData().toString() != code; ++i) {
            QTest::keyClick(combo, Qt::Key_Down);
        }
    }

    static void typeName(QLineEdit* field, const QString& text) {
        field->setFocus(Qt::TabFocusReason);
        // Removes the old text before typing. With an empty text no key follows the Delete, which
        // leaves the field blank.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }

    // Answers the confirmation the Delete Account button opens.
    ConfirmDialog* pressDelete(UserProfileScreen* screen) {
        QTest::mouseClick(screen->deleteAccountButton(), Qt::LeftButton);
        // The lookup comes straight after the click, so the dialog must open without blocking and
        // be a descendant of the screen under this object name.
        auto* dialog = screen->findChild<ConfirmDialog*>(QStringLiteral("DeleteAccountDialog"));
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }

    QByteArray previousConfigHome_;
    // Declared ahead of the store and the services, so it is destroyed after them and the
    // directory that holds their files outlives their use.
    testing::AuthTestWorld auth_;
    std::shared_ptr<SqliteDocumentStore> store_;
    std::shared_ptr<FaultyDatabase> database_;
    std::shared_ptr<LocalAuthService> accounts_;
    QString me_;
    std::unique_ptr<QWidget> host_;
    std::unique_ptr<App> app_;
    // Owned by host_ as its child widget. It is valid only while the host from the latest open()
    // exists.
    SnackBarMessenger* messenger_ = nullptr;
    std::unique_ptr<QSignalSpy> messages_;
};

TEST_F(UserProfileScreenTest, ShowsTheStoredNameReadOnlyEmailAndDefaultCurrency) {
    writeUserDocument({{QStringLiteral("displayName"), "Ada Lovelace"},
                       {QStringLiteral("email"), "ada.lovelace@example.com"},
                       {QStringLiteral("defaultCurrency"), "EUR"}});
    UserProfileScreen* screen = open();
    EXPECT_EQ(screen->header()->title(), QStringLiteral("Profile"));
    EXPECT_EQ(screen->displayNameField()->text(), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(screen->emailField()->text(), QStringLiteral("ada.lovelace@example.com"));
    EXPECT_TRUE(screen->emailField()->isReadOnly());
    EXPECT_EQ(screen->currencyField()->currentData().toString(), QStringLiteral("EUR"));
    EXPECT_EQ(screen->currencyField()->currentText(),
              QStringLiteral("EUR \u2014 ") + currencyFromCode("EUR")->name);
    EXPECT_TRUE(screen->saveButton()->isVisible());
    EXPECT_TRUE(screen->signOutButton()->isVisible());
    EXPECT_TRUE(screen->deleteAccountButton()->isVisible());
    EXPECT_FALSE(screen->loadingIndicator()->isVisible());
    // Every accessible name is the label the user reads.
    EXPECT_EQ(screen->displayNameField()->accessibleName(), QStringLiteral("Display name"));
    EXPECT_EQ(screen->emailField()->accessibleName(), QStringLiteral("Email"));
    EXPECT_EQ(screen->currencyField()->accessibleName(), QStringLiteral("Default currency"));
}

TEST_F(UserProfileScreenTest, CurrencyListHoldsTheBuiltInCurrenciesInTheirOrder) {
    UserProfileScreen* screen = open();
    const std::vector<Currency>& currencies = builtInCurrencies();
    ASSERT_EQ(screen->currencyField()->count(), static_cast<int>(currencies.size()));
    for (int i = 0; i < screen->currencyField()->count(); ++i) {
        EXPECT_EQ(screen->currencyField()->itemText(i),
                  currencies[i].code + QStringLiteral(" \u2014 ") + currencies[i].name);
    }
}

TEST_F(UserProfileScreenTest, WithoutAUserDocumentShowsTheAccountEmailAndPounds) {
    UserProfileScreen* screen = open();
    // Registration creates no user document, and loading the screen must not create one either.
    // The values shown are fallbacks: an empty name, the account's email and GBP.
    EXPECT_FALSE(userDocument().exists());
    EXPECT_EQ(screen->displayNameField()->text(), QString());
    EXPECT_EQ(screen->emailField()->text(), kEmail);
    EXPECT_EQ(screen->defaultCurrency(), QStringLiteral("GBP"));
    EXPECT_EQ(screen->currencyField()->currentData().toString(), QStringLiteral("GBP"));
}

TEST_F(UserProfileScreenTest, SaveWritesTheNameToDocumentAndAccountThenTheCurrencyAndSaysSo) {
    writeUserDocument({{QStringLiteral("displayName"), "Ada"}, {QStringLiteral("email"), kEmail}});
    UserProfileScreen* screen = open();
    // The blanks around the name are typed on purpose: "  Ada King  " must reach both the document
    // and the account as "Ada King".
    typeName(screen->displayNameField(), QStringLiteral("  Ada King  "));
    chooseCurrency(screen->currencyField(), QStringLiteral("USD"));
    ASSERT_EQ(screen->defaultCurrency(), QStringLiteral("USD"));
    // Choosing alone writes nothing.
    EXPECT_FALSE(userDocument().data().contains(QStringLiteral("defaultCurrency")));

    QSignalSpy finished(screen, &UserProfileScreen::saveFinished);
    QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
    // These checks run before the event loop gets a turn, while the save is still under way. The
    // disabled button keeps a second click from starting another save.
    EXPECT_TRUE(screen->isSaving());
    EXPECT_FALSE(screen->saveButton()->isEnabled());
    EXPECT_TRUE(screen->savingIndicator()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 5000));

    EXPECT_EQ(messages(), QStringList{QStringLiteral("Profile saved.")});
    EXPECT_EQ(messenger_->currentDurationMs(), 4000);
    const DocumentSnapshot doc = userDocument();
    EXPECT_EQ(doc.get(QStringLiteral("displayName")).toString(), QStringLiteral("Ada King"));
    EXPECT_EQ(doc.get(QStringLiteral("defaultCurrency")).toString(), QStringLiteral("USD"));
    EXPECT_TRUE(doc.get(QStringLiteral("updatedAt")).isTimestamp());
    // The name lives in two places, and the account's copy must match the one in the document.
    EXPECT_EQ(accounts_->currentUser()->displayName, QStringLiteral("Ada King"));
    EXPECT_FALSE(screen->isSaving());
    EXPECT_TRUE(screen->saveButton()->isEnabled());
    EXPECT_EQ(screen->saveButton()->text(), QStringLiteral("Save"));
}

TEST_F(UserProfileScreenTest, EnterInAFieldOrCtrlSSaves) {
    UserProfileScreen* screen = open();
    QSignalSpy finished(screen, &UserProfileScreen::saveFinished);
    // The user has no document, so the name field starts empty, and an empty name would be
    // refused. Typing one first lets all three saves in this test go through.
    typeName(screen->displayNameField(), QStringLiteral("Ada"));
    QTest::keyClick(screen->displayNameField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 5000));
    EXPECT_EQ(userDocument().get(QStringLiteral("displayName")).toString(), QStringLiteral("Ada"));
    messenger_->hideCurrent();  // the next message shows at once instead of waiting its turn

    chooseCurrency(screen->currencyField(), QStringLiteral("JPY"));
    QTest::keyClick(screen->currencyField(), Qt::Key_S, Qt::ControlModifier);
    // The spy is shared by the three saves, so the expected count grows from 1 to 2 to 3.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, 5000));
    EXPECT_EQ(userDocument().get(QStringLiteral("defaultCurrency")).toString(), QStringLiteral("JPY"));
    messenger_->hideCurrent();

    // Enter on the closed currency list saves too.
    chooseCurrency(screen->currencyField(), QStringLiteral("CAD"));
    QTest::keyClick(screen->currencyField(), Qt::Key_Enter);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 3; }, 5000));
    EXPECT_EQ(userDocument().get(QStringLiteral("defaultCurrency")).toString(), QStringLiteral("CAD"));
    EXPECT_EQ(messages(), QStringList({QStringLiteral("Profile saved."), QStringLiteral("Profile saved."),
                                       QStringLiteral("Profile saved.")}));
}

TEST_F(UserProfileScreenTest, BlankNameIsRefusedAndNothingIsWritten) {
    writeUserDocument({{QStringLiteral("displayName"), "Ada"}, {QStringLiteral("defaultCurrency"), "GBP"}});
    UserProfileScreen* screen = open();
    // A valid currency change is pending along with the blank name. The refusal must hold back
    // both fields, not just the name.
    chooseCurrency(screen->currencyField(), QStringLiteral("EUR"));
    // Read after loading, so that only commits caused by the save button could change the count.
    const int commitsBefore = database_->writes;
    for (const QString& blank : {QString(), QStringLiteral("   ")}) {
        typeName(screen->displayNameField(), blank);
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        messenger_->hideCurrent();
    }
    // Gives a save that had wrongly started time to finish and report back. Without this wait, the
    // checks for "nothing written" could pass simply by running too early.
    UserProfileScreen::workerPool()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(messages(), QStringList({QStringLiteral("Display name cannot be empty."),
                                       QStringLiteral("Display name cannot be empty.")}));
    EXPECT_EQ(database_->writes, commitsBefore);
    EXPECT_EQ(userDocument().get(QStringLiteral("displayName")).toString(), QStringLiteral("Ada"));
    EXPECT_EQ(userDocument().get(QStringLiteral("defaultCurrency")).toString(), QStringLiteral("GBP"));
    // The account was registered without a display name, so a value here could only come from the
    // refused save.
    EXPECT_FALSE(accounts_->currentUser()->displayName.has_value());
}

TEST_F(UserProfileScreenTest, AFailedWriteIsReportedAndStopsTheSave) {
    struct Case {
        const char* name;
        int failingCommit;  // counted from the save's first write
        QString storedName;
        std::optional<QString> accountName;
    };
    // The first write failing leaves everything; the currency write failing keeps the name already written.
    const std::vector<Case> cases{
        {"name write fails", 1, QStringLiteral("Ada"), std::nullopt},
        {"currency write fails", 2, QStringLiteral("Ada King"), QStringLiteral("Ada King")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeUserDocument(
            {{QStringLiteral("displayName"), "Ada"}, {QStringLiteral("defaultCurrency"), "GBP"}});
        accounts_->updateDisplayName(QString());
        UserProfileScreen* screen = open();
        typeName(screen->displayNameField(), QStringLiteral("Ada King"));
        chooseCurrency(screen->currencyField(), QStringLiteral("CHF"));
        database_->failCommitNumber(database_->writes + c.failingCommit);
        QSignalSpy finished(screen, &UserProfileScreen::saveFinished);
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 5000));
        database_->failCommitNumber(0);

        EXPECT_EQ(messages(), QStringList{QStringLiteral("Failed to save: [unavailable] disk full")});
        EXPECT_EQ(userDocument().get(QStringLiteral("displayName")).toString(), c.storedName);
        EXPECT_EQ(userDocument().get(QStringLiteral("defaultCurrency")).toString(), QStringLiteral("GBP"));
        EXPECT_EQ(accounts_->currentUser()->displayName, c.accountName);
        EXPECT_TRUE(screen->saveButton()->isEnabled());
    }
}

TEST_F(UserProfileScreenTest, AStoredCurrencyOutsideTheListIsKeptWhenOnlyTheNameChanges) {
    // ISK is not among the built-in currencies. If the combo fell back to another entry on
    // loading, saving the name alone would silently replace the stored code.
    writeUserDocument({{QStringLiteral("displayName"), "Ada"}, {QStringLiteral("defaultCurrency"), "ISK"}});
    UserProfileScreen* screen = open();
    EXPECT_EQ(screen->currencyField()->currentData().toString(), QStringLiteral("ISK"));
    EXPECT_TRUE(screen->currencyField()->currentText().startsWith(QStringLiteral("ISK")));
    QSignalSpy finished(screen, &UserProfileScreen::saveFinished);
    typeName(screen->displayNameField(), QStringLiteral("Ada K"));
    QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 5000));
    EXPECT_EQ(userDocument().get(QStringLiteral("defaultCurrency")).toString(), QStringLiteral("ISK"));
}

TEST_F(UserProfileScreenTest, SignOutLeavesAtOnceForTheSignInPage) {
    UserProfileScreen* screen = openInFrame();
    ASSERT_NE(screen, nullptr);
    QTest::mouseClick(screen->signOutButton(), Qt::LeftButton);
    EXPECT_EQ(app_->findChild<ConfirmDialog*>(), nullptr);  // no question asked
    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->gate() == App::Gate::signedOut; }, 5000));
    // The profile page was pushed on top of home, so signing out has to clear the stack as well as
    // change the gate.
    EXPECT_EQ(app_->navigator()->pushedCount(), 0);
    EXPECT_EQ(app_->navigator()->currentWidget()->property("route").toString(), QStringLiteral("/login"));
    EXPECT_FALSE(accounts_->currentUser().has_value());
    // Asks a second service instance too, so the result does not rest only on the state held in
    // accounts_.
    EXPECT_FALSE(auth_.service(QStringLiteral("config"))->currentUser().has_value());
}

TEST_F(UserProfileScreenTest, DeleteAsksFirstAndCancelOrEscapeKeepsTheAccount) {
    UserProfileScreen* screen = open();
    ConfirmDialog* dialog = pressDelete(screen);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Delete Account"));
    EXPECT_TRUE(dialog->findChild<QLabel*>() != nullptr);
    bool textShown = false;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        textShown |=
            label->text() ==
            QStringLiteral("This will permanently delete your account. This action cannot be undone.");
    }
    EXPECT_TRUE(textShown);
    EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("Delete"));

    QSignalSpy finished(screen, &UserProfileScreen::deleteFinished);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 5000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    dialog = pressDelete(screen);
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, 5000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Enter answers Cancel: "Delete" is never the default.
    dialog = pressDelete(screen);
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 3; }, 5000));

    EXPECT_TRUE(accounts_->currentUser().has_value());
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_NO_THROW(auth_.service(QStringLiteral("other"))
                        ->signInWithEmailAndPassword(kEmail, QString::fromLatin1(kPassword)));
}

TEST_F(UserProfileScreenTest, DeleteAfterAnOldSignInAsksToSignInAgainAndKeepsEverything) {
    writeUserDocument({{QStringLiteral("displayName"), "Ada"}, {QStringLiteral("email"), kEmail}});
    UserProfileScreen* screen = open();
    auth_.clock->advanceSeconds(30 * 60);

    ConfirmDialog* dialog = pressDelete(screen);
    ASSERT_NE(dialog, nullptr);
    QSignalSpy finished(screen, &UserProfileScreen::deleteFinished);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 5000));

    EXPECT_EQ(messages(),
              QStringList{QStringLiteral("Please sign out and sign back in before deleting your account.")});
    EXPECT_TRUE(accounts_->currentUser().has_value());
    EXPECT_TRUE(userDocument().exists());
    EXPECT_NO_THROW(auth_.service(QStringLiteral("other"))
                        ->signInWithEmailAndPassword(kEmail, QString::fromLatin1(kPassword)));
    EXPECT_TRUE(screen->deleteAccountButton()->isEnabled());
    EXPECT_TRUE(screen->signOutButton()->isEnabled());
}

TEST_F(UserProfileScreenTest, DeleteAfterAFreshSignInRemovesTheAccountSignsOutAndKeepsTheDocuments) {
    writeUserDocument({{QStringLiteral("displayName"), "Ada"}, {QStringLiteral("email"), kEmail}});
    UserProfileScreen* screen = openInFrame();
    ASSERT_NE(screen, nullptr);
    ConfirmDialog* dialog = pressDelete(screen);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->gate() == App::Gate::signedOut; }, 5000));

    EXPECT_EQ(app_->navigator()->currentWidget()->property("route").toString(), QStringLiteral("/login"));
    EXPECT_FALSE(accounts_->currentUser().has_value());
    const AuthError error = testing::authErrorOf([&] {
        auth_.service(QStringLiteral("other"))
            ->signInWithEmailAndPassword(kEmail, QString::fromLatin1(kPassword));
    });
    EXPECT_FALSE(error.code().isEmpty());
    EXPECT_TRUE(userDocument().exists());
    // The sign-in screen says why it is back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages().isEmpty(); }, 5000));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Your account has been deleted.")});
    EXPECT_TRUE(app_->messenger()->isShowing());
    EXPECT_TRUE(
        testing::saveScreenshot(app_->grab().toImage(), QStringLiteral("signed_out_after_deletion.png")));
}

TEST_F(UserProfileScreenTest, FooterNamesQuorvelItsMakerAndTheSupportAddressFromTheSettings) {
    AppConfig::setValue(UserProfileScreen::kSupportEmailKey, QStringLiteral("help@quorvel.example"));
    UserProfileScreen* screen = open();
    vantrey::VantreyAboutFooter* footer = screen->aboutFooter();
    ASSERT_NE(footer, nullptr);
    EXPECT_TRUE(footer->isVisible());
    EXPECT_EQ(footer->nameLabel()->text(), QStringLiteral("Quorvel"));
    EXPECT_EQ(footer->companyLabel()->text(), QStringLiteral("Vantrey App Development"));
    EXPECT_EQ(footer->supportEmailButton()->text(), QStringLiteral("help@quorvel.example"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return footer->versionLookupDone(); }, 5000));
    EXPECT_EQ(footer->versionLabel()->text(),
              QStringLiteral("Version %1  \u2022  Build %2")
                  .arg(QStringLiteral(QUORVEL_VERSION), QStringLiteral(QUORVEL_BUILD_NUMBER)));
    EXPECT_TRUE(footer->rightsLabel()->text().contains(QString::number(QDate::currentDate().year())));
}

TEST_F(UserProfileScreenTest, FooterDefaultsToTheMakersAddressWithoutASetting) {
    // Relies on SetUp giving each test its own settings location, so an address stored by another
    // test is not found here.
    UserProfileScreen* screen = open();
    ASSERT_NE(screen->aboutFooter(), nullptr);
    EXPECT_EQ(screen->aboutFooter()->supportEmailButton()->text(), UserProfileScreen::kDefaultSupportEmail);
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// The "My Currencies" dialog the field opened, once it shows.
MyCurrenciesDialog* openMyCurrencies(UserProfileScreen* screen) {
    QTest::mouseClick(screen->myCurrenciesField(), Qt::LeftButton);
    MyCurrenciesDialog* dialog = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            dialog = screen->findChild<MyCurrenciesDialog*>(QStringLiteral("MyCurrenciesDialog"));
            return dialog && dialog->isVisible();
        },
        5000));
    return dialog;
}

// Ticks a code as a keyboard user does: search for it, Down into the list, Space.
void tickByKeyboard(MyCurrenciesDialog* dialog, const QString& query) {
    dialog->searchField()->setFocus(Qt::TabFocusReason);
    dialog->searchField()->clear();
    QTest::keyClicks(dialog->searchField(), query);
    QTest::keyClick(dialog->searchField(), Qt::Key_Down);
    QTest::keyClick(dialog->list(), Qt::Key_Space);
}

QStringList storedList(const DocumentSnapshot& doc, const QString& key) {
    return doc.get(key).toStringList();
}

TEST_F(UserProfileScreenTest, MyCurrenciesShowTheStoredChoiceAndASaveWithoutAChangeLeavesIt) {
    writeUserDocument({{QStringLiteral("displayName"), "Ada"},
                       {QStringLiteral("enabledCurrencies"), Value(QStringList{"USD", "EUR"})}});
    UserProfileScreen* screen = open();
    EXPECT_EQ(screen->myCurrencies(), (QStringList{"USD", "EUR"}));
    EXPECT_EQ(screen->myCurrenciesField()->text(), QStringLiteral("USD, EUR"));
    EXPECT_EQ(screen->myCurrenciesField()->accessibleName(), QStringLiteral("My currencies"));
    EXPECT_EQ(screen->myCurrenciesField()->accessibleDescription(), QStringLiteral("USD, EUR"));

    QSignalSpy finished(screen, &UserProfileScreen::saveFinished);
    screen->save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 5000));
    EXPECT_EQ(storedList(userDocument(), QStringLiteral("enabledCurrencies")), (QStringList{"USD", "EUR"}));
}

TEST_F(UserProfileScreenTest, AUserWhoNeverChoseGetsNoCurrencyListWrittenBySaving) {
    writeUserDocument({{QStringLiteral("displayName"), "Ada"}});
    UserProfileScreen* screen = open();
    EXPECT_EQ(screen->myCurrenciesField()->text(),
              QStringLiteral("None chosen \u2014 every currency is offered"));
    QSignalSpy finished(screen, &UserProfileScreen::saveFinished);
    screen->save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 5000));
    EXPECT_FALSE(userDocument().data().contains(QStringLiteral("enabledCurrencies")));
}

TEST_F(UserProfileScreenTest, TickedCurrenciesAreSavedInCatalogueOrderAndTheRateHistoryListsThem) {
    writeUserDocument({{QStringLiteral("displayName"), "Ada"}, {QStringLiteral("defaultCurrency"), "GBP"}});
    UserProfileScreen* screen = open();
    MyCurrenciesDialog* dialog = openMyCurrencies(screen);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->countLabel()->text(), QStringLiteral("None chosen"));
    // Found by name, by country and by code, as the converter's search finds them.
    tickByKeyboard(dialog, QStringLiteral("yen"));
    tickByKeyboard(dialog, QStringLiteral("switzerland"));
    tickByKeyboard(dialog, QStringLiteral("eur"));
    dialog->searchField()->clear();
    EXPECT_EQ(dialog->countLabel()->text(), QStringLiteral("3 chosen"));
    EXPECT_EQ(dialog->visibleCodes(), CurrencyConverterLogic::catalogueCodes());
    QTest::mouseClick(dialog->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->findChild<MyCurrenciesDialog*>(); }, 5000));

    QStringList expected;
    for (const QString& code : CurrencyConverterLogic::catalogueCodes())
        if (code == "EUR" || code == "JPY" || code == "CHF") expected << code;
    EXPECT_EQ(screen->myCurrencies(), expected);
    EXPECT_EQ(screen->myCurrenciesField()->text(), expected.join(QStringLiteral(", ")));
    // Choosing alone writes nothing.
    EXPECT_FALSE(userDocument().data().contains(QStringLiteral("enabledCurrencies")));

    QSignalSpy finished(screen, &UserProfileScreen::saveFinished);
    QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 5000));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Profile saved.")});
    EXPECT_EQ(storedList(userDocument(), QStringLiteral("enabledCurrencies")), expected);
    // What the rate history and the converter read.
    const UserRepository users(store_, accounts_, auth_.clock);
    EXPECT_EQ(users.getExplicitlyEnabledCurrencies(), expected);
    EXPECT_EQ(users.getEnabledCurrencies(), expected);
    EXPECT_EQ(RateHistoryData::load(AppServices{store_, accounts_, auth_.clock}, false).shownCodes, expected);
}

TEST_F(UserProfileScreenTest, CancelOrEscapeInMyCurrenciesKeepsTheChoice) {
    writeUserDocument({{QStringLiteral("enabledCurrencies"), Value(QStringList{"USD"})}});
    UserProfileScreen* screen = open();
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        MyCurrenciesDialog* dialog = openMyCurrencies(screen);
        ASSERT_NE(dialog, nullptr);
        tickByKeyboard(dialog, QStringLiteral("yen"));
        dialog->setChosen(QStringLiteral("USD"), false);
        if (escape) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->findChild<MyCurrenciesDialog*>(); }, 5000));
        EXPECT_EQ(screen->myCurrencies(), QStringList{QStringLiteral("USD")});
        EXPECT_EQ(screen->myCurrenciesField()->text(), QStringLiteral("USD"));
    }
}

TEST_F(UserProfileScreenTest, ClearingMyCurrenciesAndSavingStoresNoneSoEveryCurrencyIsOfferedAgain) {
    writeUserDocument({{QStringLiteral("enabledCurrencies"), Value(QStringList{"USD", "EUR"})},
                       {QStringLiteral("displayName"), "Ada"}});
    UserProfileScreen* screen = open();
    MyCurrenciesDialog* dialog = openMyCurrencies(screen);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->countLabel()->text(), QStringLiteral("2 chosen"));
    QTest::mouseClick(dialog->clearButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->countLabel()->text(), QStringLiteral("None chosen"));
    EXPECT_FALSE(dialog->clearButton()->isEnabled());
    QTest::mouseClick(dialog->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->findChild<MyCurrenciesDialog*>(); }, 5000));
    EXPECT_EQ(screen->myCurrenciesField()->text(),
              QStringLiteral("None chosen \u2014 every currency is offered"));

    QSignalSpy finished(screen, &UserProfileScreen::saveFinished);
    screen->save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 5000));
    EXPECT_TRUE(userDocument().get(QStringLiteral("enabledCurrencies")).isList());
    EXPECT_TRUE(storedList(userDocument(), QStringLiteral("enabledCurrencies")).isEmpty());
    const UserRepository users(store_, accounts_, auth_.clock);
    EXPECT_EQ(users.getEnabledCurrencies().size(), builtInCurrencies().size());
}

TEST_F(UserProfileScreenTest, MyCurrenciesFieldAndDialogFitInBothThemes) {
    writeUserDocument(
        {{QStringLiteral("enabledCurrencies"),
          Value(QStringList{"EUR", "USD", "JPY", "CHF", "AUD", "CAD", "NZD", "SEK", "NOK", "AED"})}});
    for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
        AppThemes::apply(mode);
        UserProfileScreen* screen = open();
        EXPECT_EQ(screen->myCurrenciesField()->text(),
                  QStringLiteral("EUR, USD, JPY, CHF, AUD, CAD, NZD, SEK and 2 more"));
        EXPECT_THAT(testing::clippedTexts(*host_), ::testing::IsEmpty());
        EXPECT_TRUE(testing::saveScreenshot(host_->grab().toImage(),
                                            QStringLiteral("profile_%1.png").arg(AppThemeModeX::name(mode))));
        MyCurrenciesDialog* dialog = openMyCurrencies(screen);
        ASSERT_NE(dialog, nullptr);
        QCoreApplication::processEvents();
        EXPECT_THAT(testing::clippedTexts(*dialog), ::testing::IsEmpty());
        EXPECT_TRUE(testing::saveScreenshot(
            dialog->grab().toImage(), QStringLiteral("my_currencies_%1.png").arg(AppThemeModeX::name(mode))));
        dialog->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        host_.reset();
    }
    AppThemes::apply(AppThemeMode::light);
}

TEST_F(UserProfileScreenTest, AThemeChangeWithMyCurrenciesOpenKeepsItsSearchIconAndChoice) {
    UserProfileScreen* screen = open();
    MyCurrenciesDialog* dialog = openMyCurrencies(screen);
    ASSERT_NE(dialog, nullptr);
    dialog->setChosen(QStringLiteral("EUR"), true);
    for (const AppThemeMode mode : {AppThemeMode::dark, AppThemeMode::light}) {
        // The theme walks every widget; the field's icon button must not go away under it.
        AppThemes::apply(mode);
        QCoreApplication::processEvents();
        int icons = 0;
        for (QAction* action : dialog->searchField()->actions())
            if (action->objectName() == QLatin1String("searchIcon") && !action->icon().isNull()) ++icons;
        EXPECT_EQ(icons, 1);
    }
    EXPECT_EQ(dialog->chosenCodes(), QStringList{QStringLiteral("EUR")});
    dialog->reject();
}

struct SummaryCase {
    const char* name;
    QStringList codes;
    const char* shown;
};

void PrintTo(const SummaryCase& c, std::ostream* out) { *out << testing::caseText(c.name); }

class MyCurrenciesSummaryTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(MyCurrenciesSummaryTest, NamesUpToEightCodesThenCountsTheRest) {
    EXPECT_EQ(UserProfileScreen::myCurrenciesSummary(GetParam().codes).toStdString(),
              std::string(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(
    Choices, MyCurrenciesSummaryTest,
    ::testing::Values(SummaryCase{"none", {}, "None chosen \u2014 every currency is offered"},
                      SummaryCase{"one", {"EUR"}, "EUR"},
                      SummaryCase{"eight",
                                  {"A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8"},
                                  "A1, A2, A3, A4, A5, A6, A7, A8"},
                      SummaryCase{"nine",
                                  {"A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9"},
                                  "A1, A2, A3, A4, A5, A6, A7, A8 and 1 more"}));

}  // namespace
}  // namespace quorvel
