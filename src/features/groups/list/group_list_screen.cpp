/*
 * Keeps the rows of the group list in step with a live query: a delivery refills latest_
 * (documents by id), sortedIds_ holds the row order, tiles_ the row widgets, and syncRows() brings
 * the three together. Summaries take their own path: showSummary() asks the cache, pumpSummaries()
 * starts waiting jobs on a worker pool, and a finished job updates its row and pumps again.
 * Summaries wait until the default currency is settled, because their amounts depend on it. The
 * widgets have to be built before housekeeping, currency loading and the live query start, since
 * their results are written into them.
 */
#include "features/groups/list/group_list_screen.h"

#include "features/expenses/firestore_expense_repository.h"
#include "features/groups/detail/group_detail_screen.h"
#include "features/groups/list/email_verification_banner_widget.h"
#include "features/groups/list/group_list_order.h"
#include "features/groups/list/group_row_format.h"
#include "features/groups/list/group_summary_loader.h"
#include "features/groups/list/group_tile_widget.h"
#include "features/groups/list/pending_deletion_banner_widget.h"
#include "features/groups/list/recently_deleted_screen.h"
#include "features/groups/reports/total_balance_screen.h"
#include "shared/platform/worker_pools.h"
#include "shared/services/group_repository.h"
#include "shared/services/user_repository.h"
#include "shared/store/remote/sync_monitor.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/app_menu.h"
#include "shared/view_components/clear_button.h"
#include "shared/view_components/empty_state_guide.h"
#include "shared/view_components/floating_action_button.h"
#include "shared/view_components/load_state_stack.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/progress_spinner.h"
#include "shared/view_components/run_async.h"
#include "shared/view_components/snack_bar_messenger.h"
#include "shared/view_components/tab_order.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

constexpr int kMaxListWidth = 760;

// Summaries read whole collections; half the pool leaves room for everything else the screens run.
int summaryJobLimit() { return std::max(1, QThread::idealThreadCount() / 2); }

// Summaries wait their turn in the cache; one more thread keeps the filter probes from queueing behind them.
int workerThreads() { return summaryJobLimit() + 1; }

// Copies the group's stored rates from the sorted map into the hash that a summary request takes.
QHash<QString, double> ratesOf(const ValueMap& data) {
    QHash<QString, double> rates;
    const QMap<QString, double> stored = Group::exchangeRatesOf(data);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) rates.insert(it.key(), it.value());
    return rates;
}

}  // namespace

GroupListScreen::GroupListScreen(AppServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), summaries_(summaryJobLimit()) {
    setObjectName(QStringLiteral("GroupListScreen"));
    const std::optional<AuthUser> user = services_.auth ? services_.auth->currentUser() : std::nullopt;
    userId_ = user ? user->uid : QString();
    emailVerified_ = GroupListHousekeeping::isVerified(user);
    // Until loadCurrencies() brings the user's own choice, the built-in currencies all count as
    // enabled.
    for (const Currency& currency : builtInCurrencies()) currencyState_.enabledCodes << currency.code;
    // The dialogs get a pointer to currencyState_, so the object must stay at the same address
    // while they exist. Later loads assign to its fields.
    dialogs_ = new GroupDialogs(this, services_, &currencyState_);
    connect(dialogs_, &GroupDialogs::currencyStateChanged, this, [this] { syncRows(); });
    // Other members' changes arriving from the server make those groups' summaries out of date.
    if (services_.sync) {
        connect(services_.sync.get(), &SyncMonitor::groupsChanged, this, [this](const QStringList& groupIds) {
            for (const QString& groupId : groupIds) dropSummary(groupId);
        });
    }

    buildLayout();
    // Comes after buildLayout() because onGroupsError() shows its message through content_.
    if (!services_.database || !services_.auth) {
        onGroupsError();  // nothing to read from
        return;
    }
    startHousekeeping();
    loadCurrencies();
    listenToGroups();
}

GroupListScreen::~GroupListScreen() = default;

// One thread, so that order writes run one after another and the last move made is the last one
// stored. With two, an older order could finish later and overwrite a newer one.
QThreadPool* GroupListScreen::orderWriterPool() {
    return WorkerPools::pool(QStringLiteral("groupListOrderWriter"), 1);
}

// Shared by the summary jobs and the filter probes. With 8 as the ideal thread count, summaries
// may take 4 threads out of 5; with 1, they may take 1 out of 2.
QThreadPool* GroupListScreen::workerPool() {
    return WorkerPools::pool(QStringLiteral("groupList"), workerThreads());
}

// --- layout ---------------------------------------------------------------------------------------------

