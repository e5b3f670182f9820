/*
 * Shows the members of one group and carries out what the user does to them. Live sources for the
 * group, its expenses and its payments ask for a load whenever they change; a gate keeps loads
 * from overlapping, and each result goes into the model, whose count signal refreshes the heading.
 * Menu actions and dialogs write to the store on a worker pool and do not touch the model, so a
 * change becomes visible through the next load. A successful change sets changed_, which is handed
 * to the opener when the screen closes.
 */
#include "features/groups/members/group_members_screen.h"

#include "features/expenses/firestore_expense_repository.h"
#include "features/groups/members/add_members_screen.h"
#include "features/groups/members/contribution_rate_dialog.h"
#include "features/groups/members/group_members_icons.h"
#include "features/groups/members/group_members_list_widget.h"
#include "features/groups/members/group_members_loader.h"
#include "features/groups/members/member_invitation_dialog.h"
#include "features/payments/firestore_payment_repository.h"
#include "shared/platform/worker_pools.h"
#include "shared/services/group_repository.h"
#include "shared/services/group_roles.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/confirm_dialog.h"
#include "shared/view_components/floating_action_button.h"
#include "shared/view_components/load_state_stack.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/open_menus_accessible.h"
#include "shared/view_components/outside_click_dismissal.h"
#include "shared/view_components/progress_spinner.h"
#include "shared/view_components/run_async.h"
#include "shared/view_components/snack_bar_messenger.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace quorvel {

namespace {

constexpr int kMaxListWidth = 760;

// One entry of a member's menu: icon, title and an optional subtitle. Clicking it, or Enter / Space while it
// is the active entry, triggers its action.
class MenuEntry : public QWidget {
  public:
    // An invalid titleColour, the default of the entry helper in openMemberMenu, leaves the title
    // in the theme's own colour. An empty subtitle adds no second line.
    MenuEntry(QAction* action, const QPixmap& icon, const QString& title, const QString& subtitle,
              const QColor& titleColour, QWidget* parent)
        : QWidget(parent), action_(action) {
        setAttribute(Qt::WA_Hover);
        // The entry must be able to hold the focus, or keyPressEvent would not see Enter and
        // Space.
        setFocusPolicy(Qt::StrongFocus);
        // The texts live in child labels, so the entry itself would have no name for a screen
        // reader without these two calls.
        setAccessibleName(title);
        setAccessibleDescription(subtitle);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 8, 20, 8);
        row->setSpacing(14);
        auto* iconLabel = new QLabel(this);
        iconLabel->setPixmap(icon);
        iconLabel->setFixedSize(22, 22);
        row->addWidget(iconLabel, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(1);
        auto* titleLabel = new QLabel(title, this);
        titleLabel->setObjectName(QStringLiteral("MenuEntryTitle"));
        QString style = QStringLiteral("font-size: 14px;");
        if (titleColour.isValid()) style += QStringLiteral(" color: %1;").arg(titleColour.name());
        titleLabel->setStyleSheet(style);
        texts->addWidget(titleLabel);
        if (!subtitle.isEmpty()) {
            auto* sub = new QLabel(subtitle, this);
            sub->setObjectName(QStringLiteral("MenuEntrySubtitle"));
            sub->setProperty("role", "caption");
            texts->addWidget(sub);
        }
        row->addLayout(texts, 1);
        // The labels cover much of the entry. Letting the mouse pass through them makes hover and
        // clicks count for the entry as a whole. This runs last so that the subtitle label, if
        // there is one, is found too.
        for (QLabel* label : findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!underMouse() && !hasFocus()) return;
        QPainter p(this);
        QColor shade = palette().color(QPalette::Text);
        // Focus shades more strongly than hover and wins when both apply: 0.12 against 0.07.
        // Taking the text colour as the base keeps the shade visible on light and dark themes.
        shade.setAlphaF(hasFocus() ? 0.12 : 0.07);
        p.fillRect(rect(), shade);
    }
    // The shade depends on hover and focus, so this handler and the three after it each ask for a
    // repaint.
    void enterEvent(QEnterEvent* event) override {
        QWidget::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override {
        QWidget::leaveEvent(event);
        update();
    }
    void focusInEvent(QFocusEvent* event) override {
        QWidget::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acts on release, and only inside the entry: pressing and then dragging off it cancels
        // the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            action_->trigger();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
            event->key() == Qt::Key_Space) {
            action_->trigger();
            return;
        }
        // Other keys go on to the base class, which leaves them unhandled, so the surrounding menu
        // can still use them.
        QWidget::keyPressEvent(event);
    }

