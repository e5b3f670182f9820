#pragma once

class QIcon;
class QLineEdit;

namespace quorvel {

// Puts the magnifier at the start of a search field, or changes the one there (for a theme change): the
// action stays, since removing it deletes its button while a theme change may be walking every widget. The
// button is heard as "Search", not as a nameless button.
void setSearchIcon(QLineEdit* field, const QIcon& icon);

}  // namespace quorvel
