/*
 * Shows one group's page: expenses with a filter and a search, totals, balances, suggested
 * settlements, payments and recent activity. loadData reads and derives a GroupDetailView on a
 * worker pool and hands it back to the UI thread as a shared immutable object; buildInSteps then
 * fills the sections over several turns of the event loop. The refresh methods take their data
 * from view_, so a new filter, search or theme needs no new read. loadGeneration_ ties each result
 * and each queued step to the load that started it, so a superseded load updates no widget.
 * Payments written here, and pushed screens that report a change, set changed_ and load again;
 * close passes that flag on.
 */
#include "features/groups/detail/group_detail_screen.h"

#include "features/expenses/add_expense_screen.h"
#include "features/expenses/edit_expense_screen.h"
#include "features/expenses/expense_detail_screen.h"
#include "features/groups/detail/group_detail_expense_list_widget.h"
#include "features/groups/detail/group_detail_icons.h"
#include "features/groups/detail/group_expense_search_bar.h"
#include "features/groups/reports/group_detail_menu_widget.h"
#include "features/payments/payment_list_widget.h"
#include "features/payments/payment_writer.h"
#include "shared/models/money.h"
#include "shared/platform/worker_pools.h"
#include "shared/services/user_repository.h"
#include "shared/store/remote/sync_monitor.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/confirm_dialog.h"
#include "shared/view_components/figure_label_accessible.h"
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
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPixmapCache>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace quorvel {

namespace {

// In device-independent pixels. The sections stop growing at this width while the page itself
// still fills the window.
constexpr int kMaxPageWidth = 820;

// Read from the current theme on each call and not kept, so sections rebuilt after a change of
// theme come out in the new colours.
QColor green() { return AppThemes::current().positive; }
QColor red() { return AppThemes::current().negative; }
QColor grey() { return AppThemes::current().hintGrey; }
QColor orange() { return AppThemes::current().caution; }

// Who the log names for a change made here; "" when nobody is signed in.
QString signedInId(const AppServices& services) {
    // Asked when the write runs, not taken from userId_, which the page sets once in its
    // constructor.
    const std::optional<AuthUser> user = services.auth ? services.auth->currentUser() : std::nullopt;
    return user ? user->uid : QString();
}

// Plain text is set because names and descriptions are typed by users: the default text format of
// QLabel would render a string that looks like HTML. Without a role the property stays unset and
// the label keeps its ordinary look.
QLabel* label(const QString& text, QWidget* parent, const char* role = nullptr) {
    auto* result = new QLabel(text, parent);
    result->setTextFormat(Qt::PlainText);
    if (role) result->setProperty("role", role);
    return result;
}

QLabel* sectionHeading(const QString& text, QWidget* parent) {
    QLabel* heading = label(text, parent, "titleMedium");
    heading->setProperty("detailTone", "heading");
    heading->setContentsMargins(0, 10, 0, 2);
    return heading;
}

// A label's look comes from a tone the page's one style sheet knows: one sheet for the page is much cheaper
// than a sheet per label when hundreds of rows are rebuilt.
void retone(QLabel* label, const char* tone) {
    if (label->property("detailTone").toByteArray() == tone) return;
    label->setProperty("detailTone", tone);
    // Qt matches property selectors when a widget is polished, so a changed property shows only
    // after this pair of calls. The early return above spares them when the tone stays the same,
    // as when one positive liability replaces another.
    label->style()->unpolish(label);
    label->style()->polish(label);
}

// The colours are written into the text, so the sheet must be made and set again after a change of
// theme, which refreshThemeColours does. A tone that has no rule here raises no error; its label
// just keeps the default look.
QString pageStyleSheet() {
    const AppTheme& theme = AppThemes::current();
    return QStringLiteral(
               "QLabel[detailTone=\"heading\"] { font-size: 18px; font-weight: 700; }\n"
               "QLabel[detailTone=\"cardValue\"] { font-size: 17px; font-weight: 700; }\n"
               "QLabel[detailTone=\"cardValueGreen\"] { font-size: 17px; font-weight: 700; color: %1; }\n"
               "QLabel[detailTone=\"cardValueRed\"] { font-size: 17px; font-weight: 700; color: %2; }\n"
               "QLabel[detailTone=\"cardValueGrey\"] { font-size: 17px; font-weight: 700; color: %3; }\n"
               "QLabel[detailTone=\"bold\"] { font-weight: 700; }\n"
               "QLabel[detailTone=\"boldGreen\"] { font-weight: 700; color: %1; }\n"
               "QLabel[detailTone=\"boldRed\"] { font-weight: 700; color: %2; }\n"
               "QLabel[detailTone=\"boldPrimary\"] { font-weight: 700; color: %4; }\n"
               "QLabel[detailTone=\"grey\"] { color: %3; }\n"
               "QLabel[detailTone=\"smallGrey\"] { font-size: 12px; color: %3; }\n"
               "QLabel#SettlementArrow { background: %5; border-radius: 16px; }\n")
        .arg(green().name(), red().name(), grey().name(), theme.colors.primary.name(),
             theme.colors.primaryContainer.name());
}

// Auto-exclusive buttons exclude each other within one parent widget, so two independent rows of
// chips must not share a parent: the expense chips sit in the page's content, the settlement chips
// in settlementChips_. A chip that is on cannot be clicked off, only replaced by its neighbour.
QPushButton* chip(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setProperty("role", "chip");
    button->setCheckable(true);
    // The chips of a row are one choice: a screen reader offers them as radio buttons.
    button->setAutoExclusive(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(text);
    return button;
}

// Empties a layout for a rebuild. Widgets belong to their parent widget and not to the layout, so
// deleting the items alone would leave them on the page; nested rows are emptied first so that
// their widgets go as well. An empty layout is left as it is.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);  // gone from the page at once, deleted once its events are done
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        // takeAt gave up ownership of the item. A nested layout is its own item, so this deletes
        // the inner layout too, which the recursion has already emptied.
        delete item;
    }
}

QFrame* card(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setProperty("role", "card");
    return frame;
}

// The colour is part of the cache key, so a new theme gets pixmaps of its own instead of the old
// ones: type value 2 in #808080 is kept as gdact:2:#808080. The cache may drop entries at any
// time; a miss just draws the icon again.
QPixmap activityPixmap(ActivityType type, const QColor& color) {
    const QString key = QStringLiteral("gdact:%1:%2").arg(static_cast<int>(type)).arg(color.name());
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    // There is no default branch, so a compiler that checks switches over enums can report a new
    // activity type that has no icon yet.
    switch (type) {
        case ActivityType::expenseAdded:
            cached = DetailIcons::pixmap(DetailIcon::addCircle, color, 20);
            break;
        case ActivityType::expenseEdited:
            cached = DetailIcons::pixmap(DetailIcon::pencil, color, 20);
            break;
        case ActivityType::expenseDeleted:
            cached = AppIcons::pixmap(AppIcon::deleteOutline, color, 20);
            break;
        case ActivityType::paymentAdded:
            cached = DetailIcons::pixmap(DetailIcon::banknotes, color, 20);
            break;
        case ActivityType::paymentDeleted:
            cached = DetailIcons::pixmap(DetailIcon::moneyOff, color, 20);
            break;
    }
    QPixmapCache::insert(key, cached);
    return cached;
}

}  // namespace

