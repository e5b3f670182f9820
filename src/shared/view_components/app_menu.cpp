/*
 * Builds the menu button and its popup from one fixed table of entries, which also supplies the
 * icons whenever they are redrawn. Choosing a shared entry triggers its QAction, which leads
 * through run() to a single handler common to all menus. Entries added by a screen sit above the
 * shared ones and do not go through that handler. An event filter on the popup corrects its
 * position as it is shown.
 */
#include "shared/view_components/app_menu.h"

#include "shared/themes/app_themes.h"
#include "shared/view_components/open_menus_accessible.h"

#include <QEvent>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QWidgetAction>

#include <algorithm>

namespace quorvel {

namespace {

struct MenuEntry {
    MenuAction action;
    AppIcon icon;
    QString text;
};

// The order here is the order on screen. The table is built on first use and lives on, so
// references to its entries stay valid.
const std::vector<MenuEntry>& menuEntries() {
    static const std::vector<MenuEntry> entries{
        {MenuAction::profile, AppIcon::personOutline, QStringLiteral("Profile")},
        {MenuAction::currencyConverter, AppIcon::currencyExchange, QStringLiteral("Currency Converter")},
        {MenuAction::exchangeRateHistory, AppIcon::chartLine, QStringLiteral("Exchange Rate History")},
        {MenuAction::tipCalculator, AppIcon::calculator, QStringLiteral("Tip Calculator")},
        {MenuAction::signOut, AppIcon::logout, QStringLiteral("Sign out")},
    };
    return entries;
}

// One handler for the whole program, created empty on first use, so it can be set before or after
// menus are built.
AppMenu::Handler& handler() {
    static AppMenu::Handler installed;
    return installed;
}

}  // namespace

// The qualified name is needed because the parameter hides the function. Passing an empty handler
// makes the shared entries do nothing again.
void AppMenu::setHandler(Handler handler) { quorvel::handler() = std::move(handler); }

AppMenu::AppMenu(QWidget* parent) : QToolButton(parent), menu_(new QMenu(this)) {
    exposeOpenMenus(this);
    setObjectName(QStringLiteral("AppMenu"));
    setToolTip(QStringLiteral("Menu"));
    setAccessibleName(QStringLiteral("Menu"));
    setIconSize(QSize(24, 24));
    setPopupMode(QToolButton::InstantPopup);
    setMenu(menu_);
    menu_->setAccessibleName(QStringLiteral("Menu"));
    menu_->installEventFilter(this);

    for (const MenuEntry& entry : menuEntries()) {
        QAction* action = nullptr;
        if (entry.action == MenuAction::signOut) {
            menu_->addSeparator();
            // A widget row, so that the entry can be drawn in red.
            auto* widgetAction = new QWidgetAction(menu_);
            widgetAction->setText(entry.text);
            auto* row = new QPushButton(entry.text);
            row->setObjectName(QStringLiteral("AppMenuSignOut"));
            row->setProperty("variant", "text");
            row->setProperty("danger", true);
            row->setStyleSheet(
                QStringLiteral("text-align: left; padding: 9px 24px 9px 12px; border-radius: 0; font-weight: "
                               "400; font-size: 14px;"));
            row->setIconSize(QSize(20, 20));
            row->setAccessibleName(entry.text);
            // A click on a button inside a widget row neither closes the menu nor triggers the
            // action, so both are done here. The menu closes first, so it is gone before the
            // handler runs.
            connect(row, &QPushButton::clicked, widgetAction, [this, widgetAction] {
                menu_->close();
                widgetAction->trigger();
            });
            widgetAction->setDefaultWidget(row);
            menu_->addAction(widgetAction);
            action = widgetAction;
        } else {
            action = menu_->addAction(entry.text);
        }
        const MenuAction which = entry.action;
        connect(action, &QAction::triggered, this, [this, which] { run(which); });
        actions_.emplace_back(entry.action, action);
    }
    updateIcons();
}

bool AppMenu::eventFilter(QObject* watched, QEvent* event) {
    // The button sits at the right end of the header, so the menu opens under it right-aligned, inside the
    // window, rather than hanging off the window's edge.
    if (watched == menu_ && event->type() == QEvent::Show) {
        // In the button's own coordinates the menu's left edge is the difference of the widths: a
        // 40 wide button and a 220 wide menu give -180, which lines up their right edges.
        QPoint topLeft = mapToGlobal(QPoint(width() - menu_->width(), height()));
        if (const QScreen* screen = this->screen()) {
            const QRect available = screen->availableGeometry();
            // On a screen spanning x 0 to 1919, a 220 wide menu starts at 1699 at most. The inner
            // max keeps the upper bound from dropping below the lower one when the menu is wider
            // than the screen, which std::clamp does not allow.
            topLeft.setX(std::clamp(topLeft.x(), available.left(),
                                    std::max(available.left(), available.right() - menu_->width())));
        }
        menu_->move(topLeft);
    }
    return QToolButton::eventFilter(watched, event);
}

QAction* AppMenu::action(MenuAction which) const {
    for (const auto& [key, action] : actions_) {
        if (key == which) return action;
    }
    return nullptr;
}

// The count of leading entries is the index of the first shared entry: 0 for the first call, 1 for
// the second, so Profile is found both times and the new entry goes just above it. The menu owns
// the action; the caller connects to its triggered signal.
QAction* AppMenu::addLeadingEntry(AppIcon icon, const QString& text) {
    auto* entry = new QAction(text, menu_);
    // After the leading entries added before it, above the shared ones.
    menu_->insertAction(menu_->actions().value(static_cast<int>(leadingEntries_.size())), entry);
    leadingEntries_.emplace_back(icon, entry);
    updateIcons();
    return entry;
}

void AppMenu::updateIcons() {
    const AppTheme& theme = AppThemes::current();
    const bool inHeader = parentWidget() && parentWidget()->objectName() == QStringLiteral("AppHeader");
    setIcon(
        AppIcons::icon(AppIcon::moreVert, inHeader ? theme.headerForeground : theme.colors.onSurfaceVariant));
    // The constructor fills actions_ before it calls this, because the lookup must find an action
    // for each table entry.
    for (const MenuEntry& entry : menuEntries()) {
        QAction* entryAction = action(entry.action);
        if (entry.action == MenuAction::signOut) {
            // The cast holds because the constructor makes this entry a QWidgetAction. Its icon
            // goes on the button, which draws the row in place of the action.
            auto* row = qobject_cast<QPushButton*>(static_cast<QWidgetAction*>(entryAction)->defaultWidget());
            if (row) row->setIcon(AppIcons::icon(entry.icon, theme.danger, 20));
        } else {
            entryAction->setIcon(AppIcons::icon(entry.icon, theme.colors.onSurfaceVariant, 20));
        }
    }
    for (const auto& [icon, entryAction] : leadingEntries_)
        entryAction->setIcon(AppIcons::icon(icon, theme.colors.onSurfaceVariant, 20));
}

// A new parent matters as well as a new style, since the button's icon colour depends on the
// parent's object name.
void AppMenu::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::ParentChange) updateIcons();
    QToolButton::changeEvent(event);
}

void AppMenu::run(MenuAction which) {
    if (const Handler& installed = handler()) installed(*this, which);
}

}  // namespace quorvel
