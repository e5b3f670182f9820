/*
 * Opens the application's screens and dialogs over small local data sets and checks what a screen
 * reader and the Tab key find on them. An opener function builds a world, shows a widget in it and
 * returns an OpenScreen with the widget and what the tests should expect of it. ScreenWalkTest
 * runs over the kScreens table and opens the screen anew for each test; expectations left empty
 * are skipped or leave nothing to check. An OpenScreen owns its world, so the raw pointers in its
 * callbacks are good for as long as it lives. Separate tests cover the walk's own detection, the
 * whole App from signed out to signed in, and Escape in the expense forms.
 */
#include "support/accessibility_walk.h"
#include "app/app.h"
#include "features/account/email_link_opener.h"
#include "features/account/login_screen.h"
#include "features/account/new_password_dialog.h"
#include "features/account/reset_password_dialog.h"
#include "features/account/two_factor_dialog.h"
#include "features/currency/currency_converter_screen.h"
#include "features/currency/rate_test_world.h"
#include "features/expenses/add_expense_screen.h"
#include "features/expenses/edit_expense_screen.h"
#include "features/expenses/expense_detail_screen.h"
#include "features/expenses/forms/expense_forms_world.h"
#include "features/groups/detail/group_detail_world.h"
#include "features/groups/list/group_list_screen.h"
#include "features/groups/list/group_tile_widget.h"
#include "features/groups/list/recently_deleted_screen.h"
#include "features/groups/members/add_members_create_dialog.h"
#include "features/groups/members/contribution_rate_dialog.h"
#include "features/groups/members/group_members_list_widget.h"
#include "features/groups/members/group_members_test_world.h"
#include "features/groups/members/member_invitation_dialog.h"
#include "features/groups/reports/total_balance_screen.h"
#include "features/groups/settings/group_category_edit_screen.h"
#include "features/groups/settings/group_create_dialog.h"
#include "features/groups/settings/group_dialogs.h"
#include "features/groups/settings/group_edit_dialog.h"
#include "features/profile/my_currencies_dialog.h"
#include "features/profile/user_profile_screen.h"
#include "features/quick_tools/exchange_rate_history_screen.h"
#include "features/server/server_dialog.h"
#include "features/tip/tip_calculator_screen.h"
#include "features/tip/tipping_policy_banner_widget.h"
#include "shared/platform/app_config.h"
#include "shared/services/location_service.h"
#include "shared/store/sqlite_document_store.h"
#include "shared/view_components/date_picker_dialog.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/snack_bar_messenger.h"
#include "support/auth_test_support.h"
#include "support/group_dialogs_world.h"
#include "support/group_list_test_world.h"
#include "support/wait_until.h"
#include "vantrey_design/src/components/vantrey_about_footer.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::isAccessibleControl;
using testing::unnamedControls;

// The program as a user meets it: signed out first, then signed in with a group or two listed.
class AccessibilityWalkTest : public ::testing::Test {
  protected:
    // QSettings::setPath applies to QSettings objects made after the call, so the paths are turned
    // into the world's folder before AppConfig is written and the services are built.
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           world_.dir.filePath(QStringLiteral("settings")));
        // Each format has a search path of its own; redirecting NativeFormat alone would leave ini
        // settings in the folder of whoever runs the tests.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           world_.dir.filePath(QStringLiteral("settings")));
        AppConfig::setValue(LoginScreen::kGoogleLogoUrlKey, QString());
        // Google sign-in set up, so that the sign-in screen shows every control it can have.
        LocalAuthSettings settings = world_.settings();
        settings.google.clientId = QStringLiteral("quorvel-test-client");
        auth_ = std::make_shared<LocalAuthService>(world_.databasePath(), world_.configDirectory(),
                                                   world_.clock, settings, world_.mailerSettings());
        // The auth service and the store open the same database file with the same clock, so
        // accounts and groups live side by side and agree on the time.
        database_ = SqliteDocumentStore::open(world_.databasePath(), world_.clock);
    }

    // Declared first and so destroyed last: auth_ and database_ were opened on this world's
    // database path, and their references are dropped before the world goes.
    testing::AuthTestWorld world_;
    std::shared_ptr<LocalAuthService> auth_;
    std::shared_ptr<SqliteDocumentStore> database_;
};

TEST(AccessibilityWalkCheckTest, FindsAnIconButtonWithoutAName) {
    // What the walk must catch: a field's icon button and a tool button with no text, tooltip or name.
    QWidget window;
    // The field has a name, so it is no finding itself; the two expected ones are its icon button
    // and the bare tool button.
    auto* field = new QLineEdit(&window);
    field->setAccessibleName(QStringLiteral("Email"));
    // QLineEdit makes an internal button for the action, and an action with an empty icon and no
    // text gives that button nothing to be named by.
    field->addAction(QIcon(), QLineEdit::LeadingPosition);
    auto* tool = new QToolButton(&window);
    // Without a layout both children start in the window's top left corner, so the button is moved
    // 40 pixels down to clear the field.
    tool->move(0, 40);
    window.show();
    const QStringList unnamed = unnamedControls(&window);
    EXPECT_EQ(unnamed.size(), 2) << unnamed.join(QStringLiteral(", ")).toStdString();
    // Naming one of the two must lower the count from 2 to 1, which shows that the accessible name
    // is what counts and that the icon button is a finding by itself.
    tool->setAccessibleName(QStringLiteral("Refresh"));
    EXPECT_EQ(unnamedControls(&window).size(), 1);
}

// One App goes through both states, so the frame around the screens is checked twice: with the
// login screen as home, then with the group list as home. The account is made through the very
// auth service the App was given, and that is what the test relies on to move the App's gate.
TEST_F(AccessibilityWalkTest, TheSignInScreenAndTheGroupListHaveNoUnnamedButtonOrField) {
    App app(AppServices{database_, auth_, world_.clock});
    app.show();
    // The test lets the event loop run for up to 5 seconds until the gate is decided, instead of
    // reading the navigator's home straight after show().
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.gate() == App::Gate::signedOut; }, 5000));
    auto* login = qobject_cast<LoginScreen*>(app.navigator()->home());
    ASSERT_NE(login, nullptr);
    // The walk must reach the controls it checks, or it proves nothing.
    QStringList names;
    // A std::function and not auto, because the lambda calls itself and needs a declared type to
    // do so. It goes through the tree depth first and keeps the names of nodes whose role counts
    // as a control. A child may come back null, hence the check on entry.
    std::function<void(QAccessibleInterface*)> gather = [&](QAccessibleInterface* node) {
        if (!node) return;
        if (isAccessibleControl(node->role())) names << node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i) gather(node->child(i));
    };
    gather(QAccessible::queryAccessibleInterface(login));
    EXPECT_TRUE(names.contains(QStringLiteral("Email")));
    EXPECT_TRUE(names.contains(QStringLiteral("Password")));
    EXPECT_TRUE(names.contains(QStringLiteral("Show password")));
    EXPECT_TRUE(names.contains(QStringLiteral("Continue with Google")));
    // The screen is checked before the whole window, so when this line passes and the next one
    // fails, the unnamed control is in the frame and not on the screen.
    EXPECT_EQ(unnamedControls(login), QStringList()) << "on the sign-in screen";
    EXPECT_EQ(unnamedControls(&app), QStringList()) << "in the frame while signed out";

    const QString uid = auth_
                            ->createUserWithEmailAndPassword(QStringLiteral("ada@example.com"),
                                                             QStringLiteral("Correct-Horse-1"))
                            .uid;
    // Both groups list the new user as their single member; the wait below for exactly 2 visible
    // ids depends on both being shown to that user.
    for (const QString& name : {QStringLiteral("Flat"), QStringLiteral("Lisbon")}) {
        database_->collection(QStringLiteral("groups"))
            .add({{"name", name},
                  {"type", "home"},
                  {"members", QStringList{uid}},
                  {"createdBy", uid},
                  {"currencies", QStringList{"GBP"}}});
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.gate() == App::Gate::signedIn; }, 5000));
    // The home is asked for again because signing in puts a different screen there; the login
    // pointer from the first half is not used past this point.
    auto* list = qobject_cast<GroupListScreen*>(app.navigator()->home());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->visibleGroupIds().size() == 2; }, 10000));
    // The rows have their summaries and probes.
    ASSERT_TRUE(settle({GroupListScreen::workerPool(), QThreadPool::globalInstance()}));
    EXPECT_EQ(unnamedControls(list), QStringList()) << "on the group list";
    EXPECT_EQ(unnamedControls(&app), QStringList()) << "in the frame while signed in";
}

