#pragma once

#include "shared/themes/app_icons.h"

#include <QToolButton>

#include <functional>
#include <utility>
#include <vector>

class QMenu;

namespace quorvel {

// The entries of the global menu, in their order.
enum class MenuAction { profile, currencyConverter, exchangeRateHistory, tipCalculator, signOut };

// The global menu every screen header carries as its last action. What an entry does is the frame's: it
// sets the handler once it exists; before that an entry does nothing.
class AppMenu : public QToolButton {
    Q_OBJECT
  public:
    using Handler = std::function<void(AppMenu& menu, MenuAction which)>;
    static void setHandler(Handler handler);

    explicit AppMenu(QWidget* parent = nullptr);

    QMenu* entries() const { return menu_; }
    QAction* action(MenuAction which) const;
    // A screen's own entry above the shared ones, drawn with an icon like theirs.
    QAction* addLeadingEntry(AppIcon icon, const QString& text);

  protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void run(MenuAction which);
    void updateIcons();

    QMenu* menu_;
    std::vector<std::pair<MenuAction, QAction*>> actions_;
    std::vector<std::pair<AppIcon, QAction*>> leadingEntries_;
};

}  // namespace quorvel