// Leaves the page in its loading state with the first read started; the sections follow in later
// turns of the event loop. userId_ stays empty when there is no auth service or nobody is signed
// in.
GroupDetailScreen::GroupDetailScreen(AppServices services, QString groupId, QString groupName, GroupType type,
                                     bool archived, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      groupId_(std::move(groupId)),
      groupName_(std::move(groupName)),
      type_(type),
      archived_(archived) {
    setObjectName(QStringLiteral("GroupDetailScreen"));
    if (services_.auth) {
        if (const std::optional<AuthUser> user = services_.auth->currentUser()) userId_ = user->uid;
    }
    // Must come before the first loadData, which switches body_ to its loading state.
    buildLayout();
    auto* reload = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // Answers only while the focus is on this page or inside it, so another screen in the same
    // window is not affected.
    reload->setContext(Qt::WidgetWithChildrenShortcut);
    connect(reload, &QShortcut::activated, this, [this] { loadData(); });
    // Other members' changes arriving, or one of ours the server refused: the page shows what is there now.
    if (services_.sync) {
        // The page is the context object, so the connection ends with it. The signal carries the
        // ids of the groups that changed, and changes to other groups cost no load.
        connect(services_.sync.get(), &SyncMonitor::groupsChanged, this, [this](const QStringList& groupIds) {
            if (groupIds.contains(groupId_)) loadData();
        });
    }
    loadData();
    // A new default currency chosen on the profile shows here at once.
    if (services_.database && !userId_.isEmpty()) {
        try {
            userSubscription_ = DocumentReference(services_.database, QStringLiteral("users/") + userId_)
                                    .listen(this, [this](const DocumentSnapshot& user) {
                                        const QString code = UserRepository::defaultCurrencyOf(
                                            user.exists() ? user.data() : ValueMap());
                                        // view_ is null until a load has succeeded, so a snapshot
                                        // that arrives during the first load starts no second one;
                                        // that load reads the currency itself. Comparing with the
                                        // currency on show also means that other profile changes,
                                        // such as a new name, reload nothing.
                                        if (view_ && code != view_->displayCurrency) loadData();
                                    });
        } catch (const std::exception&) {
            // Without the live read the page shows the new currency on its next load.
        }
    }
}

GroupDetailScreen::~GroupDetailScreen() = default;

QThreadPool* GroupDetailScreen::workerPool() { return WorkerPools::pool(QStringLiteral("groupDetail"), 2); }

// --- layout
// ------------------------------------------------------------------------------------------------------

void GroupDetailScreen::buildLayout() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    menu_ = new GroupDetailMenuWidget(services_, this, groupId_, groupName_, archived_);
    header_ = new AppHeader(groupName_, {}, {menu_}, true, this);
    // The back button hands back whether anything changed here.
    QObject::disconnect(header_->backButton(), &QToolButton::clicked, header_, nullptr);
    // The header's own connection to this signal is removed first, so that its handler and close()
    // do not both act on one click.
    connect(header_->backButton(), &QToolButton::clicked, this, [this] { close(); });
    column->addWidget(header_);

    body_ = new LoadStateStack(this);
    messageLabel_ = body_->errorMessage();
    // The text of an exception ends up in this label and must not be read as markup.
    messageLabel_->setTextFormat(Qt::PlainText);
    messageLabel_->setContentsMargins(24, 24, 24, 24);

    pagePage_ = new QWidget(body_);
    auto* pageColumn = new QVBoxLayout(pagePage_);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(0);
    archivedBand_ = new QFrame(pagePage_);
    archivedBand_->setObjectName(QStringLiteral("ArchivedBand"));
    auto* bandRow = new QHBoxLayout(archivedBand_);
    bandRow->setContentsMargins(16, 10, 16, 10);
    bandRow->setSpacing(10);
    archivedIcon_ = new QLabel(archivedBand_);
    archivedIcon_->setFixedSize(20, 20);
    bandRow->addWidget(archivedIcon_);
    archivedText_ = label(QStringLiteral("This group is archived (read-only)"), archivedBand_);
    bandRow->addWidget(archivedText_, 1);
    archivedBand_->setVisible(archived_);
    pageColumn->addWidget(archivedBand_);

    pageArea_ = new QScrollArea(pagePage_);
    pageArea_->setObjectName(QStringLiteral("GroupDetailPage"));
    pageArea_->setWidgetResizable(true);
    pageArea_->setFrameShape(QFrame::NoFrame);
    pageArea_->verticalScrollBar()->setSingleStep(24);
    // A click beside the page's controls leaves focus where the page's keys still answer.
    pageArea_->setFocusPolicy(Qt::NoFocus);
    // The page's sections are built in the next turn of the event loop, while the load runs, so that opening
    // the page never keeps the window from painting for long.
    QTimer::singleShot(0, this, [this] {
        ensurePageTop();
        // The lower sections get a turn of their own. If the load ends before these timers fire,
        // its own ensurePage builds everything, and both calls here find nothing left to do.
        QTimer::singleShot(0, this, [this] { ensurePage(); });
    });
    pageColumn->addWidget(pageArea_, 1);
    body_->addWidget(pagePage_);
    column->addWidget(body_, 1);

    // Added to no layout, so it lies over the page instead of taking up a row in it; buildPage
    // leaves room for it at the bottom.
    addButton_ = new FloatingActionButton(
        QStringLiteral("Add expense"),
        [](const QColor& ink) { return AppIcons::icon(AppIcon::add, ink, 24); }, this);
    connect(addButton_, &QPushButton::clicked, this, [this] { openAddExpense(); });
    // Only where adding is possible: a button that opens nothing is not shown.
    addButton_->setVisible(addExpenseWired_ && !archived_);
    // Comes last because it colours the band, the message label and the page area, all of which
    // have to exist by now.
    refreshThemeColours();
}