  private:
    // Not owned. The action belongs to the menu and has this entry as its default widget.
    QAction* action_;
};

}  // namespace

GroupMembersScreen::GroupMembersScreen(AppServices services, QString groupId, QString groupName,
                                       QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      groupId_(std::move(groupId)),
      groupName_(std::move(groupName)),
      mailer_(MailerSettings::fromAppConfig()),
      model_(new GroupMembersModel(this)) {
    exposeOpenMenus(this);  // the member menu
    setObjectName(QStringLiteral("GroupMembersScreen"));
    const std::optional<AuthUser> me = services_.auth ? services_.auth->currentUser() : std::nullopt;
    // Left empty when nobody is signed in.
    userId_ = me ? me->uid : QString();
    buildLayout();
    // Connected after buildLayout because refreshHeading writes to widgets created there.
    connect(model_, &GroupMembersModel::countsChanged, this, &GroupMembersScreen::refreshHeading);
    // Without a database nothing can be subscribed to, so the screen shows the error and starts no
    // load.
    if (!services_.database) {
        onLoadFailed(QStringLiteral("No database"));
        return;
    }
    listen();
}

GroupMembersScreen::~GroupMembersScreen() = default;

QThreadPool* GroupMembersScreen::workerPool() { return WorkerPools::pool(QStringLiteral("groupMembers"), 2); }

// --- layout
// -------------------------------------------------------------------------------------------------

void GroupMembersScreen::buildLayout() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new AppHeader(groupName_ + QStringLiteral(" — Members"), {}, {}, true, this);
    // Back hands the opener whether this screen changed anything.
    QObject::disconnect(header_->backButton(), &QToolButton::clicked, header_, nullptr);
    // The header's own click handler has just been disconnected, so one press on Back runs close()
    // and nothing else.
    connect(header_->backButton(), &QToolButton::clicked, this, &GroupMembersScreen::close);
    column->addWidget(header_);

    content_ = new LoadStateStack(this);
    errorLabel_ = content_->errorMessage();
    // Lets the user select the error text and copy it.
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    listPage_ = new QWidget(content_);
    auto* centring = new QHBoxLayout(listPage_);
    centring->setContentsMargins(8, 8, 8, 0);
    auto* body = new QWidget(listPage_);
    // Caps the column and leaves it centred. In a page 1000 wide, the margins leave 984, the body
    // takes 760 and 112 stays free on either side.
    body->setMaximumWidth(kMaxListWidth);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(4);
    centring->addWidget(body, 1);

    search_ = new QLineEdit(body);
    search_->setPlaceholderText(QStringLiteral("Search members…"));
    search_->setAccessibleName(QStringLiteral("Search members"));
    search_->setMinimumHeight(42);
    // The magnifier is drawn as a button inside the field; a screen reader hears what it stands for.
    search_
        ->addAction(AppIcons::icon(AppIcon::search, AppThemes::current().fieldLabel, 20),
                    QLineEdit::LeadingPosition)
        ->setText(QStringLiteral("Search"));
    clearSearch_ = new QToolButton(search_);
    clearSearch_->setToolTip(QStringLiteral("Clear search"));
    clearSearch_->setAccessibleName(QStringLiteral("Clear search"));
    clearSearch_->setAutoRaise(true);
    clearSearch_->setCursor(Qt::PointingHandCursor);
    clearSearch_->hide();
    // The clear button sits in a layout placed on the line edit itself. The stretch pushes it to
    // the right edge, and the right text margin set below keeps long input from running under it.
    auto* searchLayout = new QHBoxLayout(search_);
    searchLayout->setContentsMargins(0, 0, 6, 0);
    searchLayout->addStretch(1);
    searchLayout->addWidget(clearSearch_);
    search_->setTextMargins(0, 0, 34, 0);
    // textChanged fires for typing and for clear() alike, so this one handler keeps the button and
    // the filter in step with the field, and the clear button below need not reset the filter
    // itself.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        clearSearch_->setVisible(!text.isEmpty());
        model_->setQuery(text);
    });
    connect(clearSearch_, &QToolButton::clicked, this, [this] {
        search_->clear();
        // Emptying the field has just hidden the button that was clicked, so the focus is put back
        // where typing goes on.
        search_->setFocus();
    });
    auto* searchRow = new QHBoxLayout();
    searchRow->setContentsMargins(8, 0, 8, 0);
    searchRow->addWidget(search_);
    bodyColumn->addLayout(searchRow);

    auto* headingRow = new QHBoxLayout();
    headingRow->setContentsMargins(16, 6, 8, 0);
    headingRow->setSpacing(4);
    activeHeading_ = new QLabel(body);
    activeHeading_->setProperty("role", "muted");
    activeHeading_->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 600;"));
    headingRow->addWidget(activeHeading_);
    headingRow->addStretch(1);
    cleanup_ = new QToolButton(body);
    cleanup_->setToolTip(QStringLiteral("Remove phantom members"));
    cleanup_->setAccessibleName(QStringLiteral("Remove phantom members"));
    cleanup_->setAutoRaise(true);
    cleanup_->setIconSize(QSize(20, 20));
    cleanup_->setCursor(Qt::PointingHandCursor);
    // Hidden until refreshHeading finds that members have been loaded and that the user is an
    // admin.
    cleanup_->hide();
    connect(cleanup_, &QToolButton::clicked, this, &GroupMembersScreen::runCleanupPhantoms);
    headingRow->addWidget(cleanup_);
    add_ = new QPushButton(QStringLiteral("Add"), body);
    add_->setProperty("variant", "text");
    add_->setCursor(Qt::PointingHandCursor);
    connect(add_, &QPushButton::clicked, this, &GroupMembersScreen::openAddMembers);
    headingRow->addWidget(add_);
    bodyColumn->addLayout(headingRow);

    list_ = new GroupMembersListWidget(model_, body);
    // Keeps a strip free at the bottom for the floating button, which lies over the lower end of
    // the screen, so that it does not cover the last row.
    list_->setContentsMargins(0, 0, 0, FloatingActionButton::kSize + FloatingActionButton::kMargin);
    bodyColumn->addWidget(list_, 1);
    connect(list_, &GroupMembersListWidget::memberMenuRequested, this,
            [this](const QString& id, bool archived, const QPoint& at, bool underButton) {
                // Null when the member is not among the loaded users, for which no menu opens.
                // With the point at x = 900 and a menu 240 wide, the move below puts its left edge
                // at 660.
                QMenu* menu = openMemberMenu(id, archived, at);
                // Under its button the menu lines up with the button's right edge, as the header menu does.
                if (menu && underButton) menu->move(at - QPoint(menu->sizeHint().width(), 0));
            });
    connect(list_, &GroupMembersListWidget::revealToggled, this,
            [this](const QString& id) { model_->toggleReveal(id); });
    connect(list_, &GroupMembersListWidget::addToGroupRequested, this, &GroupMembersScreen::addToGroup);
    content_->addWidget(listPage_);
    column->addWidget(content_, 1);

    fab_ = new FloatingActionButton(
        QStringLiteral("Add members"),
        [](const QColor& ink) { return GroupMembersIcons::icon(MemberIcon::personAdd, ink, 24); }, this);
    connect(fab_, &QPushButton::clicked, this, &GroupMembersScreen::openAddMembers);

    // Each call places the second widget right after the first, so the calls must form one chain
    // from top to bottom. Tab passes over widgets that are hidden at the time.
    setTabOrder(search_, clearSearch_);
    setTabOrder(clearSearch_, cleanup_);
    setTabOrder(cleanup_, add_);
    setTabOrder(add_, list_);
    setTabOrder(list_, fab_);
    // Both calls reach for widgets made above, so they come at the end.
    refreshIcons();
    refreshHeading();
}