void GroupListScreen::buildLayout() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    totalBalanceButton_ = new QToolButton();
    totalBalanceButton_->setToolTip(QStringLiteral("Total balance"));
    totalBalanceButton_->setAccessibleName(totalBalanceButton_->toolTip());
    totalBalanceButton_->setFocusPolicy(Qt::StrongFocus);
    totalBalanceButton_->setIconSize(QSize(24, 24));
    connect(totalBalanceButton_, &QToolButton::clicked, this, &GroupListScreen::openTotalBalance);
    header_ = new AppHeader(QStringLiteral("My Groups"), {}, {totalBalanceButton_}, false, this);
    column->addWidget(header_);
    // Only the group list's menu leads to the groups waiting for their purge.
    recentlyDeletedAction_ =
        header_->menu()->addLeadingEntry(AppIcon::deleteOutline, QStringLiteral("Recently Deleted"));
    connect(recentlyDeletedAction_, &QAction::triggered, this, &GroupListScreen::openRecentlyDeleted);

    bannerSlot_ = new QVBoxLayout();
    bannerSlot_->setContentsMargins(12, 8, 12, 0);
    bannerSlot_->setSpacing(8);
    pendingBanner_ = new PendingDeletionBanner(this);
    connect(pendingBanner_, &PendingDeletionBanner::recentlyDeletedRequested, this,
            &GroupListScreen::openRecentlyDeleted);
    // Stays hidden until setPendingDeletions() has something to list.
    pendingBanner_->hide();
    bannerSlot_->addWidget(pendingBanner_);
    column->addLayout(bannerSlot_);
    // Needs bannerSlot_ in place, since for an unverified user this creates the verification
    // banner and adds it there. For a verified user it changes nothing yet.
    setEmailVerified(emailVerified_);

    column->addWidget(buildFilterBar());

    content_ = new LoadStateStack(this);
    errorLabel_ = content_->errorMessage();
    errorLabel_->setText(QStringLiteral("Unable to load groups. Please check your connection."));
    errorLabel_->setProperty("role", "muted");

    emptyGuide_ = new EmptyStateGuide(content_);
    content_->addWidget(emptyGuide_);

    listArea_ = new QScrollArea(content_);
    listArea_->setWidgetResizable(true);
    listArea_->setFrameShape(QFrame::NoFrame);
    // A click between rows leaves focus on a control, where the list's keys answer.
    listArea_->setFocusPolicy(Qt::NoFocus);
    auto* page = new QWidget();
    auto* centring = new QHBoxLayout(page);
    // The bottom margin is the height of the floating button plus its margin above and below, so
    // the last row can be scrolled clear of the button.
    centring->setContentsMargins(12, 4, 12, FloatingActionButton::kSize + 2 * FloatingActionButton::kMargin);
    rowsHost_ = new QWidget(page);
    // In a wider window the rows stop growing at this width and the layout centres them.
    rowsHost_->setMaximumWidth(kMaxListWidth);
    rowsLayout_ = new QVBoxLayout(rowsHost_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(8);
    // The stretch stays behind the rows and keeps them at the top. Rows are inserted in front of
    // it, so a row's layout index equals its place in sortedIds_, which syncRows() relies on.
    rowsLayout_->addStretch(1);
    centring->addWidget(rowsHost_, 1);
    listArea_->setWidget(page);
    content_->addWidget(listArea_);
    // Scrolling changes which rows are on screen, and those are put first among the waiting
    // summaries.
    connect(listArea_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { pumpSummaries(); });

    // A child of rowsHost_ but not part of its layout, so onDragMoved() can place it freely and
    // showing it does not push the rows apart.
    dropIndicator_ = new QFrame(rowsHost_);
    dropIndicator_->setFixedHeight(3);
    dropIndicator_->hide();

    column->addWidget(content_, 1);

    createButton_ = new FloatingActionButton(
        QStringLiteral("Create group"),
        [](const QColor& ink) { return AppIcons::icon(AppIcon::add, ink, 24); }, this);
    createButton_->setShortcut(QKeySequence::New);  // Ctrl+N, while the list is the page on screen
    connect(createButton_, &QPushButton::clicked, this, [this] { dialogs_->createGroup(); });
    // Must come after the total balance button and the drop indicator are made, as it colours
    // both.
    refreshThemeColours();
}

void GroupListScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // createButton_ is the last widget buildLayout() makes. Testing it, which relies on its
    // starting as null, keeps a palette change during construction from reaching widgets that do
    // not exist yet.
    if (event->type() == QEvent::PaletteChange && createButton_) refreshThemeColours();
}

void GroupListScreen::refreshThemeColours() {
    const AppTheme& theme = AppThemes::current();
    // The icon is drawn in a fixed colour, so a theme change needs a new one; the same goes for
    // the colour written into the style sheet below.
    totalBalanceButton_->setIcon(AppIcons::icon(AppIcon::wallet, theme.headerForeground, 24));
    dropIndicator_->setStyleSheet(
        QStringLiteral("background: %1; border: none;").arg(theme.colors.primary.name()));
}

QWidget* GroupListScreen::buildFilterBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("GroupFilterBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 6);
    row->setSpacing(10);
    filterCaption_ = new QLabel(QStringLiteral("Use the buttons to filter the groups containing:"), bar);
    filterCaption_->setProperty("role", "caption");
    row->addWidget(filterCaption_);
    filterChip_ = new QPushButton(QStringLiteral("Bill Splits"), bar);
    filterChip_->setProperty("role", "chip");
    filterChip_->setCheckable(true);
    filterChip_->setCursor(Qt::PointingHandCursor);
    row->addWidget(filterChip_);
    row->addStretch(1);
    // Finds a group among many as the user types, by its name.
    search_ = new QLineEdit(bar);
    search_->setObjectName(QStringLiteral("GroupSearch"));
    search_->setPlaceholderText(QStringLiteral("Search groups"));
    search_->setAccessibleName(QStringLiteral("Search groups"));
    enableClearButton(search_, QStringLiteral("Clear search"));
    search_->setMinimumWidth(180);
    row->addWidget(search_);
    // Inner and outer spaces are reduced first: typing "  road   trip " searches for "road trip",
    // and spaces alone count as no search.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        searchText_ = text.simplified();
        syncRows();
    });
    // The recheck goes before syncRows() because it sets known "no expenses" answers back to
    // pending. Those groups therefore show at first and disappear one by one as their probes
    // answer "no" again.
    connect(filterChip_, &QPushButton::toggled, this, [this](bool on) {
        filterExpenses_ = on;
        // A group that got its first expense since it was looked at is looked at again.
        if (on) recheckGroupsWithoutExpenses();
        syncRows();
    });
    return bar;
}

