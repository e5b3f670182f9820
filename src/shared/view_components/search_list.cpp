/*
 * A search field, a list and a line for the empty case are built into one column, with a key
 * watcher attached to the field. The caller gets the three widgets back, fills the list itself,
 * and calls showRowsOrEmpty() after each change of rows to swap the list and the line.
 */
#include "shared/view_components/search_list.h"

#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/clear_button.h"
#include "shared/view_components/search_field_icon.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Watches the field: the arrow keys into the list, and the magnifier redrawn when the theme changes.
class SearchListKeys : public QObject {
  public:
    SearchListKeys(QLineEdit* search, QListWidget* list) : QObject(search), search_(search), list_(list) {}

    void refreshIcon() const {
        setSearchIcon(search_,
                      AppIcons::icon(AppIcon::search, AppThemes::current().colors.onSurfaceVariant, 18));
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange) {
            refreshIcon();
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // With no rows the key is left to the field, and focus stays there.
            if ((key == Qt::Key_Down || key == Qt::Key_Up) && list_->count() > 0) {
                list_->setFocus();
                if (!list_->currentItem()) list_->setCurrentRow(0);
                // The key is used up by the move itself, so a row that was already current stays
                // current.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QLineEdit* search_;
    QListWidget* list_;
};

}  // namespace

SearchList SearchList::add(QWidget* owner, QVBoxLayout* column, const QString& placeholder,
                           const QString& listName, const QString& emptyText) {
    SearchList parts;
    parts.search = new QLineEdit(owner);
    // Only the visible hint gets the ellipsis: "Search currency" is shown as "Search currency…"
    // but heard without it.
    parts.search->setPlaceholderText(placeholder + QStringLiteral("…"));
    parts.search->setAccessibleName(placeholder);
    enableClearButton(parts.search, QStringLiteral("Clear search"));
    column->addWidget(parts.search);

    parts.list = new QListWidget(owner);
    parts.list->setAccessibleName(listName);
    // The view then measures one row and takes its size for all, so rows of differing heights must
    // not be added.
    parts.list->setUniformItemSizes(true);
    parts.list->setMouseTracking(true);
    parts.list->setFrameShape(QFrame::NoFrame);
    parts.list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    column->addWidget(parts.list, 1);

    parts.empty = new QLabel(emptyText, owner);
    parts.empty->setAlignment(Qt::AlignCenter);
    parts.empty->setProperty("role", "muted");
    parts.empty->hide();
    // It has the same stretch as the list, so whichever of the two is visible fills the space
    // under the field.
    column->addWidget(parts.empty, 1);

    // A child of the field, so it lives as long as the field does. It keeps a plain pointer to the
    // list, which must still exist when the field receives keys.
    auto* keys = new SearchListKeys(parts.search, parts.list);
    parts.search->installEventFilter(keys);
    keys->refreshIcon();
    return parts;
}

void SearchList::showRowsOrEmpty() const {
    const bool none = list->count() == 0;
    list->setVisible(!none);
    empty->setVisible(none);
}

}  // namespace quorvel
