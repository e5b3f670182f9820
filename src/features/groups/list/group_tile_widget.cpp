/*
 * Draws one expandable group row: the fixed widgets are created once, while the action area is
 * built on the first expand and thrown away when something that decides its buttons changes. Data,
 * viewer, offered entries and summary arrive through separate setters, and each refreshes the
 * parts that depend on it. Clicks and drags leave as signals. Icons, accessible names and tab
 * order are not updated by Qt when buttons are replaced, so code that creates buttons has to run
 * the matching helpers afterwards.
 */
#include "features/groups/list/group_tile_widget.h"

#include "features/groups/detail/group_detail_icons.h"
#include "features/groups/list/group_row_format.h"
#include "shared/models/group.h"
#include "shared/models/group_type.h"
#include "shared/services/group_roles.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/progress_spinner.h"
#include "shared/view_components/tab_order.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

namespace quorvel {

namespace {

constexpr int kTypeIconSize = 28;

AppIcon typeIcon(GroupType type) {
    switch (type) {
        case GroupType::home:
            return AppIcon::home;
        case GroupType::college:
            return AppIcon::school;
        case GroupType::trip:
            return AppIcon::flight;
        case GroupType::meal:
            return AppIcon::restaurant;
        case GroupType::couple:
            return AppIcon::heart;
        case GroupType::other:
            return AppIcon::group;
    }
    // Reached only by a value that matches no enumerator. The switch has no default, so a compiler
    // can warn when a newly added type is left out.
    return AppIcon::group;
}

// Reads the theme on each call. A colour already written into a style sheet does not follow a
// theme change, which is why changeEvent() asks again.
QColor balanceColor(bool owes) {
    const AppTheme& theme = AppThemes::current();
    return owes ? theme.youOwe : theme.owedToYou;
}

QColor archiveColor() { return AppThemes::current().caution; }

// A list shows the same buttons on every row: each is heard with the group it acts on ("Show actions for
// Flat 3B"), its shown text or tooltip first.
void nameInContext(QWidget* tile, const QString& group) {
    for (QAbstractButton* button : tile->findChildren<QAbstractButton*>()) {
        QString action = button->text().isEmpty() ? button->toolTip() : button->text();
        // Drops the mnemonic marker so that it does not end up in the spoken name.
        action.remove(QLatin1Char('&'));
        // Built from the text or tooltip and not from the earlier accessible name, so repeated
        // calls do not pile up " for ..." endings. A button with neither text nor tooltip keeps
        // the name it has.
        if (!action.isEmpty()) button->setAccessibleName(action + QStringLiteral(" for ") + group);
    }
}

// These buttons have no text, so the tooltip is what nameInContext() later builds the spoken name
// from. The picture itself is set in refreshIcons().
QToolButton* smallIconButton(const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setAutoRaise(true);
    button->setIconSize(QSize(18, 18));
    button->setFixedSize(28, 28);
    return button;
}

}  // namespace

GroupTile::GroupTile(const QString& groupId, QWidget* parent) : QFrame(parent), groupId_(groupId) {
    setObjectName(QStringLiteral("GroupTile"));
    setProperty("role", "card");
    setProperty("groupId", groupId);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(14, 10, 8, 10);
    outer->setSpacing(14);

    icon_ = new QLabel(this);
    icon_->setFixedSize(kTypeIconSize, kTypeIconSize);
    outer->addWidget(icon_, 0, Qt::AlignTop);

    column_ = new QVBoxLayout();
    column_->setSpacing(3);
    outer->addLayout(column_, 1);

    title_ = new QLabel(this);
    // Group names are free text: with plain text, a name such as "<b>Trip</b>" appears as typed
    // and is not rendered as markup.
    title_->setTextFormat(Qt::PlainText);
    title_->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;"));
    column_->addWidget(title_);

    subtitle_ = new QLabel(this);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setWordWrap(true);
    column_->addWidget(subtitle_);

    summaryRow_ = new QWidget(this);
    auto* summaryLayout = new QHBoxLayout(summaryRow_);
    summaryLayout->setContentsMargins(0, 0, 0, 0);
    summaryLayout->setSpacing(6);
    spinner_ = new ProgressSpinner(12, summaryRow_);
    summaryLayout->addWidget(spinner_);
    summary_ = new QLabel(summaryRow_);
    summary_->setTextFormat(Qt::PlainText);
    summary_->setWordWrap(true);
    summaryLayout->addWidget(summary_, 1);
    spinner_->hide();
    summary_->hide();
    // Hidden although summaryPending_ starts true: the row takes no space until the first
    // setSummary() call, while an action area built before that call already shows its progress
    // bar.
    summaryRow_->hide();
    column_->addWidget(summaryRow_);

    reorderRow_ = new QWidget(this);
    auto* reorderLayout = new QHBoxLayout(reorderRow_);
    reorderLayout->setContentsMargins(0, 2, 0, 0);
    reorderLayout->setSpacing(2);
    up_ = smallIconButton(QStringLiteral("Move up"), reorderRow_);
    down_ = smallIconButton(QStringLiteral("Move down"), reorderRow_);
    handle_ = new QLabel(reorderRow_);
    handle_->setToolTip(QStringLiteral("Drag to reorder"));
    handle_->setAccessibleName(QStringLiteral("Drag to reorder"));
    handle_->setFixedSize(28, 28);
    handle_->setAlignment(Qt::AlignCenter);
    handle_->setCursor(Qt::OpenHandCursor);
    // A label has no drag signals of its own; eventFilter() turns its mouse events into
    // dragMoved() and dragFinished().
    handle_->installEventFilter(this);
    reorderLayout->addWidget(up_);
    reorderLayout->addWidget(down_);
    reorderLayout->addWidget(handle_);
    reorderLayout->addStretch(1);
    column_->addWidget(reorderRow_);
    connect(up_, &QToolButton::clicked, this, &GroupTile::moveUpRequested);
    connect(down_, &QToolButton::clicked, this, &GroupTile::moveDownRequested);

    expand_ = smallIconButton(QStringLiteral("Show actions"), this);
    outer->addWidget(expand_, 0, Qt::AlignTop);
    connect(expand_, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });

