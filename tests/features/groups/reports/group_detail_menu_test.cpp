/*
 * Drives the options menu of a group page from the click or chosen value through the confirm
 * dialog to the stored group document, the message bar and the closing of the page. Two plain
 * tests compare the static entry lists; the rest share a fixture that puts the page in a navigator
 * inside a host widget over a test database. A test stores the group with addGroup, calls open
 * and, except in the export test, waits for pageLoaded before it selects anything, because the
 * entries depend on the loaded admins. Results are read from pops_, messenger_, the navigator and
 * the database.
 */
#include "features/groups/reports/group_detail_menu_widget.h"

#include "features/groups/detail/group_detail_screen.h"
#include "features/groups/members/group_members_screen.h"
#include "features/groups/reports/pdf_reading.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/confirm_dialog.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/pdf_share_dialog.h"
#include "shared/view_components/snack_bar_messenger.h"
#include "support/faulty_database.h"
#include "support/group_list_test_world.h"
#include "support/screenshot_checks.h"
#include "support/wait_until.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidgetAction>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::clippedTexts;
using testing::colourDistance;
using testing::GroupListTestWorld;
using testing::inkColour;
using testing::inkContrast;
using testing::missingTexts;
using testing::saveScreenshot;

const QString kBob = QStringLiteral("bob");
const QString kGroup = QStringLiteral("ski");