void GroupDetailScreen::ensurePageTop() {
    // The scroll area's widget doubles as the mark that the top is built: it is made once and kept
    // over reloads, which only change its contents.
    if (!pageArea_->widget()) pageArea_->setWidget(buildPage());
}

void GroupDetailScreen::ensurePage() {
    ensurePageTop();
    // paidByBox_ marks the lower part as built. It is the first widget buildPageRest makes, so a
    // second call adds no second set of sections.
    if (!paidByBox_) buildPageRest();
    keepAddButtonLast();
}

// Sections are built after the button and rebuilt on every load; Tab still ends at it.
void GroupDetailScreen::keepAddButtonLast() { moveToEndOfTabOrder(addButton_, this); }

// Builds the page down to the expense list, with the figures still blank until refreshTotals fills
// them. It leaves pageContent_ and pageColumn_ behind for buildPageRest to append to.
QWidget* GroupDetailScreen::buildPage() {
    auto* page = new QWidget(pageArea_->viewport());
    page->setStyleSheet(pageStyleSheet());
    auto* centring = new QHBoxLayout(page);
    // The bottom margin is the button's height plus one margin below and one above it, so that the
    // last row can be scrolled clear of the floating button.
    centring->setContentsMargins(16, 8, 16, FloatingActionButton::kSize + 2 * FloatingActionButton::kMargin);
    auto* content = new QWidget(page);
    // In a wider window the layout centres the content, because a widget that cannot fill its cell
    // is placed in the middle of it.
    content->setMaximumWidth(kMaxPageWidth);
    centring->addWidget(content, 1);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    column->addWidget(sectionHeading(QStringLiteral("Expenses"), content));
    auto* chips = new QHBoxLayout();
    chips->setSpacing(8);
    allChip_ = chip(QStringLiteral("All"), content);
    myExpensesChip_ = chip(QStringLiteral("My Expenses"), content);
    // Set before toggled is connected. When a finished load builds the page, view_ is already set,
    // and the slot would go on to use searchBar_ and expenseList_, which do not exist yet at this
    // point.
    allChip_->setChecked(true);
    chips->addWidget(allChip_);
    chips->addWidget(myExpensesChip_);
    chips->addStretch(1);
    column->addLayout(chips);
    allChip_->setAccessibleName(QStringLiteral("All expenses"));
    // Toggled, not clicked: a screen reader's toggle and the keyboard choose as a click does.
    connect(allChip_, &QPushButton::toggled, this, [this](bool on) {
        // One change of choice emits toggled twice, for the chip going off and for the one going
        // on. Only the second is acted on, so the list is not filtered twice.
        if (on) setMyExpensesOnly(false);
    });
    connect(myExpensesChip_, &QPushButton::toggled, this, [this](bool on) {
        if (on) setMyExpensesOnly(true);
    });

    searchBar_ = new GroupExpenseSearchBar(content);
    column->addWidget(searchBar_);
    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        // The old search text is selected as well, so that typing replaces it at once.
        searchBar_->searchField()->setFocus(Qt::ShortcutFocusReason);
        searchBar_->searchField()->selectAll();
    });
    // Each keystroke filters the loaded page in memory: nothing is read again.
    connect(searchBar_, &GroupExpenseSearchBar::filterChanged, this, [this] {
        // Without a view there is nothing to filter. The text stays in the bar, and the next
        // finished load applies it itself.
        if (!view_) return;
        // Has to run before the two refreshes, since both read matches_.
        applySearch();
        refreshTotals();
        refreshExpenses();
    });

    auto* cards = new QHBoxLayout();
    cards->setSpacing(10);
    // Takes the member by reference and points it at the new value label, whose text refreshTotals
    // sets later. The equal stretch gives all the cards the same width.
    auto addCard = [&](const QString& caption, QLabel*& value) {
        QFrame* frame = card(content);
        auto* inner = new QVBoxLayout(frame);
        inner->setContentsMargins(12, 10, 12, 10);
        inner->setSpacing(4);
        QLabel* captionLabel = label(caption, frame, "caption");
        inner->addWidget(captionLabel);
        value = label(QString(), frame);
        FigureLabelAccessible::attach(value, caption);
        value->setProperty("detailTone", "cardValue");
        inner->addWidget(value);
        cards->addWidget(frame, 1);
    };
    addCard(QStringLiteral("Trip Total"), tripTotalValue_);
    addCard(QStringLiteral("My Total"), myTotalValue_);
    addCard(QStringLiteral("My Liability"), myLiabilityValue_);
    column->addLayout(cards);

    noExpensesLabel_ = label(QStringLiteral("No expenses yet"), content, "muted");
    noExpensesLabel_->setContentsMargins(0, 8, 0, 8);
    column->addWidget(noExpensesLabel_);

    QFrame* listCard = card(content);
    auto* listLayout = new QVBoxLayout(listCard);
    listLayout->setContentsMargins(0, 4, 0, 4);
    expenseList_ = new GroupDetailExpenseList(listCard);
    listLayout->addWidget(expenseList_);
    column->addWidget(listCard);
    connect(expenseList_, &GroupDetailExpenseList::openRequested, this, [this](int row) {
        if (expenseDetailWired_) openExpenseDetail(expenseList_->expenseAt(row));
    });
    connect(expenseList_, &GroupDetailExpenseList::menuRequested, this, [this](int row, const QPoint& at) {
        if (!editExpenseWired_ && !expenseDetailWired_) return;
        // A copy of the expense, not its row: menu.exec runs the event loop, and a reload in the
        // meantime may put other expenses into the rows before an action is chosen.
        const Expense expense = expenseList_->expenseAt(row);
        QMenu menu(this);
        if (expenseDetailWired_)
            menu.addAction(QStringLiteral("Open"), this, [this, expense] { openExpenseDetail(expense); });
        if (editExpenseWired_)
            menu.addAction(QStringLiteral("Edit"), this, [this, expense] { openEditExpense(expense); });
        menu.exec(at);
    });
    connect(expenseList_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // The focus check keeps the page still when the current row changes while the user
                // is working somewhere else on it.
                if (current.isValid() && expenseList_->hasFocus()) ensureExpenseVisible(current.row());
            });

    pageContent_ = content;
    pageColumn_ = column;
    return page;
}

