#pragma once

#include "shared/themes/icon_painter.h"

#include <QPainterPath>

namespace quorvel {

// The program's icons, drawn in code so that they take any theme colour and stay sharp at any scale.
enum class AppIcon {
    moreVert,
    arrowBack,
    personOutline,
    person,
    group,
    currencyExchange,
    chartLine,
    calculator,
    logout,
    receipt,
    handshake,
    tap,
    add,
    close,
    chevronDown,
    chevronUp,
    chevronLeft,
    chevronRight,
    search,
    category,
    calendar,
    check,
    dot,
    email,
    lock,
    visibility,
    visibilityOff,
    dashboard,
    login,
    security,
    // Group types and the group list.
    home,
    school,
    flight,
    restaurant,
    heart,
    wallet,
    arrowUp,
    arrowDown,
    dragHandle,
    settings,
    archive,
    unarchive,
    deleteOutline,
    markEmailUnread,
};

// The shield of the security icon, which other sets draw as an outline.
QPainterPath iconShieldOutline();

void drawAppIcon(QPainter& p, AppIcon icon, const QColor& color);
using AppIcons = IconPainter<AppIcon, drawAppIcon>;

}  // namespace quorvel