// One screen or dialog as a user meets it, with the world it reads from.
struct OpenScreen {
    // Openers hand over a derived object as a unique_ptr to this base, so it is deleted through
    // the base. The destructor has to be virtual for the world in the derived part to be torn
    // down.
    virtual ~OpenScreen() = default;
    // Not owned here: the world or its window keeps the widget alive. SetUp stops the test if this
    // is still null, which is how a case ends whose opener did not get its widget.
    QWidget* root = nullptr;
    // The button the tab chain ends at.
    QString mainButton;
    // What the screen would save or show; every toggle and radio changes it.
    std::function<QString()> model;
    // A chosen toggle the screen keeps chosen (a group's last currency): toggling it leaves it and the model
    // as they were.
    std::function<bool(QAbstractButton*)> keepsChosen;
    // The controls that pick one of several, which a screen reader must offer as radio buttons.
    QStringList singleChoices;
    // Names a screen reader must say for controls that act on something shown ("Pay Bob £27.00").
    QStringList mustRead;
    // The screen's popup menus: how a user opens each and entries a screen reader must find in it.
    struct Menu {
        // Put into the trace of a failure, to tell several menus of one screen apart.
        const char* what;
        std::function<void()> open;
        // Must hold at least one entry: the first is looked up again after closing, to prove that
        // the menu has left the tree.
        QStringList entries;
    };
    std::vector<Menu> menus;
    // Texts a screen reader reading from the top must say in this order, as the screen shows them.
    std::vector<std::pair<QString, QString>> readBefore;
    // What a user does to be told about a field (a form sent with a field left wrong), and then each field's
    // name with the message a screen reader must say with it.
    std::function<void()> showErrors;
    // The first of each pair is the control's accessible name; the second need only be contained
    // in that control's description.
    std::vector<std::pair<QString, QString>> fieldErrors;
};

template <typename World>
struct OpenScreenIn : OpenScreen {
    // Destroyed before the base's members, so the callbacks still exist while the world closes its
    // widgets. Their pointers lead nowhere after that, so a world's destructor must not call them.
    World world;
};

struct ScreenCase {
    const char* name;
    // Called once for each test, so what one test does to a screen does not reach the next.
    std::function<std::unique_ptr<OpenScreen>()> open;
};

// GoogleTest finds this through the argument's namespace and prints the case's name; otherwise it
// would fall back to the raw bytes of the struct.
void PrintTo(const ScreenCase& screenCase, std::ostream* out) { *out << screenCase.name; }

// A list of findings, one a line, as the failure shows it.
std::string findings(const QStringList& list) { return list.join(QLatin1Char('\n')).toStdString(); }

std::unique_ptr<OpenScreen> groupPage() {
    auto open = std::make_unique<OpenScreenIn<testing::GroupDetailWorld>>();
    auto& world = open->world;
    world.addGroup({world.me});
    // Three equal shares of 90 leave the user owing Bob 30. The 6 spent on milk below leaves Cy
    // owing the user 3. The user's net debt is 30 - 3 = 27, Cy's is 30 + 3 = 33, and Bob is due 60
    // in all, which is where the expected "Pay Bob £27.00" comes from.
    world.addExpense(testing::GroupDetailWorld::Spec()
                         .title(QStringLiteral("Rent"))
                         .paidBy(testing::GroupDetailWorld::kBob)
                         .amount(90)
                         .shares({{world.me, 30},
                                  {testing::GroupDetailWorld::kBob, 30},
                                  {testing::GroupDetailWorld::kCy, 30}}));
    world.addExpense(testing::GroupDetailWorld::Spec()
                         .title(QStringLiteral("Milk"))
                         .paidBy(world.me)
                         .amount(6)
                         .shares({{world.me, 3}, {testing::GroupDetailWorld::kCy, 3}}));
    GroupDetailScreen* screen = world.open();
    open->root = screen;
    open->mainButton = QStringLiteral("Add expense");
    open->mustRead = {QStringLiteral("Pay Bob £27.00")};
    open->menus = {
        {"Group options, pressed by a screen reader",
         [screen] {
             testing::toggleThroughAccessibility(
                 testing::findNamed<QAbstractButton>(screen, QStringLiteral("Group options")));
         },
         {QStringLiteral("Export PDF"), QStringLiteral("Manage Members")}},
        {"the global menu",
         [screen] {
             auto* menu = screen->findChild<AppMenu*>();
             // The point (0, height) is the widget's own lower left corner, turned into screen
             // coordinates for popup(). Unlike exec(), popup() returns at once, so the test can go
             // on to look at the open menu.
             menu->entries()->popup(menu->mapToGlobal(QPoint(0, menu->height())));
         },
         {QStringLiteral("Profile"), QStringLiteral("Tip Calculator"), QStringLiteral("Sign out")}}};
    // Each pair is checked by itself, so a longer order is written as a chain: the heading before
    // the payment, then the payment before the next heading.
    open->readBefore = {{QStringLiteral("Suggested settlements"), QStringLiteral("Pay Bob £27.00")},
                        {QStringLiteral("Pay Bob £27.00"), QStringLiteral("Recent Activity")}};
    open->singleChoices = {QStringLiteral("All expenses"), QStringLiteral("My Expenses"),
                           QStringLiteral("My settlements"), QStringLiteral("All settlements")};
    // The string differs as soon as one of the two filters does. Booleans print as 0 or 1, so
    // switching from all expenses to one's own turns "mine 0" into "mine 1".
    open->model = [screen] {
        return QStringLiteral("mine %1 settlements %2")
            .arg(screen->myExpensesOnly())
            .arg(screen->mySettlementsOnly());
    };
    return open;
}

struct ExpenseForm : testing::ExpenseFormsWorld {
    ExpenseForm() {
        // A fixed moment, noon UTC on 8 January 2025, so that whatever the forms take from this
        // clock does not depend on the day of the run.
        auth.clock->set(QDateTime(QDate(2025, 1, 8), QTime(12, 0), Qt::UTC));
        addGroup(QStringLiteral("g"));
    }
};

// ASSERT macros return without a value and so cannot be used in a function that returns one. The
// openers therefore wait with EXPECT: a timeout is recorded as a failure, opening goes on, and
// SetUp makes the fatal checks.
std::unique_ptr<OpenScreen> addExpenseForm() {
    auto open = std::make_unique<OpenScreenIn<ExpenseForm>>();
    auto& world = open->world;
    auto* screen = world.open(new AddExpenseScreen(world.services(), QStringLiteral("g"), GroupType::home,
                                                   QStringLiteral("Flat 4"), {QStringLiteral("GBP")}, {},
                                                   QStringLiteral("GBP")));
    // Both conditions matter: the data has to be loaded, and the form laid out, before a field is
    // given focus and the tab order is compared with what is on screen.
    EXPECT_TRUE(waitUntil(
        [screen] { return !screen->isLoading() && testing::ExpenseFormsWorld::laidOut(screen->form()); }));
    screen->form()->findChild<QLineEdit*>()->setFocus();
    open->root = screen;
    open->mainButton = QStringLiteral("Save");
    open->readBefore = {{QStringLiteral("Expense title"), QStringLiteral("Bob")},
                        {QStringLiteral("Bob"), QStringLiteral("Rounding")},
                        {QStringLiteral("Private expense"), QStringLiteral("Save")}};
    // What the form's toggles can change is put into one string: unticking a person drops an id
    // from the comma-separated list, the private switch turns 0 into 1, and another recurrence
    // changes the last number. A new toggle whose state is missing here would fail as changing its
    // look only.
    open->model = [form = screen->form()] {
        return QStringLiteral("%1 %2 %3 %4")
            .arg(form->selectedCurrency())
            .arg(form->isPrivate())
            .arg(form->currentSplitResult().splits().userIds().join(QLatin1Char(',')))
            .arg(static_cast<int>(form->recurrence()));
    };
    return open;
}

