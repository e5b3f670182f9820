/*
 * Finds users by email address and adds the ticked ones to the group, or opens a dialog that
 * creates new people there. Typing goes through onSearchChanged(), a restarted timer and
 * runSearch() to refreshResults(), which rebuilds the result area from query_, searching_ and
 * results_. Ticks live in selected_, apart from the rows, so they survive a new search. Both ways
 * of adding hold busy_ while the worker runs; changed_ remembers additions for the moment the user
 * leaves the screen.
 */
#include "features/groups/members/add_members_screen.h"

#include "features/groups/members/add_members_create_dialog.h"
#include "features/groups/members/group_members_icons.h"
#include "features/groups/members/group_members_screen.h"
#include "shared/services/group_repository.h"
#include "shared/services/user_repository.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/progress_spinner.h"
#include "shared/view_components/run_async.h"
#include "shared/view_components/snack_bar_messenger.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <future>

namespace quorvel {

namespace {

constexpr int kMaxWidth = 720;

// A result row ticks its box when clicked anywhere.
class ResultRow : public QFrame {
  public:
    ResultRow(QCheckBox* box, QWidget* parent) : QFrame(parent), box_(box) {
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    // Only a left release inside the row counts, so dragging out before letting go cancels the
    // click. The area of the box itself is left out, because the box answers its own clicks and a
    // second one would undo the first.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            !box_->geometry().contains(event->position().toPoint()))
            box_->click();
    }

