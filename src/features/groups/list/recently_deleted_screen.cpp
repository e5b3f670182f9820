/*
 * Shows soft-deleted groups as cards and restores one on request. load() puts up the spinner page,
 * queries on the worker pool and comes back either to show() or to the error text; restore() uses
 * the same pool and ends in another load() when it succeeds. The stacked body doubles as the
 * screen's state: content() reads it back from the page on display and the "failed" property of
 * the message label, so code that switches pages has to keep both in step.
 */
#include "features/groups/list/recently_deleted_screen.h"

#include "shared/platform/worker_pools.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/progress_spinner.h"
#include "shared/view_components/run_async.h"
#include "shared/view_components/snack_bar_messenger.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>

namespace quorvel {

RecentlyDeletedScreen::RecentlyDeletedScreen(AppServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("RecentlyDeletedScreen"));
    // Without an auth service or a signed-in user userId_ stays empty, and load() runs with the
    // empty id. The id is read once, here, and reused for each reload.
    if (services_.auth) {
        if (const std::optional<AuthUser> user = services_.auth->currentUser()) userId_ = user->uid;
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new AppHeader(QStringLiteral("Recently Deleted"), {}, {}, true, this);
    column->addWidget(header_);

    note_ = new QLabel(
        QStringLiteral("Deleted groups stay here for %1, then they are deleted for good. Until then "
                       "an admin of the group can restore it with all its expenses.")
            .arg(GroupListHousekeeping::retentionText()),
        this);
    note_->setProperty("role", "muted");
    note_->setWordWrap(true);
    note_->setContentsMargins(16, 12, 16, 4);
    column->addWidget(note_);

    body_ = new QStackedWidget(this);
    column->addWidget(body_, 1);

    // The loading page must be added first: load() and content() address it as index 0, while the
    // other two pages are found by their widgets.
    auto* loading = new QWidget(body_);
    auto* loadingLayout = new QVBoxLayout(loading);
    spinner_ = new ProgressSpinner(32, loading);
    spinner_->setAccessibleName(QStringLiteral("Loading"));
    loadingLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    body_->addWidget(loading);

    message_ = new QLabel(body_);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setProperty("role", "muted");
    body_->addWidget(message_);

    auto* scroll = new QScrollArea(body_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);  // the rows' buttons take focus, not the area around them
    listScroll_ = scroll;
    listPage_ = new QWidget(scroll);
    rows_ = new QVBoxLayout(listPage_);
    rows_->setContentsMargins(12, 8, 12, 12);
    rows_->setSpacing(8);
    // This stretch stays the last item of the layout. It pushes the cards to the top, and show()
    // counts on it both when clearing and when inserting.
    rows_->addStretch(1);
    scroll->setWidget(listPage_);
    body_->addWidget(scroll);

    // Escape goes back, as the header's back button does.
    auto* back = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works only while the focus is inside this screen, so it does not pop this one when
    // another part of the window has the focus.
    back->setContext(Qt::WidgetWithChildrenShortcut);
    connect(back, &QShortcut::activated, this, [this] {
        if (Navigator* navigator = Navigator::of(this)) navigator->popScreen(this);
    });

    load();
}

QThreadPool* RecentlyDeletedScreen::workerPool() {
    return WorkerPools::pool(QStringLiteral("recentlyDeleted"), 1);
}

// One label serves two states, told apart by its "failed" property. An error also needs groups_ to
// be empty, which the failure handler in load() sees to.
RecentlyDeletedScreen::Content RecentlyDeletedScreen::content() const {
    if (body_->currentIndex() == 0) return Content::loading;
    if (body_->currentWidget() == message_)
        return groups_.empty() && message_->property("failed").toBool() ? Content::error : Content::empty;
    return Content::list;
}

// The worker lambda holds its own copies of the reader and the user id and touches no member of
// the widget; page changes are left to the two callbacks.
void RecentlyDeletedScreen::load() {
    body_->setCurrentIndex(0);
    const RecentlyDeleted deleted(services_.database, services_.auth, services_.clock);
    const QString uid = userId_;
    runAsyncOn(
        workerPool(), this, [deleted, uid] { return deleted.list(uid); },
        [this](const std::vector<DeletedGroup>& groups) {
            show(groups);
            emit loaded();
        },
        [this](const std::exception_ptr&) {
            // Groups from an earlier successful load would otherwise remain, and content() would
            // report empty instead of error.
            groups_.clear();
            message_->setProperty("failed", true);
            message_->setText(QStringLiteral("Unable to load deleted groups. Please check your connection."));
            body_->setCurrentWidget(message_);
            emit loaded();
        });
}

void RecentlyDeletedScreen::show(const std::vector<DeletedGroup>& groups) {
    groups_ = groups;
    // Stops at one item, the stretch. takeAt() gives up the layout item but does not delete its
    // widget, so the two are disposed of separately.
    while (rows_->count() > 1) {
        QLayoutItem* item = rows_->takeAt(0);
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    if (groups_.empty()) {
        message_->setProperty("failed", false);
        message_->setText(QStringLiteral("No recently deleted groups."));
        body_->setCurrentWidget(message_);
        return;
    }
    // count() - 1 is the position of the stretch, so each card lands just above it and the order
    // is kept: with two cards in place count() is 3 and the next goes in at 2.
    for (const DeletedGroup& group : groups_) rows_->insertWidget(rows_->count() - 1, rowFor(group));
    body_->setCurrentWidget(listScroll_);
}

QWidget* RecentlyDeletedScreen::rowFor(const DeletedGroup& group) {
    auto* row = new QFrame(listPage_);
    row->setProperty("role", "card");
    // restoreButton() finds a row again by this property.
    row->setProperty("groupId", group.entry.id);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(14, 10, 10, 10);
    line->setSpacing(12);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* name = new QLabel(group.entry.name, row);
    // Group names are free text; left to itself, QLabel would render a name that looks like markup
    // as rich text.
    name->setTextFormat(Qt::PlainText);
    name->setStyleSheet(QStringLiteral("font-weight: 600;"));
    auto* left = new QLabel(group.daysLeftText(), row);
    left->setProperty("role", "muted");
    texts->addWidget(name);
    texts->addWidget(left);
    line->addLayout(texts, 1);
    if (group.mayRestore) {
        auto* button = new QPushButton(QStringLiteral("Restore"), row);
        button->setObjectName(QStringLiteral("RestoreButton"));
        button->setProperty("variant", "text");
        button->setCursor(Qt::PointingHandCursor);
        // Heard with the group it restores, since every row has one.
        button->setAccessibleName(QStringLiteral("Restore ") + group.entry.name);
        // Enter presses it once Tab has reached it, as Space does.
        button->setAutoDefault(true);
        // The id is captured by value because the button outlives the reference passed to this
        // method.
        connect(button, &QPushButton::clicked, this, [this, id = group.entry.id] { this->restore(id); });
        line->addWidget(button, 0, Qt::AlignVCenter);
    } else {
        auto* only = new QLabel(QStringLiteral("Only an admin can restore it"), row);
        only->setProperty("role", "muted");
        line->addWidget(only, 0, Qt::AlignVCenter);
    }
    row->setAccessibleName(group.entry.name + QStringLiteral(", ") + group.daysLeftText());
    return row;
}

// Reads the id from the button's direct parent, so the button has to remain a direct child of the
// card made in rowFor(). An unknown id gives null too.
QPushButton* RecentlyDeletedScreen::restoreButton(const QString& groupId) const {
    for (QPushButton* button : listPage_->findChildren<QPushButton*>(QStringLiteral("RestoreButton"))) {
        if (button->parentWidget()->property("groupId").toString() == groupId) return button;
    }
    return nullptr;
}

// The button is disabled first, so a second click cannot queue the same restore again. After a
// success it stays disabled, as the reload replaces the whole row; after a failure it is looked up
// anew by id, since a reload may have replaced the row in the meantime.
void RecentlyDeletedScreen::restore(const QString& groupId) {
    if (QPushButton* button = restoreButton(groupId)) button->setEnabled(false);
    const RecentlyDeleted deleted(services_.database, services_.auth, services_.clock);
    runAsyncOn(
        workerPool(), this, [deleted, groupId] { deleted.restore(groupId); },
        [this, groupId] {
            message(QStringLiteral("Group restored"));
            emit restored(groupId);
            load();
        },
        [this, groupId](const std::exception_ptr& error) {
            message(QStringLiteral("Error restoring group: ") + errorText(error));
            if (QPushButton* button = restoreButton(groupId)) button->setEnabled(true);
        });
}

// Without a messenger above this screen the text is dropped silently.
void RecentlyDeletedScreen::message(const QString& text) const {
    if (SnackBarMessenger* messenger = SnackBarMessenger::of(this)) messenger->show(text);
}

}  // namespace quorvel