// A taller window can uncover rows whose summaries are still waiting.
void GroupListScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    pumpSummaries();
}

// Reads the state from what the stack shows instead of keeping a second record of it. Whatever is
// neither the error, the guide nor the list counts as loading.
GroupListScreen::Content GroupListScreen::content() const {
    QWidget* current = content_->currentWidget();
    if (content_->isShowingError()) return Content::error;
    if (current == emptyGuide_) return Content::empty;
    if (current == listArea_) return Content::list;
    return Content::loading;
}

// --- start-up work ----------------------------------------------------------------------------------------

void GroupListScreen::startHousekeeping() {
    // The jobs below run on pool threads, so they capture a copy of the services and leave the
    // screen's members to the result callbacks.
    const AppServices services = services_;

    // Welcome flag: only a missing flag matters here.
    runAsyncOn(
        GroupListHousekeeping::workerPool(), this,
        [services] {
            return UserRepository(services.database, services.auth, services.clock).getWelcomeSeen();
        },
        [this](bool seen) {
            // With the flag missing, runWelcomeStep() stores it at the next delivery that holds
            // groups. If this answer comes after the first delivery, the step waits for another
            // one.
            if (!seen) welcomeSeen_ = false;
        });

    // Soft-deleted groups: purge the expired ones, list the others. Failures keep the panel as it was.
    if (!userId_.isEmpty()) {
        const QString uid = userId_;
        runAsyncOn(
            GroupListHousekeeping::workerPool(), this,
            [services, uid] {
                return GroupListHousekeeping(services.database, services.auth, services.clock)
                    .checkExpiredSoftDeletions(uid);
            },
            [this](std::vector<PendingDeletion> entries) { setPendingDeletions(std::move(entries)); },
            [](const std::exception_ptr&) {});
    }

    // The verified state as the account service knows it now, then pending accounts for a verified address.
    runAsyncOn(
        GroupListHousekeeping::workerPool(), this,
        [services] {
            return GroupListHousekeeping(services.database, services.auth, services.clock).reloadUser();
        },
        [this, services](std::optional<AuthUser> user) {
            // With no user returned, the verified state taken in the constructor stands.
            if (!user) return;
            const bool verified = GroupListHousekeeping::isVerified(user);
            setEmailVerified(verified);
            if (!verified) return;
            // Started from the result of the reload, because linking must wait until the address
            // is known to be verified. It is handed the reloaded user, not the one the screen
            // began with. A failure is dropped and leaves the banner state alone.
            runAsyncOn(
                GroupListHousekeeping::workerPool(), this,
                [services, user] {
                    GroupListHousekeeping(services.database, services.auth, services.clock)
                        .linkPendingAccounts(*user);
                },
                [] {}, [](const std::exception_ptr&) {});
        },
        [](const std::exception_ptr&) {});
}

// Reads the default currency once and also listens for changes to it; whichever answers first
// settles it. A failed read still calls applyDefaultCurrency() with the current value, because
// summaries do not start until currencyKnown_ is set, and the rows would otherwise go on waiting.
void GroupListScreen::loadCurrencies() {
    const AppServices services = services_;
    runAsyncOn(
        GroupListHousekeeping::workerPool(), this,
        [services] {
            return UserRepository(services.database, services.auth, services.clock).getDefaultCurrency();
        },
        [this](const QString& code) { applyDefaultCurrency(code); },
        [this](const std::exception_ptr&) { applyDefaultCurrency(currencyState_.defaultCurrency); });
    // The path of the user document ends in the user id, so without one there is nothing to listen
    // to.
    if (services_.database && !userId_.isEmpty()) {
        try {
            userSubscription_ = DocumentReference(services_.database, QStringLiteral("users/") + userId_)
                                    .listen(this, [this](const DocumentSnapshot& user) {
                                        // A user document that does not exist is treated as an
                                        // empty one, which leaves the choice of currency to
                                        // defaultCurrencyOf().
                                        applyDefaultCurrency(UserRepository::defaultCurrencyOf(
                                            user.exists() ? user.data() : ValueMap()));
                                    });
        } catch (const std::exception&) {
            // Without the live read the currency read above still arrives; a later change waits for a
            // restart.
        }
    }
    runAsyncOn(
        GroupListHousekeeping::workerPool(), this,
        [services] {
            // Both lists are read in one job, so they arrive together and the rows are brought up
            // to date once, never with one list new and the other old.
            UserRepository users(services.database, services.auth, services.clock);
            return std::make_pair(users.getEnabledCurrencies(), users.getCustomCurrencies());
        },
        [this](std::pair<QStringList, std::vector<Currency>> lists) {
            currencyState_.enabledCodes = std::move(lists.first);
            currencyState_.customCurrencies = std::move(lists.second);
            syncRows();
        });
}

