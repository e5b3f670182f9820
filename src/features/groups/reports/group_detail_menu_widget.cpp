/*
 * Drives the options button in a group page's header. entriesFor() decides what the user may do,
 * buildMenu() makes one row per entry, and a chosen row ends in handleMenuSelection(), which opens
 * a page, a confirmation or the PDF export. The four confirmed actions share confirmThenWrite(),
 * which writes on a worker thread and closes the page on success. The export waits for a running
 * page load, copies the view into an input and renders that on a worker. entries_ and the menu's
 * actions must stay in the same order, because refreshIcons() pairs them by index.
 */
#include "features/groups/reports/group_detail_menu_widget.h"

#include "features/groups/detail/group_detail_screen.h"
#include "features/groups/list/group_list_housekeeping.h"
#include "features/groups/members/group_members_screen.h"
#include "features/groups/reports/group_pdf_icons.h"
#include "features/groups/reports/group_pdf_service.h"
#include "shared/services/group_repository.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/confirm_dialog.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/open_menus_accessible.h"
#include "shared/view_components/outside_click_dismissal.h"
#include "shared/view_components/pdf_share_dialog.h"
#include "shared/view_components/progress_spinner.h"
#include "shared/view_components/run_async.h"
#include "shared/view_components/snack_bar_messenger.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace quorvel {

namespace {

// A two-line menu entry with a leading icon; clicking it or pressing Enter on it chooses it.
class MenuRow : public QFrame {
  public:
    // Lays out an icon next to two lines of text. The icon label stays empty and the texts
    // unstyled until refreshIcons() fills them in, so a row must not be shown before that has run.
    MenuRow(const GroupDetailMenuWidget::Entry& entry, std::function<void()> choose, QWidget* parent)
        : QFrame(parent), choose_(std::move(choose)) {
        // The stylesheet set in refreshIcons() selects rows by this name; renaming it here alone
        // would lose the highlight.
        setObjectName(QStringLiteral("GroupMenuRow"));
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(entry.title);
        setAccessibleDescription(entry.subtitle);
        setCursor(Qt::PointingHandCursor);
        // Makes the frame repaint when the pointer enters or leaves, which the :hover rule depends
        // on.
        setAttribute(Qt::WA_Hover);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 8, 20, 8);
        row->setSpacing(14);
        icon_ = new QLabel(this);
        icon_->setFixedSize(24, 24);
        row->addWidget(icon_);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(1);
        title_ = new QLabel(entry.title, this);
        title_->setObjectName(QStringLiteral("GroupMenuTitle"));
        subtitle_ = new QLabel(entry.subtitle, this);
        subtitle_->setProperty("role", "caption");
        texts->addWidget(title_);
        texts->addWidget(subtitle_);
        row->addLayout(texts, 1);
    }
    QLabel* icon() const { return icon_; }
    QLabel* title() const { return title_; }
    QLabel* subtitle() const { return subtitle_; }

  protected:
    // Acts on release inside the row, so a user can press, drag away and let go without choosing
    // anything.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) choose_();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
            event->key() == Qt::Key_Space) {
            choose_();
            return;
        }
        // Other keys go on to the base class, which leaves them unhandled so that the menu can
        // still react to them.
        QFrame::keyPressEvent(event);
    }

  private:
    std::function<void()> choose_;
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
};

}  // namespace

