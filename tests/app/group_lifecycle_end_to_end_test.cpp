/*
 * Walks one new user through registering, creating, editing, archiving and deleting a group, then
 * starts the program again on the same files. The test presses real widgets and polls with the
 * event loop running until the window shows the result. It also opens the database a second time
 * to check what was stored, independently of what the screens show. The steps depend on each
 * other: each starts from the state the one before left behind, so they cannot be reordered.
 */
#include "app/app.h"
#include "features/account/login_screen.h"
#include "features/groups/list/group_list_screen.h"
#include "features/groups/list/group_tile_widget.h"
#include "features/groups/list/pending_deletion_banner_widget.h"
#include "features/groups/settings/group_create_dialog.h"
#include "features/groups/settings/group_currency_section_widget.h"
#include "features/groups/settings/group_edit_dialog.h"
#include "features/groups/settings/trip_dates_widget.h"
#include "shared/services/group_repository.h"
#include "shared/store/sqlite_document_store.h"
#include "shared/view_components/confirm_dialog.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/snack_bar_messenger.h"
#include "support/auth_test_support.h"
#include "support/group_dialogs_world.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::findNamed;

// The upper limit of a single wait, not a delay: qWaitFor processes events and returns as soon as
// its condition holds.
constexpr int kWaitMs = 10000;

// The whole program on a fresh set of files, driven only through what a user sees and presses: the frame with
// its gate, the sign-in page, the group list and its dialogs, all on the real store and account service.
class GroupLifecycleEndToEndTest : public ::testing::Test {
  protected:
    // The path has to be set before an App is built, since QSettings objects created earlier keep
    // their old location. world_ is a member, so its folder already exists here.
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           world_.dir.filePath(QStringLiteral("settings")));
    }

    // One run of the program over the same files, as `main` starts it.
    std::unique_ptr<App> launch() {
        AppServices services;
        // Each run opens the store anew from the same path, so a second run sees just what the
        // first one left in the files.
        services.database = SqliteDocumentStore::open(world_.databasePath(), world_.clock);
        services.auth = world_.service();
        services.clock = world_.clock;
        auto app = std::make_unique<App>(services, App::defaultHooks(services));
        app->resize(App::kDefaultWidth, App::kDefaultHeight);
        app->show();
        // Messages are recorded from here on; one shown while the App was being built would not be
        // in the list.
        connect(*app);
        return app;
    }

    void connect(App& app) {
        // The App is the context of the connection, so the connection ends with that run and the
        // next launch makes its own. The collected texts stay in the fixture across runs.
        QObject::connect(app.messenger(), &SnackBarMessenger::messageShown, &app,
                         [this](const QString& text) { messages_ << text; });
    }

    // True once the message has been shown; earlier messages are closed so the queue moves on.
    bool waitForMessage(App& app, const QString& text) {
        return QTest::qWaitFor(
            [&] {
                // The list is not cleared, so a text that was shown at some earlier point counts
                // at once. This works for waiting on a given text once per test; a second wait for
                // the same text would prove nothing new.
                if (messages_.contains(text)) return true;
                if (app.messenger()->isShowing()) app.messenger()->hideCurrent();
                return false;
            },
            kWaitMs);
    }

    static GroupListScreen* groupList(App& app) {
        GroupListScreen* screen = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                // The cast gives null while another page, such as the sign-in page, is still the
                // home page, so the wait goes on until the list has taken its place. On a timeout
                // the caller gets null and has to check it.
                screen = qobject_cast<GroupListScreen*>(app.navigator()->home());
                return screen != nullptr;
            },
            kWaitMs);
        return shown ? screen : nullptr;
    }

    template <typename Dialog>
    static Dialog* waitForDialog(GroupListScreen* screen) {
        Dialog* dialog = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                // No dialog, a dialog of another type and one that is not yet visible all keep the
                // wait going. The last case is why a timeout returns null even when the pointer
                // was already set.
                dialog = qobject_cast<Dialog*>(screen->dialogs()->currentDialog());
                return dialog && dialog->isVisible();
            },
            kWaitMs);
        return shown ? dialog : nullptr;
    }

    static ConfirmDialog* waitForConfirm(App& app) {
        ConfirmDialog* dialog = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                // Reset on each poll, so a dialog found earlier that has since closed is not
                // returned. If several were visible, the last one found would win.
                dialog = nullptr;
                for (ConfirmDialog* candidate : app.findChildren<ConfirmDialog*>()) {
                    if (candidate->isVisible()) dialog = candidate;
                }
                return dialog != nullptr;
            },
            kWaitMs);
        return shown ? dialog : nullptr;
    }

    // Presses one of a row's actions, opening the row first when it is closed.
    static void pressRowAction(GroupTile* tile, const QString& text) {
        // A dialog still finishing its save swallows clicks on the window behind it, as it does for a user.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The search starts from the row's window, so it covers dialogs parented anywhere
                // below that window and not just those of the row.
                for (QDialog* dialog : tile->window()->findChildren<QDialog*>()) {
                    if (dialog->isVisible()) return false;
                }
                return true;
            },
            kWaitMs));
        // The button is pressed just for a closed row; after an earlier action the row may still
        // be open, and the press is then left out.
        if (!tile->isExpanded()) QTest::mouseClick(tile->expandButton(), Qt::LeftButton);
        QPushButton* action = tile->action(text);
        // A failed assertion here returns from this helper, not from the test that called it; the
        // test is marked as failed but its next step still runs.
        ASSERT_NE(action, nullptr) << text.toStdString();
        QTest::mouseClick(action, Qt::LeftButton);
    }

    // Reads the group through a store handle of its own, so the result shows what reached the
    // database and not what the running App holds in memory. The handle lives to the end of the
    // return expression, and the values are handed back as a map of their own.
    ValueMap storedGroup(const QString& id) const {
        return SqliteDocumentStore::open(world_.databasePath(), world_.clock)
            ->doc(QStringLiteral("groups/") + id)
            .get()
            .data();
    }

    // The files and the clock outlive each App, which is a local of the test body. That is what
    // lets a second launch continue from the first.
    testing::AuthTestWorld world_;
    QStringList messages_;
};