// The icons are drawn in the theme's colours and do not follow a palette change by themselves, so
// changeEvent calls this again.
void GroupMembersScreen::refreshIcons() {
    const AppTheme& theme = AppThemes::current();
    QColor grey = theme.fieldLabel;
    cleanup_->setIcon(GroupMembersIcons::icon(MemberIcon::cleaning, grey, 20));
    clearSearch_->setIcon(AppIcons::icon(AppIcon::close, grey, 18));
    add_->setIcon(GroupMembersIcons::icon(MemberIcon::personAdd, theme.textButtonForeground, 18));
}

void GroupMembersScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // fab_ is the last widget buildLayout creates. Once it is set, the buttons and the list used
    // here exist too, which matters for a palette change that arrives during construction. The
    // rows are painted, not made of widgets, so the viewport needs its own update.
    if (event->type() == QEvent::PaletteChange && fab_) {
        refreshIcons();
        list_->viewport()->update();
    }
}

void GroupMembersScreen::keyPressEvent(QKeyEvent* event) {
    // Escape and Alt+Left do the same as the Back button, including handing over changed_. Alt
    // must be the sole modifier.
    if (event->key() == Qt::Key_Escape ||
        (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier)) {
        close();
        return;
    }
    if (event->key() == Qt::Key_F5) {
        // Goes through the gate like the live sources do, so pressing F5 five times during a load
        // costs one more load, not five.
        doLoad();
        return;
    }
    QWidget::keyPressEvent(event);
}

