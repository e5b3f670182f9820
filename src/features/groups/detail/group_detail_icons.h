#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace quorvel {

// Icons of the group page and its entry points that the shared set does not have, drawn in code on the same
// 24 x 24 grid so that they take any theme colour.
enum class DetailIcon {
    addChart,       // "Add Expenses": a chart with a plus
    bolt,           // utilities
    car,            // transport
    shoppingBag,    // shopping
    ticket,         // entertainment
    subscriptions,  // subscriptions: a stack of cards
    family,         // family
    medical,        // health: a medical case
    paw,            // pets
    bank,           // financial
    label,          // any other category
    swap,           // a payment
    addCircle,      // expense added
    pencil,         // expense edited
    banknotes,      // payment added
    moneyOff,       // payment deleted
    arrowForward,   // a settlement
    checkCircle,    // nothing to settle
};

class DetailIcons {
  public:
    static QPixmap pixmap(DetailIcon icon, const QColor& color, int size, qreal devicePixelRatio = 2.0);
    static QIcon icon(DetailIcon icon, const QColor& color, int size = 24);
};

}  // namespace quorvel