TEST_F(GroupLifecycleEndToEndTest, NewUserRegistersCreatesATripEditsItsRatesArchivesAndDeletesIt) {
    std::unique_ptr<App> app = launch();

    // Register from the sign-in page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->gate() == App::Gate::signedOut; }, kWaitMs));
    auto* login = qobject_cast<LoginScreen*>(app->navigator()->home());
    ASSERT_NE(login, nullptr);
    QTest::keyClicks(login->emailField(), QStringLiteral("mia@example.com"));
    QTest::keyClicks(login->passwordField(), QStringLiteral("Lisbon-trip-2026"));
    QTest::mouseClick(login->createAccountButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->gate() == App::Gate::signedIn; }, kWaitMs))
        << login->errorLabel()->text().toStdString();

    GroupListScreen* list = groupList(*app);
    ASSERT_NE(list, nullptr);
    // The new account starts without groups, so the one row that appears later must be the group
    // created below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->content() == GroupListScreen::Content::empty; }, kWaitMs));

    // Create a trip with the pound and the euro.
    QTest::mouseClick(list->createButton(), Qt::LeftButton);
    auto* create = waitForDialog<GroupCreateDialog>(list);
    ASSERT_NE(create, nullptr);
    QTest::keyClicks(create->nameField(), QStringLiteral("Lisbon"));
    // Choosing the type by its text keeps the test free of the order of the entries. The trip
    // dates are expected to show as soon as the type changes, before anything is saved.
    create->typeField()->setCurrentIndex(create->typeField()->findText(QStringLiteral("Trip")));
    EXPECT_TRUE(create->tripDates()->isVisible());
    QPushButton* euro = findNamed<QPushButton>(create, QStringLiteral("€ EUR"));
    ASSERT_NE(euro, nullptr);
    QTest::mouseClick(euro, Qt::LeftButton);
    // The pound is selected without being pressed, and the euro is added behind it. The same order
    // is expected in the stored group further down.
    EXPECT_EQ(create->form().selectedCurrencies, QStringList({"GBP", "EUR"}));
    QTest::mouseClick(create->doneButton(), Qt::LeftButton);

    // It shows in the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->visibleGroupIds().size() == 1; }, kWaitMs));
    const QString id = list->visibleGroupIds().front();
    // This pointer is used up to the deletion, so the test relies on the list keeping the same row
    // object while the group's data changes.
    GroupTile* tile = list->tile(id);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->titleLabel()->text(), QStringLiteral("Lisbon"));
    EXPECT_TRUE(tile->subtitleLabel()->text().contains(QStringLiteral("Trip")))
        << tile->subtitleLabel()->text().toStdString();
    EXPECT_EQ(storedGroup(id).value("currencies").toStringList(), QStringList({"GBP", "EUR"}));

    // Give the euro a fixed rate.
    pressRowAction(tile, QStringLiteral("Edit Group Settings"));
    auto* edit = waitForDialog<GroupEditDialog>(list);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->nameField()->text(), QStringLiteral("Lisbon"));
    // The field asks for the value of one euro in pounds, so typing 0.86 has to end up as the
    // entry "EUR" = 0.86 in the stored rates.
    QLineEdit* rate = findNamed<QLineEdit>(edit, QStringLiteral("1 EUR = __ £"));
    ASSERT_NE(rate, nullptr);
    QTest::keyClicks(rate, QStringLiteral("0.86"));
    QTest::mouseClick(edit->doneButton(), Qt::LeftButton);
    // The click does not promise that the save is finished, so the database is read again on each
    // poll until the rates are there.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !storedGroup(id).value("defaultExchangeRates").toMap().empty(); }, kWaitMs));
    EXPECT_DOUBLE_EQ(storedGroup(id).value("defaultExchangeRates").toMap().value("EUR").toDouble(), 0.86);
    // The old dialog has to be gone before the settings are opened again, because waitForDialog
    // accepts a visible dialog of the right type and could return this one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->dialogs()->currentDialog() == nullptr; }, kWaitMs));

    // Reopening shows the rate that was saved, once the live list has delivered it to the row.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !Group::exchangeRatesOf(list->tile(id)->data()).isEmpty(); }, kWaitMs));
    pressRowAction(tile, QStringLiteral("Edit Group Settings"));
    edit = waitForDialog<GroupEditDialog>(list);
    ASSERT_NE(edit, nullptr);
    rate = findNamed<QLineEdit>(edit, QStringLiteral("1 EUR = __ £"));
    ASSERT_NE(rate, nullptr);
    // This comparison is exact: a text of "0.86" or "0.860" parses to the same double, while a
    // rounding trace such as "0.8600000001" fails.
    EXPECT_EQ(rate->text().toDouble(), 0.86);
    QTest::mouseClick(edit->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->dialogs()->currentDialog() == nullptr; }, kWaitMs));

    // Archive it.
    pressRowAction(tile, QStringLiteral("Archive group"));
    ConfirmDialog* confirm = waitForConfirm(*app);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->windowTitle(), QStringLiteral("Archive group"));
    QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForMessage(*app, QStringLiteral("Group archived")));
    // A single read without polling: by the time the message is shown, the change is expected to
    // be in the database.
    EXPECT_TRUE(storedGroup(id).value("archived").toBool());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return tile->action(QStringLiteral("Unarchive group")) != nullptr; }, kWaitMs));

    // Delete it: it leaves the list.
    pressRowAction(tile, QStringLiteral("Delete group"));
    confirm = waitForConfirm(*app);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->windowTitle(), QStringLiteral("Delete group"));
    QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForMessage(*app, QStringLiteral("Group deleted")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->visibleGroupIds().isEmpty(); }, kWaitMs));
    // Deleting marks the group and leaves its document in the store. The next run depends on that,
    // since it reports the group as waiting to be purged.
    EXPECT_TRUE(storedGroup(id).value("deleted").toBool());
    EXPECT_EQ(list->content(), GroupListScreen::Content::empty);

    // The next run keeps the session and warns about the group that waits to be purged.
    app.reset();
    app = launch();
    // Checked without waiting, so the session has to be restored by the time launch returns.
    EXPECT_EQ(app->gate(), App::Gate::signedIn);
    // The earlier list, row and dialog pointers belonged to the App that was just destroyed, so
    // the list has to be fetched again.
    list = groupList(*app);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->pendingDeletions().size() == 1; }, kWaitMs));
    EXPECT_EQ(list->pendingDeletions().front().name, QStringLiteral("Lisbon"));
    EXPECT_EQ(list->pendingDeletionBanner()->titleLabel()->text(),
              QStringLiteral("1 group pending deletion"));
    // The group counts as pending in the banner but must not come back as a row.
    EXPECT_TRUE(list->visibleGroupIds().isEmpty());
}

}  // namespace
}  // namespace quorvel
