#pragma once

#include "shared/themes/icon_painter.h"

namespace quorvel {

// Icons of the converter, the rate history and the tip calculator that the shared set does not have, drawn on
// the same 24 x 24 grid so that they take any theme colour.
enum class QuickToolIcon {
    swapVertical,  // two vertical arrows in opposite directions
    warning,       // a triangle with an exclamation mark
    edit,          // a pencil
    refresh,       // a circular arrow
    star,          // a filled star
    globe,
    exchange,  // two curved arrows around a coin
    thumbUp,
    help,        // a question mark in a circle
    block,       // a circle with a stroke
    restaurant,  // fork and knife
    bar,         // a cocktail glass
    taxi,
    hairdresser,  // scissors
    delivery,     // a scooter-like box with wheels
    arrowForward,
    location,  // a map pin
};

void drawQuickToolIcon(QPainter& p, QuickToolIcon icon, const QColor& color);
using QuickToolIcons = IconPainter<QuickToolIcon, drawQuickToolIcon>;

}  // namespace quorvel
