#pragma once

#include "shared/themes/icon_painter.h"

namespace quorvel {

// The member actions' own icons, drawn like the program's shared ones on a 24 x 24 grid.
enum class MemberIcon {
    personAdd,
    personRemove,
    shield,
    tune,
    groupAdd,
    removeCircle,
    cleaning,
};

void drawMemberIcon(QPainter& p, MemberIcon icon, const QColor& color);
using GroupMembersIcons = IconPainter<MemberIcon, drawMemberIcon>;

}  // namespace quorvel