std::unique_ptr<OpenScreen> editExpenseForm() {
    auto open = std::make_unique<OpenScreenIn<ExpenseForm>>();
    auto& world = open->world;
    Expense expense;
    expense.title = QStringLiteral("Rent");
    expense.totalAmount = 30;
    expense.paidBy = world.me;
    expense.currencyCode = QStringLiteral("GBP");
    // Three shares of 10 add up to the total of 30. The screen gets the copy that addExpense
    // returns and not the local draft, so it edits an expense the store holds.
    const Expense stored =
        world.addExpense(QStringLiteral("g"), expense,
                         {{world.me, 10}, {QStringLiteral("bob"), 10}, {QStringLiteral("carol"), 10}});
    auto* screen = world.open(new EditExpenseScreen(
        world.services(), QStringLiteral("g"), stored,
        world.users({world.me, QStringLiteral("bob"), QStringLiteral("carol")}), QStringLiteral("GBP")));
    EXPECT_TRUE(waitUntil(
        [screen] { return !screen->isLoading() && testing::ExpenseFormsWorld::laidOut(screen->form()); }));
    screen->form()->titleField()->setFocus();
    open->root = screen;
    open->mainButton = QStringLiteral("Save changes");
    open->readBefore = {{QStringLiteral("Title"), QStringLiteral("Bob")},
                        {QStringLiteral("Bob"), QStringLiteral("Save changes")}};
    // Reads the ids ticked in the split editor, where the add form's model reads the computed
    // split result.
    open->model = [form = screen->form()] {
        // The custom amounts no longer add up once a tick changes; the ticks themselves are what changes.
        return QStringLiteral("%1 %2 %3")
            .arg(form->isPrivate())
            .arg(form->splitEditor()->model().involvedUserIds().join(QLatin1Char(',')))
            .arg(static_cast<int>(form->recurrence()));
    };
    return open;
}

// A screen for reading: it sets no model, menus or error step, so the toggle, menu and field error
// tests skip it.
std::unique_ptr<OpenScreen> expenseDetail() {
    auto open = std::make_unique<OpenScreenIn<ExpenseForm>>();
    auto& world = open->world;
    Expense expense;
    expense.title = QStringLiteral("Dinner in town");
    expense.totalAmount = 30;
    expense.paidBy = world.me;
    // The expense is in EUR while the screen is given GBP, hence the exchange rate. The shares of
    // 10 and 20 add up to the total of 30.
    expense.currencyCode = QStringLiteral("EUR");
    expense.exchangeRate = 0.85;
    const Expense stored =
        world.addExpense(QStringLiteral("g"), expense, {{world.me, 10}, {QStringLiteral("bob"), 20}});
    const QMap<QString, QString> names{{world.me, QStringLiteral("Ada")},
                                       {QStringLiteral("bob"), QStringLiteral("Bob")}};
    auto* screen = world.open(new ExpenseDetailScreen(QStringLiteral("g"), stored, names, {},
                                                      QStringLiteral("GBP"), {}, world.services()));
    EXPECT_TRUE(waitUntil([screen] { return !screen->isLoading(); }));
    open->root = screen;
    // No done action: the header's Edit comes first, the expense's lines last.
    open->mainButton = QStringLiteral("Expense details");
    return open;
}

std::unique_ptr<OpenScreen> contributionRateDialog() {
    auto open = std::make_unique<OpenScreenIn<ExpenseForm>>();
    auto& world = open->world;
    // No screen is opened through the world here, so a bare window is put in its frame to stand
    // under the dialog. The dialog gets it as its first argument, and the frame stays with the
    // world until the case ends.
    world.frame = std::make_unique<QWidget>();
    world.frame->resize(720, 900);
    world.frame->show();
    const std::vector<User> people = world.users({world.me, QStringLiteral("bob"), QStringLiteral("carol")});
    // Bob goes in as the dialog's person and the other two as the list beside him. The indexes
    // rely on users() answering in the order of the ids asked for above.
    auto* dialog =
        new ContributionRateDialog(world.frame.get(), people[1], std::nullopt, {people[0], people[2]});
    dialog->show();
    EXPECT_TRUE(waitUntil([dialog] { return dialog->isVisible(); }));
    open->root = dialog;
    open->mainButton = QStringLiteral("Save");
    open->singleChoices = {QStringLiteral("Full share (default)"), QStringLiteral("Reduced contribution")};
    // form() is read again at each call. Going from one choice to the other must change
    // isFullShare or the type, since nothing else is compared.
    open->model = [dialog] {
        const ContributionRateForm& form = dialog->form();
        return QStringLiteral("%1 %2").arg(form.isFullShare).arg(static_cast<int>(form.type));
    };
    return open;
}

std::unique_ptr<OpenScreen> groupList() {
    auto open = std::make_unique<OpenScreenIn<testing::GroupListTestWorld>>();
    auto& world = open->world;
    // The group's name doubles as its id in this world, so the ids passed to tile() below are the
    // names themselves.
    for (const QString& name : {QStringLiteral("Flat 3B"), QStringLiteral("Lisbon")})
        world.addGroup(name, {{"name", name}, {"currencies", QStringList{"GBP"}}, {"createdBy", world.me}});
    GroupListScreen* screen = world.start();
    EXPECT_TRUE(waitUntil([screen] { return screen->visibleGroupIds().size() == 2; }));
    EXPECT_TRUE(settle({GroupListScreen::workerPool(), QThreadPool::globalInstance()}));
    // Every row's actions in view, as a user who opened them all meets them.
    for (const QString& id : screen->visibleGroupIds()) screen->tile(id)->setExpanded(true);
    open->root = screen;
    open->mainButton = QStringLiteral("Create group");
    // The wording "Hide actions" is that of an expanded row, which is why the tiles are expanded
    // first. Each name carries its group, so that the same action in two rows can be told apart.
    open->mustRead = {QStringLiteral("Hide actions for Flat 3B"), QStringLiteral("Move up for Lisbon"),
                      QStringLiteral("Delete group for Lisbon")};
    return open;
}

std::unique_ptr<OpenScreen> membersScreen() {
    auto open = std::make_unique<OpenScreenIn<testing::GroupMembersWorld>>();
    auto& world = open->world;
    // Four people give the screen its different entries: the user, Bob, a pending guest in the
    // same group, and Dan, who shares just the second group with the user and so is offered as
    // somebody to add.
    const QString bob = world.addUser(QStringLiteral("Bob Jones"), QStringLiteral("bob@example.com"));
    const QString guest =
        world.addUser(QStringLiteral("Gus Guest"), QStringLiteral("gus@example.com"), {{"isPending", true}});
    const QString dan = world.addUser(QStringLiteral("Dan Park"), QStringLiteral("dan@example.com"));
    // Balances hidden until asked for, and a person from another group to add.
    world.addGroup(QStringLiteral("g1"), {world.me, bob, guest}, {{"balanceDisplay", "tap"}});
    world.addGroup(QStringLiteral("g2"), {world.me, dan});
    // The user pays 12.5 and the whole amount is Bob's share, so there is a balance to hide or
    // reveal on his row.
    world.addExpense(QStringLiteral("g1"), world.me, 12.5, {{bob, 12.5}});
    GroupMembersScreen* screen = world.open(QStringLiteral("g1"));
    // The guest and the people of other groups are awaited together. Stopping at the first could
    // let the walk run before the entry for Dan is there.
    EXPECT_TRUE(testing::GroupMembersWorld::waitForData(screen, [&](const GroupMembersData& data) {
        return data.user(guest) != nullptr && !data.otherGroupUsers.empty();
    }));
    // One balance shown, as after its eye was pressed.
    screen->model()->toggleReveal(bob);
    open->root = screen;
    open->mainButton = QStringLiteral("Add members");
    // Bob's balance has been revealed and Gus's left hidden, so the "Hide" and the "Show" wording
    // are both on screen to be checked.
    open->mustRead = {QStringLiteral("Actions for Bob Jones"), QStringLiteral("Hide balance of Bob Jones"),
                      QStringLiteral("Show balance of Gus Guest"), QStringLiteral("Actions for Gus Guest"),
                      QStringLiteral("Add Dan Park to group")};
    open->readBefore = {{QStringLiteral("Actions for Bob Jones"), QStringLiteral("Add Dan Park to group")}};
    open->menus = {{"a member's menu, from the Menu key on his row",
                    [screen, bob] {
                        GroupMembersListWidget* list = screen->list();
                        list->setFocus();
                        // Bob's row is looked up in the model, since its position is not fixed
                        // here, and made current before the key is sent, because the menu is meant
                        // to be his.
                        list->setCurrentIndex(list->model()->index(screen->model()->rowOf(bob), 0));
                        QTest::keyClick(list, Qt::Key_Menu);
                    },
                    {QStringLiteral("Set contribution rate")}}};
    return open;
}

