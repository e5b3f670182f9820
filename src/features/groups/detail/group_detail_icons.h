#pragma once

#include "shared/themes/icon_painter.h"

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

void drawDetailIcon(QPainter& p, DetailIcon icon, const QColor& color);
using DetailIcons = IconPainter<DetailIcon, drawDetailIcon>;

}  // namespace quorvel