// Besides the data and the widgets it keeps two records of what happened: pops_ counts closings of
// the page and opened_ lists files handed to the opener. GoogleTest builds a new instance for each
// test, so both begin empty.
class GroupDetailMenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The opener is a static hook, so this replaces it for the whole process. The stub only
        // notes the URL and answers true; no viewer is started, and saveAndRead can wait for the
        // note.
        PdfShareDialog::setOpener([this](const QUrl& url) {
            opened_.push_back(url);
            return true;
        });
        world_.database->collection(QStringLiteral("users"))
            .doc(world_.me)
            .set({{QStringLiteral("displayName"), "Ada"}, {QStringLiteral("email"), "ada@example.com"}});
        world_.database->collection(QStringLiteral("users"))
            .doc(kBob)
            .set({{QStringLiteral("displayName"), "Bob"}, {QStringLiteral("email"), "bob@example.com"}});
    }
    void TearDown() override {
        // The order matters. The navigator with its pages goes first, then the wait lets jobs
        // already handed to the static worker pool end while world_ and its database still exist,
        // since fixture members are destroyed only after TearDown returns.
        navigator_.reset();
        GroupDetailScreen::workerPool()->waitForDone();
        // The stub captured this fixture, so leaving it in the static hook would let a later
        // dialog call into a destroyed object.
        PdfShareDialog::setOpener({});
    }

    void addGroup(bool archived, const QStringList& admins) {
        // Ada and Bob are members in every test; the admins list decides whether Ada is offered
        // the admin's entries or the one to leave. The archived flag has to match the one given to
        // open, since the page is also told it directly.
        world_.addGroup(kGroup, {{QStringLiteral("name"), "Ski Trip 2024"},
                                 {QStringLiteral("members"), Value(QStringList{world_.me, kBob})},
                                 {QStringLiteral("admins"), Value(admins)},
                                 {QStringLiteral("archived"), archived}});
    }

    // The page inside a navigator and a frame-like host with a message bar, and its menu.
    GroupDetailMenuWidget* open(bool archived, AppServices services) {
        host_ = std::make_unique<QWidget>();
        host_->resize(900, 800);
        auto* layout = new QVBoxLayout(host_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        messenger_ = new SnackBarMessenger(host_.get());
        navigator_ = std::make_unique<Navigator>();
        navigator_->setHome(new QWidget());
        layout->addWidget(navigator_.get());
        host_->show();
        screen_ = new GroupDetailScreen(services, kGroup, QStringLiteral("Ski Trip 2024"), GroupType::trip,
                                        archived);
        navigator_->push(screen_, [this](bool) { ++pops_; });
        // The page's own menu, as its header shows it.
        GroupDetailMenuWidget* menu = screen_->menu();
        // A null result means that the page has no menu or that its header does not show it.
        // Callers assert on this before they use the pointer. The load may still be running at
        // this point.
        if (menu && !screen_->header()->actionWidgets().contains(menu)) return nullptr;
        return menu;
    }
    GroupDetailMenuWidget* open(bool archived) { return open(archived, world_.services()); }

    // Any content state but loading counts, so this tells that loading has ended and not what came
    // of it. It is false before open and after the page is deleted.
    bool pageLoaded() const { return screen_ && screen_->content() != GroupDetailScreen::Content::loading; }
    bool groupArchived() const {
        return world_.database->collection(QStringLiteral("groups"))
            .doc(kGroup)
            .get()
            .data()
            .value(QStringLiteral("archived"))
            .toBool();
    }
    PdfShareDialog* shareDialog() {
        PdfShareDialog* dialog = nullptr;
        // The predicate stores what it finds, so if the wait runs out the result is simply null
        // and the answer of waitUntil can be ignored. The long limit leaves time for the report to
        // be produced first.
        waitUntil([&] { return screen_ && (dialog = screen_->findChild<PdfShareDialog*>()) != nullptr; },
                  30000);
        return dialog;
    }
    // Saves through the dialog as a user would and reads the report back.
    QString saveAndRead(PdfShareDialog* dialog) {
        // A full path typed as the file name sends the report to the temporary directory. A
        // missing field, no opened file in time or an unreadable target gives an empty string,
        // which then fails the caller's checks for expected text. The wait looks for a non-empty
        // opened_, which is not cleared here, so it would end at once for a second save in the
        // same test.
        const QString target = dir_.filePath(QStringLiteral("saved.pdf"));
        auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!nameEdit) return {};
        nameEdit->setText(target);
        QTest::keyClick(nameEdit, Qt::Key_Return);
        if (!waitUntil([&] { return !opened_.empty(); }, 30000)) return {};
        QFile file(target);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return pdf_reading::PdfOnDisk(file.readAll()).flat();
    }

    GroupListTestWorld world_;
    QTemporaryDir dir_;
    std::unique_ptr<QWidget> host_;
    // The navigator is also a child of host_ through the layout. Members are destroyed in reverse
    // order, so this one goes first and leaves its parent; were it declared above host_, the host
    // would delete it and this pointer would delete it again.
    std::unique_ptr<Navigator> navigator_;
    SnackBarMessenger* messenger_ = nullptr;
    QPointer<GroupDetailScreen> screen_;
    int pops_ = 0;
    std::vector<QUrl> opened_;
};

QStringList titles(const std::vector<GroupDetailMenuWidget::Entry>& entries) {
    QStringList result;
    for (const auto& entry : entries) result << entry.title + QStringLiteral(" / ") + entry.subtitle;
    return result;
}

TEST(GroupDetailMenuEntriesTest, ActiveAndArchivedGroupsOfferTheirEntries) {
    EXPECT_EQ(titles(GroupDetailMenuWidget::entriesFor(false)),
              (QStringList{QStringLiteral("Manage Members / Add, remove or invite members"),
                           QStringLiteral("Export PDF / Expenses, balances & settlements"),
                           QStringLiteral("Archive Group / Make group read-only"),
                           QStringLiteral("Delete Group / Move to Recently Deleted")}));
    EXPECT_EQ(titles(GroupDetailMenuWidget::entriesFor(true)),
              (QStringList{QStringLiteral("Unarchive Group / Make group active again"),
                           QStringLiteral("Export PDF / Expenses, balances & settlements")}));
}