// The invitation a member's menu opens, for the guest of the members screen.
std::unique_ptr<OpenScreen> memberInvitation() {
    auto open = std::make_unique<OpenScreenIn<testing::GroupMembersWorld>>();
    auto& world = open->world;
    const QString guest =
        world.addUser(QStringLiteral("Gus Guest"), QStringLiteral("gus@example.com"), {{"isPending", true}});
    world.addGroup(QStringLiteral("g1"), {world.me, guest});
    GroupMembersScreen* screen = world.open(QStringLiteral("g1"));
    EXPECT_TRUE(testing::GroupMembersWorld::waitForData(
        screen, [&](const GroupMembersData& data) { return data.user(guest) != nullptr; }));
    // The dialog is reached through the member's menu, as a user reaches it, and the entry is then
    // triggered directly. If the entry is missing nothing opens, the wait below runs out, and the
    // null root stops the test in SetUp.
    QMenu* menu = screen->openMemberMenu(guest, false, screen->mapToGlobal(QPoint(100, 100)));
    if (QAction* invite = testing::menuAction(menu, QStringLiteral("invite"))) invite->trigger();
    MemberInvitationDialog* dialog = nullptr;
    // The predicate stores the dialog it finds, so the pointer is set by the time showErrors
    // copies it below. The polling stops at the first visible one.
    EXPECT_TRUE(
        waitUntil([&] { return (dialog = testing::visibleDialog<MemberInvitationDialog>()) != nullptr; }));
    open->root = dialog;
    open->mainButton = QStringLiteral("Send invite");
    // Two fields are wrong in one send, an empty name and an address that ends at the @, so both
    // messages have to be up together, each with its own field.
    open->showErrors = [dialog] {
        dialog->nameField()->clear();
        dialog->emailField()->setText(QStringLiteral("gus@"));
        QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
    };
    open->fieldErrors = {{QStringLiteral("Name"), QStringLiteral("Enter a name")},
                         {QStringLiteral("Email address"), QStringLiteral("Enter a valid email address")}};
    return open;
}

// The user's balance over all his groups, in a window with its snack bar.
struct TotalBalanceWorld : testing::GroupListTestWorld {
    // The window goes first, and its screen with it, so that the screen can start no further job.
    // Then the pool is drained while the base part, with the database, still exists; the base is
    // destroyed after this body has run.
    ~TotalBalanceWorld() {
        host.reset();
        TotalBalanceScreen::workerPool()->waitForDone();
    }
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
};

std::unique_ptr<OpenScreen> totalBalance() {
    auto open = std::make_unique<OpenScreenIn<TotalBalanceWorld>>();
    auto& world = open->world;
    const QString bob = QStringLiteral("bob");
    world.database->collection(QStringLiteral("users"))
        .doc(world.me)
        .set({{"displayName", "Ada"}, {"email", "ada@example.com"}});
    world.database->collection(QStringLiteral("users"))
        .doc(bob)
        .set({{"displayName", "Bob"}, {"email", "bob@example.com"}});
    world.addGroup(
        QStringLiteral("flat"),
        {{"name", "Flat"}, {"members", QStringList{world.me, bob}}, {"currencies", QStringList{"GBP"}}});
    // The user pays 30 and half of it is Bob's share, so Bob owes 15 and the report has a balance
    // to list.
    world.addExpense(QStringLiteral("flat"), world.me, 30, {{world.me, 15}, {bob, 15}});
    world.host->resize(720, 760);
    auto* layout = new QVBoxLayout(world.host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Created with the host as its parent and not kept in a variable: the host deletes it when the
    // world is torn down.
    new SnackBarMessenger(world.host.get());
    auto* screen = new TotalBalanceScreen(world.services(), world.host.get());
    layout->addWidget(screen);
    world.host->show();
    EXPECT_TRUE(waitUntil([screen] { return screen->content() != TotalBalanceScreen::Content::loading; }));
    open->root = screen;
    // A report with nothing to do but read it: Tab ends in the list of balances.
    open->mainButton = QStringLiteral("Balances");
    return open;
}

// A signed-in user's profile, with its settings kept in the test's folder.
struct ProfileWorld {
    // The member initialisers have run by now: previousConfigHome holds the old value before the
    // variable is overwritten here, and the store and the account service are open. The account is
    // created because a profile needs somebody signed in.
    ProfileWorld() {
        qputenv("XDG_CONFIG_HOME", auth.dir.filePath(QStringLiteral("xdg")).toUtf8());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           auth.dir.filePath(QStringLiteral("settings")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           auth.dir.filePath(QStringLiteral("settings")));
        accounts->createUserWithEmailAndPassword(QStringLiteral("ada@example.com"),
                                                 QStringLiteral("Correct-Horse-1"));
    }
    // The order counts. The window goes first; deletions queued with deleteLater are then carried
    // out by hand, as no event loop runs here. After that the pools are drained, and the
    // environment variable gets its old value back last, when no job is left that could read it
    // halfway through the change.
    ~ProfileWorld() {
        host.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QThreadPool* pool : {UserProfileScreen::workerPool(), vantrey::VantreyAboutFooter::workerPool()})
            pool->waitForDone();
        qputenv("XDG_CONFIG_HOME", previousConfigHome);
    }
    QByteArray previousConfigHome = qgetenv("XDG_CONFIG_HOME");
    // Must stay above store and accounts: members are built in the order of declaration, and the
    // initialisers of those two use this one's paths, clock and service. Destruction runs the
    // other way round, so it outlives them.
    testing::AuthTestWorld auth;
    std::shared_ptr<SqliteDocumentStore> store = SqliteDocumentStore::open(auth.databasePath(), auth.clock);
    std::shared_ptr<LocalAuthService> accounts = auth.service();
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
};