GroupMembersScreen::Content GroupMembersScreen::content() const {
    // The state is read from the stack itself, so there is no second flag to keep in step.
    // Whatever is neither the error nor the list counts as loading.
    if (content_->isShowingError()) return Content::error;
    if (content_->currentWidget() == listPage_) return Content::list;
    return Content::loading;
}

// Judged by the last loaded data, so the answer is false until the first load has arrived.
bool GroupMembersScreen::isAdmin() const { return model_->membersData().admins.contains(userId_); }

void GroupMembersScreen::refreshHeading() {
    activeHeading_->setText(QStringLiteral("Active members (%1)").arg(model_->activeShownCount()));
    // Runs on every count change, and so while the user searches too. delivered_ keeps the button
    // away until there is real data to judge the role by.
    cleanup_->setVisible(delivered_ && isAdmin());
}

void GroupMembersScreen::close() {
    // changed_ tells the opener whether anything was altered. Outside a Navigator nothing happens.
    if (Navigator* navigator = Navigator::of(this)) navigator->popScreen(this, changed_);
}

// --- the feed
// -------------------------------------------------------------------------------------------------

void GroupMembersScreen::listen() {
    // Errors of the live sources are ignored: the last loaded members stay on screen.
    auto ignore = [](const StoreError&) {};
    // The three sources serve purely as a signal: what they deliver is ignored and a load reads
    // everything afresh, because balances depend on all of it together. If all three report while
    // the first load runs, the gate turns them into one further load, two in total.
    groupSubscription_ = GroupRepository(services_.database, services_.auth)
                             .streamGroup(
                                 groupId_, this, [this](const DocumentSnapshot&) { doLoad(); }, ignore);
    expensesSubscription_ =
        FirestoreExpenseRepository(services_.database, services_.clock)
            .streamExpenses(
                groupId_, this, [this](const std::vector<Expense>&) { doLoad(); }, ignore);
    paymentsSubscription_ =
        FirestorePaymentRepository(services_.database, services_.clock)
            .streamPayments(
                groupId_, this, [this](const std::vector<Payment>&) { doLoad(); }, ignore);
    // Starts the first load without waiting for a source to report.
    doLoad();
}

void GroupMembersScreen::doLoad() {
    // The way in for every reason to load. startLoad must not be called without the gate's
    // consent, or two loads could overlap and an older result could replace a newer one.
    if (gate_.request()) startLoad();
}

void GroupMembersScreen::startLoad() {
    ++loadsStarted_;
    // The worker gets copies, so the read itself does not reach into the screen's members from
    // another thread.
    const AppServices services = services_;
    const QString groupId = groupId_;
    auto finished = [this] {
        // Has to run after success and failure alike. If it were skipped, the gate would stay in
        // its running state and no later change would start a load.
        if (gate_.finish()) startLoad();  // changes arrived meanwhile: one more load for all of them
    };
    runAsyncOn(
        workerPool(), this, [services, groupId] { return GroupMembersLoader(services).load(groupId); },
        [this, finished](GroupMembersData data) {
            // The result is shown before the gate is released, so a follow-up load cannot start
            // ahead of it.
            onLoaded(std::move(data));
            finished();
        },
        [this, finished](const std::exception_ptr& error) {
            onLoadFailed(errorText(error));
            finished();
        });
}

