#include "app.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/confirm_dialog.h"
#include "shared/view_components/navigator.h"
#include "support/auth_test_support.h"

#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The authentication gate on the real account service, as the program runs it.
class AppGateLocalAuthTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, world_.dir.filePath(QStringLiteral("settings")));
    }

    std::unique_ptr<App> start(std::shared_ptr<AuthService> auth) {
        auto app = std::make_unique<App>(AppServices{nullptr, std::move(auth), world_.clock});
        app->show();
        return app;
    }

    static QString homeRoute(const App& app) { return app.navigator()->home()->property("route").toString(); }

    testing::AuthTestWorld world_;
};

TEST_F(AppGateLocalAuthTest, SignedOutStartShowsProgressThenTheSignInPage) {
    std::unique_ptr<App> app = start(world_.service());
    EXPECT_EQ(app->gate(), App::Gate::progress);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->gate() == App::Gate::signedOut; }, 5000));
    EXPECT_EQ(homeRoute(*app), QStringLiteral("/login"));
}

TEST_F(AppGateLocalAuthTest, SessionKeptFromTheLastRunShowsTheGroupListDirectly) {
    {
        std::unique_ptr<LocalAuthService> lastRun = world_.service();
        lastRun->createUserWithEmailAndPassword(QStringLiteral("ada@example.com"), QStringLiteral("correct horse 1"));
    }
    std::shared_ptr<LocalAuthService> thisRun = world_.service();
    std::unique_ptr<App> app = start(thisRun);
    EXPECT_EQ(app->gate(), App::Gate::signedIn);
    EXPECT_EQ(homeRoute(*app), QStringLiteral("/groups"));
}

TEST_F(AppGateLocalAuthTest, SignOutFromTheMenuEndsTheSessionForTheNextRunToo) {
    std::shared_ptr<LocalAuthService> auth = world_.service();
    auth->createUserWithEmailAndPassword(QStringLiteral("ada@example.com"), QStringLiteral("correct horse 1"));
    std::unique_ptr<App> app = start(auth);
    auto* header = app->navigator()->home()->findChild<AppHeader*>();
    ASSERT_NE(header, nullptr);

    header->menu()->action(MenuAction::signOut)->trigger();
    auto* dialog = app->findChild<ConfirmDialog*>();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(auth->currentUser().has_value());
    EXPECT_EQ(app->gate(), App::Gate::signedIn);

    header->menu()->action(MenuAction::signOut)->trigger();
    dialog = app->findChild<ConfirmDialog*>();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->gate() == App::Gate::signedOut; }, 5000));
    EXPECT_EQ(homeRoute(*app), QStringLiteral("/login"));
    EXPECT_FALSE(world_.service()->currentUser().has_value());
}

}  // namespace
}  // namespace quorvel