void GroupListScreen::applyDefaultCurrency(const QString& code) {
    // The first call always goes on, even if the code equals the current default, because it has
    // to open the gate in pumpSummaries(). After that a repeated code, such as the live read
    // confirming the single read, changes nothing.
    if (currencyKnown_ && code == currencyState_.defaultCurrency) return;
    currencyKnown_ = true;
    if (code != currencyState_.defaultCurrency) {
        currencyState_.defaultCurrency = code;
        // Cached summaries were computed for the old display currency. They are dropped before
        // syncRows(), which asks for new ones with the new code.
        for (auto it = latest_.cbegin(); it != latest_.cend(); ++it) summaries_.drop(it.key());
    }
    syncRows();
}

// Replaces the whole list, so a caller that wants to remove one entry passes the ones that remain.
// An empty list hides the banner.
void GroupListScreen::setPendingDeletions(std::vector<PendingDeletion> entries) {
    pendingDeletions_ = std::move(entries);
    pendingBanner_->setEntries(pendingDeletions_);
    pendingBanner_->setVisible(!pendingDeletions_.empty());
}

// May be called repeatedly with the same value: the banner is made only when there is none and
// removed only when there is one.
void GroupListScreen::setEmailVerified(bool verified) {
    emailVerified_ = verified;
    if (verified && verificationBanner_) {
        verificationBanner_->hide();
        // The banner's own onVerified callback leads here, so deleting it at once would destroy an
        // object whose code is still running. Clearing the pointer lets a later unverified state
        // create a new banner.
        verificationBanner_->deleteLater();
        verificationBanner_ = nullptr;
    } else if (!verified && !verificationBanner_) {
        verificationBanner_ = new EmailVerificationBanner(
            services_, [this] { setEmailVerified(true); }, this);
        bannerSlot_->addWidget(verificationBanner_);
    }
}

// --- the live list ----------------------------------------------------------------------------------------

void GroupListScreen::listenToGroups() {
    // The query can fail in two ways, by throwing when it is started or by reporting an error
    // later. Both end in the same error page.
    try {
        groupsSubscription_ = GroupRepository(services_.database, services_.auth)
                                  .streamMyGroups(
                                      this, [this](const QuerySnapshot& snapshot) { onGroups(snapshot); },
                                      [this](const StoreError&) { onGroupsError(); });
    } catch (const std::exception&) {
        onGroupsError();  // nobody signed in
    }
}

// Rows and documents are left as they are. The next delivery clears the flag and switches the page
// back to the list or the guide.
void GroupListScreen::onGroupsError() {
    queryFailed_ = true;
    content_->showError();
}

void GroupListScreen::onGroups(const QuerySnapshot& snapshot) {
    delivered_ = true;
    queryFailed_ = false;
    std::vector<DocumentSnapshot> remaining;
    for (const DocumentSnapshot& doc : snapshot.docs) {
        if (!GroupListOrder::isDeleted(doc)) remaining.push_back(doc);
    }
    // A delivery holds the complete set of groups, so the map is rebuilt, not merged; a group that
    // is missing from it has left.
    latest_.clear();
    for (const DocumentSnapshot& doc : remaining) latest_.insert(doc.id(), doc);
    if (remaining.empty()) {
        // The last group left: its row goes too, so a later delivery starts from a clean order.
        updateSortedDocs(remaining);
        syncRows();
        content_->setCurrentWidget(emptyGuide_);
        return;
    }
    runWelcomeStep();

    // Only the first delivery, or the first after an empty one, takes the stored order at once.
    // Later deliveries with the same groups keep the order on screen, so one that still carries
    // the sortOrder values from before a move does not put the row back.
    if (sortedIds_.isEmpty()) {
        updateSortedDocs(remaining);
    } else {
        // Compares the groups as sets, without regard to order. With A and B shown and A, B and C
        // delivered, the syncRows() below updates A and B, and C gets its row when the timer
        // fires.
        const QSet<QString> delivered(latest_.keyBegin(), latest_.keyEnd());
        const QSet<QString> shown(sortedIds_.cbegin(), sortedIds_.cend());
        if (delivered != shown) {
            // A group joined or left: take the stored order again once this delivery is on screen.
            QTimer::singleShot(0, this, [this, remaining] {
                updateSortedDocs(remaining);
                syncRows();
            });
        }
    }
    // Runs even when the groups are the same, because names, rates or members in the documents may
    // have changed.
    syncRows();
    content_->setCurrentWidget(listArea_);
}

void GroupListScreen::runWelcomeStep() {
    if (welcomeSeen_) return;
    const AppServices services = services_;
    // Started again on every delivery until the flag is stored; storing it twice does no harm.
    runAsyncOn(
        GroupListHousekeeping::workerPool(), this,
        [services] { UserRepository(services.database, services.auth, services.clock).saveWelcomeSeen(); },
        [this] { welcomeSeen_ = true; }, [](const std::exception_ptr&) {});
}

// Takes the stored order and clears out what is remembered about groups that left. It touches no
// widgets, so callers follow it with syncRows().
void GroupListScreen::updateSortedDocs(const std::vector<DocumentSnapshot>& documents) {
    sortedIds_.clear();
    for (const DocumentSnapshot& doc : GroupListOrder::sorted(documents)) sortedIds_ << doc.id();
    const QSet<QString> kept(sortedIds_.cbegin(), sortedIds_.cend());
    // keys() gives a copy, so entries can be removed inside the loop.
    for (const QString& id : groupHasExpenses_.keys()) {
        if (!kept.contains(id)) groupHasExpenses_.remove(id);
    }
    // tiles_ still holds the rows of groups that have just left, which is how they are found here.
    // This must therefore run before syncRows() removes those rows, or their summaries would stay
    // in the cache.
    for (const QString& id : tiles_.keys()) {
        if (!kept.contains(id)) summaries_.drop(id);
    }
    for (const QString& id : sortedIds_) loadFilterDataIfNeeded(id);
}