void GroupMembersScreen::onLoaded(GroupMembersData data) {
    const bool first = !delivered_;
    // Set before setMembers, because that call emits countsChanged and refreshHeading then reads
    // this flag. The old value is kept in first for the focus step at the end.
    delivered_ = true;
    // Keep the row in view where it was across the reload.
    const int scroll = list_->verticalScrollBar() ? list_->verticalScrollBar()->value() : 0;
    // The reset in setMembers clears the view's current index, and rows may shift, so the place is
    // remembered by user id. Headings and notes have an empty id and are not restored.
    const QString current =
        list_->currentIndex().isValid() ? model_->row(list_->currentIndex().row()).userId : QString();
    model_->setMembers(std::move(data));
    if (!current.isEmpty()) {
        // Searches the member rows, rowOf's default. If the current person was removed or is
        // filtered out, the list is left without a current row.
        const int row = model_->rowOf(current);
        if (row >= 0) list_->setCurrentIndex(model_->index(row));
    }
    // Comes after setCurrentIndex, which may scroll the list to the chosen row. If the list has
    // become shorter, the scroll bar limits the value to its new range.
    list_->verticalScrollBar()->setValue(scroll);
    content_->setCurrentWidget(listPage_);
    refreshHeading();
    // Later loads arrive on their own at any time and must not pull the focus away from what the
    // user is doing.
    if (first) search_->setFocus();
}

void GroupMembersScreen::onLoadFailed(const QString& error) {
    // Takes the place of the list until a later load succeeds and onLoaded brings the list page
    // back.
    content_->showError(QStringLiteral("Error: ") + error);
}

// --- the member menu
// ------------------------------------------------------------------------------------------

QMenu* GroupMembersScreen::openMemberMenu(const QString& userId, bool archived, const QPoint& globalPos) {
    const GroupMembersData& data = model_->membersData();
    const User* found = data.user(userId);
    if (!found) return nullptr;
    // A copy, because a load that ends while the menu is open replaces the model's data and would
    // leave the pointer dangling.
    const User user = *found;
    // At most one member menu is open at a time.
    if (menu_) menu_->close();

    const AppTheme& theme = AppThemes::current();
    const QColor iconColour = theme.fieldLabel;
    const bool viewerAdmin = isAdmin();
    const bool memberAdmin = data.admins.contains(userId);
    const GroupRoles roles(data.activeIds, data.admins);
    // The viewer comes first and the member acted on second, here and in mayDemote below.
    const bool mayTakeOut = roles.mayTakeOut(userId_, userId);
    const bool excluded = data.splitExcluded.contains(userId);
    const auto rate = data.memberRates.constFind(userId);
    const bool hasRate = rate != data.memberRates.constEnd();

    auto* menu = new QMenu(this);
    // The menu deletes itself once closed, so the returned pointer is good only while it is open.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("MemberMenu"));
    menu->setAccessibleName(QStringLiteral("Member actions"));
    // Builds one entry. Its value string is the link to runMenuAction, so the two must match to
    // the letter: a value with no branch there does nothing. The lambda keeps its own copies of
    // value and user.
    auto entry = [this, menu, user](const QString& value, const QPixmap& icon, const QString& title,
                                    const QString& subtitle = {}, const QColor& colour = {}) {
        auto* action = new QWidgetAction(menu);
        action->setData(value);
        action->setText(title);
        action->setDefaultWidget(new MenuEntry(action, icon, title, subtitle, colour, menu));
        connect(action, &QAction::triggered, this, [this, menu, value, user] {
            // Triggering an action from a custom widget does not close a QMenu, so it is closed by
            // hand. Deletion on close is deferred to the event loop, which is why the menu may be
            // closed from within a handler of its own action.
            menu->close();
            runMenuAction(value, user);
        });
        menu->addAction(action);
    };

    if (!archived)
        entry(QStringLiteral("invite"), AppIcons::pixmap(AppIcon::email, iconColour, 22),
              QStringLiteral("Invite"), QStringLiteral("Send invitation email"));
    if (viewerAdmin && !memberAdmin)
        entry(QStringLiteral("make_admin"), GroupMembersIcons::pixmap(MemberIcon::shield, iconColour, 22),
              QStringLiteral("Make admin"));
    if (roles.mayDemote(userId_, userId))
        entry(QStringLiteral("remove_admin"),
              GroupMembersIcons::pixmap(MemberIcon::shield, theme.caution, 22),
              QStringLiteral("Remove admin"), {}, theme.caution);
    if (!archived) {
        entry(QStringLiteral("set_rate"), GroupMembersIcons::pixmap(MemberIcon::tune, iconColour, 22),
              hasRate ? QStringLiteral("Edit contribution rate") : QStringLiteral("Set contribution rate"),
              hasRate ? rate->badge() : QStringLiteral("Full share (default)"));
        // Both wordings carry the same value; runMenuAction works out the direction.
        if (excluded) {
            entry(QStringLiteral("toggle_split_exclusion"),
                  GroupMembersIcons::pixmap(MemberIcon::groupAdd, iconColour, 22),
                  QStringLiteral("Include in splits by default"),
                  QStringLiteral("Re-enables auto-selection when adding costs"));
        } else {
            entry(QStringLiteral("toggle_split_exclusion"),
                  GroupMembersIcons::pixmap(MemberIcon::removeCircle, AppThemes::current().inactiveIcon, 22),
                  QStringLiteral("Exclude from splits by default"),
                  QStringLiteral("Deselected by default when splitting costs"));
        }
        // Archive and "Remove from group" hang on the same permission, but Archive is offered for
        // active members alone, whereas the other one is there for archived members as well.
        if (mayTakeOut)
            entry(QStringLiteral("archive"), AppIcons::pixmap(AppIcon::archive, iconColour, 22),
                  QStringLiteral("Archive"), QStringLiteral("Deactivate, keep history"));
    } else {
        entry(QStringLiteral("restore"), AppIcons::pixmap(AppIcon::unarchive, iconColour, 22),
              QStringLiteral("Restore"));
    }
    if (mayTakeOut)
        entry(QStringLiteral("remove"), GroupMembersIcons::pixmap(MemberIcon::personRemove, theme.danger, 22),
              QStringLiteral("Remove from group"), QStringLiteral("Requires zero balance"), theme.danger);

    menu_ = menu;
    // popup() returns at once, unlike exec(), so the caller can still move the menu after this.
    menu->popup(globalPos);
    return menu;
}

