#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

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

class AppIcons {
  public:
    static QPixmap pixmap(AppIcon icon, const QColor& color, int size, qreal devicePixelRatio = 2.0);
    static QIcon icon(AppIcon icon, const QColor& color, int size = 24);
};

}  // namespace quorvel