std::unique_ptr<OpenScreen> profile() {
    auto open = std::make_unique<OpenScreenIn<ProfileWorld>>();
    auto& world = open->world;
    world.host->resize(800, 900);
    auto* layout = new QVBoxLayout(world.host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    new SnackBarMessenger(world.host.get());
    auto* screen =
        new UserProfileScreen(AppServices{world.store, world.accounts, world.auth.clock}, world.host.get());
    layout->addWidget(screen);
    world.host->show();
    EXPECT_TRUE(waitUntil([screen] { return screen->isLoaded(); }));
    open->root = screen;
    // Save ends the form; the account's actions and the support address follow it down the screen.
    open->mainButton = QStringLiteral("support@vantrey.app");
    open->readBefore = {{QStringLiteral("Display name"), QStringLiteral("Save")},
                        {QStringLiteral("Save"), QStringLiteral("Delete Account")}};
    open->showErrors = [screen] {
        auto* name = testing::findNamed<QLineEdit>(screen, QStringLiteral("Display name"));
        name->clear();
        QTest::mouseClick(testing::findNamed<QAbstractButton>(screen, QStringLiteral("Save")),
                          Qt::LeftButton);
    };
    open->fieldErrors = {{QStringLiteral("Display name"), QStringLiteral("Display name cannot be empty.")}};
    return open;
}

// The rate screens' world, which waits for their look-ups before it goes.
struct RateScreenWorld : testing::RateTestWorld {
    RateScreenWorld() { cacheLastFortnight(); }
    ~RateScreenWorld() {
        // This body runs before location and the base's server are destroyed, so jobs that still
        // talk to them end first. The converter's backfill pool is separate from its worker pool
        // and has to be named as well.
        finish({CurrencyConverterScreen::workerPool(), CurrencyConverterScreen::backfillPool(),
                TipCalculatorScreen::workerPool()});
    }
    // The base is built before this member, so the server's address is known here. Location
    // look-ups go to the test's own server and get 5 seconds to answer.
    LocationService location{LocationService::Options{server.baseUrl(), std::chrono::seconds(5)}};
};

std::unique_ptr<OpenScreen> currencyConverter() {
    auto open = std::make_unique<OpenScreenIn<RateScreenWorld>>();
    auto* screen = open->world.show(new CurrencyConverterScreen(open->world.services()));
    EXPECT_TRUE(waitUntil([screen] { return screen->isOpened() && !screen->isLoading(); }));
    open->root = screen;
    // No done action: the conversion follows every change; Tab ends at the screen's last control.
    open->mainButton = QStringLiteral("Refresh rate");
    open->singleChoices = {QStringLiteral("My Currencies"), QStringLiteral("All Currencies")};
    // The bool becomes "0" or "1". That is enough, because the test compares the model before and
    // after a toggle and asks just for a difference.
    open->model = [screen] { return QString::number(screen->myCurrenciesOnly()); };
    return open;
}

std::unique_ptr<OpenScreen> tipCalculator() {
    auto open = std::make_unique<OpenScreenIn<RateScreenWorld>>();
    TipCalculatorScreen::Options options;
    // The screen gets a pointer and not a copy. The world sits on the heap inside the OpenScreen,
    // so the address holds until the case is torn down.
    options.location = &open->world.location;
    auto* screen =
        open->world.show(new TipCalculatorScreen(open->world.services(), options), QSize(720, 1200));
    // Detecting the country and loading the rate are two separate steps, and both must be over, or
    // texts could still change while the walk reads them.
    EXPECT_TRUE(waitUntil([screen] { return !screen->banner()->isDetecting() && !screen->isRateLoading(); }));
    open->root = screen;
    // No done action: the figures follow every change; Tab ends at the last rounding choice.
    open->mainButton = QStringLiteral("Total up to £1");
    open->singleChoices = {QStringLiteral("No tip"), QStringLiteral("15%"), QStringLiteral("Custom"),
                           QStringLiteral("None"), QStringLiteral("Total up to £1")};
    open->readBefore = {{QStringLiteral("Select your country"), QStringLiteral("Bill amount")}};
    // Each kind of choice has a place of its own in the string. The preset is optional and -1
    // stands for none, so going from a preset to "Custom" changes the third place as well as the
    // second.
    open->model = [screen] {
        return QStringLiteral("%1 %2 %3 %4 %5 %6")
            .arg(screen->noTip())
            .arg(screen->customSelected())
            .arg(screen->preset().value_or(-1))
            .arg(static_cast<int>(screen->rounding()))
            .arg(screen->preTaxSwitch()->isChecked())
            .arg(screen->serviceSwitch()->isChecked());
    };
    return open;
}

// The rate history, over a fortnight of cached rates.
struct RateHistoryWorld : testing::RateTestWorld {
    RateHistoryWorld() { cacheLastFortnight(); }
    ~RateHistoryWorld() { finish({ExchangeRateHistoryScreen::workerPool()}); }
};

std::unique_ptr<OpenScreen> rateHistory() {
    auto open = std::make_unique<OpenScreenIn<RateHistoryWorld>>();
    auto* screen = open->world.show(new ExchangeRateHistoryScreen(open->world.services()), QSize(760, 900));
    EXPECT_TRUE(
        waitUntil([screen] { return screen->content() != ExchangeRateHistoryScreen::Content::loading; }));
    open->root = screen;
    // The list follows every change; Tab ends at the filter above it.
    open->mainButton = QStringLiteral("Filter currencies");
    open->singleChoices = {QStringLiteral("My Currencies"), QStringLiteral("All Currencies")};
    // This flag runs the opposite way to the converter's myCurrenciesOnly(). Either serves, as the
    // test looks for a change and not for a certain value.
    open->model = [screen] { return QString::number(screen->showAll()); };
    return open;
}

// A dialog over a window of its own.
template <typename Dialog>
struct DialogWorld {
    // The window is up before a dialog is made over it, and a dialog parented to it is deleted
    // along with this world. The type parameter is not used in the body; it gives each dialog a
    // world type of its own.
    DialogWorld() {
        window.resize(720, 900);
        window.show();
    }
    QWidget window;
};

// Callers spell out Dialog because it cannot be deduced from a lambda that is passed as a
// std::function. make has to parent the dialog to the window it is given, since nothing else here
// would delete it.
template <typename Dialog>
std::unique_ptr<OpenScreen> openDialog(std::function<Dialog*(QWidget*)> make, QString mainButton) {
    auto open = std::make_unique<OpenScreenIn<DialogWorld<Dialog>>>();
    Dialog* dialog = make(&open->world.window);
    dialog->show();
    EXPECT_TRUE(waitUntil([dialog] { return dialog->isVisible(); }));
    open->root = dialog;
    open->mainButton = std::move(mainButton);
    return open;
}

std::unique_ptr<OpenScreen> datePicker() {
    auto open = openDialog<DatePickerDialog>(
        [](QWidget* parent) {
            // The first date, 8 January 2025, lies well between the other two, so the months
            // before and after it are both within reach and both arrows are expected to be there
            // by name.
            return new DatePickerDialog(parent, QDate(2025, 1, 8), QDate(2020, 1, 1), QDate(2030, 12, 31));
        },
        QStringLiteral("OK"));
    open->mustRead = {QStringLiteral("Previous month"), QStringLiteral("Next month")};
    return open;
}

std::unique_ptr<OpenScreen> resetPassword() {
    auto open = openDialog<ResetPasswordDialog>(
        [](QWidget* parent) { return new ResetPasswordDialog(QStringLiteral("ada@example.com"), parent); },
        QStringLiteral("Send reset link"));
    // Pasting reads the clipboard, so it is first filled with text that holds no link; otherwise
    // whatever was left there before would decide the outcome. The root is copied into the
    // callback, which then does not depend on the local variable open.
    open->showErrors = [root = open->root] {
        QApplication::clipboard()->setText(QStringLiteral("no link here"));
        QTest::mouseClick(testing::findNamed<QAbstractButton>(root, QStringLiteral("Paste link")),
                          Qt::LeftButton);
    };
    // The message is looked for on the button itself: the "field" of a pair can be any control
    // that has a name, not just a text field.
    open->fieldErrors = {{QStringLiteral("Paste link"), EmailLinkOpener::kNoLinkOnClipboard}};
    return open;
}

std::unique_ptr<OpenScreen> myCurrencies() {
    auto open = openDialog<MyCurrenciesDialog>(
        [](QWidget* parent) {
            return new MyCurrenciesDialog({QStringLiteral("EUR"), QStringLiteral("USD")}, parent);
        },
        QStringLiteral("Done"));
    // Something typed, so the field's clear cross shows too.
    testing::findNamed<QLineEdit>(open->root, QStringLiteral("Search by currency, code or country"))
        ->setText(QStringLiteral("eu"));
    return open;
}

std::unique_ptr<OpenScreen> newPassword() {
    auto open = openDialog<NewPasswordDialog>(
        [](QWidget* parent) { return new NewPasswordDialog(QStringLiteral("ada@example.com"), parent); },
        QStringLiteral("Save password"));
    open->mustRead = {QStringLiteral("Show new password"), QStringLiteral("Show repeat new password")};
    // openDialog returns the base type, but it set root from a NewPasswordDialog, so this cast
    // leads back to the real type.
    auto* dialog = static_cast<NewPasswordDialog*>(open->root);
    open->showErrors = [dialog] {
        // The two passwords differ in the last digit, 1 against 2, so the mismatch is what has to
        // be reported, and it is expected on the repeat field.
        dialog->passwordField()->setText(QStringLiteral("Correct-Horse-1"));
        dialog->repeatField()->setText(QStringLiteral("Correct-Horse-2"));
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    };
    open->fieldErrors = {{QStringLiteral("Repeat new password"), NewPasswordDialog::kMismatchMessage}};
    return open;
}

std::unique_ptr<OpenScreen> twoFactor() {
    return openDialog<TwoFactorDialog>([](QWidget* parent) { return new TwoFactorDialog(parent); },
                                       QStringLiteral("Verify"));
}

std::unique_ptr<OpenScreen> addMembersCreate() {
    auto open = openDialog<AddMembersCreateDialog>(
        [](QWidget* parent) { return new AddMembersCreateDialog(parent); }, QStringLiteral("Add member"));
    auto* dialog = static_cast<AddMembersCreateDialog*>(open->root);
    open->showErrors = [dialog] {
        // The email in this first entry is optional, so leaving it empty would be no mistake; it
        // has to be given something wrong. The address stops at the @ and is refused on
        // confirming.
        dialog->entry(0).email->setText(QStringLiteral("gus@"));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    };
    open->fieldErrors = {{QStringLiteral("Email (optional)"), QStringLiteral("Enter a valid email address")}};
    return open;
}

// The server choice, kept in a config folder of the case's own.
struct ServerDialogWorld {
    // The variable is set while dialog is still null. The opener builds the dialog later, so its
    // constructor already runs with the case's own config folder.
    ServerDialogWorld() { qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8()); }
    // The dialog goes first, then its pool is drained, and the environment is restored last. A job
    // still running at that point would otherwise look up the config folder of whoever runs the
    // tests.
    ~ServerDialogWorld() {
        dialog.reset();
        ServerDialog::workerPool()->waitForDone();
        qputenv("XDG_CONFIG_HOME", previousConfigHome);
    }
    // Read before the constructor's body changes the variable. The order below matters too: home
    // is declared ahead of dialog, so the folder is removed after the dialog has gone.
    QByteArray previousConfigHome = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir home;
    std::unique_ptr<ServerDialog> dialog;
};

