/*
 * Builds the bar at the top of a screen as one row: back button, titles, the caller's actions and
 * the menu. The constructor lays everything out once; later calls change only texts, visibility
 * and icons. Whether the back button shows depends on the surrounding Navigator, so it is decided
 * when the header is shown, not when it is built. Theme colours are baked into the icon, so style
 * and palette changes draw it again.
 */
#include "shared/view_components/app_header.h"

#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_menu.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/tab_order.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

AppHeader::AppHeader(const QString& title, const QString& subtitle, const QList<QWidget*>& actions,
                     bool automaticallyImplyLeading, QWidget* parent)
    : QFrame(parent),
      automaticallyImplyLeading_(automaticallyImplyLeading),
      back_(new QToolButton(this)),
      title_(new QLabel(title, this)),
      subtitle_(new QLabel(subtitle, this)),
      menu_(new AppMenu(this)) {
    setObjectName(QStringLiteral("AppHeader"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    back_->setToolTip(QStringLiteral("Back"));
    back_->setAccessibleName(QStringLiteral("Back"));
    back_->setIconSize(QSize(24, 24));
    // Hidden until showEvent() finds out whether there is a screen to go back from.
    back_->hide();
    connect(back_, &QToolButton::clicked, this, [this] {
        // The navigator is looked up at the click, since the header may have been placed in one
        // after construction. Without one the click does nothing.
        if (Navigator* navigator = Navigator::of(this))
            navigator->popScreen(navigator->screenOf(this), false);
    });

    title_->setObjectName(QStringLiteral("AppHeaderTitle"));
    subtitle_->setObjectName(QStringLiteral("AppHeaderSubtitle"));
    // A QLabel guesses the format by default, so a title containing markup would otherwise be
    // shown as rich text.
    title_->setTextFormat(Qt::PlainText);
    subtitle_->setTextFormat(Qt::PlainText);
    auto* titles = new QVBoxLayout();
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(0);
    // Equal stretches above and below keep the titles vertically centred, with or without the
    // subtitle.
    titles->addStretch(1);
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    titles->addStretch(1);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);
    row->addWidget(back_);
    row->addSpacing(8);
    row->addLayout(titles, 1);
    // The caller's list is copied; the menu always comes last.
    actions_ = actions;
    actions_.append(menu_);
    // Tab goes left to right: back, the screen's actions, the menu.
    std::vector<QWidget*> tabs{back_};
    for (QWidget* action : actions_) {
        // The header becomes the parent of the caller's widgets and so deletes them with itself.
        // The list must hold no null pointers.
        action->setParent(this);
        row->addWidget(action);
        // Tests one bit of the policy: Qt::StrongFocus contains it and joins the chain,
        // Qt::ClickFocus does not.
        if (action->focusPolicy() & Qt::TabFocus) tabs.push_back(action);
    }
    chainTabOrder(tabs);
    orderChildrenAsLaidOut(this);
    updateTitleStyle();
    updateIcons();
}

void AppHeader::setTitle(const QString& title) { title_->setText(title); }

void AppHeader::setSubtitle(const QString& subtitle) {
    subtitle_->setText(subtitle);
    updateTitleStyle();
}

QString AppHeader::title() const { return title_->text(); }

QString AppHeader::subtitle() const { return subtitle_->text(); }

// An empty subtitle is hidden and the title grows from 17px bold to 22px regular, so this must run
// after each change of the subtitle.
void AppHeader::updateTitleStyle() {
    const bool hasSubtitle = !subtitle_->text().isEmpty();
    subtitle_->setVisible(hasSubtitle);
    title_->setStyleSheet(hasSubtitle ? QStringLiteral("font-size: 17px; font-weight: 700;")
                                      : QStringLiteral("font-size: 22px; font-weight: 400;"));
    subtitle_->setStyleSheet(QStringLiteral("font-size: 11px;"));
}

void AppHeader::updateBackButton() {
    Navigator* navigator = Navigator::of(this);
    back_->setVisible(automaticallyImplyLeading_ && navigator && navigator->screenOf(this));
}

void AppHeader::updateIcons() {
    back_->setIcon(AppIcons::icon(AppIcon::arrowBack, AppThemes::current().headerForeground));
}

void AppHeader::showEvent(QShowEvent* event) {
    updateBackButton();
    QFrame::showEvent(event);
}

void AppHeader::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) updateIcons();
    QFrame::changeEvent(event);
}

}  // namespace quorvel