// Asks once per group whether it has expenses. An entry without a value means that a probe is
// under way; it is inserted before the job starts, so a second call in the meantime does not start
// another.
void GroupListScreen::loadFilterDataIfNeeded(const QString& groupId) {
    if (groupHasExpenses_.contains(groupId)) return;
    groupHasExpenses_.insert(groupId, std::nullopt);
    const std::shared_ptr<DocumentDatabase> db = services_.database;
    // A failed probe counts as "no expenses", but only while the answer is still open. If a group
    // leaves and comes back during a probe, two can be running: when the first finds an expense
    // and the second fails, the found answer stays.
    auto settle = [this, groupId](bool hasExpenses, bool onlyIfPending) {
        auto it = groupHasExpenses_.find(groupId);
        if (it == groupHasExpenses_.end()) return;  // the group has left the list
        if (onlyIfPending && it->has_value()) return;
        *it = hasExpenses;
        if (filtering()) syncRows();
    };
    runAsyncOn(
        workerPool(), this,
        [db, groupId] {
            // One document is enough to answer the question, so the read stops there however many
            // expenses the group has.
            return !db->collection(FirestoreExpenseRepository::expensesPath(groupId)).limit(1).get().empty();
        },
        [settle](bool hasExpenses) { settle(hasExpenses, false); },
        [settle](const std::exception_ptr&) { settle(false, true); });
}

void GroupListScreen::recheckGroupsWithoutExpenses() {
    // The ids are collected first because the second loop changes the hash that the first one
    // walks. Groups known to have expenses are not asked again, and pending ones are left to the
    // probe already running. Failed probes were stored as "no", so they get another try here.
    QStringList stale;
    for (auto it = groupHasExpenses_.cbegin(); it != groupHasExpenses_.cend(); ++it) {
        if (it->has_value() && !**it) stale << it.key();
    }
    for (const QString& id : stale) {
        groupHasExpenses_.remove(id);
        loadFilterDataIfNeeded(id);
    }
}

// A group has to pass both the search and the expense filter. While a search is active, a group
// without a delivered document fails, as it has no name to compare.
bool GroupListScreen::passesFilter(const QString& groupId) const {
    if (!searchText_.isEmpty()) {
        auto doc = latest_.constFind(groupId);
        if (doc == latest_.cend() || !GroupListOrder::matchesSearch(*doc, searchText_)) return false;
    }
    if (!filterExpenses_) return true;
    // A group not looked at yet stays until the answer comes: better shown than missing.
    const std::optional<bool> has = groupHasExpenses_.value(groupId, std::nullopt);
    return !groupHasExpenses_.contains(groupId) || !has.has_value() || *has;
}

QStringList GroupListScreen::visibleGroupIds() const {
    QStringList ids;
    for (const QString& id : sortedIds_) {
        GroupTile* tile = tiles_.value(id);
        // isVisibleTo() asks about the row's own state relative to its host, so the answer also
        // holds while the whole list is behind another page.
        if (tile && tile->isVisibleTo(rowsHost_)) ids << id;
    }
    return ids;
}

// Brings the row widgets in line with sortedIds_ and latest_: removes rows, creates missing ones,
// corrects the layout order, then refreshes each row and its summary. It can be called after any
// change to the data, the filter or the order, and keeps existing row widgets.
void GroupListScreen::syncRows() {
    if (sortedIds_.isEmpty() && tiles_.isEmpty()) return;
    // Rows of groups no longer in the order go; the others are updated in place.
    const QSet<QString> wanted(sortedIds_.cbegin(), sortedIds_.cend());
    // erase() gives the next position, so the iterator is advanced by hand only for rows that
    // stay.
    for (auto it = tiles_.begin(); it != tiles_.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        // Deleted later because signals from the rows can lead into this method, for example
        // through moveGroup().
        it.value()->deleteLater();
        rowsLayout_->removeWidget(it.value());
        it = tiles_.erase(it);
    }

    bool orderChanged = false;
    for (int i = 0; i < sortedIds_.size(); ++i) {
        const QString& id = sortedIds_[i];
        GroupTile* tile = tiles_.value(id);
        if (!tile) tile = makeTile(id);
        // A row just made is not in the layout yet and gives -1, so it counts as a change of order
        // too.
        if (rowsLayout_->indexOf(tile) != i) orderChanged = true;
    }
    // All rows are taken out before any is put back, so that each insert lands at its final index,
    // in front of the stretch. When nothing moved, the layout is not touched.
    if (orderChanged) {
        for (const QString& id : sortedIds_) rowsLayout_->removeWidget(tiles_.value(id));
        for (int i = 0; i < sortedIds_.size(); ++i) rowsLayout_->insertWidget(i, tiles_.value(sortedIds_[i]));
    }

    const int last = static_cast<int>(sortedIds_.size()) - 1;
    for (int i = 0; i <= last; ++i) {
        GroupTile* tile = tiles_.value(sortedIds_[i]);
        auto doc = latest_.constFind(sortedIds_[i]);
        // A group no longer delivered keeps its place as an empty row until the order is taken again.
        const bool shown = doc != latest_.cend() && passesFilter(sortedIds_[i]);
        // Must come before showSummary(), which builds its request from the data held by the tile.
        if (doc != latest_.cend()) tile->setData(doc->data());
        tile->setVisible(shown);
        // The first row cannot go up and the last cannot go down. While filtering, moving is off
        // altogether, since neighbours on screen need not be neighbours in sortedIds_.
        tile->setReorderControls(!filtering(), i > 0, i < last);
        // Only rows that pass the filter ask for a summary. The others ask when a later call shows
        // them.
        if (shown) showSummary(tile);
    }
    // Every id in sortedIds_ has a tile by now, which orderTabs() needs because it uses the
    // pointers without a check.
    orderTabs();
    pumpSummaries();
}

