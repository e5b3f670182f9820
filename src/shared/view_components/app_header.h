#pragma once

#include <QFrame>
#include <QList>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace quorvel {

class AppMenu;

// The top bar of every screen (height 56): an automatic back button on pushed screens, the title (and an
// optional subtitle), the screen's actions, and the global menu as the last action.
class AppHeader : public QFrame {
    Q_OBJECT
  public:
    static constexpr int kHeight = 56;

    explicit AppHeader(const QString& title, const QString& subtitle = {},
                       const QList<QWidget*>& actions = {}, bool automaticallyImplyLeading = true,
                       QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    QString title() const;
    QString subtitle() const;

    // The actions as shown: the caller's, then the global menu.
    QList<QWidget*> actionWidgets() const { return actions_; }
    AppMenu* menu() const { return menu_; }
    QToolButton* backButton() const { return back_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void updateTitleStyle();
    void updateBackButton();
    void updateIcons();

    bool automaticallyImplyLeading_;
    QToolButton* back_;
    QLabel* title_;
    QLabel* subtitle_;
    QList<QWidget*> actions_;
    AppMenu* menu_;
};

}  // namespace quorvel