// Everything below the expense list, built in a turn of its own.
void GroupDetailScreen::buildPageRest() {
    // Appends to the column that buildPage left, so it has to run after it and only once;
    // ensurePage sees to both.
    QWidget* content = pageContent_;
    QVBoxLayout* column = pageColumn_;
    paidByBox_ = new QWidget(content);
    auto* paidByColumn = new QVBoxLayout(paidByBox_);
    paidByColumn->setContentsMargins(0, 0, 0, 0);
    paidByColumn->setSpacing(4);
    paidByColumn->addWidget(sectionHeading(QStringLiteral("Total paid by member"), paidByBox_));
    QFrame* paidByCard = card(paidByBox_);
    paidByRows_ = new QVBoxLayout(paidByCard);
    paidByRows_->setContentsMargins(16, 8, 16, 8);
    paidByRows_->setSpacing(6);
    paidByColumn->addWidget(paidByCard);
    column->addWidget(paidByBox_);

    auto* divider = new QFrame(content);
    divider->setProperty("role", "divider");
    column->addSpacing(8);
    column->addWidget(divider);

    column->addWidget(sectionHeading(QStringLiteral("Balances"), content));
    QFrame* balanceCard = card(content);
    balanceRows_ = new QVBoxLayout(balanceCard);
    balanceRows_->setContentsMargins(16, 8, 16, 8);
    balanceRows_->setSpacing(6);
    column->addWidget(balanceCard);

    auto* settlementHead = new QHBoxLayout();
    settlementHead->setSpacing(8);
    settlementHead->addWidget(sectionHeading(QStringLiteral("Suggested settlements"), content));
    settlementHead->addStretch(1);
    settlementChips_ = new QWidget(content);
    auto* chipRow = new QHBoxLayout(settlementChips_);
    chipRow->setContentsMargins(0, 10, 0, 0);
    chipRow->setSpacing(8);
    mineChip_ = chip(QStringLiteral("Mine"), settlementChips_);
    allSettlementsChip_ = chip(QStringLiteral("All"), settlementChips_);
    chipRow->addWidget(mineChip_);
    chipRow->addWidget(allSettlementsChip_);
    // Hidden until a view tells whether the user is an admin. Anyone else gets only his own
    // settlements, so there is nothing to choose between.
    settlementChips_->hide();
    settlementHead->addWidget(settlementChips_);
    column->addLayout(settlementHead);
    mineChip_->setAccessibleName(QStringLiteral("My settlements"));
    allSettlementsChip_->setAccessibleName(QStringLiteral("All settlements"));
    connect(mineChip_, &QPushButton::toggled, this, [this](bool on) {
        if (on) setMySettlementsOnly(true);
    });
    connect(allSettlementsChip_, &QPushButton::toggled, this, [this](bool on) {
        if (on) setMySettlementsOnly(false);
    });
    // The cards have a box of their own, so that rebuilt ones are still read before what follows them.
    settlementBox_ = new QWidget(content);
    settlementRows_ = new QVBoxLayout(settlementBox_);
    settlementRows_->setContentsMargins(0, 0, 0, 0);
    settlementRows_->setSpacing(6);
    column->addWidget(settlementBox_);

    // Its parent also serves refreshActivities as the host of the activity tiles, because the
    // activity rows are a bare layout with no widget of their own.
    paymentList_ = new PaymentList(content);
    column->addSpacing(8);
    column->addWidget(paymentList_);

    column->addWidget(sectionHeading(QStringLiteral("Recent Activity"), content));
    activityRows_ = new QVBoxLayout();
    activityRows_->setSpacing(2);
    column->addLayout(activityRows_);
    // Takes up the spare height of a short page, so that the sections stay together at the top.
    column->addStretch(1);
}

void GroupDetailScreen::keyPressEvent(QKeyEvent* event) {
    // F5 that reached the page without the shortcut (no focus inside yet) reloads as well.
    if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier) {
        loadData();
        return;
    }
    QWidget::keyPressEvent(event);
}

void GroupDetailScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A palette change can arrive while the constructor is still at work. The button is the last
    // widget made before the first colouring, so its presence shows that everything
    // refreshThemeColours touches exists.
    if (event->type() == QEvent::PaletteChange && addButton_) {
        refreshThemeColours();
        if (view_) {
            ensurePage();
            // A build in progress finishes at once, in the new colours.
            pendingSteps_.clear();
            // The new style sheet recolours the labels by itself, but the icons are pixmaps drawn
            // in the old colours, so their rows have to be made again.
            rebuildSections();
            // The steps that would have ended the build are gone, so its end is announced here.
            // The timer that is still queued finds building_ false and returns, so loaded() is not
            // emitted twice for one load.
            if (building_) {
                building_ = false;
                emit loaded();
            }
        }
    }
}

void GroupDetailScreen::refreshThemeColours() {
    const AppTheme& theme = AppThemes::current();
    archivedBand_->setStyleSheet(QStringLiteral("QFrame#ArchivedBand { background: %1; border: none; }")
                                     .arg(theme.archivedTint.name(QColor::HexArgb)));
    archivedIcon_->setPixmap(AppIcons::pixmap(AppIcon::archive, orange(), 20));
    // Before the page is built there is nothing to restyle; buildPage sets the sheet itself, in
    // the colours of that moment.
    if (pageArea_->widget()) pageArea_->widget()->setStyleSheet(pageStyleSheet());
    archivedText_->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;").arg(orange().name()));
    // Depends on what body_ shows now, so it has to run again after each showError. Only texts
    // that begin with "Error: " get the danger colour; "No data" keeps the normal one.
    messageLabel_->setStyleSheet(body_->isShowingError() &&
                                         messageLabel_->text().startsWith(QStringLiteral("Error: "))
                                     ? QStringLiteral("color: %1;").arg(theme.danger.name())
                                     : QString());
}

GroupDetailScreen::Content GroupDetailScreen::content() const {
    // Asked first, because the page is already the current widget while its lower sections are
    // being added. It counts as loaded only after the last step has run.
    if (building_) return Content::loading;
    QWidget* current = body_->currentWidget();
    if (current == pagePage_) return Content::page;
    // The two cases are told apart by the text on show, so this literal has to match the one that
    // loadData passes to showError.
    if (body_->isShowingError())
        return messageLabel_->text() == QStringLiteral("No data") ? Content::noData : Content::error;
    return Content::loading;
}

// --- loading
// -----------------------------------------------------------------------------------------------------