// Tab goes down the rows as they are shown (rows are made and moved after the button) and ends at
// "Create group".
void GroupListScreen::orderTabs() {
    std::vector<QWidget*> order;
    for (const QString& id : std::as_const(sortedIds_)) {
        const std::vector<QWidget*> row = tiles_.value(id)->tabOrder();
        order.insert(order.end(), row.begin(), row.end());
    }
    // The create button is moved only after the rows are chained, so that it ends up behind them.
    chainTabOrder(order);
    moveToEndOfTabOrder(createButton_, this);
}

GroupTile* GroupListScreen::makeTile(const QString& groupId) {
    auto* tile = new GroupTile(groupId, rowsHost_);
    tiles_.insert(groupId, tile);
    // The place is looked up when a signal arrives, not when the row is made, because moves and
    // deliveries change it. It is -1 once the group has left the order, which both handlers below
    // refuse.
    auto indexOf = [this, groupId] { return static_cast<int>(sortedIds_.indexOf(groupId)); };
    connect(tile, &GroupTile::moveUpRequested, this, [this, indexOf] {
        const int i = indexOf();
        if (i > 0) moveGroup(i, i - 1);
    });
    connect(tile, &GroupTile::moveDownRequested, this, [this, indexOf] {
        const int i = indexOf();
        if (i >= 0 && i + 1 < sortedIds_.size()) moveGroup(i, i + 1);
    });
    connect(tile, &GroupTile::dragMoved, this, [this, tile](const QPoint& pos) { onDragMoved(tile, pos); });
    connect(tile, &GroupTile::dragFinished, this,
            [this, tile](const QPoint& pos) { onDragFinished(tile, pos); });
    connect(tile, &GroupTile::editRequested, this, [this, groupId] {
        // The document is taken from latest_ at the moment of the request, so the dialog starts
        // from the newest delivery and not from the one the row was made with.
        dialogs_->editGroup(groupId, latest_.value(groupId).data(), [this, groupId](bool changed) {
            if (changed) dropSummary(groupId);
        });
    });
    connect(tile, &GroupTile::archiveRequested, this, [this, groupId] {
        dialogs_->archiveGroup(groupId, Group::nameOf(latest_.value(groupId).data()),
                               [this, groupId](bool changed) {
                                   if (changed) dropSummary(groupId);
                               });
    });
    connect(tile, &GroupTile::deleteRequested, this, [this, groupId] {
        dialogs_->deleteGroup(groupId, Group::nameOf(latest_.value(groupId).data()),
                              [this, groupId](bool changed) {
                                  if (changed) dropSummary(groupId);
                              });
    });
    // As with the other dialogs, the summary is computed again only when the dialog reports a
    // change; a cancelled one costs no reading.
    connect(tile, &GroupTile::leaveRequested, this, [this, groupId] {
        dialogs_->leaveGroup(groupId, Group::nameOf(latest_.value(groupId).data()),
                             [this, groupId](bool changed) {
                                 if (changed) dropSummary(groupId);
                             });
    });
    connect(tile, &GroupTile::unarchiveRequested, this, [this, groupId] { unarchive(groupId); });
    connect(tile, &GroupTile::viewExpensesRequested, this, [this, groupId] { openGroupDetail(groupId); });
    // The last argument sets when the summary is dropped on return: after adding an expense only
    // if the screen reports a change, after managing members in either case.
    connect(tile, &GroupTile::addExpenseRequested, this,
            [this, groupId] { pushFromRow(groupId, addExpenseScreen_, true); });
    connect(tile, &GroupTile::manageMembersRequested, this,
            [this, groupId] { pushFromRow(groupId, membersScreen_, false); });
    // Covers rows made after the screen factories were set. Rows that exist already are updated by
    // the two setters.
    tile->setEntriesOffered(bool(addExpenseScreen_), bool(membersScreen_));
    tile->setViewer(userId_);
    return tile;
}

// --- screens opened from a row
// ------------------------------------------------------------------------------------

void GroupListScreen::setAddExpenseScreen(ScreenFactory factory) {
    // An empty factory withdraws the entry from the rows again, since they are offered it only
    // while a factory is held.
    addExpenseScreen_ = std::move(factory);
    for (GroupTile* tile : std::as_const(tiles_))
        tile->setEntriesOffered(bool(addExpenseScreen_), bool(membersScreen_));
}

void GroupListScreen::setMembersScreen(ScreenFactory factory) {
    membersScreen_ = std::move(factory);
    for (GroupTile* tile : std::as_const(tiles_))
        tile->setEntriesOffered(bool(addExpenseScreen_), bool(membersScreen_));
}

