/*
 * Maps route names to functions that build the matching screens, and wires the group list to the
 * screens it opens for a group. buildRoute() looks a name up in the table, runs its builder and
 * tags the new widget with that name.
 */
#include "app/routes.h"

#include "features/account/login_screen.h"
#include "features/expenses/add_expense_screen.h"
#include "features/groups/list/group_list_screen.h"
#include "features/groups/members/group_members_screen.h"
#include "features/profile/user_profile_screen.h"

#include <QWidget>

namespace quorvel {

const std::map<QString, ScreenBuilder>& appRoutes() {
    static const std::map<QString, ScreenBuilder> routes{
        {QStringLiteral("/login"),
         [](const AppServices& services) -> QWidget* { return new LoginScreen(services); }},
        {QStringLiteral("/groups"),
         [](const AppServices& services) -> QWidget* {
             auto* list = new GroupListScreen(services);
             // Both callbacks copy services, since the list runs them long after the builder's
             // reference parameter has gone.
             list->setAddExpenseScreen([services](const GroupListScreen::GroupEntry& group) -> QWidget* {
                 return new AddExpenseScreen(services, group.id, group.type, group.name, group.currencies,
                                             group.exchangeRates, group.displayCurrency);
             });
             list->setMembersScreen([services](const GroupListScreen::GroupEntry& group) -> QWidget* {
                 return new GroupMembersScreen(services, group.id, group.name);
             });
             return list;
         }},
        {QStringLiteral("/profile"),
         [](const AppServices& services) -> QWidget* { return new UserProfileScreen(services); }},
    };
    return routes;
}

QWidget* buildRoute(const QString& name, const AppServices& services) {
    // at() throws std::out_of_range for a name that is not in the table. No parent is passed, so
    // the caller must take ownership.
    QWidget* screen = appRoutes().at(name)(services);
    screen->setProperty("route", name);
    return screen;
}

}  // namespace quorvel