// Starts with the entries of a non-admin, since the role is known only from the page's loaded
// view. buildMenu() has to run before refreshIcons(), which reads menu_ without a check.
GroupDetailMenuWidget::GroupDetailMenuWidget(AppServices services, GroupDetailScreen* screen, QString groupId,
                                             QString groupName, bool archived, QWidget* parent)
    : QToolButton(parent),
      services_(std::move(services)),
      screen_(screen),
      groupId_(std::move(groupId)),
      groupName_(std::move(groupName)),
      archived_(archived),
      entries_(entriesFor(archived, false)) {
    exposeOpenMenus(this);
    setObjectName(QStringLiteral("GroupDetailMenu"));
    setToolTip(QStringLiteral("Group options"));
    setAccessibleName(toolTip());
    setFocusPolicy(Qt::StrongFocus);
    setIconSize(QSize(24, 24));
    setCursor(Qt::PointingHandCursor);
    spinner_ = new ProgressSpinner(20, this);
    spinner_->setAccessibleName(QStringLiteral("Generating PDF"));
    spinner_->hide();
    buildMenu();
    if (screen_) connect(screen_, &GroupDetailScreen::loaded, this, &GroupDetailMenuWidget::followRole);
    connect(this, &QToolButton::clicked, this, [this] {
        // Right-aligned under the button, like the other header menus.
        const QPoint below = mapToGlobal(QPoint(width(), height()));
        // popup() takes the top left corner, so the menu's width is subtracted from the button's
        // right edge. With the button ending at x = 500 and a menu 220 wide, the menu opens at x =
        // 280.
        menu_->popup(below - QPoint(menu_->sizeHint().width(), 0));
    });
    refreshIcons();
}

// The value of an entry is the key that handleMenuSelection() dispatches on and refreshIcons()
// picks an icon by. A new entry needs a branch in both, or it does nothing when chosen and shows
// no icon.
std::vector<GroupDetailMenuWidget::Entry> GroupDetailMenuWidget::entriesFor(bool archived, bool admin) {
    const Entry exportEntry{QStringLiteral("export_pdf"), QStringLiteral("Export PDF"),
                            QStringLiteral("Expenses, balances & settlements")};
    const Entry leaveEntry{QStringLiteral("leave"), QStringLiteral("Leave Group"),
                           QStringLiteral("Remove it from your list")};
    if (archived) {
        // An archived group is read-only, so managing members is left out for admins and others
        // alike.
        if (!admin) return {exportEntry, leaveEntry};
        return {{QStringLiteral("unarchive"), QStringLiteral("Unarchive Group"),
                 QStringLiteral("Make group active again")},
                exportEntry};
    }
    const Entry membersEntry{QStringLiteral("manage_members"), QStringLiteral("Manage Members"),
                             QStringLiteral("Add, remove or invite members")};
    if (!admin) return {membersEntry, exportEntry, leaveEntry};
    return {
        membersEntry,
        exportEntry,
        {QStringLiteral("archive"), QStringLiteral("Archive Group"), QStringLiteral("Make group read-only")},
        {QStringLiteral("delete"), QStringLiteral("Delete Group"),
         QStringLiteral("Move to Recently Deleted")}};
}

// Runs after each load of the page and rebuilds the menu only when the role has changed, in either
// direction. Without a view, as after a failed load, the current entries stay.
void GroupDetailMenuWidget::followRole() {
    const GroupDetailView* view = screen_ ? screen_->view() : nullptr;
    if (!view || view->isAdmin == admin_) return;
    admin_ = view->isAdmin;
    entries_ = entriesFor(archived_, admin_);
    if (menu_) menu_->close();
    // Deleting the menu also deletes the actions and rows it owns. entries_ has already been
    // replaced at this point, so buildMenu() and refreshIcons() both work on the new list.
    delete menu_;
    buildMenu();
    refreshIcons();
}

// Creates a menu from entries_ without freeing an earlier one; followRole() deletes the old menu
// before it calls this.
void GroupDetailMenuWidget::buildMenu() {
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("GroupDetailMenuPopup"));
    for (const Entry& entry : entries_) {
        auto* action = new QWidgetAction(menu_);
        action->setText(entry.title);
        action->setData(entry.value);
        // The row triggers its action instead of calling the handler, so mouse, keyboard and a
        // trigger from code all take the same path through the connection below.
        auto* row = new MenuRow(
            entry, [this, action] { action->trigger(); }, menu_);
        action->setDefaultWidget(row);
        // The value is captured as a copy because followRole() may replace entries_ during the
        // menu's life. The menu is closed first, so that a dialog does not open while the popup
        // still holds the input.
        connect(action, &QAction::triggered, this, [this, value = entry.value] {
            menu_->close();
            handleMenuSelection(value);
        });
        menu_->addAction(action);
    }
}