    // Read as shown: the show/hide button beside the name, before the reorder buttons below it.
    expand_->stackUnder(reorderRow_);
    orderTabs();
    // Has to come last, because it touches the icon label, both arrows, the handle and the
    // show/hide button, whose pointers have no value before they are created above.
    refreshIcons();
}

std::vector<QWidget*> GroupTile::tabOrder() const {
    // The show/hide button sits at the top right, beside the name, above the reorder buttons.
    std::vector<QWidget*> order{expand_, up_, down_};
    // Collapsed actions are listed too. Qt passes over hidden widgets when Tab is pressed, so the
    // chain need not be rebuilt each time the tile opens or closes.
    if (actions_) {
        const std::vector<QWidget*> actions = tabbableInLayoutOrder(actions_->layout());
        order.insert(order.end(), actions.begin(), actions.end());
    }
    return order;
}

// The actions are built on the first expand, after every other row: Tab still reaches them within the row.
void GroupTile::orderTabs() { chainTabOrder(tabOrder()); }

void GroupTile::setData(const ValueMap& data) {
    // hasData_ lets the first call through even when the map is empty and so equals the initial
    // data_.
    if (hasData_ && data == data_) return;
    // Both old answers must be taken before data_ is overwritten, or the comparison below would
    // set the new data against itself.
    const bool archivedBefore = hasData_ && GroupRowFormat::archived(data_);
    const bool adminBefore = hasData_ && GroupRoles::fromData(data_).mayActForEveryone(viewer_);
    data_ = data;
    hasData_ = true;
    refreshTexts();
    refreshIcons();
    // Of the document's data, only the archived state and the admin right decide which buttons
    // buildActions() makes. A mere rename keeps the buttons, and refreshTexts() has already given
    // them the new group name.
    if (actions_ && (archivedBefore != GroupRowFormat::archived(data_) ||
                     adminBefore != GroupRoles::fromData(data_).mayActForEveryone(viewer_))) {
        rebuildActions();
    }
}

