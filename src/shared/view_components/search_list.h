#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QListWidget;
class QVBoxLayout;
class QWidget;

namespace quorvel {

// A search field over the list it narrows, and the line shown instead of the list when nothing matches, added
// to column: the frame the currency dialogs share. The field carries the magnifier (kept in the theme's
// colour) and a named clear cross; Up and Down in it move into the list, onto its first row when none is
// current.
struct SearchList {
    QLineEdit* search = nullptr;
    QListWidget* list = nullptr;
    QLabel* empty = nullptr;

    static SearchList add(QWidget* owner, QVBoxLayout* column, const QString& placeholder,
                          const QString& listName, const QString& emptyText);
    // Shows the list, or the empty line when the list has no rows.
    void showRowsOrEmpty() const;
};

}  // namespace quorvel