void GroupDetailMenuWidget::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    // The icons are pixmaps painted in theme colours and do not follow a palette by themselves.
    // The menu_ test covers palette events that arrive before the constructor has built the menu.
    if (event->type() == QEvent::PaletteChange && menu_) refreshIcons();
}

void GroupDetailMenuWidget::resizeEvent(QResizeEvent* event) {
    QToolButton::resizeEvent(event);
    // Centres the spinner by hand because it is in no layout: in a button 40 wide, a spinner 20
    // wide sits at x = 10.
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
}

void GroupDetailMenuWidget::refreshIcons() {
    const AppTheme& theme = AppThemes::current();
    // The icon is blank during an export because the spinner is drawn in its place.
    setIcon(exporting_ ? QIcon() : AppIcons::icon(AppIcon::settings, theme.headerForeground, 24));
    const QColor normal = theme.colors.onSurfaceVariant;
    const QColor danger = theme.danger;
    const QList<QAction*> actions = menu_->actions();
    for (int i = 0; i < actions.size(); ++i) {
        // Both casts rely on buildMenu() adding nothing but QWidgetActions that hold a MenuRow. A
        // separator or a plain action would break them and would also shift the index into
        // entries_.
        auto* row = static_cast<MenuRow*>(static_cast<QWidgetAction*>(actions[i])->defaultWidget());
        const QString value = entries_[size_t(i)].value;
        QPixmap pixmap;
        if (value == QLatin1String("manage_members")) pixmap = AppIcons::pixmap(AppIcon::group, normal, 24);
        if (value == QLatin1String("export_pdf"))
            pixmap = GroupPdfIcons::pixmap(ReportIcon::pdfDocument, normal, 24);
        if (value == QLatin1String("archive") || value == QLatin1String("leave"))
            pixmap = AppIcons::pixmap(AppIcon::archive, normal, 24);
        if (value == QLatin1String("unarchive")) pixmap = AppIcons::pixmap(AppIcon::unarchive, normal, 24);
        if (value == QLatin1String("delete")) pixmap = AppIcons::pixmap(AppIcon::deleteOutline, danger, 24);
        row->icon()->setPixmap(pixmap);
        row->title()->setStyleSheet(value == QLatin1String("delete")
                                        ? QStringLiteral("color: %1; font-weight: 600;").arg(danger.name())
                                        : QStringLiteral("font-weight: 600;"));
        row->subtitle()->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(normal.name()));
    }
    menu_->setStyleSheet(
        QStringLiteral("#GroupMenuRow:hover, #GroupMenuRow:focus { background: %1; border-radius: 6px; }")
            .arg(theme.colors.surfaceContainerHighest.name()));
}

void GroupDetailMenuWidget::handleMenuSelection(const QString& value) {
    // Tests the value against the current entries, because this method is public. For example,
    // "delete" does nothing while the user is not known to be an admin.
    const bool offered = std::any_of(entries_.cbegin(), entries_.cend(),
                                     [&](const Entry& entry) { return entry.value == value; });
    if (!offered) return;
    if (value == QLatin1String("manage_members")) {
        Navigator* navigator = Navigator::of(this);
        if (!navigator) return;
        // The members page may outlive this one, so the callback holds a guarded pointer and not
        // this widget. The page is reloaded whatever the result, which is why the bool is ignored.
        QPointer<GroupDetailScreen> screen = screen_;
        navigator->push(new GroupMembersScreen(services_, groupId_, groupName_), [screen](bool) {
            if (screen) screen->loadDataFresh();
        });
    } else if (value == QLatin1String("archive")) {
        showArchiveDialog();
    } else if (value == QLatin1String("unarchive")) {
        showUnarchiveDialog();
    } else if (value == QLatin1String("delete")) {
        showDeleteDialog();
    } else if (value == QLatin1String("leave")) {
        showLeaveDialog();
    } else if (value == QLatin1String("export_pdf")) {
        exportGroupPdf();
    }
}

