/*
 * Each test seeds a fresh world, brings a members screen or one of its dialogs to a chosen state
 * through menus, keys and clicks, and passes the widget to save(). The picture that save() returns
 * then feeds the colour and contrast checks, which find a widget's place in it from the same root
 * widget that was grabbed. Picture, root and layout therefore have to belong together: a check
 * made after the widget has changed would look in the wrong place. Dialogs and search results
 * arrive asynchronously, so the tests wait for them before they touch them.
 */
#include "features/groups/members/add_members_create_dialog.h"
#include "features/groups/members/add_members_screen.h"
#include "features/groups/members/contribution_rate_dialog.h"
#include "features/groups/members/group_members_list_widget.h"
#include "features/groups/members/group_members_test_world.h"
#include "features/groups/members/member_invitation_dialog.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "support/screenshot_checks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::clippedTexts;
using testing::colourAt;
using testing::colourDistance;
using testing::GroupMembersWorld;
using testing::inkColour;
using testing::inkContrast;
using testing::menuAction;
using testing::missingTexts;
using testing::saveScreenshot;
using testing::visibleDialog;

// Renders the members screens and their dialogs in the light and dark themes to build/<preset>/screenshots
// for checking by eye, and asserts what they show: no label or button cut off, the key texts in view and
// readable, the theme's colours on the header, the button and the error.
class GroupMembersScreenshotTest : public ::testing::TestWithParam<AppThemeMode> {
  protected:
    // The frame already exists when this runs, since w_ is a member. The theme is set before a
    // test builds a screen, and the documents are stored before one loads.
    void SetUp() override {
        AppThemes::apply(GetParam());
        bob_ = w_.addUser(QStringLiteral("Bob Jones"), QStringLiteral("bob@example.com"));
        joanne_ = w_.addUser(QStringLiteral("Joanne Smith"), QStringLiteral("joanne@example.com"));
        gus_ = w_.addUser(
            QStringLiteral("Gus Guest"), QStringLiteral("gus@example.com"),
            {{"isPending", true},
             {"inviteSentAt", Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 5), QTime(12, 0)))}});
        // An empty name leaves displayName out of the document, so this user has just an e-mail
        // address to be shown by.
        old_ = w_.addUser(QString(), QStringLiteral("old.friend@example.com"));
        // Dan shares g2 with the signed-in user but is not in g1.
        dan_ =
            w_.addUser(QStringLiteral("Dan Park"), QStringLiteral("dan@example.com"), {{"isPending", true}});
        // The heading "Active members (4)" checked below counts the four ids in this list. old_
        // stands only in archivedMembers and adds nothing to it.
        w_.addGroup(
            QStringLiteral("g1"), {w_.me, bob_, joanne_, gus_},
            {{"admins", QStringList{w_.me}},
             {"archivedMembers", QStringList{old_}},
             {"splitExcludedMembers", QStringList{joanne_}},
             {"memberRates", ValueMap{{bob_, ValueMap{{"type", "weightedParticipant"}, {"value", 50}}}}}});
        w_.addGroup(QStringLiteral("g2"), {w_.me, dan_});
        // The 90 is split as 30 + 30 + 30. Joanne, who is excluded from splits, has no share.
        w_.addExpense(QStringLiteral("g1"), w_.me, 90.0, {{w_.me, 30.0}, {bob_, 30.0}, {gus_, 30.0}});
    }
    // The theme is global to the process, so it is put back for tests that run afterwards.
    void TearDown() override { AppThemes::apply(AppThemeMode::light); }

    // Gives each theme its own file: group_members_menu in light, group_members_menu_dark in dark.
    // With one name the second run would overwrite the first picture.
    QString name(const QString& base) const {
        return base + (GetParam() == AppThemeMode::dark ? QStringLiteral("_dark") : QString());
    }

    // Grabs widget, keeps the picture and checks that every label and button under it shows its whole text.
    QImage save(QWidget* widget, const QString& base) {
        // Handling one event can post another, such as a layout request followed by a repaint, so
        // several rounds run before the grab.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        const QImage image = widget->grab().toImage();
        EXPECT_FALSE(image.isNull());
        EXPECT_TRUE(saveScreenshot(image, name(base) + QStringLiteral(".png")));
        for (QLabel* label : widget->findChildren<QLabel*>()) {
            // A wrapped label may rightly be narrower than its size hint, and hidden, empty or
            // picture labels have no text to cut off.
            if (!label->isVisible() || label->wordWrap() || label->text().isEmpty() ||
                !label->pixmap().isNull())
                continue;
            EXPECT_GE(label->width(), label->sizeHint().width())
                << label->text().toStdString() << " is cut off";
        }
        EXPECT_THAT(clippedTexts(*widget), ::testing::IsEmpty());
        return image;
    }

    // Every text of the dialog's buttons is in view and readable.
    static void expectReadableButtons(const QImage& image, QDialog& dialog) {
        // Buttons without text are passed over. The bound of 3.0 is lower than the 4.5 asked of
        // the list rows.
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
            if (!button->isVisible() || button->text().isEmpty()) continue;
            SCOPED_TRACE(button->text().toStdString());
            EXPECT_THAT(missingTexts(dialog, {button->text()}), ::testing::IsEmpty());
            EXPECT_GE(inkContrast(image, dialog, *button), 3.0);
        }
    }

    GroupMembersWorld w_;
    QString bob_, joanne_, gus_, old_, dan_;
};