std::unique_ptr<OpenScreen> serverDialog() {
    auto open = std::make_unique<OpenScreenIn<ServerDialogWorld>>();
    auto& world = open->world;
    world.dialog = std::make_unique<ServerDialog>(ServerChoice{});
    ServerDialog* dialog = world.dialog.get();
    dialog->show();
    EXPECT_TRUE(waitUntil([dialog] { return dialog->isVisible(); }));
    open->root = dialog;
    // Asked of the dialog instead of spelled out, so the case follows the label the button carries
    // for a default ServerChoice.
    open->mainButton = testing::accessibleNameOf(dialog->mainButton());
    open->singleChoices = {QStringLiteral("This computer"), QStringLiteral("A Quorvel server")};
    open->showErrors = [dialog] {
        // The server option is chosen first, as the address belongs to that choice. Then "::" is
        // entered and sent with Return, so this case submits by keyboard where the other dialogs
        // use a mouse click.
        dialog->serverOption()->setChecked(true);
        dialog->addressField()->setText(QStringLiteral("::"));
        QTest::keyClick(dialog->addressField(), Qt::Key_Return);
    };
    open->fieldErrors = {{QStringLiteral("Server address"), QStringLiteral("This is not a server address.")}};
    return open;
}

// The group dialogs over a stand-in group list, with a trip group to edit.
struct GroupFormWorld : testing::GroupDialogsWorld {
    GroupFormWorld() {
        // The user has three currencies and the trip group below uses two of them, which leaves
        // one to add and two to take away in the edit form.
        setUserCurrencies(QStringLiteral("GBP"), {"GBP", "EUR", "USD"});
        frame.resize(1000, 1300);  // tall enough for the whole form: what Tab reaches is in view
        store->doc(QStringLiteral("groups/trip"))
            .set({{"name", "Rome"},
                  {"type", "trip"},
                  {"members", QStringList{uid}},
                  {"createdBy", uid},
                  {"currencies", QStringList{"GBP", "EUR"}}});
    }
    // currentDialog() is asked again on each poll, since the dialog may not exist when the wait
    // begins. After a timeout the last answer is returned; if that is null, the opener passes it
    // on as root and SetUp stops the test.
    QDialog* waitForDialog() {
        QDialog* dialog = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            dialog = dialogs->currentDialog();
            return dialog && dialog->isVisible();
        }));
        return dialog;
    }
};

std::unique_ptr<OpenScreen> groupCreate() {
    auto open = std::make_unique<OpenScreenIn<GroupFormWorld>>();
    auto& world = open->world;
    world.dialogs->createGroup([](bool) {});
    auto* dialog = static_cast<GroupFormDialog*>(world.waitForDialog());
    open->root = dialog;
    open->mainButton = QStringLiteral("Create");
    open->model = [dialog] { return dialog->form().selectedCurrencies.join(QLatin1Char(',')); };
    // True for the chip of the one currency left. With GBP alone selected, the checked chip whose
    // name ends in "GBP" qualifies; with GBP and EUR selected, neither does. The size is tested
    // before front() is called, because front() must not be used on an empty list.
    open->keepsChosen = [dialog](QAbstractButton* chip) {
        return chip->isChecked() && dialog->form().selectedCurrencies.size() == 1 &&
               chip->accessibleName().endsWith(dialog->form().selectedCurrencies.front());
    };
    return open;
}

std::unique_ptr<OpenScreen> groupEdit() {
    auto open = std::make_unique<OpenScreenIn<GroupFormWorld>>();
    auto& world = open->world;
    world.dialogs->editGroup(QStringLiteral("trip"), world.group(QStringLiteral("trip")), [](bool) {});
    auto* dialog = static_cast<GroupFormDialog*>(world.waitForDialog());
    open->root = dialog;
    open->mainButton = QStringLiteral("Save");
    open->model = [dialog] { return dialog->form().selectedCurrencies.join(QLatin1Char(',')); };
    // The group starts with two currencies, so both outcomes can come up in one run. Unticking GBP
    // changes the model from "GBP,EUR" to "EUR"; unless another has been ticked by then, EUR is
    // now the last one and has to stay when it is pressed.
    open->keepsChosen = [dialog](QAbstractButton* chip) {
        return chip->isChecked() && dialog->form().selectedCurrencies.size() == 1 &&
               chip->accessibleName().endsWith(dialog->form().selectedCurrencies.front());
    };
    open->showErrors = [dialog] {
        // The field for EUR is there because the trip group uses EUR beside GBP. No Save is
        // pressed: typing letters where a number is due has to be enough to bring up the message.
        auto* rate = testing::findNamed<QLineEdit>(dialog, QStringLiteral("1 EUR = __ £"));
        rate->setFocus();
        QTest::keyClicks(rate, QStringLiteral("abc"));
    };
    open->fieldErrors = {{QStringLiteral("1 EUR = __ £"), GroupEditDialog::kRateIgnored}};
    return open;
}

// A screen shown in a window of its own.
struct ScreenWindow {
    ScreenWindow() {
        window.resize(760, 900);
        // Constructing the layout with the window installs it there, which is why window.layout()
        // can be used on the next line and in show().
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }
    // Adding the screen to the layout makes the window its parent, so a screen created without one
    // is deleted with the window.
    void show(QWidget* screen) {
        window.layout()->addWidget(screen);
        window.show();
    }
    QWidget window;
};

std::unique_ptr<OpenScreen> categoryEdit() {
    auto open = std::make_unique<OpenScreenIn<ScreenWindow>>();
    // One category is handed in as chosen, and the expected button text below counts it: "Done (1
    // selected)".
    auto* screen = new GroupCategoryEditScreen(GroupType::trip, {QStringLiteral("TRAVEL_HOTELS")});
    open->world.show(screen);
    EXPECT_TRUE(waitUntil([screen] { return screen->isVisible(); }));
    open->root = screen;
    open->mainButton = QStringLiteral("Done (1 selected)");
    open->model = [screen] { return screen->selected().join(QLatin1Char(',')); };
    return open;
}

// Groups pending deletion, one of them the user's to restore.
struct RecentlyDeletedWorld : testing::GroupListTestWorld {
    RecentlyDeletedWorld() {
        // Both groups have the user as member and admin and carry the clock's present moment as
        // their deletion time. The opener expects a restore button for each, with the one for "Ski
        // trip" as the last Tab stop.
        for (const auto& [id, name] : {std::pair{"flat", "Flat"}, std::pair{"ski", "Ski trip"}}) {
            addGroup(QString::fromLatin1(id), {{QStringLiteral("name"), QString::fromLatin1(name)},
                                               {QStringLiteral("members"), Value(QStringList{me})},
                                               {QStringLiteral("admins"), Value(QStringList{me})},
                                               {QStringLiteral("deleted"), true},
                                               {QStringLiteral("deletedAt"), auth.clock->now()}});
        }
        window.resize(720, 700);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        new SnackBarMessenger(&window);
        navigator = new Navigator(&window);
        layout->addWidget(navigator);
    }
    // The navigator is taken back to its home before the pool is drained. The window is a member,
    // so it is destroyed after this body and still ahead of the base part that holds the data.
    ~RecentlyDeletedWorld() {
        navigator->popToHome();
        RecentlyDeletedScreen::workerPool()->waitForDone();
    }
    QWidget window;
    Navigator* navigator = nullptr;
};