void GroupDetailMenuWidget::showArchiveDialog() {
    confirmThenWrite(
        QStringLiteral("Archive Group"),
        QStringLiteral("Archiving this group will make it read-only. You can unarchive it later. All "
                       "expenses and balances will be preserved."),
        QStringLiteral("Archive"), Answer::destructive,
        [repository = GroupRepository(services_.database, services_.auth), id = groupId_]() mutable {
            repository.archiveGroup(id);
        },
        QStringLiteral("Group archived"), QStringLiteral("Error archiving group: "));
}

void GroupDetailMenuWidget::showUnarchiveDialog() {
    confirmThenWrite(
        QStringLiteral("Unarchive Group"),
        QStringLiteral("This will make the group active again. You will be able to add expenses and "
                       "modify the group."),
        QStringLiteral("Unarchive"), Answer::reversible,
        [repository = GroupRepository(services_.database, services_.auth), id = groupId_]() mutable {
            repository.unarchiveGroup(id);
        },
        QStringLiteral("Group unarchived"), QStringLiteral("Error unarchiving group: "));
}

void GroupDetailMenuWidget::showDeleteDialog() {
    confirmThenWrite(
        QStringLiteral("Delete Group"),
        QStringLiteral(
            "This will move the group and all its data to Recently Deleted. An admin can restore it "
            "within %1; after that it is deleted for good.")
            .arg(GroupListHousekeeping::retentionText()),
        QStringLiteral("Delete"), Answer::deletes,
        [repository = GroupRepository(services_.database, services_.auth), id = groupId_]() mutable {
            repository.deleteGroup(id);
        },
        QStringLiteral("Group deleted"), QStringLiteral("Error deleting group: "));
}

// Leaving archives the user's own membership. The user is looked up when the write runs, not when
// the dialog opens, and a missing user is thrown as an error so that it reaches the normal failure
// message.
void GroupDetailMenuWidget::showLeaveDialog() {
    const std::shared_ptr<AuthService> auth = services_.auth;
    confirmThenWrite(
        QStringLiteral("Leave Group"),
        QStringLiteral(
            "Leave this group? It will no longer be in your list. Your expense history stays in the "
            "group, and an admin can restore you."),
        QStringLiteral("Leave"), Answer::destructive,
        [repository = GroupRepository(services_.database, services_.auth), id = groupId_, auth]() mutable {
            const std::optional<AuthUser> me = auth ? auth->currentUser() : std::nullopt;
            if (!me) throw AuthError(QStringLiteral("no-current-user"), QStringLiteral("Not signed in"));
            repository.archiveMember(id, me->uid);
        },
        QStringLiteral("You left the group"), QStringLiteral("Error leaving group: "));
}

// Asks first and writes only after acceptance. The dialog is opened without blocking, so
// everything needed later is captured by value in the finished handler. A page that has gone
// before the answer cancels the write.
void GroupDetailMenuWidget::confirmThenWrite(const QString& title, const QString& text,
                                             const QString& confirm, Answer answer,
                                             std::function<void()> write, const QString& success,
                                             const QString& failurePrefix) {
    if (!screen_) return;
    ConfirmDialog::Options options;
    options.title = title;
    options.text = text;
    options.confirmText = confirm;
    // Only deletion gets the danger tone, while archive and leave still count as destructive. The
    // three answers thus give three different looks from two options.
    if (answer == Answer::deletes) options.tone = ConfirmDialog::Options::Tone::danger;
    options.destructive = answer != Answer::reversible;
    auto* dialog = new ConfirmDialog(screen_, options);
    // The dialog deletes itself when closed, and the guarded pointer dialog_ then becomes null
    // without further work.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog_ = dialog;
    connect(dialog, &QDialog::finished, this, [this, write, success, failurePrefix](int result) {
        // Cancel, Escape and a click outside all leave the group as it is.
        if (result != QDialog::Accepted || !screen_) return;
        runAsyncOn(
            GroupDetailScreen::workerPool(), this, write,
            [this, success] {
                // The message is shown before the page closes, because showMessage() looks for the
                // messenger starting from that page. A failed write leaves the page open.
                showMessage(success);
                if (screen_) screen_->close();
            },
            [this, failurePrefix](const std::exception_ptr& error) {
                showMessage(failurePrefix + errorText(error));
            });
    });
    OutsideClickDismissal::open(dialog);
}

