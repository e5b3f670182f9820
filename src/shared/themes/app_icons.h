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
    search,
    category,
    calendar,
    check,
    dot,
};

class AppIcons {
public:
    static QPixmap pixmap(AppIcon icon, const QColor& color, int size, qreal devicePixelRatio = 2.0);
    static QIcon icon(AppIcon icon, const QColor& color, int size = 24);
};

}  // namespace quorvel