TEST(GroupDetailMenuEntriesTest, AnyoneButAnAdminIsOfferedToLeaveInstead) {
    // The second argument tells whether the user is an admin. Leaving stands in for archive,
    // unarchive and delete, while the export stays in both states.
    EXPECT_EQ(titles(GroupDetailMenuWidget::entriesFor(false, false)),
              (QStringList{QStringLiteral("Manage Members / Add, remove or invite members"),
                           QStringLiteral("Export PDF / Expenses, balances & settlements"),
                           QStringLiteral("Leave Group / Remove it from your list")}));
    EXPECT_EQ(titles(GroupDetailMenuWidget::entriesFor(true, false)),
              (QStringList{QStringLiteral("Export PDF / Expenses, balances & settlements"),
                           QStringLiteral("Leave Group / Remove it from your list")}));
}

TEST_F(GroupDetailMenuTest, AMemberWhoIsNotAnAdminMayOnlyLeave) {
    addGroup(false, {kBob});
    GroupDetailMenuWidget* menu = open(false);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitUntil([&] { return pageLoaded(); }));
    QStringList values;
    for (const auto& entry : menu->entries()) values << entry.value;
    EXPECT_EQ(values, (QStringList{"manage_members", "export_pdf", "leave"}));
    QTest::mouseClick(menu, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return menu->popup()->isVisible(); }));
    EXPECT_EQ(menu->popup()->actions().size(), 3);
    EXPECT_TRUE(
        saveScreenshot(menu->popup()->grab().toImage(), QStringLiteral("group_detail_menu_member.png")));
    menu->popup()->close();
    // What the menu does not offer does nothing, whoever asks.
    for (const QString& value : {QStringLiteral("archive"), QStringLiteral("delete")}) {
        // The value goes straight to the handler, past the popup, so the handler has to refuse it
        // by itself and cannot rely on the menu not showing the entry.
        menu->handleMenuSelection(value);
        EXPECT_EQ(menu->currentDialog(), nullptr) << value.toStdString();
    }

    menu->handleMenuSelection(QStringLiteral("leave"));
    ConfirmDialog* dialog = menu->currentDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Leave Group"));
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("Leave"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return pops_ == 1; }));
    const ValueMap group = world_.database->collection(QStringLiteral("groups")).doc(kGroup).get().data();
    // Leaving moves Ada's id from members to archivedMembers and sets no flag of the group:
    // members goes from Ada and Bob to Bob alone, and the group stays active for him.
    EXPECT_EQ(group.value(QStringLiteral("members")).toStringList(), QStringList{kBob});
    EXPECT_EQ(group.value(QStringLiteral("archivedMembers")).toStringList(), QStringList{world_.me});
    EXPECT_FALSE(group.value(QStringLiteral("archived")).toBool());
    EXPECT_FALSE(group.value(QStringLiteral("deleted")).toBool());
    EXPECT_EQ(messenger_->currentText(), QStringLiteral("You left the group"));
}

