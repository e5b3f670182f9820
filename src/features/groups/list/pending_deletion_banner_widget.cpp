/*
 * Shows a count, a button and a foldable list of message lines. setEntries() replaces the count
 * and the lines together, while setExpanded() only shows or hides the body, so the two can be
 * called in either order and a folded panel stays folded when its entries change. Showing or
 * hiding the panel as a whole is left to its owner: an empty list still gives the title "0 groups
 * pending deletion".
 */
#include "features/groups/list/pending_deletion_banner_widget.h"

#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

namespace quorvel {

PendingDeletionBanner::PendingDeletionBanner(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("PendingDeletionBanner"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 8, 10);
    column->setSpacing(4);

    auto* header = new QHBoxLayout();
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("PendingDeletionTitle"));
    header->addWidget(title_, 1);
    open_ = new QPushButton(QStringLiteral("Recently Deleted"), this);
    open_->setProperty("variant", "text");
    open_->setCursor(Qt::PointingHandCursor);
    open_->setAccessibleName(QStringLiteral("Open Recently Deleted"));
    header->addWidget(open_);
    connect(open_, &QPushButton::clicked, this, &PendingDeletionBanner::recentlyDeletedRequested);
    toggle_ = new QToolButton(this);
    toggle_->setAutoRaise(true);
    // Set by hand to match expanded_, which starts true, because the constructor does not go
    // through setExpanded().
    toggle_->setAccessibleName(QStringLiteral("Hide details"));
    toggle_->setToolTip(toggle_->accessibleName());
    header->addWidget(toggle_);
    column->addLayout(header);
    connect(toggle_, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });

    body_ = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 8, 0);
    bodyLayout_->setSpacing(4);
    column->addWidget(body_);
    refreshToggleIcon();
}

void PendingDeletionBanner::setEntries(const std::vector<PendingDeletion>& entries) {
    const int count = static_cast<int>(entries.size());
    // One entry reads "1 group pending deletion", three read "3 groups pending deletion".
    title_->setText(QString::number(count) +
                    (count == 1 ? QStringLiteral(" group") : QStringLiteral(" groups")) +
                    QStringLiteral(" pending deletion"));
    while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
        // Taking an item out of the layout does not remove its label from body_. Deleting the
        // label at once means that lines() called straight afterwards returns just the new
        // entries.
        delete item->widget();
        delete item;
    }
    for (const PendingDeletion& entry : entries) {
        auto* line = new QLabel(entry.message(), body_);
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        bodyLayout_->addWidget(line);
    }
    refreshToggleIcon();
}

QStringList PendingDeletionBanner::lines() const {
    QStringList texts;
    // Relies on body_ holding nothing but the entry labels, which are found in the order they were
    // created. Another label placed there would turn up among the lines.
    for (QLabel* line : body_->findChildren<QLabel*>()) texts << line->text();
    return texts;
}

void PendingDeletionBanner::setExpanded(bool expanded) {
    expanded_ = expanded;
    body_->setVisible(expanded);
    toggle_->setAccessibleName(expanded ? QStringLiteral("Hide details") : QStringLiteral("Show details"));
    toggle_->setToolTip(toggle_->accessibleName());
    refreshToggleIcon();
}

void PendingDeletionBanner::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // The icon is a pixmap with its colour already drawn in, so it has to be made anew.
    if (event->type() == QEvent::PaletteChange) refreshToggleIcon();
}

// The panel's colours come from the theme's style sheet; only the drawn chevron follows by hand.
void PendingDeletionBanner::refreshToggleIcon() {
    QPixmap chevron =
        AppIcons::pixmap(AppIcon::chevronDown, AppThemes::current().colors.onErrorContainer, 18);
    if (expanded_) chevron = chevron.transformed(QTransform().rotate(180));
    toggle_->setIcon(QIcon(chevron));
}

}  // namespace quorvel