void GroupMembersScreen::runMenuAction(const QString& value, const User& user) {
    const QString groupId = groupId_;
    const QString id = user.id;
    if (value == QStringLiteral("invite")) {
        showInviteDialog(user);
    } else if (value == QStringLiteral("make_admin")) {
        // The empty prefix in this call and in some below means that a failure is logged and not
        // shown to the user; see write().
        write([groupId,
               id](const AppServices& s) { GroupRepository(s.database, s.auth).addAdmin(groupId, id); },
              {});
    } else if (value == QStringLiteral("remove_admin")) {
        write([groupId,
               id](const AppServices& s) { GroupRepository(s.database, s.auth).removeAdmin(groupId, id); },
              {});
    } else if (value == QStringLiteral("set_rate")) {
        showMemberRateDialog(user);
    } else if (value == QStringLiteral("toggle_split_exclusion")) {
        // The direction is taken from the loaded data at the moment of the click: a member who is
        // excluded now is included again, and one who is not becomes excluded.
        const bool exclude = !model_->membersData().splitExcluded.contains(id);
        write(
            [groupId, id, exclude](const AppServices& s) {
                GroupRepository(s.database, s.auth).setSplitExclusion(groupId, id, exclude);
            },
            {});
    } else if (value == QStringLiteral("archive")) {
        confirmArchive(user);
    } else if (value == QStringLiteral("restore")) {
        confirmRestore(user);
    } else if (value == QStringLiteral("remove")) {
        confirmRemove(user);
    }
}

// --- actions
// ------------------------------------------------------------------------------------------------------

void GroupMembersScreen::message(const QString& text) const {
    // Without a messenger around this screen the text is dropped.
    if (SnackBarMessenger* messenger = SnackBarMessenger::of(this)) messenger->show(text);
}

// Runs a change on the worker pool. Success merely marks the screen as changed; the rows are
// updated when a live source reports the change and causes a load. The work is handed the services
// as an argument, so callers capture plain ids and values rather than the screen.
void GroupMembersScreen::write(std::function<void(const AppServices&)> work, const QString& errorPrefix) {
    const AppServices services = services_;
    runAsyncOn(
        workerPool(), this, [services, work] { work(services); }, [this] { changed_ = true; },
        [this, errorPrefix](const std::exception_ptr& error) {
            // The prefix decides where an error goes: empty sends it to the debug log, anything
            // else puts it in front of the error text in a message on screen.
            if (errorPrefix.isEmpty()) {
                qDebug().noquote() << "GroupMembersScreen:" << errorText(error);
            } else {
                message(errorPrefix + errorText(error));
            }
        });
}

