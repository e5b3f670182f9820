#include "app.h"
#include "features/groups/group_list_screen.h"
#include "login_screen.h"
#include "shared/platform/app_config.h"
#include "shared/store/sqlite_document_store.h"
#include "shared/view_components/navigator.h"
#include "support/auth_test_support.h"
#include "support/wait_until.h"

#include <QAccessible>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Controls a screen-reader user reaches and must hear a name for.
bool isControl(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::ComboBox:
        case QAccessible::EditableText:
        case QAccessible::SpinBox:
        case QAccessible::Slider:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
        case QAccessible::ButtonDropGrid:
        case QAccessible::PageTab:
        case QAccessible::Link:
            return true;
        default:
            return false;
    }
}

// Every visible control under the interface that has no accessible name, described by its class and object
// name.
void collectUnnamed(QAccessibleInterface* node, QStringList& unnamed, int depth = 0) {
    if (!node || depth > 64) return;
    const QAccessible::State state = node->state();
    if (state.invisible) return;
    if (isControl(node->role()) && node->text(QAccessible::Name).trimmed().isEmpty()) {
        QObject* object = node->object();
        unnamed << QStringLiteral("%1 \"%2\" (role %3)")
                       .arg(object ? QString::fromLatin1(object->metaObject()->className())
                                   : QStringLiteral("?"),
                            object ? object->objectName() : QString())
                       .arg(static_cast<int>(node->role()));
    }
    for (int i = 0; i < node->childCount(); ++i) collectUnnamed(node->child(i), unnamed, depth + 1);
}

QStringList unnamedControls(QWidget* root) {
    QStringList unnamed;
    collectUnnamed(QAccessible::queryAccessibleInterface(root), unnamed);
    return unnamed;
}

// The program as a user meets it: signed out first, then signed in with a group or two listed.
class AccessibilityWalkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           world_.dir.filePath(QStringLiteral("settings")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           world_.dir.filePath(QStringLiteral("settings")));
        AppConfig::setValue(LoginScreen::kGoogleLogoUrlKey, QString());
        auth_ = world_.service();
        database_ = SqliteDocumentStore::open(world_.databasePath(), world_.clock);
    }

    testing::AuthTestWorld world_;
    std::shared_ptr<LocalAuthService> auth_;
    std::shared_ptr<SqliteDocumentStore> database_;
};

TEST(AccessibilityWalkCheckTest, FindsAnIconButtonWithoutAName) {
    // What the walk must catch: a field's icon button and a tool button with no text, tooltip or name.
    QWidget window;
    auto* field = new QLineEdit(&window);
    field->setAccessibleName(QStringLiteral("Email"));
    field->addAction(QIcon(), QLineEdit::LeadingPosition);
    auto* tool = new QToolButton(&window);
    tool->move(0, 40);
    window.show();
    const QStringList unnamed = unnamedControls(&window);
    EXPECT_EQ(unnamed.size(), 2) << unnamed.join(QStringLiteral(", ")).toStdString();
    tool->setAccessibleName(QStringLiteral("Refresh"));
    EXPECT_EQ(unnamedControls(&window).size(), 1);
}

TEST_F(AccessibilityWalkTest, TheSignInScreenAndTheGroupListHaveNoUnnamedButtonOrField) {
    App app(AppServices{database_, auth_, world_.clock});
    app.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.gate() == App::Gate::signedOut; }, 5000));
    auto* login = qobject_cast<LoginScreen*>(app.navigator()->home());
    ASSERT_NE(login, nullptr);
    // The walk must reach the controls it checks, or it proves nothing.
    QStringList names;
    std::function<void(QAccessibleInterface*)> gather = [&](QAccessibleInterface* node) {
        if (!node) return;
        if (isControl(node->role())) names << node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i) gather(node->child(i));
    };
    gather(QAccessible::queryAccessibleInterface(login));
    EXPECT_TRUE(names.contains(QStringLiteral("Email")));
    EXPECT_TRUE(names.contains(QStringLiteral("Password")));
    EXPECT_TRUE(names.contains(QStringLiteral("Show password")));
    EXPECT_TRUE(names.contains(QStringLiteral("Continue with Google")));
    EXPECT_EQ(unnamedControls(login), QStringList()) << "on the sign-in screen";
    EXPECT_EQ(unnamedControls(&app), QStringList()) << "in the frame while signed out";

    const QString uid = auth_
                            ->createUserWithEmailAndPassword(QStringLiteral("ada@example.com"),
                                                             QStringLiteral("Correct-Horse-1"))
                            .uid;
    for (const QString& name : {QStringLiteral("Flat"), QStringLiteral("Lisbon")}) {
        database_->collection(QStringLiteral("groups"))
            .add({{"name", name},
                  {"type", "home"},
                  {"members", QStringList{uid}},
                  {"createdBy", uid},
                  {"currencies", QStringList{"GBP"}}});
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.gate() == App::Gate::signedIn; }, 5000));
    auto* list = qobject_cast<GroupListScreen*>(app.navigator()->home());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->visibleGroupIds().size() == 2; }, 10000));
    // The rows have their summaries and probes.
    ASSERT_TRUE(settle({GroupListScreen::workerPool(), QThreadPool::globalInstance()}));
    EXPECT_EQ(unnamedControls(list), QStringList()) << "on the group list";
    EXPECT_EQ(unnamedControls(&app), QStringList()) << "in the frame while signed in";
}

}  // namespace
}  // namespace quorvel