// The entry is filled from the newest delivery and returned by value, so later deliveries do not
// change it. Its display currency is the user's default, not one of the group's own.
GroupListScreen::GroupEntry GroupListScreen::entryOf(const QString& groupId) const {
    const ValueMap data = latest_.value(groupId).data();
    GroupEntry entry;
    entry.id = groupId;
    entry.name = Group::nameOf(data);
    entry.type = Group::typeOf(data);
    entry.currencies = Group::currenciesOf(data);
    entry.exchangeRates = Group::exchangeRatesOf(data);
    entry.displayCurrency = currencyState_.defaultCurrency;
    return entry;
}

void GroupListScreen::pushFromRow(const QString& groupId, const ScreenFactory& factory,
                                  bool dropOnlyWhenChanged) {
    Navigator* navigator = Navigator::of(this);
    // Checked before the factory is called, so no screen is created that nobody would take over. A
    // group that has left the list in the meantime is ignored.
    if (!factory || !navigator || !latest_.contains(groupId)) return;
    QWidget* screen = factory(entryOf(groupId));
    if (!screen) return;
    // The callback runs when the screen is closed, by which time this list may be gone; the
    // guarded pointer is then null.
    QPointer<GroupListScreen> self(this);
    navigator->push(screen, [self, groupId, dropOnlyWhenChanged](bool changed) {
        if (self && (changed || !dropOnlyWhenChanged)) self->dropSummary(groupId);
    });
}

void GroupListScreen::openTotalBalance() {
    if (Navigator* navigator = Navigator::of(this)) navigator->push(new TotalBalanceScreen(services_));
}

void GroupListScreen::openRecentlyDeleted() {
    Navigator* navigator = Navigator::of(this);
    if (!navigator) return;
    auto* screen = new RecentlyDeletedScreen(services_);
    // A restored group is no longer pending: the banner stops warning about it.
    connect(screen, &RecentlyDeletedScreen::restored, this, [this](const QString& groupId) {
        // The remaining entries go through setPendingDeletions(), so restoring the last pending
        // group also hides the banner.
        std::vector<PendingDeletion> left;
        for (const PendingDeletion& entry : pendingDeletions_) {
            if (entry.id != groupId) left.push_back(entry);
        }
        setPendingDeletions(std::move(left));
    });
    navigator->push(screen);
}

void GroupListScreen::openGroupDetail(const QString& groupId) {
    Navigator* navigator = Navigator::of(this);
    // entryOf() would give an entry built from an empty document for a group that is no longer
    // delivered, so such a request ends here.
    if (!navigator || !latest_.contains(groupId)) return;
    const ValueMap data = latest_.value(groupId).data();
    const GroupEntry entry = entryOf(groupId);
    auto* screen =
        new GroupDetailScreen(services_, groupId, entry.name, entry.type, GroupRowFormat::archived(data));
    QPointer<GroupListScreen> self(this);
    // Whatever happened on the page, the row computes its summary again.
    navigator->push(screen, [self, groupId](bool) {
        if (self) self->dropSummary(groupId);
    });
}

// --- summaries
// ----------------------------------------------------------------------------------------------

void GroupListScreen::showSummary(GroupTile* tile) {
    const ValueMap& data = tile->data();
    GroupSummaryRequest request;
    request.groupId = tile->groupId();
    request.userId = userId_;
    request.isAdmin = Group::adminsOf(data).contains(userId_);
    request.displayCurrency = currencyState_.defaultCurrency;
    request.exchangeRates = ratesOf(data);
    const GroupSummaryCache::Entry entry = summaries_.lookup(request);
    tile->setSummary(entry.state == GroupSummaryCache::State::pending, entry.summary);
}

// The row asks again at once if it is shown, which is what gets the summary computed anew. A row
// hidden by the filter asks when syncRows() shows it next.
void GroupListScreen::dropSummary(const QString& groupId) {
    summaries_.drop(groupId);
    GroupTile* tile = tiles_.value(groupId);
    if (tile && tile->isVisibleTo(rowsHost_)) showSummary(tile);
    pumpSummaries();
}

QStringList GroupListScreen::idsOnScreen() const {
    QStringList ids;
    if (!listArea_->isVisible()) return ids;
    // The viewport expressed in the coordinates of the scrolled page: scrolled down by 300 with
    // 500 visible, it covers 300 to 799, and a row starting at 780 counts although only its top is
    // visible.
    const QRect viewport(QPoint(0, listArea_->verticalScrollBar()->value()), listArea_->viewport()->size());
    for (const QString& id : sortedIds_) {
        GroupTile* tile = tiles_.value(id);
        if (!tile || !tile->isVisibleTo(rowsHost_)) continue;
        // A tile's own position is relative to rowsHost_, which lies inside the page's margins, so
        // it has to be mapped to the page before the comparison.
        const QRect area(tile->mapTo(listArea_->widget(), QPoint(0, 0)), tile->size());
        if (area.intersects(viewport)) ids << id;
    }
    return ids;
}

