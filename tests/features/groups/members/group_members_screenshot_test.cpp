#include "features/groups/add_members_create_dialog.h"
#include "features/groups/add_members_screen.h"
#include "features/groups/contribution_rate_dialog.h"
#include "features/groups/group_members_list_widget.h"
#include "features/groups/member_invitation_dialog.h"
#include "features/groups/members/group_members_test_world.h"
#include "shared/themes/app_themes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::GroupMembersWorld;
using testing::menuAction;
using testing::visibleDialog;

// Renders the members screens and their dialogs in the light and dark themes to build/<preset>/screenshots
// for checking by eye, and asserts that no single-line label is cut off.
class GroupMembersScreenshotTest : public ::testing::TestWithParam<AppThemeMode> {
  protected:
    void SetUp() override {
        AppThemes::apply(GetParam());
        outDir_ =
            QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots"));
        QDir().mkpath(outDir_);
        bob_ = w_.addUser(QStringLiteral("Bob Jones"), QStringLiteral("bob@example.com"));
        joanne_ = w_.addUser(QStringLiteral("Joanne Smith"), QStringLiteral("joanne@example.com"));
        gus_ = w_.addUser(
            QStringLiteral("Gus Guest"), QStringLiteral("gus@example.com"),
            {{"isPending", true},
             {"inviteSentAt", Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 5), QTime(12, 0)))}});
        old_ = w_.addUser(QString(), QStringLiteral("old.friend@example.com"));
        dan_ =
            w_.addUser(QStringLiteral("Dan Park"), QStringLiteral("dan@example.com"), {{"isPending", true}});
        w_.addGroup(
            QStringLiteral("g1"), {w_.me, bob_, joanne_, gus_},
            {{"admins", QStringList{w_.me}},
             {"archivedMembers", QStringList{old_}},
             {"splitExcludedMembers", QStringList{joanne_}},
             {"memberRates", ValueMap{{bob_, ValueMap{{"type", "weightedParticipant"}, {"value", 50}}}}}});
        w_.addGroup(QStringLiteral("g2"), {w_.me, dan_});
        w_.addExpense(QStringLiteral("g1"), w_.me, 90.0, {{w_.me, 30.0}, {bob_, 30.0}, {gus_, 30.0}});
    }
    void TearDown() override { AppThemes::apply(AppThemeMode::light); }

    QString name(const QString& base) const {
        return base + (GetParam() == AppThemeMode::dark ? QStringLiteral("_dark") : QString());
    }

    void save(QWidget* widget, const QString& base) {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        const QImage image = widget->grab().toImage();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(QDir(outDir_).filePath(name(base) + QStringLiteral(".png"))));
        for (QLabel* label : widget->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->wordWrap() || label->text().isEmpty() ||
                !label->pixmap().isNull())
                continue;
            EXPECT_GE(label->width(), label->sizeHint().width())
                << label->text().toStdString() << " is cut off";
        }
    }

    GroupMembersWorld w_;
    QString outDir_;
    QString bob_, joanne_, gus_, old_, dan_;
};

TEST_P(GroupMembersScreenshotTest, MembersScreenAndMenu) {
    GroupMembersScreen* screen = w_.open(QStringLiteral("g1"));
    ASSERT_EQ(screen->content(), GroupMembersScreen::Content::list);
    save(&w_.frame, QStringLiteral("group_members_screen"));
    QMenu* menu = screen->openMemberMenu(bob_, false, w_.frame.mapToGlobal(QPoint(500, 200)));
    ASSERT_NE(menu, nullptr);
    save(menu, QStringLiteral("group_members_menu"));
    menu->close();
}

TEST_P(GroupMembersScreenshotTest, InvitationDialog) {
    GroupMembersScreen* screen = w_.open(QStringLiteral("g1"));
    menuAction(screen->openMemberMenu(gus_, false, w_.frame.mapToGlobal(QPoint(500, 200))),
               QStringLiteral("invite"))
        ->trigger();
    MemberInvitationDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = visibleDialog<MemberInvitationDialog>()) != nullptr; }));
    dialog->emailField()->setText(QStringLiteral("gus@example"));
    QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
    save(dialog, QStringLiteral("member_invitation_dialog"));
}

TEST_P(GroupMembersScreenshotTest, ContributionRateDialog) {
    GroupMembersScreen* screen = w_.open(QStringLiteral("g1"));
    menuAction(screen->openMemberMenu(bob_, false, w_.frame.mapToGlobal(QPoint(500, 200))),
               QStringLiteral("set_rate"))
        ->trigger();
    ContributionRateDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = visibleDialog<ContributionRateDialog>()) != nullptr; }));
    save(dialog, QStringLiteral("contribution_rate_dialog"));
    QTest::mouseClick(dialog->typeButton(MemberRateType::budgetCap), Qt::LeftButton);
    dialog->overflowModeField()->setCurrentIndex(1);
    emit dialog->overflowModeField()->activated(1);
    save(dialog, QStringLiteral("contribution_rate_dialog_budget"));
}

TEST_P(GroupMembersScreenshotTest, AddMembersScreenAndCreateDialog) {
    auto* screen =
        new AddMembersScreen(w_.services(), QStringLiteral("g1"), QStringLiteral("Flat 4"), {w_.me, bob_});
    w_.navigator->push(screen);
    screen->setSearchDelayMs(10);
    QTest::keyClicks(screen->searchField(), QStringLiteral("jo"));
    ASSERT_TRUE(waitUntil([&] { return !screen->isSearching() && !screen->results().empty(); }));
    w_.addUser(QStringLiteral("Gus Guest"), QStringLiteral("gus2@example.com"), {{"isPending", true}});
    screen->searchField()->setText(QStringLiteral("g"));
    QTest::keyClicks(screen->searchField(), QStringLiteral("u"));
    ASSERT_TRUE(waitUntil([&] { return !screen->isSearching() && screen->results().size() == 2; }));
    QTest::mouseClick(screen->resultCheckBox(gus_), Qt::LeftButton);
    save(&w_.frame, QStringLiteral("add_members_screen"));

    screen->openCreateDialog();
    AddMembersCreateDialog* dialog = screen->createDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->addEntry();
    QTest::keyClicks(dialog->entry(0).name, QStringLiteral("Sam"));
    QTest::keyClicks(dialog->entry(1).email, QStringLiteral("lee@example"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    save(dialog, QStringLiteral("add_members_create_dialog"));
}

INSTANTIATE_TEST_SUITE_P(Themes, GroupMembersScreenshotTest,
                         ::testing::Values(AppThemeMode::light, AppThemeMode::dark),
                         [](const ::testing::TestParamInfo<AppThemeMode>& info) {
                             return info.param == AppThemeMode::dark ? std::string("Dark")
                                                                     : std::string("Light");
                         });

}  // namespace
}  // namespace quorvel