void GroupMembersScreen::addToGroup(const QString& userId) {
    // The label is used in the error message alone. The bare id stands in when the person is not
    // in the loaded list of other groups' people.
    QString label = userId;
    for (const User& user : model_->membersData().otherGroupUsers) {
        if (user.id == userId) label = memberLabel(user);
    }
    const QString groupId = groupId_;
    write([groupId,
           userId](const AppServices& s) { GroupRepository(s.database, s.auth).addMember(groupId, userId); },
          QStringLiteral("Could not add ") + label + QStringLiteral(": "));
}

void GroupMembersScreen::confirmArchive(const User& user) {
    const QString label = memberLabel(user);
    ConfirmDialog::Options options;
    options.title = QStringLiteral("Archive member");
    options.text =
        QStringLiteral("Archive ") + label +
        QStringLiteral(
            "? They will be removed from active membership but their expense history is preserved. "
            "You can restore them later.");
    options.confirmText = QStringLiteral("Archive");
    options.destructive = true;
    const QString groupId = groupId_;
    // The answer arrives after this function has returned, when the user reference may no longer
    // be valid, so the callback holds a copy of the id.
    const QString id = user.id;
    ConfirmDialog::ask(this, options, [this, groupId, id](bool yes) {
        if (!yes) return;
        write([groupId,
               id](const AppServices& s) { GroupRepository(s.database, s.auth).archiveMember(groupId, id); },
              QStringLiteral("Error archiving member: "));
    });
}

void GroupMembersScreen::confirmRestore(const User& user) {
    const QString groupId = groupId_;
    const QString id = user.id;
    // No question is asked here, despite the name: the write starts at once.
    write([groupId,
           id](const AppServices& s) { GroupRepository(s.database, s.auth).unarchiveMember(groupId, id); },
          QStringLiteral("Error restoring member: "));
}

void GroupMembersScreen::confirmRemove(const User& user) {
    const QString label = memberLabel(user);
    // A member without a known balance counts as settled. The figure is the one from the last
    // load, the same the list is built from.
    const double balance = model_->membersData().balance(user.id).value_or(0.0);
    // A blocked removal ends in a notice, not a question. It reuses the confirm dialog with an
    // empty callback and its cancel button hidden, so OK is the one button left and nothing is
    // written.
    if (balanceBlocksRemoval(balance)) {
        ConfirmDialog::Options options;
        options.title = QStringLiteral("Cannot remove member");
        options.text = outstandingBalanceMessage(label, balance);
        options.confirmText = QStringLiteral("OK");
        ConfirmDialog* dialog = ConfirmDialog::ask(this, options, {});
        dialog->cancelButton()->hide();
        return;
    }
    ConfirmDialog::Options options;
    options.title = QStringLiteral("Remove member");
    options.text = QStringLiteral("Permanently remove ") + label +
                   QStringLiteral(" from this group? Their expense history will remain.");
    options.confirmText = QStringLiteral("Remove");
    options.tone = ConfirmDialog::Options::Tone::dangerFilled;
    const QString groupId = groupId_;
    const QString id = user.id;
    ConfirmDialog::ask(this, options, [this, groupId, id](bool yes) {
        if (!yes) return;
        write([groupId,
               id](const AppServices& s) { GroupRepository(s.database, s.auth).removeMember(groupId, id); },
              QStringLiteral("Error removing member: "));
    });
}

void GroupMembersScreen::runCleanupPhantoms() {
    // The button is hidden from people who are not admins; the test is repeated here, so the role
    // counts at the moment of the click as well.
    if (!isAdmin()) return;
    const AppServices services = services_;
    const QString groupId = groupId_;
    // Prevents a second cleanup while one is running. Both callbacks below must enable the button
    // again, or it would stay dead after the first use.
    cleanup_->setEnabled(false);
    runAsyncOn(
        workerPool(), this,
        [services, groupId] {
            return GroupRepository(services.database, services.auth).cleanupPhantomMembers(groupId);
        },
        [this](int removed) {
            cleanup_->setEnabled(true);
            // Finding nothing changes nothing, so the opener is not told of a change in that case.
            if (removed > 0) changed_ = true;
            // The second placeholder takes the plural ending: 1 gives "Removed 1 phantom member."
            // and 3 gives "Removed 3 phantom members."
            message(removed == 0 ? QStringLiteral("No phantom members found.")
                                 : QStringLiteral("Removed %1 phantom member%2.")
                                       .arg(removed)
                                       .arg(removed == 1 ? QString() : QStringLiteral("s")));
        },
        [this](const std::exception_ptr& error) {
            cleanup_->setEnabled(true);
            message(QStringLiteral("Cleanup failed: ") + errorText(error));
        });
}

