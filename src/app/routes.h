#pragma once

#include "shared/services/app_services.h"

#include <QString>

#include <functional>
#include <map>

class QWidget;

namespace quorvel {

using ScreenBuilder = std::function<QWidget*(const AppServices&)>;

// The named routes: "/login", "/groups", "/profile". Screens push their successors directly; the names serve
// the frame's home page.
const std::map<QString, ScreenBuilder>& appRoutes();

// Builds the screen of a route and tags it with the route name (property "route").
QWidget* buildRoute(const QString& name, const AppServices& services);

}  // namespace quorvel