void GroupDetailScreen::loadData(Source paymentSource) {
    // Earlier loads are not stopped. Their callbacks and queued steps compare the number they
    // captured with this one and return when it has moved on, so of two overlapping loads only the
    // later one reaches the page, whichever finishes first.
    const quint64 generation = ++loadGeneration_;
    // Ends a build in progress without emitting loaded(); that signal then comes once, from the
    // load starting here. The old view stays in view_ until the new one replaces it or the load
    // fails.
    building_ = false;
    pendingSteps_.clear();
    body_->showLoading();
    // The worker gets copies, since the UI thread may change or destroy the widget while the read
    // runs.
    const AppServices services = services_;
    const QString groupId = groupId_;
    const QString userId = userId_;
    runAsyncOn(
        workerPool(), this,
        [services, groupId, userId, paymentSource] {
            // Ends up on the page through the error callback below, like a failure of the read
            // itself.
            if (!services.database || !services.auth) throw std::runtime_error("No database");
            GroupDetailData data =
                GroupDetailLoader(services.database, services.auth, services.clock, services.rates)
                    .load(groupId, paymentSource);
            // Moving picks the overload that takes the records over, so data must not be used
            // after this. The view is const from here on, which lets the UI thread and the search
            // share it without a lock.
            auto view =
                std::make_shared<const GroupDetailView>(GroupDetailLoader::derive(std::move(data), userId));
            // Indexed here, off the UI thread, so that the first key typed into the search is as quick as the
            // rest.
            auto search = std::make_shared<const GroupExpenseSearch>(view);
            return std::make_pair(std::move(view), std::move(search));
        },
        [this, generation](
            std::pair<std::shared_ptr<const GroupDetailView>, std::shared_ptr<const GroupExpenseSearch>>
                result) {
            if (generation != loadGeneration_) return;  // a newer load replaced this one
            auto& [view, search] = result;
            if (!view) {
                body_->showError(QStringLiteral("No data"));
                refreshThemeColours();
                emit loaded();
                return;
            }
            view_ = std::move(view);
            search_ = std::move(search);
            // The load can finish before the timers set in buildLayout have fired, and the lines
            // below need the search bar and the sections.
            ensurePage();
            // The choices are renewed before applySearch reads the filter, so that the matches fit
            // the bar as it stands with the new data.
            searchBar_->setChoices(view_->users, view_->names, GroupExpenseSearch::usedCategories(*view_),
                                   view_->displaySymbol);
            applySearch();
            buildInSteps(generation);
        },
        [this, generation](const std::exception_ptr& error) {
            // A late failure of an older load must not replace the page that a newer one has
            // filled.
            if (generation != loadGeneration_) return;
            showFailure(QStringLiteral("Error: ") + errorText(error));
        });
}

void GroupDetailScreen::showFailure(const QString& text) {
    building_ = false;
    // With the view gone, the actions that need it, such as adding an expense, do nothing, and a
    // change of filter skips the refresh until a load succeeds.
    view_.reset();
    body_->showError(text);
    refreshThemeColours();
    // loaded() means that the load is over, not that it worked; content() tells the two apart.
    emit loaded();
}

// --- expenses
// ----------------------------------------------------------------------------------------------------

void GroupDetailScreen::setMyExpensesOnly(bool on) {
    myExpensesOnly_ = on;
    // A chip already in the wanted state emits nothing, so the toggled slots that call this method
    // do not loop. An exclusive chip that is on ignores setChecked(false); turning on the other
    // one is what clears it. Both lines are therefore needed: this one switches back to "All", the
    // next one to "My Expenses".
    allChip_->setChecked(!on);
    myExpensesChip_->setChecked(on);
    // The choice is kept in myExpensesOnly_ and takes effect when the next load fills the list.
    if (!view_) return;
    applySearch();
    refreshExpenses();
}

void GroupDetailScreen::refreshExpenses() {
    allChip_->setChecked(!myExpensesOnly_);
    myExpensesChip_->setChecked(myExpensesOnly_);
    const GroupDetailView& view = *view_;
    const bool any = !view.expenses.empty();
    noExpensesLabel_->setVisible(!any);
    // Matches already respect "My Expenses", because applySearch passes the choice on. A search
    // that finds nothing has matches_ set with no rows, which differs from having no search at
    // all, when the view's own rows are shown.
    std::vector<int> rows = matches_ ? matches_->rows : view.shownExpenseRows(myExpensesOnly_);
    searchBar_->setVisible(any);
    // Found and total: a search that finds 3 of 12 visible expenses passes 3 and 12.
    searchBar_->setResultCount(static_cast<int>(rows.size()), static_cast<int>(view.expenses.size()));
    // The parent is the card around the list, hidden so that no empty frame remains. When expenses
    // exist but none is found, "No expenses yet" stays hidden too, since it goes by the count
    // before filtering.
    expenseList_->parentWidget()->setVisible(!rows.empty());
    // The rows are indexes into the expenses of this very view, so the two have to be handed over
    // together.
    expenseList_->setRows(view_, std::move(rows));
}

void GroupDetailScreen::applySearch() {
    const GroupExpenseFilter filter = searchBar_->filter();
    if (filter.isEmpty()) {
        // No matches_ means no search: the totals and the rows then come from the view itself.
        matches_.reset();
        return;
    }
    if (!search_) search_ = std::make_shared<const GroupExpenseSearch>(view_);
    matches_ = search_->match(filter, myExpensesOnly_);
}

void GroupDetailScreen::ensureExpenseVisible(int row) {
    // The row's place is mapped from the list into the page, since it is the page's scroll area
    // that has to move. It is asked to show the row's middle with half the height plus 8 pixels on
    // either side: a row 56 high at 400 has its middle at 428, and the margin of 36 keeps 392 to
    // 464 in sight.
    const QRect rect = expenseList_->visualRect(expenseList_->model()->index(row, 0));
    const QPoint top = expenseList_->viewport()->mapTo(pageArea_->widget(), rect.topLeft());
    pageArea_->ensureVisible(top.x(), top.y() + rect.height() / 2, 0, rect.height() / 2 + 8);
}

// --- sections
// ----------------------------------------------------------------------------------------------------

// Every section at once, for a change of theme; a load builds them in steps instead.
void GroupDetailScreen::rebuildSections() {
    // The expense list is left out, even when this finishes an interrupted build: buildInSteps has
    // filled it before it queues the first step.
    refreshTotals();
    refreshPaidBy();
    refreshBalances();
    refreshSettlements();
    refreshPayments();
    refreshActivities(0, view_->activities.size());
}