TEST_F(GroupDetailMenuTest, TheButtonOpensTheTwoLineMenu) {
    addGroup(false, {world_.me});
    GroupDetailMenuWidget* menu = open(false);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->accessibleName(), QStringLiteral("Group options"));
    // The admin's entries come with the load, which tells who the admins are.
    ASSERT_TRUE(waitUntil([&] { return pageLoaded(); }));
    QTest::mouseClick(menu, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return menu->popup()->isVisible(); }));
    const QList<QAction*> actions = menu->popup()->actions();
    ASSERT_EQ(actions.size(), 4);
    auto* row = static_cast<QWidgetAction*>(actions[3])->defaultWidget();
    EXPECT_EQ(row->accessibleName(), QStringLiteral("Delete Group"));
    EXPECT_EQ(row->accessibleDescription(), QStringLiteral("Move to Recently Deleted"));
    // Every entry reads in full, the destructive one in the theme's danger colour. Kept under
    // build/screenshots for a look.
    QWidget& popup = *menu->popup();
    const QImage image = popup.grab().toImage();
    EXPECT_TRUE(saveScreenshot(image, QStringLiteral("group_detail_menu.png")));
    EXPECT_THAT(clippedTexts(popup), ::testing::IsEmpty());
    QStringList wanted;
    for (const auto& entry : GroupDetailMenuWidget::entriesFor(false))
        wanted << entry.title << entry.subtitle;
    EXPECT_THAT(missingTexts(popup, wanted), ::testing::IsEmpty());
    for (QLabel* label : popup.findChildren<QLabel*>()) {
        if (!wanted.contains(label->text())) continue;
        SCOPED_TRACE(label->text().toStdString());
        // Both checks measure rendered pixels and not style settings. Contrast is asked of each
        // listed label, the danger colour only of the delete title, where a distance of up to 8 is
        // allowed because smoothed glyph edges blend with the background.
        EXPECT_GE(inkContrast(image, popup, *label), 4.5);
        if (label->text() == QStringLiteral("Delete Group"))
            EXPECT_LE(colourDistance(inkColour(image, popup, *label), AppThemes::current().danger), 8);
    }
    menu->popup()->close();
    ASSERT_TRUE(waitUntil([&] { return pageLoaded(); }));
}

TEST_F(GroupDetailMenuTest, ArchiveAsksThenArchivesAndClosesThePage) {
    addGroup(false, {world_.me});
    GroupDetailMenuWidget* menu = open(false);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitUntil([&] { return pageLoaded(); }));
    menu->handleMenuSelection(QStringLiteral("archive"));
    ConfirmDialog* dialog = menu->currentDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Archive Group"));
    bool sawText = false;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        sawText |= label->text().startsWith(QStringLiteral("Archiving this group will make it read-only."));
    EXPECT_TRUE(sawText);
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("Archive"));
    EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("Cancel"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return pops_ == 1; }));
    EXPECT_TRUE(groupArchived());
    EXPECT_EQ(messenger_->currentText(), QStringLiteral("Group archived"));
    EXPECT_EQ(navigator_->pushedCount(), 0);
}

TEST_F(GroupDetailMenuTest, CancelOrEscapeWritesNothing) {
    addGroup(false, {world_.me});
    GroupDetailMenuWidget* menu = open(false);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitUntil([&] { return pageLoaded(); }));
    menu->handleMenuSelection(QStringLiteral("delete"));
    ConfirmDialog* dialog = menu->currentDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Delete Group"));
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("Delete"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return menu->currentDialog() == nullptr; }));
    // An absent write can only be checked once the pool has settled; otherwise a job still queued
    // could write after the check and the test would pass by chance.
    ASSERT_TRUE(settle({GroupDetailScreen::workerPool()}));
    EXPECT_EQ(pops_, 0);
    EXPECT_FALSE(world_.database->collection(QStringLiteral("groups"))
                     .doc(kGroup)
                     .get()
                     .data()
                     .value(QStringLiteral("deleted"))
                     .toBool());
    menu->handleMenuSelection(QStringLiteral("nonsense"));
    EXPECT_EQ(menu->currentDialog(), nullptr);
}

TEST_F(GroupDetailMenuTest, EnterOnArchiveOrDeleteWritesNothing) {
    addGroup(false, {world_.me});
    GroupDetailMenuWidget* menu = open(false);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitUntil([&] { return pageLoaded(); }));
    for (const QString& action : {QStringLiteral("archive"), QStringLiteral("delete")}) {
        SCOPED_TRACE(action.toStdString());
        menu->handleMenuSelection(action);
        ConfirmDialog* dialog = menu->currentDialog();
        ASSERT_NE(dialog, nullptr);
        // A real key press goes to the focused widget, so Return is sent there, with the dialog
        // itself as fallback when nothing has focus. It has to close the dialog without
        // confirming, so a habitual Enter neither archives nor deletes.
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return menu->currentDialog() == nullptr; }));
    }
    ASSERT_TRUE(settle({GroupDetailScreen::workerPool()}));
    EXPECT_EQ(pops_, 0);
    EXPECT_FALSE(groupArchived());
    EXPECT_FALSE(world_.database->collection(QStringLiteral("groups"))
                     .doc(kGroup)
                     .get()
                     .data()
                     .value(QStringLiteral("deleted"))
                     .toBool());
}