std::unique_ptr<OpenScreen> recentlyDeleted() {
    auto open = std::make_unique<OpenScreenIn<RecentlyDeletedWorld>>();
    auto* screen = new RecentlyDeletedScreen(open->world.services());
    open->world.navigator->setHome(screen);
    open->world.window.show();
    EXPECT_TRUE(waitUntil([screen] { return screen->content() != RecentlyDeletedScreen::Content::loading; }));
    open->root = screen;
    open->mainButton = QStringLiteral("Restore Ski trip");
    open->mustRead = {QStringLiteral("Restore Flat"), QStringLiteral("Restore Ski trip")};
    return open;
}

// A line added here puts a screen through all the ScreenWalkTest tests. The name becomes part of
// the test's name, as in EveryScreen/ScreenWalkTest.NoControlIsUnnamed/GroupPage, so it has to be
// unique and made of letters and digits.
const ScreenCase kScreens[] = {
    {"GroupPage", groupPage},
    {"AddExpense", addExpenseForm},
    {"EditExpense", editExpenseForm},
    {"ExpenseDetail", expenseDetail},
    {"ContributionRate", contributionRateDialog},
    {"GroupList", groupList},
    {"Members", membersScreen},
    {"TotalBalance", totalBalance},
    {"Profile", profile},
    {"CurrencyConverter", currencyConverter},
    {"TipCalculator", tipCalculator},
    {"RateHistory", rateHistory},
    {"DatePicker", datePicker},
    {"ResetPassword", resetPassword},
    {"NewPassword", newPassword},
    {"MyCurrencies", myCurrencies},
    {"TwoFactor", twoFactor},
    {"MemberInvitation", memberInvitation},
    {"AddMembersCreate", addMembersCreate},
    {"ServerDialog", serverDialog},
    {"GroupCreate", groupCreate},
    {"GroupEdit", groupEdit},
    {"CategoryEdit", categoryEdit},
    {"RecentlyDeleted", recentlyDeleted},
};

class ScreenWalkTest : public ::testing::TestWithParam<ScreenCase> {
  protected:
    // A fatal failure here keeps the test body from running, so the tests can use root without
    // checking it for null. TearDown runs in either case.
    void SetUp() override {
        screen_ = GetParam().open();
        ASSERT_NE(screen_->root, nullptr);
        // The openers wait for their own loading state; this wait is for work still under way in
        // the shared pools, so that the walk does not read rows that are being filled.
        ASSERT_TRUE(settle({GroupDetailScreen::workerPool(), ExpenseFormWidget::workerPool(),
                            QThreadPool::globalInstance()}));
    }
    // Destroys the screen together with its world, so that its windows are gone before the next
    // case opens.
    void TearDown() override { screen_.reset(); }

    std::unique_ptr<OpenScreen> screen_;
};

// An empty list joins to an empty string, so the comparison passes when nothing was found and
// otherwise shows the findings, one to a line.
TEST_P(ScreenWalkTest, NoControlIsUnnamed) { EXPECT_EQ(findings(unnamedControls(screen_->root)), ""); }

TEST_P(ScreenWalkTest, EveryControlIsNamedForWhatItActsOn) {
    // Rows repeat their buttons; two controls heard alike cannot be told apart.
    QStringList repeated;
    const QStringList names = testing::controlNames(screen_->root);
    for (const QString& name : names) {
        // count() looks at every occurrence, while contains() keeps each name to one line in the
        // result: three rows with a plain "Delete" would give a single finding.
        if (names.count(name) > 1 && !repeated.contains(name)) repeated << name;
    }
    EXPECT_EQ(findings(repeated), "");
    QStringList missing;
    for (const QString& name : screen_->mustRead) {
        if (!names.contains(name)) missing << name;
    }
    EXPECT_EQ(findings(missing), "") << "among " << findings(names);
}

TEST_P(ScreenWalkTest, EveryShownFigureAndMessageIsReadable) {
    EXPECT_EQ(findings(testing::unreadableLabels(screen_->root)), "");
}

TEST_P(ScreenWalkTest, SingleChoicesReadAsRadioButtons) {
    QStringList wrong;
    for (const QString& name : screen_->singleChoices) {
        auto* button = testing::findNamed<QAbstractButton>(screen_->root, name);
        // A choice that is not there is noted and passed over, so the rest of the list is still
        // checked and no role is asked of a null button.
        if (!button) {
            wrong << name + QStringLiteral(" is missing");
            continue;
        }
        if (QAccessible::queryAccessibleInterface(button)->role() != QAccessible::RadioButton) wrong << name;
    }
    // This second sweep needs no list from the opener: it takes every exclusive QButtonGroup found
    // below the root. Groups that let several buttons be down at once are not single choices and
    // are left out. A choice kept exclusive in another way is covered just by the names above.
    for (QButtonGroup* group : screen_->root->findChildren<QButtonGroup*>()) {
        if (!group->exclusive()) continue;
        for (QAbstractButton* button : group->buttons()) {
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(button);
            if (node && node->role() != QAccessible::RadioButton) wrong << testing::accessibleNameOf(button);
        }
    }
    EXPECT_EQ(findings(wrong), "");
}

TEST_P(ScreenWalkTest, TabFollowsTheScreenAndEndsAtItsMainButton) {
    const std::vector<QWidget*> chain = testing::tabChain(screen_->root);
    // Fatal, because chain.back() below must not be called on an empty vector.
    ASSERT_FALSE(chain.empty());
    QStringList visited;
    for (QWidget* widget : chain) visited << testing::accessibleNameOf(widget);
    EXPECT_EQ(findings(testing::tabChainOutOfOrder(chain, screen_->root)), "")
        << "visiting " << findings(visited);
    EXPECT_EQ(testing::accessibleNameOf(chain.back()).toStdString(), screen_->mainButton.toStdString())
        << "visiting " << findings(visited);
    // Focus that lands on a nameless scroll area is lost to the user, and its shortcuts with it.
    QStringList namelessAreas;
    for (QWidget* widget : chain) {
        // A name made of blanks counts as none, hence trimmed(). The class name is what gets
        // reported, as such a widget has no name to show.
        if (qobject_cast<QAbstractScrollArea*>(widget) &&
            testing::accessibleNameOf(widget).trimmed().isEmpty())
            namelessAreas << QString::fromLatin1(widget->metaObject()->className());
    }
    EXPECT_EQ(findings(namelessAreas), "");
}

TEST_P(ScreenWalkTest, AScreenReaderReadsTheScreenInTheOrderItIsShown) {
    // Tab and the screen reader are two ways through the same screen, and this compares their
    // orders. It covers screens with no readBefore pairs as well.
    EXPECT_EQ(findings(testing::readingOrderAgainstTabChain(testing::tabChain(screen_->root), screen_->root)),
              "");
    const QStringList texts = testing::readingOrder(screen_->root);
    for (const auto& [first, then] : screen_->readBefore) {
        // indexOf gives the first exact match, or -1. The two asserts have to come before the
        // comparison: a first text that is not read at all would otherwise pass, since -1 is less
        // than any position.
        const qsizetype firstAt = texts.indexOf(first);
        const qsizetype thenAt = texts.indexOf(then);
        ASSERT_GE(firstAt, 0) << first.toStdString() << " is not read, among " << findings(texts);
        ASSERT_GE(thenAt, 0) << then.toStdString() << " is not read, among " << findings(texts);
        EXPECT_LT(firstAt, thenAt) << first.toStdString() << " is read after " << then.toStdString();
    }
}