// A finished load is shown one section per turn of the event loop, top first: the window paints the top of
// the page at once and stays responsive while the rest is built below it.
void GroupDetailScreen::buildInSteps(quint64 generation) {
    building_ = true;
    refreshTotals();
    refreshExpenses();
    // Switched only after the totals and the list are filled, so that the loading state gives way
    // to the new figures and not to those of the last load. The sections below are still the old
    // ones until their steps run.
    body_->setCurrentWidget(pagePage_);
    constexpr size_t kActivitiesPerStep = 5;
    std::vector<std::function<void()>> steps{[this] { refreshPaidBy(); }, [this] { refreshBalances(); },
                                             [this] { refreshSettlements(); }, [this] { refreshPayments(); }};
    const size_t activities = view_->activities.size();
    // The test for zero runs the loop once even without activities, so that old tiles are cleared
    // and "No activity yet" appears. Twelve activities give steps from 0, 5 and 10, the last with
    // two tiles.
    for (size_t from = 0; from == 0 || from < activities; from += kActivitiesPerStep) {
        steps.push_back([this, from] { refreshActivities(from, kActivitiesPerStep); });
    }
    // Rows added to a shown page are shown by a queued call of their layout: one more turn lets it run.
    steps.push_back([] {});
    // Kept in a member, so that a new load or a change of theme can drop the steps that have not
    // run yet.
    pendingSteps_.assign(std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end()));
    QTimer::singleShot(0, this, [this, generation] { runNextStep(generation); });
}

void GroupDetailScreen::runNextStep(quint64 generation) {
    if (generation != loadGeneration_ || !view_ || !building_) return;  // a newer load took over
    if (!pendingSteps_.empty()) {
        // Taken off the queue before it runs, so that clearing pendingSteps_ during the step would
        // not destroy the function being executed.
        const std::function<void()> step = std::move(pendingSteps_.front());
        pendingSteps_.pop_front();
        step();
    }
    if (!pendingSteps_.empty()) {
        QTimer::singleShot(0, this, [this, generation] { runNextStep(generation); });
        return;
    }
    // Cleared before the signal, so that a slot which asks content() is told that the page is
    // there and not that it is still loading.
    building_ = false;
    emit loaded();
}

void GroupDetailScreen::refreshTotals() {
    const GroupDetailView& view = *view_;
    const QString symbol = view.displaySymbol;

    // A search totals what it finds; the liability stays the whole group's.
    tripTotalValue_->setText(Money::text(symbol, matches_ ? matches_->tripTotal : view.tripTotal));
    myTotalValue_->setText(Money::text(symbol, matches_ ? matches_->myTotal : view.myTotal));
    // The view keeps the balance unrounded, so the sign, the word "Settled" and the colour are all
    // decided on the value as it will be shown. They cannot contradict the figure next to them.
    const double liability = Money::shown(view.myLiability);
    if (liability == 0.0) {
        myLiabilityValue_->setText(QStringLiteral("Settled"));
    } else if (liability > 0) {
        myLiabilityValue_->setText(QStringLiteral("+") + Money::text(symbol, liability));
    } else {
        // The minus goes in front of the whole text, currency symbol included, so the amount
        // itself is passed as a positive number.
        myLiabilityValue_->setText(QStringLiteral("-") + Money::text(symbol, -liability));
    }
    retone(myLiabilityValue_, liability == 0.0 ? "cardValueGrey"
                              : liability > 0  ? "cardValueGreen"
                                               : "cardValueRed");
}

void GroupDetailScreen::refreshPaidBy() {
    const GroupDetailView& view = *view_;
    const QString symbol = view.displaySymbol;
    // Total paid by member: every visible expense, whatever the filter.
    clearLayout(paidByRows_);
    // The box holds the heading as well, so the whole section disappears when there is no visible
    // expense.
    paidByBox_->setVisible(!view.expenses.empty());
    for (const auto& [payer, total] : view.paidByMember) {
        auto* line = new QHBoxLayout();
        line->addWidget(label(view.nameOf(payer), paidByBox_), 1);
        QLabel* amount = label(Money::text(symbol, total), paidByBox_);
        amount->setProperty("detailTone", "bold");
        line->addWidget(amount);
        // Each row is a nested layout whose labels belong to the page's widgets; the next
        // clearLayout finds them by going into the row.
        paidByRows_->addLayout(line);
    }
}

void GroupDetailScreen::refreshBalances() {
    const GroupDetailView& view = *view_;
    const QString symbol = view.displaySymbol;
    clearLayout(balanceRows_);
    QWidget* balanceCard = balanceRows_->parentWidget();
    const std::vector<Balance> balances = view.shownBalances();
    // Only the card is hidden when there is no balance to show; the "Balances" heading stays.
    balanceCard->setVisible(!balances.empty());
    for (const Balance& balance : balances) {
        auto* line = new QHBoxLayout();
        line->setSpacing(12);
        line->addWidget(label(view.nameOf(balance.userId), balanceCard), 1);
        auto* amounts = new QVBoxLayout();
        amounts->setSpacing(0);
        // The sign is taken from the amount as shown, and zero counts as positive: green and
        // without a minus.
        const double x = Money::shown(balance.amount);
        QLabel* amount = label(
            x >= 0 ? Money::text(symbol, x) : QStringLiteral("-") + Money::text(symbol, -x), balanceCard);
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        amount->setProperty("detailTone", x >= 0 ? "boldGreen" : "boldRed");
        amounts->addWidget(amount);
        if (view.foreignCurrency) {
            // A member without an entry reads as zero instead of losing the line, so all rows of
            // the section keep the same shape.
            const double y = Money::shown(view.nativeBalances.value(balance.userId, 0.0));
            QLabel* native = label(y >= 0 ? QStringLiteral("≈ ") + Money::text(view.foreignSymbol, y)
                                          : QStringLiteral("≈ -") + Money::text(view.foreignSymbol, -y),
                                   balanceCard);
            native->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            native->setProperty("detailTone", "smallGrey");
            amounts->addWidget(native);
        }
        line->addLayout(amounts);
        balanceRows_->addLayout(line);
    }
}

void GroupDetailScreen::refreshPayments() {
    const GroupDetailView& view = *view_;
    PaymentList::DeleteAction onDelete = [this](const Payment& payment) { deletePayment(payment); };
    paymentList_->setPayments(view.payments, view.usersById, onDelete, view.displayCurrency);
    // The request is cleared even when the list turns out to be hidden, so it holds for one load
    // only, and a later reload does not pull the focus away from the user.
    if (std::exchange(focusPaymentsOnLoad_, false) && paymentList_->listView()->isVisible()) {
        QListView* list = paymentList_->listView();
        // The view's payments are newest first, which is why the first row is taken for the one
        // just recorded.
        list->setCurrentIndex(list->model()->index(0, 0));
        list->setFocus(Qt::OtherFocusReason);
    }
}

