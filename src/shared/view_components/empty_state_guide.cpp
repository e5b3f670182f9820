/*
 * Lays out a centred, scrollable welcome page once, in the constructor, and afterwards redraws
 * only what depends on the theme. While the page is built, pointRow makes one row for each entry
 * of points() and stores the row's still empty icon label in pointIcons_. refreshIcons then fills
 * in the pixmaps and the hint's colour, and changeEvent runs it again when the style changes.
 * Labels and points are matched by index, so the rows must be built once each and in the order of
 * points().
 */
#include "shared/view_components/empty_state_guide.h"

#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quorvel {

namespace {
// In pixels. On a wider page the column stops growing here and the space left over is shared by
// the stretches on both sides.
constexpr int kMaxContentWidth = 520;
}

// The list is built on the first call and lives until the program ends, so references to its
// entries stay valid. Its order is both the order of the rows and the index refreshIcons uses.
const std::vector<EmptyStatePoint>& EmptyStateGuide::points() {
    static const std::vector<EmptyStatePoint> list{
        {AppIcon::receipt, QStringLiteral("Log expenses"),
         QStringLiteral("record who paid and how the cost is split.")},
        {AppIcon::currencyExchange, QStringLiteral("Any currency"),
         QStringLiteral("mix currencies on a trip; balances convert automatically.")},
        {AppIcon::handshake, QStringLiteral("Settle up"),
         QStringLiteral("see the fewest payments needed to clear all debts.")},
    };
    return list;
}

EmptyStateGuide::EmptyStateGuide(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("EmptyStateGuide"));
    // The page follows the width of the viewport, which lets the wrapping labels break their lines
    // instead of making the page scroll sideways.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);

    auto* page = new QWidget();
    auto* outer = new QHBoxLayout(page);
    outer->addStretch(1);
    auto* content = new QWidget(page);
    content->setMaximumWidth(kMaxContentWidth);
    // With stretches of 1, 100 and 1, a narrow page gives the column about 98% of the spare width;
    // past the maximum width the two sides grow equally and keep it centred.
    outer->addWidget(content, 100);
    outer->addStretch(1);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 32, 24, 32);
    column->setSpacing(12);
    // Together with the stretch that ends the column, this centres the content vertically when the
    // viewport is taller than it needs.
    column->addStretch(1);

    groupIcon_ = new QLabel(content);
    groupIcon_->setAlignment(Qt::AlignCenter);
    column->addWidget(groupIcon_);

    auto* title = new QLabel(QStringLiteral("No groups yet"), content);
    title->setProperty("role", "titleLarge");
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    auto* text = new QLabel(
        QStringLiteral(
            "Groups are where you and the people you share costs with track expenses and settle up."),
        content);
    text->setProperty("role", "muted");
    text->setStyleSheet(QStringLiteral("font-size: 14px;"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    column->addSpacing(8);

    auto* card = new QFrame(content);
    card->setProperty("role", "card");
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(14);
    // Each call also appends to pointIcons_, so a second pass over the points would leave more
    // labels than points.
    for (const EmptyStatePoint& point : points()) rows->addWidget(pointRow(point, card));
    column->addWidget(card);
    column->addSpacing(8);

    auto* hint = new QWidget(content);
    auto* hintRow = new QHBoxLayout(hint);
    hintRow->setContentsMargins(0, 0, 0, 0);
    hintRow->setSpacing(6);
    hintRow->addStretch(1);
    tapIcon_ = new QLabel(hint);
    hintRow->addWidget(tapIcon_);
    auto* hintText = new QLabel(QStringLiteral("Tap + to create your first group."), hint);
    // refreshIcons finds the label by this name, so the two strings must stay the same.
    hintText->setObjectName(QStringLiteral("EmptyStateHint"));
    hintRow->addWidget(hintText);
    hintRow->addStretch(1);
    column->addWidget(hint);
    column->addStretch(1);

    // The scroll area takes ownership of the page, which already has its layout at this point.
    setWidget(page);
    // This has to come after the layout code, because groupIcon_ and tapIcon_ hold no usable
    // pointer until they are assigned there.
    refreshIcons();
}

// The returned row belongs to parent. Its icon label has no picture until refreshIcons runs.
QWidget* EmptyStateGuide::pointRow(const EmptyStatePoint& point, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* icon = new QLabel(row);
    icon->setAlignment(Qt::AlignTop);
    pointIcons_.push_back(icon);
    // Top alignment keeps the icon beside the first line when the text wraps onto several.
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QLabel(row);
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    // Both strings are escaped because the label reads rich text: an "&" or "<" in them is shown
    // as typed. Passing them to one arg call fills both places in a single pass, so a "%2" inside
    // the title would not be replaced.
    text->setText(QStringLiteral("<span style=\"font-weight:600\">%1</span>&nbsp;&nbsp;%2")
                      .arg(point.title.toHtmlEscaped(), point.text.toHtmlEscaped()));
    // Plain words without the markup, for a screen reader.
    text->setAccessibleName(point.title + QStringLiteral("  ") + point.text);
    layout->addWidget(text, 1);
    return row;
}

void EmptyStateGuide::refreshIcons() {
    const AppTheme& theme = AppThemes::current();
    // A copy, so that the lower alpha stays out of the theme's own colour.
    QColor faded = theme.colors.primary;
    faded.setAlphaF(0.75);
    groupIcon_->setPixmap(AppIcons::pixmap(AppIcon::group, faded, 72));
    for (std::size_t i = 0; i < pointIcons_.size(); ++i) {
        pointIcons_[i]->setPixmap(AppIcons::pixmap(points()[i].icon, theme.colors.primary, 20));
    }
    tapIcon_->setPixmap(AppIcons::pixmap(AppIcon::tap, theme.hintGrey, 16));
    if (auto* hintText = findChild<QLabel*>(QStringLiteral("EmptyStateHint"))) {
        hintText->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(theme.hintGrey.name()));
    }
}

void EmptyStateGuide::changeEvent(QEvent* event) {
    // The style sheet that refreshIcons sets goes to the hint label, a child, so it does not bring
    // this event back to the guide.
    if (event->type() == QEvent::StyleChange) refreshIcons();
    QScrollArea::changeEvent(event);
}

}  // namespace quorvel
