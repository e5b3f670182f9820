#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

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

class GroupMembersIcons {
  public:
    static QPixmap pixmap(MemberIcon icon, const QColor& color, int size, qreal devicePixelRatio = 2.0);
    static QIcon icon(MemberIcon icon, const QColor& color, int size = 24);
};

}  // namespace quorvel