TEST_P(GroupMembersScreenshotTest, MembersScreenAndMenu) {
    GroupMembersScreen* screen = w_.open(QStringLiteral("g1"));
    ASSERT_EQ(screen->content(), GroupMembersScreen::Content::list);
    const QImage image = save(&w_.frame, QStringLiteral("group_members_screen"));
    EXPECT_THAT(missingTexts(w_.frame, {QStringLiteral("Active members (4)"), QStringLiteral("Add")}),
                ::testing::IsEmpty());
    const AppTheme& theme = AppThemes::current();
    AppHeader* header = screen->header();
    // The colour must match exactly, so the sample is taken near the top edge, and for the button
    // below near its left edge, where plain background is expected.
    EXPECT_EQ(colourAt(image, w_.frame, *header, QPoint(header->width() / 2, 4)), theme.headerBackground);
    QPushButton* fab = screen->addMembersFab();
    EXPECT_EQ(colourAt(image, w_.frame, *fab, QPoint(8, fab->height() / 2)), theme.fabBackground);
    QListView* list = screen->list();
    const QWidget& viewport = *list->viewport();
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        // A row that is partly scrolled out has pixels missing from the picture, so its contrast
        // cannot be measured.
        if (!viewport.rect().contains(rect)) continue;
        SCOPED_TRACE(list->model()->index(row, 0).data().toString().toStdString());
        EXPECT_GE(inkContrast(image, w_.frame, viewport, rect), 4.5);
    }
    // The menu is a window of its own and does not appear in a grab of the frame, so it gets its
    // own picture.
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
    // The domain has no dot, so sending is refused and the dialog stays open with its error
    // showing.
    dialog->emailField()->setText(QStringLiteral("gus@example"));
    QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
    const QImage image = save(dialog, QStringLiteral("member_invitation_dialog"));
    expectReadableButtons(image, *dialog);
    // The refused address is explained in the theme's danger colour.
    ASSERT_TRUE(dialog->emailError()->isVisible());
    EXPECT_THAT(missingTexts(*dialog, {dialog->emailError()->text()}), ::testing::IsEmpty());
    // Smoothed glyph edges blend into the background, so a small distance from the theme colour is
    // allowed here.
    EXPECT_LE(colourDistance(inkColour(image, *dialog, *dialog->emailError()), AppThemes::current().danger),
              8);
}

TEST_P(GroupMembersScreenshotTest, ContributionRateDialog) {
    GroupMembersScreen* screen = w_.open(QStringLiteral("g1"));
    menuAction(screen->openMemberMenu(bob_, false, w_.frame.mapToGlobal(QPoint(500, 200))),
               QStringLiteral("set_rate"))
        ->trigger();
    ContributionRateDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = visibleDialog<ContributionRateDialog>()) != nullptr; }));
    expectReadableButtons(save(dialog, QStringLiteral("contribution_rate_dialog")), *dialog);
    // Bob's stored weighted rate opens the dialog in its reduced state, where the type buttons are
    // already visible and can be clicked.
    QTest::mouseClick(dialog->typeButton(MemberRateType::budgetCap), Qt::LeftButton);
    dialog->overflowModeField()->setCurrentIndex(1);
    // Setting the index from code does not emit activated, which Qt reserves for a choice by the
    // user, so the test emits it.
    emit dialog->overflowModeField()->activated(1);
    expectReadableButtons(save(dialog, QStringLiteral("contribution_rate_dialog_budget")), *dialog);
}

TEST_P(GroupMembersScreenshotTest, AddMembersScreenAndCreateDialog) {
    // The member list given here leaves out Gus, although he is in g1, so that the search can
    // offer him.
    auto* screen =
        new AddMembersScreen(w_.services(), QStringLiteral("g1"), QStringLiteral("Flat 4"), {w_.me, bob_});
    w_.navigator->push(screen);
    screen->setSearchDelayMs(10);
    QTest::keyClicks(screen->searchField(), QStringLiteral("jo"));
    // Right after typing the search may not have started, and isSearching() alone would already be
    // false. Asking for results as well rules that out.
    ASSERT_TRUE(waitUntil([&] { return !screen->isSearching() && !screen->results().empty(); }));
    w_.addUser(QStringLiteral("Gus Guest"), QStringLiteral("gus2@example.com"), {{"isPending", true}});
    // The field is reset to "g" and the "u" is typed as a key, so the search runs for "gu". It has
    // to find both users named Gus Guest, the second of whom was stored after the first search.
    screen->searchField()->setText(QStringLiteral("g"));
    QTest::keyClicks(screen->searchField(), QStringLiteral("u"));
    ASSERT_TRUE(waitUntil([&] { return !screen->isSearching() && screen->results().size() == 2; }));
    QTest::mouseClick(screen->resultCheckBox(gus_), Qt::LeftButton);
    save(&w_.frame, QStringLiteral("add_members_screen"));

    screen->openCreateDialog();
    AddMembersCreateDialog* dialog = screen->createDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->addEntry();
    // The first entry gets no address and the second an address without a dot in its domain, so
    // the picture shows the dialog after an attempt to confirm incomplete entries.
    QTest::keyClicks(dialog->entry(0).name, QStringLiteral("Sam"));
    QTest::keyClicks(dialog->entry(1).email, QStringLiteral("lee@example"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    expectReadableButtons(save(dialog, QStringLiteral("add_members_create_dialog")), *dialog);
}

INSTANTIATE_TEST_SUITE_P(Themes, GroupMembersScreenshotTest,
                         ::testing::Values(AppThemeMode::light, AppThemeMode::dark),
                         [](const ::testing::TestParamInfo<AppThemeMode>& info) {
                             // The returned word ends the test's name, as in
                             // InvitationDialog/Dark, where the default would be an index.
                             return info.param == AppThemeMode::dark ? std::string("Dark")
                                                                     : std::string("Light");
                         });

}  // namespace
}  // namespace quorvel