TEST_P(ScreenWalkTest, AnOpenMenuIsInTheTreeWithItsEntriesNamed) {
    if (screen_->menus.empty()) GTEST_SKIP() << "the screen has no menus";
    for (const OpenScreen::Menu& menu : screen_->menus) {
        SCOPED_TRACE(menu.what);
        menu.open();
        // Opening may take a turn of the event loop, so the popup is waited for. The check is
        // fatal because close() below is called on the active popup.
        ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
        // The names are gathered from the screen's root and not from the popup, so an entry is
        // found just when the open menu hangs in the screen's own tree.
        const QStringList names = testing::controlNames(screen_->root);
        for (const QString& entry : menu.entries)
            EXPECT_TRUE(names.contains(entry)) << entry.toStdString() << " among " << findings(names);
        EXPECT_EQ(findings(unnamedControls(screen_->root)), "");
        QApplication::activePopupWidget()->close();
        // The old popup has to be gone before the next menu is opened, or the next wait for an
        // active popup would be met by this one.
        ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
        EXPECT_FALSE(testing::controlNames(screen_->root).contains(menu.entries.front())) << "after closing";
    }
}

TEST_P(ScreenWalkTest, EveryToggleChangesWhatTheScreenHoldsWhenToggledByAScreenReader) {
    if (!screen_->model) GTEST_SKIP() << "the screen has no toggles";
    // Collected before anything is toggled. A toggle can make a screen rebuild part of itself and
    // delete buttons; QPointer turns null when that happens, where a plain pointer would be left
    // dangling.
    std::vector<QPointer<QAbstractButton>> toggles;
    for (QAbstractButton* button : screen_->root->findChildren<QAbstractButton*>())
        if (button->isCheckable() && button->isVisible()) toggles.emplace_back(button);
    // An opener that supplies a model promises at least one toggle. Without this check a screen
    // that lost its toggles would pass with nothing tested.
    ASSERT_FALSE(toggles.empty());
    for (const QPointer<QAbstractButton>& toggle : toggles) {
        // Looked at again when its turn comes, since an earlier toggle may have removed, hidden or
        // disabled this one.
        if (!toggle || !toggle->isVisible() || !toggle->isEnabled()) continue;
        // A chosen single choice stays chosen.
        if (toggle->isChecked() &&
            (toggle->autoExclusive() || (toggle->group() && toggle->group()->exclusive())))
            continue;
        // Taken just before each toggle: earlier ones are not undone, so each starts from the
        // state the previous one left.
        const QString before = screen_->model();
        const bool wasChecked = toggle->isChecked();
        // Asked before toggling, because the answer depends on what is selected now. The action
        // has to be accepted and yet leave both the tick and the model alone; events are processed
        // first so that a change arriving late would show.
        if (screen_->keepsChosen && screen_->keepsChosen(toggle)) {
            ASSERT_TRUE(testing::toggleThroughAccessibility(toggle));
            QCoreApplication::processEvents();
            EXPECT_TRUE(toggle->isChecked())
                << testing::accessibleNameOf(toggle).toStdString() << " was unticked";
            EXPECT_EQ(screen_->model().toStdString(), before.toStdString());
            continue;
        }
        ASSERT_TRUE(testing::toggleThroughAccessibility(toggle))
            << testing::accessibleNameOf(toggle).toStdString();
        // Look and state are checked apart. The tick must have flipped already, while the model
        // gets up to 3 seconds to follow, since a screen may take its change in later.
        EXPECT_NE(toggle->isChecked(), wasChecked) << testing::accessibleNameOf(toggle).toStdString();
        EXPECT_TRUE(waitUntil([&] { return screen_->model() != before; }, 3000))
            << "\"" << testing::accessibleNameOf(toggle).toStdString() << "\" changed its look only";
    }
}

TEST_P(ScreenWalkTest, AFieldErrorIsHeardWithItsField) {
    if (!screen_->showErrors) GTEST_SKIP() << "the screen has no field errors";
    screen_->showErrors();
    for (const auto& [field, message] : screen_->fieldErrors) {
        // The node is fetched again on each poll, as the form may still be reacting to the wrong
        // input. The check is fatal, so the first field whose message is not heard ends the test.
        ASSERT_TRUE(waitUntil([&] {
            QAccessibleInterface* node = testing::accessibleNamed(screen_->root, field);
            return node && node->text(QAccessible::Description).contains(message);
        })) << field.toStdString()
            << " is not heard with \"" << message.toStdString() << "\"";
    }
    // Every error line shown is heard with a field, and the screen is still heard in full.
    EXPECT_EQ(findings(testing::errorsHeardWithNoField(screen_->root)), "");
    EXPECT_EQ(findings(unnamedControls(screen_->root)), "");
    EXPECT_EQ(findings(testing::unreadableLabels(screen_->root)), "");
}

// The function names each instance after its case; GoogleTest would otherwise number them.
INSTANTIATE_TEST_SUITE_P(EveryScreen, ScreenWalkTest, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) { return info.param.name; });

// The expense forms, each on a navigator with a title typed in.
struct ExpenseFormCase {
    const char* name;
    // Chooses what SetUp builds: the edit screen over a stored expense, or the add screen with
    // nothing entered.
    bool edit;
};

void PrintTo(const ExpenseFormCase& formCase, std::ostream* out) { *out << formCase.name; }

class ExpenseFormKeyboardTest : public ::testing::TestWithParam<ExpenseFormCase> {
  protected:
    // The two screens are different types, so what the tests need from either is reduced to its
    // form and a callback that tells whether it is still loading.
    void SetUp() override {
        if (GetParam().edit) {
            Expense expense;
            expense.title = QStringLiteral("Rent");
            expense.totalAmount = 30;
            expense.paidBy = world_.me;
            expense.currencyCode = QStringLiteral("GBP");
            const Expense stored = world_.addExpense(
                QStringLiteral("g"), expense,
                {{world_.me, 10}, {QStringLiteral("bob"), 10}, {QStringLiteral("carol"), 10}});
            auto* screen = world_.open(new EditExpenseScreen(
                world_.services(), QStringLiteral("g"), stored,
                world_.users({world_.me, QStringLiteral("bob"), QStringLiteral("carol")}),
                QStringLiteral("GBP")));
            form_ = screen->form();
            loading_ = [screen] { return screen->isLoading(); };
        } else {
            auto* screen = world_.open(new AddExpenseScreen(
                world_.services(), QStringLiteral("g"), GroupType::home, QStringLiteral("Flat 4"),
                {QStringLiteral("GBP")}, {}, QStringLiteral("GBP")));
            form_ = screen->form();
            loading_ = [screen] { return screen->isLoading(); };
        }
        ASSERT_TRUE(waitUntil([this] { return !loading_() && testing::ExpenseFormsWorld::laidOut(form_); }));
        // Shortcuts answer in the active window only.
        world_.frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(world_.frame.get()));
        form_->titleField()->setFocus();
        // Stands for the user's work. It differs from the stored title "Rent", so finding it again
        // later shows that the form kept what was typed.
        form_->titleField()->setText(QStringLiteral("Groceries typed"));
    }

    // Declared ahead of form_ and loading_, which refer to the screen opened in this world and do
    // not own it.
    ExpenseForm world_;
    ExpenseFormWidget* form_ = nullptr;
    std::function<bool()> loading_;
};

TEST_P(ExpenseFormKeyboardTest, EscapeInAnOpenDropDownClosesOnlyTheDropDown) {
    QComboBox* payer = form_->payerField();
    payer->setFocus();
    payer->showPopup();
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    QWidget* popup = QApplication::activePopupWidget();
    // The key goes to the widget that has the focus, where a real key press would land, and to the
    // popup when nothing has it, since keyClick needs a widget.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : popup, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    // What follows claims that something did not happen, so pending work gets the chance to finish
    // first; a form that closed a moment later would otherwise go unnoticed.
    ASSERT_TRUE(settle({ExpenseFormWidget::workerPool(), QThreadPool::globalInstance()}));
    EXPECT_FALSE(world_.result.has_value()) << "the form closed with the drop-down";
    EXPECT_TRUE(form_->isVisible());
    EXPECT_EQ(form_->titleField()->text(), QStringLiteral("Groceries typed"));
}

INSTANTIATE_TEST_SUITE_P(BothForms, ExpenseFormKeyboardTest,
                         ::testing::Values(ExpenseFormCase{"AddExpense", false},
                                           ExpenseFormCase{"EditExpense", true}),
                         [](const ::testing::TestParamInfo<ExpenseFormCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace quorvel