// The recent activity from `from` on, at most `count` tiles; the first call of a load clears the old ones.
void GroupDetailScreen::refreshActivities(size_t from, size_t count) {
    const GroupDetailView& view = *view_;
    QWidget* host = paymentList_->parentWidget();
    if (from == 0) {
        clearLayout(activityRows_);
        if (view.activities.empty())
            activityRows_->addWidget(label(QStringLiteral("No activity yet"), host, "muted"));
    }
    // One time for the whole batch, so that tiles with the same timestamp read alike.
    const QDateTime now = services_.clock->nowDateTime();
    // Keeps the last batch within the list. With no activities the end is 0, the loop does not
    // run, and only the label added above is shown.
    const size_t end = std::min(view.activities.size(), from + count);
    for (size_t i = from; i < end; ++i) {
        const GroupActivity& activity = view.activities[i];
        auto* tile = new QWidget(host);
        tile->setObjectName(QStringLiteral("ActivityTile"));
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(4, 6, 4, 6);
        row->setSpacing(12);
        auto* icon = new QLabel(tile);
        icon->setPixmap(activityPixmap(activity.type, grey()));
        icon->setFixedSize(20, 20);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(1);
        const auto actor = view.names.constFind(activity.actorId);
        QLabel* title = label((actor == view.names.cend() ? QStringLiteral("Someone") : *actor) +
                                  QStringLiteral(" · ") + Money::isolateAmounts(activity.description),
                              tile);
        title->setWordWrap(true);
        texts->addWidget(title);
        QLabel* when = label(GroupDetailLoader::relativeTime(activity.timestamp, now), tile);
        when->setProperty("detailTone", "smallGrey");
        texts->addWidget(when);
        row->addLayout(texts, 1);
        tile->setAccessibleName(title->text());
        activityRows_->addWidget(tile);
    }
}

void GroupDetailScreen::setMySettlementsOnly(bool on) {
    mySettlementsOnly_ = on;
    // Without a view the choice is only stored; refreshSettlements checks the matching chip when
    // the next load is shown.
    if (view_) refreshSettlements();
}

void GroupDetailScreen::refreshSettlements() {
    const GroupDetailView& view = *view_;
    settlementChips_->setVisible(view.isAdmin);
    mineChip_->setChecked(mySettlementsOnly_);
    allSettlementsChip_->setChecked(!mySettlementsOnly_);
    // Has to stay below the chip lines. At first neither chip is checked, so checking one emits
    // toggled, which runs this whole method once more inside itself. The nested call finds the
    // chips in place and builds the cards; this line then clears them before the outer call builds
    // its own. Cleared any earlier, each settlement would appear twice.
    clearLayout(settlementRows_);
    QWidget* host = settlementBox_;
    const std::vector<Settlement> settlements = view.shownSettlements(mySettlementsOnly_);
    if (settlements.empty()) {
        auto* line = new QHBoxLayout();
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(8);
        auto* icon = new QLabel(host);
        icon->setPixmap(DetailIcons::pixmap(DetailIcon::checkCircle, green(), 22));
        icon->setFixedSize(22, 22);
        line->addWidget(icon);
        // Someone who is not an admin gets only his own settlements whatever the filter says, so
        // the text must speak of him alone and not claim that everyone has settled.
        const bool mine = mySettlementsOnly_ || !view.isAdmin;
        QLabel* text = label(mine ? QStringLiteral("You have no outstanding settlements")
                                  : QStringLiteral("Everyone is settled up!"),
                             host);
        text->setObjectName(QStringLiteral("SettlementsEmpty"));
        text->setProperty("detailTone", "grey");
        line->addWidget(text, 1);
        settlementRows_->addLayout(line);
        // No button was added on this path, so the tab order needs no repair.
        return;
    }
    const AppTheme& theme = AppThemes::current();
    // The chain starts at the chips and gains one Pay button per card, from the top down.
    std::vector<QWidget*> tabs{mineChip_, allSettlementsChip_};
    for (const Settlement& settlement : settlements) {
        QFrame* tile = card(host);
        tile->setObjectName(QStringLiteral("SettlementTile"));
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(12);
        auto* arrow = new QLabel(tile);
        arrow->setFixedSize(32, 32);
        arrow->setAlignment(Qt::AlignCenter);
        arrow->setPixmap(DetailIcons::pixmap(DetailIcon::arrowForward, theme.colors.onPrimaryContainer, 18));
        arrow->setObjectName(QStringLiteral("SettlementArrow"));
        row->addWidget(arrow);
        const QString from = view.nameOf(settlement.fromUserId);
        const QString to = view.nameOf(settlement.toUserId);
        auto* title = new QLabel(tile);
        title->setTextFormat(Qt::RichText);
        // A rich text label, so the names are escaped first: one that contains a less-than sign is
        // shown as typed. Both go into a single arg() call, which does not look for placeholders
        // inside the inserted text, so a name containing %2 stays whole.
        title->setText(
            QStringLiteral(
                "<span style=\"font-weight:600\">%1</span> pays <span style=\"font-weight:600\">%2</span>")
                .arg(from.toHtmlEscaped(), to.toHtmlEscaped()));
        title->setAccessibleName(from + QStringLiteral(" pays ") + to);
        title->setWordWrap(true);
        row->addWidget(title, 1);
        auto* amounts = new QVBoxLayout();
        amounts->setSpacing(0);
        QLabel* amount = label(Money::text(view.displaySymbol, settlement.amount), tile);
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        amount->setProperty("detailTone", "boldPrimary");
        amounts->addWidget(amount);
        // Empty when there is no unconverted amount for this settlement; the card then has a
        // single line.
        if (const std::optional<double> native = view.nativeSettlement(settlement)) {
            QLabel* nativeLabel =
                label(QStringLiteral("≈ ") + Money::text(view.foreignSymbol, *native), tile);
            nativeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            nativeLabel->setProperty("detailTone", "smallGrey");
            amounts->addWidget(nativeLabel);
        }
        row->addLayout(amounts);
        // An archived group is read-only, so its settlements are listed without a way to pay them.
        if (!archived_) {
            auto* pay = new QPushButton(QStringLiteral("Pay"), tile);
            pay->setProperty("variant", "text");
            pay->setCursor(Qt::PointingHandCursor);
            // Among several settlements, each "Pay" is heard with whom and how much it pays.
            const QString what = to + QLatin1Char(' ') + amount->text();
            pay->setAccessibleName(settlement.fromUserId == view.userId
                                       ? QStringLiteral("Pay ") + what
                                       : QStringLiteral("Pay ") + what + QStringLiteral(" for ") + from);
            // The settlement is captured by value: the vector it comes from is gone once this
            // method returns, long before a click.
            connect(pay, &QPushButton::clicked, this, [this, settlement] { recordPayment(settlement); });
            row->addWidget(pay);
            tabs.push_back(pay);
        }
        settlementRows_->addWidget(tile);
    }
    // New cards are last in the window's chain; Tab reaches them below the chips, before the payments.
    chainTabOrder(tabs);
    keepAddButtonLast();
}