// Called after anything that may have queued work or changed what is on screen. It returns at once
// when nothing waits, so calling it on every scroll step is cheap. Before the currency is known it
// starts nothing, because the summaries would be computed for a currency that may still change.
void GroupListScreen::pumpSummaries() {
    if (!currencyKnown_ || summaries_.queuedCount() == 0) return;
    // Done anew before jobs are taken, so the choice follows the rows visible now and not those
    // visible when the jobs were queued.
    summaries_.prioritize(idsOnScreen());
    const std::shared_ptr<DocumentDatabase> db = services_.database;
    for (const GroupSummaryCache::Job& job : summaries_.takeStartable()) {
        auto deliver = [this, job](std::optional<GroupSummary> summary) {
            // Only the row whose summary arrived changes.
            if (summaries_.finish(job, std::move(summary))) {
                if (GroupTile* tile = tiles_.value(job.request.groupId)) {
                    // The summary was moved into the cache, so it is read back from there. A
                    // failed job arrives as no summary, and the row still leaves its waiting
                    // state.
                    const GroupSummaryCache::Entry* entry = summaries_.find(job.request.groupId);
                    tile->setSummary(false, entry ? entry->summary : std::nullopt);
                }
            }
            // Also runs after a failed or refused result. The finished job has freed a place, and
            // without this call the remaining jobs would wait for the next scroll or delivery.
            pumpSummaries();
        };
        runAsyncOn(
            workerPool(), this,
            [db, rates = services_.rates, request = job.request] {
                return GroupSummaryLoader(db, rates).load(request);
            },
            deliver, [deliver](const std::exception_ptr&) { deliver(std::nullopt); });
    }
}

// --- reordering
// -----------------------------------------------------------------------------------------------

void GroupListScreen::moveGroup(int from, int to) {
    // Positions refer to the full order, which is not what the user sees while filtering.
    if (filtering()) return;
    const int count = static_cast<int>(sortedIds_.size());
    // Dropping a row where it came from gives equal places and ends here, without a write.
    if (from < 0 || from >= count || to < 0 || to >= count || from == to) return;
    // `to` is the place after the row has been taken out: moving 0 to 2 in A, B, C, D gives B, C,
    // A, D.
    sortedIds_.move(from, to);
    syncRows();
    // The job gets its own copy of the complete order as of this move. Later moves queue their own
    // copies behind it on the one-thread pool.
    const QStringList order = sortedIds_;
    const AppServices services = services_;
    // Not waited for and not reported: the list keeps the order as moved.
    runAsyncOn(
        orderWriterPool(), this,
        [services, order] { GroupRepository(services.database, services.auth).reorderGroups(order); }, [] {},
        [](const std::exception_ptr&) {});
}

// Gives the gap the pointer is in by counting the rows whose middle lies above it, from 0 (before
// the first) to the number of rows (after the last). With rows at 0 to 99 and 108 to 207, a
// pointer at 150 gives 1 and one at 160 gives 2.
int GroupListScreen::dropIndexAt(const QPoint& globalPos) const {
    const int y = rowsHost_->mapFromGlobal(globalPos).y();
    int index = 0;
    for (const QString& id : sortedIds_) {
        GroupTile* tile = tiles_.value(id);
        if (tile && tile->isVisibleTo(rowsHost_) && tile->geometry().center().y() < y) ++index;
    }
    return index;
}

void GroupListScreen::onDragMoved(GroupTile*, const QPoint& globalPos) {
    if (filtering()) return;
    const int index = dropIndexAt(globalPos);
    int y = 0;
    if (index < sortedIds_.size()) {
        // Centres the 3 pixel line in the gap above the row: with a spacing of 8 it starts 5
        // pixels above the row's top. Above the first row this would be negative, so it is limited
        // to 0 when the line is placed.
        y = tiles_.value(sortedIds_[index])->geometry().top() - rowsLayout_->spacing() / 2 - 1;
    } else if (!sortedIds_.isEmpty()) {
        y = tiles_.value(sortedIds_.last())->geometry().bottom() + rowsLayout_->spacing() / 2;
    }
    dropIndicator_->setGeometry(0, std::max(0, y), rowsHost_->width(), 3);
    dropIndicator_->show();
    // Rows created after the indicator lie above it, so it has to be brought to the front.
    dropIndicator_->raise();
    // Keeps 40 pixels around the line in view, so dragging towards the upper or lower edge scrolls
    // the list along.
    listArea_->ensureVisible(0, rowsHost_->mapTo(listArea_->widget(), QPoint(0, y)).y(), 0, 40);
}

void GroupListScreen::onDragFinished(GroupTile* tile, const QPoint& globalPos) {
    // Hidden before the filter check, so the line also disappears when a filter was switched on
    // during the drag.
    dropIndicator_->hide();
    if (filtering()) return;  // a drag that ends while filtering changes nothing
    // The group may have left the order while it was being dragged; then there is nothing to move.
    const int from = static_cast<int>(sortedIds_.indexOf(tile->groupId()));
    if (from < 0) return;
    // dropIndexAt() counts gaps with the dragged row still in place, while moveGroup() wants the
    // final place, so the index is converted: from 0, gap 2 becomes place 1.
    moveGroup(from, GroupListOrder::dropTarget(from, dropIndexAt(globalPos)));
}

// --- actions
// ----------------------------------------------------------------------------------------------------

void GroupListScreen::unarchive(const QString& groupId) {
    const AppServices services = services_;
    // The messenger is looked up when the answer arrives, not when the job starts; if there is
    // none, the message is skipped. The row itself is not touched here and changes when a delivery
    // brings the new state.
    auto message = [this](const QString& text) {
        if (SnackBarMessenger* messenger = SnackBarMessenger::of(this)) messenger->show(text);
    };
    runAsyncOn(
        GroupListHousekeeping::workerPool(), this,
        [services, groupId] { GroupRepository(services.database, services.auth).unarchiveGroup(groupId); },
        [message] { message(QStringLiteral("Group unarchived")); },
        [message](const std::exception_ptr& error) {
            message(QStringLiteral("Error unarchiving: ") + errorText(error));
        });
}

}  // namespace quorvel