void GroupTile::setViewer(const QString& uid) {
    if (uid == viewer_) return;
    viewer_ = uid;
    // Admin rights are worked out from data_ and viewer_ together, so a new user can swap "Delete
    // group" for "Leave group" with the data unchanged.
    rebuildActions();
}

void GroupTile::rebuildActions() {
    if (!actions_) return;
    delete actions_;
    actions_ = nullptr;
    // The expenses entry is a child of actions_ and was deleted with it, so this pointer must be
    // cleared as well; refreshExpensesEntry() and expensesProgress() take null to mean that there
    // is no entry.
    expensesEntry_ = nullptr;
    // A collapsed tile is left without actions, and the next setExpanded(true) builds them from
    // the state of that moment.
    if (expanded_) buildActions();
}

void GroupTile::setEntriesOffered(bool addExpense, bool manageMembers) {
    if (addExpense == offerAddExpense_ && manageMembers == offerMembers_) return;
    offerAddExpense_ = addExpense;
    offerMembers_ = manageMembers;
    rebuildActions();
}

void GroupTile::refreshTexts() {
    const bool archived = GroupRowFormat::archived(data_);
    title_->setText(GroupRowFormat::name(data_));
    QFont font = title_->font();
    // The strike-out is carried by the font, while size, weight and grey come from the style
    // sheet. The sheet says nothing about text decoration, so both take effect together.
    font.setStrikeOut(archived);
    title_->setFont(font);
    const QString grey = AppThemes::current().hintGrey.name();
    // Setting a style sheet replaces the previous one entirely, so size and weight are repeated
    // here beside the optional colour.
    title_->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;") +
                          (archived ? QStringLiteral(" color: %1;").arg(grey) : QString()));
    subtitle_->setText(GroupRowFormat::subtitle(data_));
    nameInContext(this, GroupRowFormat::name(data_));
    subtitle_->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;")
                                 .arg(archived ? grey : AppThemes::current().colors.onSurfaceVariant.name()));
}

// Pending wins over any summary passed along with it. The row shows the spinner while pending, the
// summary line once there is one, and disappears when the result is none.
void GroupTile::setSummary(bool pending, const std::optional<GroupSummary>& summary) {
    spinner_->setVisible(pending);
    const bool shown = !pending && summary.has_value();
    if (shown) {
        // Remembered so that changeEvent() can recolour the line later without having the summary
        // at hand.
        owes_ = summary->owes();
        summary_->setText(summary->line());
        summary_->setStyleSheet(
            QStringLiteral("font-size: 11px; color: %1;").arg(balanceColor(owes_).name()));
    }
    summary_->setVisible(shown);
    summaryRow_->setVisible(pending || shown);
    // The expenses entry depends on these two flags and not on the amounts, so a summary that
    // merely changes its figures leaves the buttons, and any focus on them, alone. A first call
    // with pending set matches the initial flags and also changes nothing here.
    if (pending != summaryPending_ || shown != hasSummary_) {
        summaryPending_ = pending;
        hasSummary_ = shown;
        refreshExpensesEntry();
    }
}

void GroupTile::setReorderControls(bool shown, bool canMoveUp, bool canMoveDown) {
    reorderRow_->setVisible(shown);
    up_->setEnabled(canMoveUp);
    down_->setEnabled(canMoveDown);
}

void GroupTile::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    // Built once and afterwards only hidden and shown, until rebuildActions() discards it.
    if (expanded_ && !actions_) buildActions();
    if (actions_) actions_->setVisible(expanded_);
    // Must precede nameInContext(), which takes this button's spoken name from its tooltip: "Hide
    // actions for Flat 3B" once open.
    expand_->setToolTip(expanded_ ? QStringLiteral("Hide actions") : QStringLiteral("Show actions"));
    nameInContext(this, GroupRowFormat::name(data_));
    refreshIcons();
}