// --- payments
// ----------------------------------------------------------------------------------------------------

void GroupDetailScreen::recordPayment(const Settlement& settlement) {
    if (!view_) return;
    // Worked out before the dialog opens, so that what is written is exactly what the question
    // named, even if a reload changes the settlements while it is open.
    const PaymentRecord record = PaymentRecord::of(*view_, settlement);
    const QString amountText = record.amountText();
    ConfirmDialog::Options options;
    options.title = QStringLiteral("Record payment");
    options.text = QStringLiteral("Record that ") + record.fromName + QStringLiteral(" paid ") +
                   record.toName + QLatin1Char(' ') + amountText + QLatin1Char('?');
    options.confirmText = QStringLiteral("Record");
    // The page may be closed before the question is answered; the pointer is then null and nothing
    // is written.
    QPointer<GroupDetailScreen> self(this);
    ConfirmDialog::ask(this, options, [self, record, amountText](bool confirmed) {
        if (!confirmed || !self) return;
        const AppServices services = self->services_;
        const QString groupId = self->groupId_;
        runAsyncOn(
            workerPool(), self.data(),
            [services, groupId, record] {
                PaymentWriter(services.database, services.clock)
                    .recordPayment(groupId, record, signedInId(services));
            },
            [self, amountText] {
                self->changed_ = true;
                // The pressed Pay goes with its settlement: the keyboard carries on at the new payment.
                self->focusPaymentsOnLoad_ = true;
                // The page is read again instead of having a row added, so that payments, balances
                // and settlements all come from one derivation.
                self->loadDataFresh();
                self->showSnack(QStringLiteral("Payment of ") + amountText + QStringLiteral(" recorded"));
            },
            [self](const std::exception_ptr& error) {
                self->showSnack(QStringLiteral("Error recording payment: ") + errorText(error));
            });
    });
}

void GroupDetailScreen::deletePayment(const Payment& payment) {
    // Starts the write at once, with no question asked here. The list is not touched until the
    // write has succeeded.
    const AppServices services = services_;
    const QString groupId = groupId_;
    runAsyncOn(
        workerPool(), this,
        [services, groupId, payment] {
            PaymentWriter(services.database, services.clock)
                .deletePayment(groupId, payment, signedInId(services));
        },
        [this] {
            // Set on success only: a failed deletion does not make the screen below reload when
            // this one closes.
            changed_ = true;
            loadDataFresh();
        },
        [this](const std::exception_ptr& error) {
            // The payment stays where it was; say so rather than let the bin look broken.
            showSnack(QStringLiteral("Error deleting payment: ") + errorText(error));
        });
}

// --- navigation
// --------------------------------------------------------------------------------------------------

void GroupDetailScreen::close() {
    // Outside a navigator, or in one that does not hold this page, nothing happens. changed_ is
    // the result that the opener's callback receives, just as the callbacks below receive theirs.
    if (Navigator* navigator = Navigator::of(this)) {
        if (QWidget* screen = navigator->screenOf(this)) navigator->popScreen(screen, changed_);
    }
}

void GroupDetailScreen::showSnack(const QString& text) {
    // Without a messenger above the page the message is dropped.
    if (SnackBarMessenger* messenger = SnackBarMessenger::of(this)) messenger->show(text);
}

void GroupDetailScreen::openAddExpense() {
    Navigator* navigator = Navigator::of(this);
    // Before the first load has finished there are no currencies or rates to give the form, so a
    // press on the button does nothing. During a reload the previous view still serves.
    if (!navigator || !view_) return;
    QMap<QString, double> rates;
    for (auto it = view_->exchangeRates.cbegin(); it != view_->exchangeRates.cend(); ++it)
        rates.insert(it.key(), it.value());
    auto* form = new AddExpenseScreen(services_, groupId_, type_, groupName_, view_->currencies,
                                      std::move(rates), view_->displayCurrency);
    QPointer<GroupDetailScreen> self(this);
    navigator->push(form, [self](bool changed) {
        // Leaving the form without a change costs no reload, and the page may have gone by the
        // time the form closes.
        if (!changed || !self) return;
        self->changed_ = true;
        self->loadData();
    });
}

void GroupDetailScreen::openExpenseDetail(const Expense& expense) {
    Navigator* navigator = Navigator::of(this);
    if (!navigator || !view_) return;
    // The view keeps hashes while the detail screen takes ordered maps, so names and rates are
    // copied across entry by entry.
    QMap<QString, QString> names;
    for (auto it = view_->names.cbegin(); it != view_->names.cend(); ++it) names.insert(it.key(), it.value());
    QMap<QString, double> rates;
    for (auto it = view_->exchangeRates.cbegin(); it != view_->exchangeRates.cend(); ++it)
        rates.insert(it.key(), it.value());
    auto* detail = new ExpenseDetailScreen(groupId_, expense, std::move(names), view_->users,
                                           view_->displayCurrency, std::move(rates), services_);
    // The constructor gets only the group's fixed rates. The conversion adds the day's rates, so
    // that amounts on the detail screen convert as they do on this page; it is set before the
    // screen is pushed.
    detail->useConversion(view_->conversion());
    const AppServices services = services_;
    // Captures the services by value and nothing of this page, so the factory does not depend on
    // the page still being there when it is called.
    detail->setEditScreenFactory([services](const QString& groupId, const Expense& edited,
                                            const std::vector<User>& members,
                                            const QString& homeCurrency) -> QWidget* {
        return new EditExpenseScreen(services, groupId, edited, members, homeCurrency);
    });
    QPointer<GroupDetailScreen> self(this);
    navigator->push(detail, [self](bool changed) {
        if (!changed || !self) return;
        self->changed_ = true;
        self->loadData();
    });
}

void GroupDetailScreen::openEditExpense(const Expense& expense) {
    Navigator* navigator = Navigator::of(this);
    if (!navigator || !view_) return;
    // The form starts from the expense as this page last loaded it. The page itself changes only
    // through the reload below, once the form reports a change.
    auto* form = new EditExpenseScreen(services_, groupId_, expense, view_->users, view_->displayCurrency);
    QPointer<GroupDetailScreen> self(this);
    navigator->push(form, [self](bool changed) {
        if (!changed || !self) return;
        self->changed_ = true;
        self->loadData();
    });
}

}  // namespace quorvel