void GroupMembersScreen::openAddMembers() {
    const AppServices services = services_;
    const QString groupId = groupId_;
    runAsyncOn(
        workerPool(), this,
        [services, groupId] {
            // The ids are read from the store at the time of the click, not taken from the model,
            // so the next screen starts from the current membership even if a load is still under
            // way.
            const std::optional<DocumentSnapshot> group =
                GroupRepository(services.database, services.auth).getGroup(groupId);
            QStringList ids;
            if (group && group->exists()) {
                for (const QString& key : {Group::kMembers, Group::kArchivedMembers}) {
                    for (const QString& id : group->data().value(key).toStringList()) {
                        // Active ids come first and an id found in both lists is kept once. A
                        // group that does not exist gives an empty list.
                        if (!ids.contains(id)) ids << id;
                    }
                }
            }
            return ids;
        },
        [this](QStringList ids) {
            // Looked up after the read has finished. If the screen has no navigator at that point,
            // nothing opens.
            Navigator* navigator = Navigator::of(this);
            if (!navigator) return;
            auto* screen = new AddMembersScreen(services_, groupId_, groupName_, ids);
            // The feed reloads by itself; only the opener of this screen needs to hear of the change.
            navigator->push(screen, [self = QPointer<GroupMembersScreen>(this)](bool changed) {
                // The QPointer turns null if this screen has been destroyed before the other one
                // reports back. The flag is only ever raised here, so a visit without changes does
                // not wipe out an earlier change.
                if (self && changed) self->changed_ = true;
            });
        });
}

// --- dialogs
// -----------------------------------------------------------------------------------------------------

void GroupMembersScreen::showInviteDialog(const User& user) {
    auto* dialog = new MemberInvitationDialog(this, services_, mailer_, user, groupName_);
    // The dialog frees itself once closed. open() below does not block, so the outcome comes back
    // through the two signals.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &MemberInvitationDialog::invited, this, [this](const QString& email) {
        // Set by hand because the invitation does not go through write(), which would otherwise do
        // it.
        changed_ = true;
        message(QStringLiteral("Invitation sent to ") + email);
        // The member's own document is not among the live sources: load once so the "Invited" badge shows.
        doLoad();
    });
    connect(dialog, &MemberInvitationDialog::failed, this,
            [this](const QString& error) { message(QStringLiteral("Error sending invite: ") + error); });
    dialog->open();
}

void GroupMembersScreen::showMemberRateDialog(const User& user) {
    const GroupMembersData& data = model_->membersData();
    // Stays empty when no rate is stored for the member, which the menu words as "Full share
    // (default)".
    std::optional<MemberRate> current;
    if (auto it = data.memberRates.constFind(user.id); it != data.memberRates.constEnd()) current = *it;
    std::vector<User> others;
    // The loader fetches active and archived members into this list, so the others can include
    // archived ones.
    for (const User& other : data.users) {
        if (other.id != user.id) others.push_back(other);
    }
    auto* dialog = new ContributionRateDialog(this, user, current, std::move(others));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QString groupId = groupId_;
    const QString id = user.id;
    connect(dialog, &ContributionRateDialog::saved, this,
            [this, groupId, id](const ContributionRateForm& form, const std::optional<QString>& overflow) {
                // Clearing deletes the stored rate and setting replaces it. With the outcome
                // nothing, no write starts and changed_ stays as it was.
                switch (form.outcome()) {
                    case ContributionRateForm::Outcome::clear:
                        write(
                            [groupId, id](const AppServices& s) {
                                GroupRepository(s.database, s.auth).clearMemberRate(groupId, id);
                            },
                            {});
                        break;
                    case ContributionRateForm::Outcome::set: {
                        // Worked out while the signal is being handled, since form is a reference;
                        // the write, which runs later on a worker, captures the finished rate by
                        // value.
                        const MemberRate rate = form.rate(id, overflow);
                        write(
                            [groupId, id, rate](const AppServices& s) {
                                GroupRepository(s.database, s.auth).setMemberRate(groupId, id, rate);
                            },
                            {});
                        break;
                    }
                    case ContributionRateForm::Outcome::nothing:
                        break;
                }
            });
    OutsideClickDismissal::open(dialog);
}

}  // namespace quorvel