TEST_F(GroupDetailMenuTest, AFailedUnarchiveIsReportedAndThePageStays) {
    addGroup(true, {world_.me});
    // The wrapper sits on the same database and is used only through this test's services, so
    // groupArchived still reads the real store after the failed write.
    auto faulty = std::make_shared<FaultyDatabase>(world_.database);
    AppServices services = world_.services();
    services.database = faulty;
    GroupDetailMenuWidget* menu = open(true, services);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitUntil([&] { return pageLoaded(); }));
    // Switched on after the load, so that the unarchive write is the one that fails.
    faulty->failWrites = true;
    menu->handleMenuSelection(QStringLiteral("unarchive"));
    ASSERT_NE(menu->currentDialog(), nullptr);
    EXPECT_EQ(menu->currentDialog()->windowTitle(), QStringLiteral("Unarchive Group"));
    QTest::mouseClick(menu->currentDialog()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return messenger_->isShowing(); }));
    EXPECT_TRUE(messenger_->currentText().startsWith(QStringLiteral("Error unarchiving group: ")))
        << messenger_->currentText().toStdString();
    EXPECT_EQ(pops_, 0);
    EXPECT_TRUE(groupArchived());
}

TEST_F(GroupDetailMenuTest, ExportSharesWhatThePageShowsUnderTheGroupsFileName) {
    // Ada is not an admin: Bob's private expense that does not involve her stays out of her report.
    addGroup(false, {kBob});
    // Ada owes 30 of the shared 60. The 999 is Bob's alone, so a leak would show both as "999.00"
    // and as a count of two expenses.
    world_.addExpense(kGroup, kBob, 60, {{world_.me, 30}, {kBob, 30}});
    const QString hidden = world_.addExpense(kGroup, kBob, 999, {{kBob, 999}}, true);
    Q_UNUSED(hidden);
    GroupDetailMenuWidget* menu = open(false);
    ASSERT_NE(menu, nullptr);
    // Unlike in the other tests, nothing waits for the load first. The request has to be kept
    // until the data is there, and exporting is true until the dialog has appeared.
    menu->handleMenuSelection(QStringLiteral("export_pdf"));  // while the page still loads
    EXPECT_TRUE(menu->exporting());
    PdfShareDialog* dialog = shareDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->selectedFiles().value(0).endsWith(QStringLiteral("/Ski_Trip_2024_report.pdf")));
    EXPECT_FALSE(menu->exporting());
    const QString text = saveAndRead(dialog);
    EXPECT_TRUE(text.contains(QStringLiteral("Ski Trip 2024"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Expenses (1)"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("999.00")));
    EXPECT_TRUE(
        text.contains(QStringLiteral("You \u00A3"
                                     "30.00 UNPAID")));
}

TEST_F(GroupDetailMenuTest, ManageMembersOpensTheMembersScreen) {
    addGroup(false, {world_.me});
    GroupDetailMenuWidget* menu = open(false);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitUntil([&] { return pageLoaded(); }));
    menu->handleMenuSelection(QStringLiteral("manage_members"));
    // No wait is needed, since the handler has to push the screen before it returns. The cast
    // gives null if another kind of page is on top.
    EXPECT_NE(qobject_cast<GroupMembersScreen*>(navigator_->top()), nullptr);
    navigator_->pop(false);
    EXPECT_EQ(navigator_->top(), screen_.data());
    ASSERT_TRUE(waitUntil([&] { return pageLoaded(); }));
}

}  // namespace
}  // namespace quorvel