void GroupDetailMenuWidget::exportGroupPdf() {
    if (exporting_ || !screen_) return;
    // Set before the wait below, so the button is disabled and a second export is refused during
    // the load as well as during rendering.
    setExporting(true);
    if (screen_->content() == GroupDetailScreen::Content::loading) {
        // The report shows what the page shows: wait for the load under way.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(screen_, &GroupDetailScreen::loaded, this, [this, connection] {
            QObject::disconnect(*connection);
            renderReport();
        });
        return;
    }
    renderReport();
}

// Copies what the report needs from the view on the UI thread, so the worker does not read data
// that a reload could replace. It is also reached after a failed load, where there is no view; the
// export state then has to be reset here, since no worker callback will do it.
void GroupDetailMenuWidget::renderReport() {
    const GroupDetailView* view = screen_ ? screen_->view() : nullptr;
    if (!view) {
        setExporting(false);
        showMessage(QStringLiteral("Error generating PDF: ") +
                    QStringLiteral("the group could not be loaded"));
        return;
    }
    GroupPdfInput input;
    input.activities = view->activities;
    input.currencySymbol = view->displaySymbol;
    input.currentUserId = view->userId;
    input.displayCurrency = view->displayCurrency;
    input.exchangeRates = view->exchangeRates;
    input.dayRates = view->dayRates;
    for (const GroupDetailExpenseRow& row : view->expenses) input.expenses.push_back(row.expense);
    input.groupName = groupName_;
    input.payments = view->payments;
    input.splits = view->visibleSplits;
    input.memberNames = view->names;
    runAsyncOn(
        GroupDetailScreen::workerPool(), this,
        [input = std::move(input), clock = services_.clock] {
            return GroupPdfService(clock).generate(input);
        },
        [this](QByteArray bytes) {
            // Reset before the page is checked, so the button becomes usable again even when there
            // is nowhere to show the share dialog.
            setExporting(false);
            if (!screen_) return;
            PdfShareDialog::share(
                screen_, GroupDetailScreen::workerPool(), bytes, GroupPdfService::fileNameFor(groupName_),
                [this](const PdfShareDialog::Result& result) {
                    // Other outcomes, such as the user cancelling, pass without a message.
                    if (result.outcome == PdfShareDialog::Outcome::failed)
                        showMessage(QStringLiteral("Error generating PDF: ") + result.error);
                });
            emit exportReady();
        },
        [this](const std::exception_ptr& error) {
            setExporting(false);
            showMessage(QStringLiteral("Error generating PDF: ") + errorText(error));
        });
}

void GroupDetailMenuWidget::setExporting(bool exporting) {
    exporting_ = exporting;
    setEnabled(!exporting);
    spinner_->setVisible(exporting);
    refreshIcons();
}

// Searches from the page if it still exists and otherwise from this button. If no messenger is
// found, the text is dropped.
void GroupDetailMenuWidget::showMessage(const QString& text) const {
    const QWidget* anchor = screen_ ? static_cast<const QWidget*>(screen_.data()) : this;
    if (SnackBarMessenger* messenger = SnackBarMessenger::of(anchor)) messenger->show(text);
}

}  // namespace quorvel