QPushButton* GroupTile::actionButton(const QString& text, int icon, const QColor& iconColor, bool danger,
                                     QWidget* parent) {
    // Without an explicit parent the button goes into actions_, so actions_ has to exist by then.
    auto* button = new QPushButton(text, parent ? parent : actions_);
    button->setProperty("variant", "text");
    if (danger) button->setProperty("danger", true);
    // Kept on the button so that refreshIcons() can draw the same icon again in new colours.
    button->setProperty("iconId", icon);
    button->setAccessibleName(text);
    button->setIcon(AppIcons::icon(static_cast<AppIcon>(icon), iconColor, 18));
    button->setIconSize(QSize(18, 18));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Expects actions_ to be null: setExpanded() checks this and rebuildActions() clears it first.
// What is offered follows from data_, viewer_ and the two offer flags as they stand now, so a
// change to any of them has to lead back here through rebuildActions().
void GroupTile::buildActions() {
    actions_ = new QWidget(this);
    auto* rows = new QVBoxLayout(actions_);
    rows->setContentsMargins(0, 6, 0, 0);
    rows->setSpacing(2);
    const QColor text = palette().color(QPalette::WindowText);
    const QColor danger = AppThemes::current().danger;
    // Adds one line of one or two buttons. A null right-hand button is simply left out, and the
    // stretch keeps the buttons at the left.
    auto pair = [&](QPushButton* left, QPushButton* right) {
        auto* line = new QHBoxLayout();
        line->setSpacing(8);
        line->addWidget(left);
        if (right) line->addWidget(right);
        line->addStretch(1);
        rows->addLayout(line);
    };
    // Exactly one of remove and leave is created. It is made before its neighbours but placed on
    // the last line, so creation order differs from the order on screen.
    const bool admin = GroupRoles::fromData(data_).mayActForEveryone(viewer_);
    QPushButton* remove = nullptr;
    QPushButton* leave = nullptr;
    if (admin) {
        remove = actionButton(QStringLiteral("Delete group"), static_cast<int>(AppIcon::deleteOutline),
                              danger, true);
        connect(remove, &QPushButton::clicked, this, &GroupTile::deleteRequested);
    } else {
        leave = actionButton(QStringLiteral("Leave group"), static_cast<int>(AppIcon::archive),
                             archiveColor(), false);
        connect(leave, &QPushButton::clicked, this, &GroupTile::leaveRequested);
    }
    if (GroupRowFormat::archived(data_)) {
        // The page opens read-only.
        QPushButton* view =
            actionButton(QStringLiteral("View Expenses"), static_cast<int>(AppIcon::receipt), text, false);
        connect(view, &QPushButton::clicked, this, &GroupTile::viewExpensesRequested);
        pair(view, nullptr);
        if (admin) {
            QPushButton* unarchive = actionButton(QStringLiteral("Unarchive group"),
                                                  static_cast<int>(AppIcon::unarchive), text, false);
            connect(unarchive, &QPushButton::clicked, this, &GroupTile::unarchiveRequested);
            pair(unarchive, remove);
        } else {
            pair(leave, nullptr);
        }
    } else {
        // A container of its own lets refreshExpensesEntry() swap its contents when the summary
        // arrives without rebuilding the other actions. Archived groups have none, so
        // expensesEntry_ stays null for them.
        expensesEntry_ = new QWidget(actions_);
        auto* entryLine = new QHBoxLayout(expensesEntry_);
        entryLine->setContentsMargins(0, 0, 0, 0);
        entryLine->setSpacing(8);
        rows->addWidget(expensesEntry_);
        refreshExpensesEntry();
        QPushButton* edit = actionButton(QStringLiteral("Edit Group Settings"),
                                         static_cast<int>(AppIcon::settings), text, false);
        connect(edit, &QPushButton::clicked, this, &GroupTile::editRequested);
        QPushButton* members = nullptr;
        if (offerMembers_) {
            members =
                actionButton(QStringLiteral("Manage members"), static_cast<int>(AppIcon::group), text, false);
            connect(members, &QPushButton::clicked, this, &GroupTile::manageMembersRequested);
        }
        pair(edit, members);
        if (admin) {
            QPushButton* archive = actionButton(QStringLiteral("Archive group"),
                                                static_cast<int>(AppIcon::archive), archiveColor(), false);
            connect(archive, &QPushButton::clicked, this, &GroupTile::archiveRequested);
            pair(archive, remove);
        } else {
            pair(leave, nullptr);
        }
    }
    column_->addWidget(actions_);
    // Brings the child order into line with the layout, since the delete or leave button was
    // created first.
    orderChildrenAsLaidOut(actions_);
    // Needed even if refreshExpensesEntry() has just done it, because the lines below the entry
    // did not exist at that point.
    orderTabs();
    nameInContext(this, GroupRowFormat::name(data_));
}

void GroupTile::refreshExpensesEntry() {
    if (!expensesEntry_) return;
    // The cast holds because buildActions() gives this widget a QHBoxLayout.
    auto* line = static_cast<QHBoxLayout*>(expensesEntry_->layout());
    // takeAt() hands over the layout item but leaves its widget alive, so the two are disposed of
    // separately. The trailing stretch is an item without a widget.
    while (QLayoutItem* item = line->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // Detaching takes the old button out of the tile at once, so action() and
            // nameInContext() no longer find it. The deletion itself waits for the event loop, as
            // a click on that very button may still be in progress.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    const QColor text = palette().color(QPalette::WindowText);
    if (summaryPending_) {
        // Waits for the summary: which entry fits depends on whether the user sees any expense.
        auto* bar = new QProgressBar(expensesEntry_);
        bar->setObjectName(QStringLiteral("ExpensesEntryProgress"));
        // An empty range makes Qt show a busy indicator instead of a percentage.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(3);
        bar->setAccessibleName(QStringLiteral("Loading expenses"));
        line->addWidget(bar, 1);
        expensesEntry_->setVisible(true);
        return;
    }
    if (hasSummary_) {
        QPushButton* view = actionButton(QStringLiteral("View Expenses"), static_cast<int>(AppIcon::receipt),
                                         text, false, expensesEntry_);
        connect(view, &QPushButton::clicked, this, &GroupTile::viewExpensesRequested);
        line->addWidget(view);
        if (offerAddExpense_) {
            auto* add = new QPushButton(QStringLiteral("Add Expense"), expensesEntry_);
            add->setProperty("variant", "text");
            add->setAccessibleName(add->text());
            add->setCursor(Qt::PointingHandCursor);
            connect(add, &QPushButton::clicked, this, &GroupTile::addExpenseRequested);
            line->addWidget(add);
        }
    } else if (offerAddExpense_) {
        // "Add Expenses" takes its picture from the DetailIcon set, which actionButton() cannot
        // draw, so the icon 0 passed here is replaced below.
        QPushButton* add = actionButton(QStringLiteral("Add Expenses"), 0, text, false, expensesEntry_);
        // Setting an invalid QVariant removes the dynamic property, leaving detailIconId as the
        // only record of the icon.
        add->setProperty("iconId", QVariant());
        add->setProperty("detailIconId", static_cast<int>(DetailIcon::addChart));
        add->setIcon(DetailIcons::icon(DetailIcon::addChart, text, 18));
        connect(add, &QPushButton::clicked, this, &GroupTile::addExpenseRequested);
        line->addWidget(add);
    }
    line->addStretch(1);
    // The stretch always counts as one item, so more than one means there is a button. With both
    // buttons the count is 3; with no summary and no adding offered it is 1, and the entry is
    // hidden.
    expensesEntry_->setVisible(line->count() > 1);
    orderTabs();
    nameInContext(this, GroupRowFormat::name(data_));
}

QProgressBar* GroupTile::expensesProgress() const {
    // Collapsing keeps the widgets alive, so expanded_ has to be checked to report only what is on
    // offer.
    if (!expensesEntry_ || !expanded_) return nullptr;
    return expensesEntry_->findChild<QProgressBar*>(QStringLiteral("ExpensesEntryProgress"));
}

QPushButton* GroupTile::action(const QString& text) const {
    if (!actions_ || !expanded_) return nullptr;
    for (QPushButton* button : actions_->findChildren<QPushButton*>()) {
        // The match is exact: "Add Expense" does not find the "Add Expenses" button shown when
        // there is no summary.
        if (button->text() == text) return button;
    }
    return nullptr;
}

bool GroupTile::eventFilter(QObject* watched, QEvent* event) {
    if (watched != handle_) return QFrame::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                dragging_ = true;
                handle_->setCursor(Qt::ClosedHandCursor);
                // Consuming the press keeps it from travelling on to the tile.
                return true;
            }
            break;
        case QEvent::MouseMove:
            // After a press, Qt keeps sending the moves to the handle even when the pointer has
            // left it, so a drag can run across other rows.
            if (dragging_) {
                emit dragMoved(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (dragging_) {
                dragging_ = false;
                handle_->setCursor(Qt::OpenHandCursor);
                // Sent for a plain click on the handle too, so a dragFinished() may arrive without
                // any dragMoved() before it. The flag and cursor are reset first, so listeners
                // find the tile already out of the drag.
                emit dragFinished(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
                return true;
            }
            break;
        default:
            break;
    }
    return QFrame::eventFilter(watched, event);
}

// The labels let mouse events pass through to the tile, so clicking the name counts as well, while
// the buttons keep their own clicks. Releasing outside the tile cancels the toggle.
void GroupTile::mouseReleaseEvent(QMouseEvent* event) {
    // A click anywhere on the tile's own surface opens or closes it, as the arrow does.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        setExpanded(!expanded_);
    QFrame::mouseReleaseEvent(event);
}

void GroupTile::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        // Colours written into style sheets and drawn into pixmaps do not follow the palette by
        // themselves, so they are produced again here.
        if (hasData_) refreshTexts();
        // Asks whether the label would show if the tile did, so the colour is also renewed while
        // the whole list is hidden.
        if (summary_->isVisibleTo(this)) {
            summary_->setStyleSheet(
                QStringLiteral("font-size: 11px; color: %1;").arg(balanceColor(owes_).name()));
        }
        refreshIcons();
    }
}

void GroupTile::refreshIcons() {
    const QColor text = palette().color(QPalette::WindowText);
    const QColor grey = AppThemes::current().hintGrey;
    const bool archived = GroupRowFormat::archived(data_);
    const GroupType type = Group::typeOf(data_);
    icon_->setPixmap(AppIcons::pixmap(typeIcon(type), archived ? grey : AppThemes::current().colors.primary,
                                      kTypeIconSize));
    up_->setIcon(AppIcons::icon(AppIcon::arrowUp, text, 18));
    down_->setIcon(AppIcons::icon(AppIcon::arrowDown, text, 18));
    handle_->setPixmap(AppIcons::pixmap(AppIcon::dragHandle, grey, 18));
    QPixmap chevron = AppIcons::pixmap(AppIcon::chevronDown, text, 18);
    // The drawn chevron points down for a closed tile; half a turn makes it point up for an open
    // one.
    if (expanded_) chevron = chevron.transformed(QTransform().rotate(180));
    expand_->setIcon(QIcon(chevron));
    if (actions_) {
        for (QPushButton* button : actions_->findChildren<QPushButton*>()) {
            // The colour is not stored on the button but worked out again from the danger property
            // and the text. Rewording "Archive group" or "Leave group" in buildActions() therefore
            // has to be matched here, or the button falls back to the normal text colour.
            const QColor color = button->property("danger").toBool() ? AppThemes::current().danger
                                 : button->text() == QStringLiteral("Archive group") ||
                                         button->text() == QStringLiteral("Leave group")
                                     ? archiveColor()
                                     : text;
            // Checked first because the two ids belong to different icon sets. The second "Add
            // Expense" button carries neither property and stays without an icon.
            if (button->property("detailIconId").isValid()) {
                button->setIcon(DetailIcons::icon(
                    static_cast<DetailIcon>(button->property("detailIconId").toInt()), color, 18));
            } else if (button->property("iconId").isValid()) {
                button->setIcon(
                    AppIcons::icon(static_cast<AppIcon>(button->property("iconId").toInt()), color, 18));
            }
        }
    }
}

}  // namespace quorvel