  private:
    QCheckBox* box_;
};

// The "Create new member" row: a button as tall as a two-line list row, whatever the theme's button height.
class CreateRowButton : public QPushButton {
  public:
    using QPushButton::QPushButton;
    // QPushButton works out its hints from its own text and icon and knows nothing of the labels
    // laid out inside it, so the height is fixed in both hints.
    QSize sizeHint() const override { return {QPushButton::sizeHint().width(), 64}; }
    QSize minimumSizeHint() const override { return {QPushButton::minimumSizeHint().width(), 64}; }
};

// "sam" gives "S", and an empty text gives "?". The radius of 20 is half the fixed size of 40,
// which makes the badge a circle.
QLabel* initialBadge(const QString& text, QWidget* parent) {
    QString first = text.left(1).toUpper();
    if (first.isEmpty()) first = QStringLiteral("?");
    auto* badge = new QLabel(first, parent);
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    const ColorScheme& c = AppThemes::current().colors;
    badge->setStyleSheet(
        QStringLiteral("background: %1; color: %2; border-radius: 20px; font-size: 16px; font-weight: 600;")
            .arg(c.primaryContainer.name(), c.onPrimaryContainer.name()));
    return badge;
}

}  // namespace

AddMembersScreen::AddMembersScreen(AppServices services, QString groupId, QString groupName,
                                   QStringList existingMemberIds, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      groupId_(std::move(groupId)),
      groupName_(std::move(groupName)),
      existing_(existingMemberIds.cbegin(), existingMemberIds.cend()) {
    setObjectName(QStringLiteral("AddMembersScreen"));
    const AppTheme& theme = AppThemes::current();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Uses groupName_, since the parameter of nearly the same name has already been moved from.
    header_ = new AppHeader(QStringLiteral("Add members to ") + groupName_, {}, {}, true, this);
    // Back hands over whether anything was added, so the opener can refresh.
    QObject::disconnect(header_->backButton(), &QToolButton::clicked, header_, nullptr);
    // The header's own reaction to the button was cut off above, so this is its only answer to a
    // click and the screen is popped once, with the result.
    connect(header_->backButton(), &QToolButton::clicked, this, [this] { close(changed_); });
    column->addWidget(header_);

    auto* page = new QWidget(this);
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(16, 12, 16, 16);
    auto* body = new QWidget(page);
    body->setMaximumWidth(kMaxWidth);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(8);
    centring->addWidget(body, 1);
    column->addWidget(page, 1);

    // Search field with its clear button.
    search_ = new QLineEdit(body);
    search_->setPlaceholderText(QStringLiteral("Search by email address"));
    search_->setAccessibleName(QStringLiteral("Search by email address"));
    search_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase |
                                 Qt::ImhNoPredictiveText);
    search_->addAction(AppIcons::icon(AppIcon::search, theme.fieldLabel, 20), QLineEdit::LeadingPosition);
    search_->setMinimumHeight(44);
    // The button sits inside the text field: a layout on the field pushes it to the right, and the
    // right text margin set below keeps long input from running underneath it.
    clear_ = new QToolButton(search_);
    clear_->setToolTip(QStringLiteral("Clear search"));
    clear_->setAccessibleName(QStringLiteral("Clear search"));
    clear_->setIcon(AppIcons::icon(AppIcon::close, theme.fieldLabel, 18));
    clear_->setAutoRaise(true);
    clear_->setCursor(Qt::PointingHandCursor);
    clear_->hide();
    auto* searchLayout = new QHBoxLayout(search_);
    searchLayout->setContentsMargins(0, 0, 6, 0);
    searchLayout->addStretch(1);
    searchLayout->addWidget(clear_);
    search_->setTextMargins(0, 0, 34, 0);
    // textChanged also fires for changes made by code, so the clear button resets the results
    // through the same path as typing.
    connect(search_, &QLineEdit::textChanged, this, &AddMembersScreen::onSearchChanged);
    connect(clear_, &QToolButton::clicked, this, [this] {
        search_->clear();
        search_->setFocus();
    });
    bodyColumn->addWidget(search_);

    // "Create new member".
    createRow_ = new CreateRowButton(body);
    createRow_->setObjectName(QStringLiteral("CreateMemberRow"));
    createRow_->setProperty("variant", "text");
    createRow_->setAccessibleName(QStringLiteral("Create new member"));
    createRow_->setAccessibleDescription(QStringLiteral("Add someone who isn't in the app yet"));
    createRow_->setCursor(Qt::PointingHandCursor);
    createRow_->setStyleSheet(
        QStringLiteral("QPushButton#CreateMemberRow { text-align: left; border-radius: 12px; padding: 0; }"));
    auto* createLayout = new QHBoxLayout(createRow_);
    createLayout->setContentsMargins(12, 8, 12, 8);
    createLayout->setSpacing(14);
    auto* createIcon = new QLabel(createRow_);
    createIcon->setFixedSize(40, 40);
    createIcon->setAlignment(Qt::AlignCenter);
    createIcon->setPixmap(
        GroupMembersIcons::pixmap(MemberIcon::personAdd, theme.colors.onPrimaryContainer, 22));
    createIcon->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 20px;").arg(theme.colors.primaryContainer.name()));
    createLayout->addWidget(createIcon);
    auto* createTexts = new QVBoxLayout();
    createTexts->setSpacing(2);
    auto* createTitle = new QLabel(QStringLiteral("Create new member"), createRow_);
    createTitle->setProperty("role", "titleMedium");
    auto* createSub = new QLabel(QStringLiteral("Add someone who isn't in the app yet"), createRow_);
    createSub->setProperty("role", "caption");
    createTexts->addWidget(createTitle);
    createTexts->addWidget(createSub);
    createLayout->addLayout(createTexts, 1);
    // Mouse events pass through these labels to the button below them, so the whole row behaves as
    // one button.
    for (QWidget* w : {static_cast<QWidget*>(createIcon), static_cast<QWidget*>(createTitle),
                       static_cast<QWidget*>(createSub)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(createRow_, &QPushButton::clicked, this, &AddMembersScreen::openCreateDialog);
    bodyColumn->addWidget(createRow_);

    auto* divider = new QFrame(body);
    divider->setProperty("role", "divider");
    bodyColumn->addWidget(divider);

    // Results: spinner, message or list.
    resultArea_ = new QStackedWidget(body);
    auto* spinnerPage = new QWidget(resultArea_);
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    spinnerLayout->addStretch(1);
    spinnerLayout->addWidget(new ProgressSpinner(32, spinnerPage), 0, Qt::AlignCenter);
    spinnerLayout->addStretch(2);
    resultArea_->addWidget(spinnerPage);
    message_ = new QLabel(resultArea_);
    message_->setProperty("role", "muted");
    message_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    message_->setWordWrap(true);
    message_->setContentsMargins(16, 32, 16, 16);
    resultArea_->addWidget(message_);
    auto* scroll = new QScrollArea(resultArea_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    resultsHost_ = new QWidget();
    resultsLayout_ = new QVBoxLayout(resultsHost_);
    resultsLayout_->setContentsMargins(0, 0, 0, 0);
    resultsLayout_->setSpacing(2);
    // Stays the last item, keeping the rows at the top; refreshResults() clears the layout down to
    // it.
    resultsLayout_->addStretch(1);
    scroll->setWidget(resultsHost_);
    resultArea_->addWidget(scroll);
    bodyColumn->addWidget(resultArea_, 1);

    addSelected_ = new QPushButton(QStringLiteral("Select members to add"), body);
    addSelected_->setMinimumHeight(44);
    connect(addSelected_, &QPushButton::clicked, this, &AddMembersScreen::addSelected);
    bodyColumn->addWidget(addSelected_);

    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);  // never early: the search waits the whole pause
    timer_->setInterval(kSearchDelayMs);
    connect(timer_, &QTimer::timeout, this, &AddMembersScreen::runSearch);

    setTabOrder(search_, clear_);
    setTabOrder(clear_, createRow_);
    // These two calls set the opening state from the empty members: the hint to type an address,
    // and a disabled add button.
    refreshResults();
    refreshAddButton();
    setFocusProxy(search_);  // the navigator focuses the screen it shows: typing goes to the search
}

AddMembersScreen::~AddMembersScreen() = default;

void AddMembersScreen::setSearchDelayMs(int ms) { timer_->setInterval(ms); }

// Escape and Alt+Left leave the screen as the back button does, with changed_ as the result. The
// modifiers are compared exactly, so Alt+Shift+Left goes on to the base class.
void AddMembersScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape ||
        (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier)) {
        close(changed_);
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- search ---------------------------------------------------------------------------------------------

void AddMembersScreen::onSearchChanged(const QString& text) {
    query_ = text;
    clear_->setVisible(!text.isEmpty());
    // Each edit restarts the pause, so it counts from the last keystroke: "sam" typed quickly
    // leads to one search, not three.
    timer_->stop();
    // Blank text needs no query, so the results are dropped at once and the timer stays stopped.
    if (text.trimmed().isEmpty()) {
        results_.clear();
        searching_ = false;
        refreshResults();
        return;
    }
    // Set when the pause begins, not when the query does. The spinner covers the wait, and "No
    // users found" cannot appear for a text that has not been searched yet.
    searching_ = true;
    refreshResults();
    timer_->start();
}

void AddMembersScreen::runSearch() {
    ++searchesStarted_;
    // The worker gets its own copies of the text and the services, so typing on while it runs does
    // not change what it looks for.
    const QString text = query_.trimmed();
    const AppServices services = services_;
    // Not cancelled by a newer search: whichever finishes last sets the results.
    runAsyncOn(
        GroupMembersScreen::workerPool(), this,
        [services, text] {
            return UserRepository(services.database, services.auth, services.clock).searchUsers(text);
        },
        [this](std::vector<User> found) {
            results_.clear();
            for (User& user : found) {
                // People already in the group when the screen opened are left out and so cannot be
                // ticked. If all the users found are members, the list ends up empty and the page
                // says that nobody matched.
                if (!existing_.contains(user.id)) results_.push_back(std::move(user));
            }
            searching_ = false;
            refreshResults();
        },
        [this](const std::exception_ptr&) {
            // After a failure the page shows the same text as for a search without hits.
            results_.clear();
            searching_ = false;
            refreshResults();
        });
}

// Sees just the rows on display, because refreshResults() takes old ones out of the tree at once.
// Null when the id is not among them.
QCheckBox* AddMembersScreen::resultCheckBox(const QString& userId) const {
    for (QCheckBox* box : resultsHost_->findChildren<QCheckBox*>()) {
        if (box->property("userId").toString() == userId) return box;
    }
    return nullptr;
}

// Rebuilds the area from scratch, so it can be called after any change of state. The first case
// that holds wins: search under way, nothing typed, nothing found, then the list.
void AddMembersScreen::refreshResults() {
    // The rows of the last results go; at most twenty come back.
    while (resultsLayout_->count() > 1) {
        QLayoutItem* item = resultsLayout_->takeAt(0);
        if (QWidget* w = item->widget()) {
            // Out of the tree at once, so nothing finds the old rows; deleted once their events are done.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    if (searching_) {
        resultArea_->setCurrentIndex(0);
        return;
    }
    if (query_.isEmpty()) {
        message_->setText(QStringLiteral("Type an email address above to search for users."));
        resultArea_->setCurrentWidget(message_);
        return;
    }
    if (results_.empty()) {
        message_->setText(QStringLiteral("No users found matching \"") + query_ + QStringLiteral("\""));
        resultArea_->setCurrentWidget(message_);
        return;
    }
    int i = 0;
    // Counting up from 0 keeps the order of the results and leaves the stretch at the end: three
    // rows take positions 0 to 2 and the stretch moves to 3.
    for (const User& user : results_) resultsLayout_->insertWidget(i++, resultRow(user, resultsHost_));
    resultArea_->setCurrentIndex(2);
}

QWidget* AddMembersScreen::resultRow(const User& user, QWidget* parent) {
    // A user without a display name is shown by address. The smaller address line below is then
    // left out, as it would repeat the title.
    const QString label = user.displayName.value_or(user.email);
    auto* box = new QCheckBox(parent);
    box->setProperty("userId", user.id);
    box->setAccessibleName(label);
    // Restores the tick of a user who turns up again in a later search. It happens before toggled
    // is connected, so it does not run the handler.
    box->setChecked(selected_.contains(user.id));
    auto* row = new ResultRow(box, parent);
    row->setObjectName(QStringLiteral("AddMembersResultRow"));
    row->setMinimumHeight(60);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(14);
    layout->addWidget(initialBadge(label, row));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* titleLine = new QHBoxLayout();
    titleLine->setSpacing(8);
    auto* title = new QLabel(label, row);
    title->setProperty("role", "body");
    titleLine->addWidget(title);
    if (user.isPending) {
        auto* tag = new QLabel(QStringLiteral("Guest"), row);
        const AppTheme& theme = AppThemes::current();
        tag->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 1px 6px; "
                                          "font-size: 10px; font-weight: 600;")
                               .arg(theme.cautionContainer.name(), theme.caution.name()));
        titleLine->addWidget(tag);
    }
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    if (user.displayName) {
        auto* email = new QLabel(user.email, row);
        email->setProperty("role", "caption");
        texts->addWidget(email);
    }
    layout->addLayout(texts, 1);
    // The box had to exist before its row and so began as a sibling of it. As a child its
    // geometry() is in the row's coordinates, which the hit test in ResultRow relies on.
    box->setParent(row);
    layout->addWidget(box);
    // Copied for the handler, because the next search replaces the User objects in results_.
    const QString id = user.id;
    connect(box, &QCheckBox::toggled, this, [this, id](bool on) {
        if (on)
            selected_.insert(id);
        else
            selected_.remove(id);
        refreshAddButton();
    });
    return row;
}

// Depends on both selected_ and busy_, so it has to run after a change to either. Two ticks give
// "Add selected (2)"; while an add is running that text stays but the button is disabled.
void AddMembersScreen::refreshAddButton() {
    addSelected_->setText(selected_.isEmpty() ? QStringLiteral("Select members to add")
                                              : QStringLiteral("Add selected (%1)").arg(selected_.size()));
    addSelected_->setEnabled(!selected_.isEmpty() && !busy_);
}

// --- adding ----------------------------------------------------------------------------------------------

void AddMembersScreen::setBusy(bool busy) {
    // Assigned first, because refreshAddButton() reads it. The search field and the ticks remain
    // usable while busy.
    busy_ = busy;
    createRow_->setEnabled(!busy);
    refreshAddButton();
}

void AddMembersScreen::addSelected() {
    if (busy_ || selected_.isEmpty()) return;
    setBusy(true);
    // A snapshot of the ticks: changing them while the adds run affects neither who is added nor
    // the number reported at the end.
    const QStringList ids(selected_.cbegin(), selected_.cend());
    const AppServices services = services_;
    const QString groupId = groupId_;
    runAsyncOn(
        GroupMembersScreen::workerPool(), this,
        [services, groupId, ids] {
            // All at once; every add is waited for before a failure is passed on.
            std::vector<std::future<void>> adds;
            for (const QString& id : ids) {
                // The explicit policy gives each add a thread of its own. Without it the library
                // may defer the calls, and they would run one after another inside get().
                adds.push_back(std::async(std::launch::async, [services, groupId, id] {
                    GroupRepository(services.database, services.auth).addMember(groupId, id);
                }));
            }
            std::exception_ptr failure;
            for (auto& add : adds) {
                // get() rethrows what its add threw. Catching it here lets the loop wait for the
                // rest, and the first failure in list order is kept: if the second and third of
                // three fail, the second one's error is reported and the first person is in the
                // group all the same.
                try {
                    add.get();
                } catch (...) {
                    if (!failure) failure = std::current_exception();
                }
            }
            if (failure) std::rethrow_exception(failure);
            return static_cast<int>(ids.size());
        },
        [this](int count) {
            setBusy(false);
            // The number is that of the ids sent, which is correct here because a single failure
            // leads to the other callback.
            message(QString::number(count) + QStringLiteral(" member(s) added"));
            close(true);
        },
        [this](const std::exception_ptr& error) {
            changed_ = true;  // some may have gone in
            message(QStringLiteral("Error adding members: ") + errorText(error));
            // The screen stays open with its ticks untouched, so the user can press the button
            // again.
            setBusy(false);
        });
}

void AddMembersScreen::openCreateDialog() {
    // One dialog at a time, and none while members are being added.
    if (busy_ || createDialog_) return;
    createDialog_ = new AddMembersCreateDialog(this);
    createDialog_->setAttribute(Qt::WA_DeleteOnClose);
    connect(createDialog_, &AddMembersCreateDialog::confirmed, this, &AddMembersScreen::createNewMembers);
    // The dialog deletes itself when closed; clearing the pointer then lets the check at the top
    // pass the next time.
    connect(createDialog_, &QObject::destroyed, this, [this] { createDialog_ = nullptr; });
    // open() returns at once. The entries arrive later through confirmed(), and a cancelled dialog
    // sends nothing.
    createDialog_->open();
}

// Receives entries the dialog has already checked and trimmed. A failed entry comes back by name
// in the result and not as an exception, so the callback handles full, partial and no success
// alike.
void AddMembersScreen::createNewMembers(const std::vector<GuestEntry>& entries) {
    setBusy(true);
    const AppServices services = services_;
    const QString groupId = groupId_;
    runAsyncOn(
        GroupMembersScreen::workerPool(), this,
        [services, groupId, entries] {
            return AddMembersCreation::createNewMembers(services, groupId, entries);
        },
        [this](GuestCreationResult result) {
            setBusy(false);
            if (!result.addedNames.isEmpty()) changed_ = true;
            message(result.message());
            // With two of three added the screen closes and the message names the third. With none
            // added it stays open, and changed_ keeps its earlier value.
            if (result.closesScreen()) close(true);
        });
}

void AddMembersScreen::message(const QString& text) const {
    if (SnackBarMessenger* messenger = SnackBarMessenger::of(this)) messenger->show(text);
}

// Every way out of the screen passes through here, so whoever opened it gets the flag each time.
// Outside a navigator the call does nothing.
void AddMembersScreen::close(bool changed) {
    if (Navigator* navigator = Navigator::of(this)) navigator->popScreen(this, changed);
}

}  // namespace quorvel
