/*
 * Paints the rows of a TotalBalanceRows model as cards, section headers and tiles in a QListView.
 * The view hands size and paint requests to one delegate, which reads what a row shows from the
 * model's roles and looks the theme up afresh on every paint. Row heights come from rowHeight(),
 * and the painting code places text and icons by fixed pixel offsets inside them, so a height and
 * its offsets have to change together. No row state is kept between paints; a palette or style
 * change therefore needs nothing more than a repaint.
 */
#include "features/groups/reports/total_balance_list_view.h"

#include "features/groups/detail/group_detail_icons.h"
#include "features/groups/reports/total_balance_rows.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

namespace quorvel {

namespace {

using Kind = TotalBalanceRows::Kind;
using Tone = TotalBalanceRows::Tone;
using Glyph = TotalBalanceRows::Glyph;

constexpr int kMaxWidth = 720;

struct ToneColours {
    QColor strong;  // text and icons
    QColor tint;    // card background
};

// Used for the tiles: strong colours the amount and the glyph, tint fills the card only for the
// kinds that ask for it. The overall card and the section headers take their colours straight from
// the theme.
ToneColours coloursOf(Tone tone, const AppTheme& theme) {
    switch (tone) {
        case Tone::positive:
            return {theme.onPositiveContainer, theme.positiveContainer};
        case Tone::negative:
            return {theme.negative, theme.negativeContainer};
        case Tone::owing:
            return {theme.caution, theme.owingContainer};
        case Tone::plain:
            break;
    }
    // Tone::plain ends here, and so would a role value outside the enum, since the switch has no
    // default.
    return {theme.colors.onSurface, theme.cardBackground};
}

// Returns a null pixmap for Glyph::avatar, which has no icon: the tile code draws a disc with a
// letter instead and never gets here for it.
QPixmap glyphPixmap(Glyph glyph, const QColor& colour, int size) {
    switch (glyph) {
        case Glyph::check:
            return DetailIcons::pixmap(DetailIcon::checkCircle, colour, size);
        case Glyph::arrowDown:
            return AppIcons::pixmap(AppIcon::arrowDown, colour, size);
        case Glyph::arrowUp:
            return AppIcons::pixmap(AppIcon::arrowUp, colour, size);
        case Glyph::swap:
            return DetailIcons::pixmap(DetailIcon::swap, colour, size);
        case Glyph::people:
            return AppIcons::pixmap(AppIcon::group, colour, size);
        case Glyph::arrowCircle:
            return DetailIcons::pixmap(DetailIcon::arrowForward, colour, size);
        case Glyph::avatar:
            break;
    }
    return {};
}

class TileDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {option.rect.width(),
                TotalBalanceListView::rowHeight(index.data(TotalBalanceRows::KindRole).toInt())};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const AppTheme& theme = AppThemes::current();
        const auto kind = Kind(index.data(TotalBalanceRows::KindRole).toInt());
        const auto tone = Tone(index.data(TotalBalanceRows::ToneRole).toInt());
        const auto glyph = Glyph(index.data(TotalBalanceRows::GlyphRole).toInt());
        const bool mine = index.data(TotalBalanceRows::MineRole).toBool();
        const QString title = index.data(Qt::DisplayRole).toString();
        const QString subtitle = index.data(TotalBalanceRows::SubtitleRole).toString();
        const QString amount = index.data(TotalBalanceRows::AmountRole).toString();
        const ToneColours colours = coloursOf(tone, theme);

        // The same painter goes on to the next row, so pen, brush, font and render hint must be
        // put back. Every case leaves the switch by break to reach restore(); an early return
        // would skip it.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Centre a column of at most kMaxWidth, like the other lists.
        QRect area = option.rect.adjusted(16, 0, -16, 0);
        // Example: a row 1000 px wide at x = 0 gives an area of 968 px with its centre at 499,
        // which is cut to 720 px starting at x = 139. Narrower rows just keep the 16 px margins.
        if (area.width() > kMaxWidth)
            area = QRect(area.center().x() - kMaxWidth / 2, area.y(), kMaxWidth, area.height());
        QFont base = option.font;
        // Keeps the family of the view's font but sets sizes in pixels, because the row heights
        // they must fit into are in pixels too.
        const auto fontOf = [&base](int px, bool bold) {
            QFont f = base;
            f.setPixelSize(px);
            f.setBold(bold);
            return f;
        };
        const bool focused = option.state & QStyle::State_HasFocus;

        switch (kind) {
            case Kind::overall: {
                const QRectF card = QRectF(area).adjusted(0, 12, 0, -8);
                p->setPen(Qt::NoPen);
                // Only a negative tone changes the fill; owing and plain share the positive one.
                p->setBrush(tone == Tone::negative ? theme.negativeFill : theme.positiveFill);
                p->drawRoundedRect(card, theme.cardRadius, theme.cardRadius);
                const QRectF iconBox(card.left() + 20, card.center().y() - 20, 40, 40);
                QColor halo = theme.onStatusFill;  // a faint disc behind the mark
                halo.setAlpha(50);
                p->setBrush(halo);
                p->drawEllipse(iconBox);
                p->drawPixmap(iconBox.adjusted(8, 8, -8, -8).toRect(),
                              glyphPixmap(glyph, theme.onStatusFill, 24));
                // The 112 px row leaves a card of 92 px and a text box of 60 px. The title sits on
                // the bottom of the upper 30 px and the subtitle starts 4 px below the middle, so
                // the two lines stay together around the card's centre.
                const QRectF text = card.adjusted(76, 16, -16, -16);
                p->setPen(theme.onStatusFill);
                p->setFont(fontOf(20, true));
                p->drawText(text.adjusted(0, 0, 0, -text.height() / 2), Qt::AlignLeft | Qt::AlignBottom,
                            title);
                p->setFont(fontOf(13, false));
                p->drawText(text.adjusted(0, text.height() / 2 + 4, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                            subtitle);
                break;
            }
            case Kind::section: {
                // A 62 px row leaves 46 px here, split into 23 px for the title and 23 px for the
                // subtitle.
                const QRectF box = QRectF(area).adjusted(0, 14, 0, -2);
                p->drawPixmap(QRectF(box.left(), box.top() + 2, 22, 22).toRect(),
                              glyphPixmap(glyph, theme.colors.primary, 22));
                p->setPen(theme.colors.onSurface);
                p->setFont(fontOf(16, true));
                p->drawText(box.adjusted(32, 0, 0, -box.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                            title);
                p->setPen(theme.colors.onSurfaceVariant);
                p->setFont(fontOf(12, false));
                p->drawText(box.adjusted(32, box.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                            subtitle);
                break;
            }
            case Kind::settlement:
            case Kind::noSettlements:
            case Kind::balance: {
                const QRectF card = QRectF(area).adjusted(0, 4, 0, -4);
                QColor background = theme.cardBackground;
                // The order decides: the tint replaces the plain background first, then the user's
                // own row overrides both. An owing settlement that is mine thus gets
                // primaryContainer, while its amount and glyph keep the tone's strong colour.
                if (kind == Kind::noSettlements || (kind == Kind::settlement && tone == Tone::owing))
                    background = colours.tint;
                if (mine) background = theme.colors.primaryContainer;
                if (mine) {  // raised: a soft shadow under the card
                    p->setPen(Qt::NoPen);
                    QColor shadow = theme.colors.shadow;
                    shadow.setAlpha(theme.mode == AppThemeMode::dark ? 90 : 40);
                    p->setBrush(shadow);
                    // Must be drawn before the card, which then covers all but the 2.5 px sticking
                    // out below.
                    p->drawRoundedRect(card.translated(0, 2.5), theme.cardRadius, theme.cardRadius);
                }
                p->setPen(theme.cardBorderWidth > 0 ? QPen(theme.cardBorder, theme.cardBorderWidth)
                                                    : QPen(theme.divider, 1));
                p->setBrush(background);
                // A pen is centred on its path, so the half-pixel inset keeps a 1 px border on
                // whole pixels and inside the card.
                p->drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), theme.cardRadius, theme.cardRadius);

                const QColor onCard = mine ? theme.colors.onPrimaryContainer : theme.colors.onSurface;
                const QRectF lead(card.left() + 14, card.center().y() - 18, 36, 36);
                if (glyph == Glyph::avatar) {
                    p->setPen(Qt::NoPen);
                    p->setBrush(mine ? theme.colors.primary : theme.colors.secondaryContainer);
                    p->drawEllipse(lead);
                    p->setPen(mine ? theme.colors.onPrimary : theme.colors.onSecondaryContainer);
                    p->setFont(fontOf(15, true));
                    const QString letter = title.isEmpty() ? QStringLiteral("?") : title.left(1).toUpper();
                    p->drawText(lead, Qt::AlignCenter, letter);
                } else {
                    if (glyph == Glyph::arrowCircle) {
                        p->setPen(QPen(colours.strong, 1.5));
                        p->setBrush(Qt::NoBrush);
                        p->drawEllipse(lead.adjusted(2, 2, -2, -2));
                    }
                    // The 36 px box shrinks to 24 px, the pixmap's own size, or to 18 px for the
                    // arrow so that it fits inside its 32 px ring.
                    const qreal inset = glyph == Glyph::arrowCircle ? 9 : 6;
                    p->drawPixmap(lead.adjusted(inset, inset, -inset, -inset).toRect(),
                                  glyphPixmap(glyph, colours.strong, 24));
                }
                const QFont amountFont = fontOf(15, true);
                const int amountWidth = QFontMetrics(amountFont).horizontalAdvance(amount) + 4;
                // Reserves room for the amount before the title is laid out. An amount 70 px wide
                // gives amountWidth 74, so the title ends 92 px from the card's right edge and the
                // amount starts at 86 px, a gap of 6 px.
                const QRectF text = card.adjusted(62, 0, -(amountWidth + 18), 0);
                p->setPen(kind == Kind::noSettlements ? colours.strong : onCard);
                // Has to be set before the title is elided, because the elision measures with the
                // painter's current font.
                p->setFont(fontOf(14, mine || kind == Kind::noSettlements));
                p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                            QFontMetrics(p->font()).elidedText(title, Qt::ElideRight, int(text.width())));
                if (!amount.isEmpty()) {
                    p->setPen(colours.strong);
                    p->setFont(amountFont);
                    p->drawText(card.adjusted(0, 0, -16, 0), Qt::AlignRight | Qt::AlignVCenter, amount);
                }
                if (focused) {
                    p->setPen(QPen(theme.colors.primary, 2));
                    p->setBrush(Qt::NoBrush);
                    p->drawRoundedRect(card.adjusted(1, 1, -1, -1), theme.cardRadius, theme.cardRadius);
                }
                break;
            }
        }
        p->restore();
    }
};

}  // namespace

// The view takes ownership of neither the model nor the delegate. The delegate is freed as a child
// of the view; rows stays the caller's to manage.
TotalBalanceListView::TotalBalanceListView(TotalBalanceRows* rows, QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("TotalBalanceList"));
    setModel(rows);
    setItemDelegate(new TileDelegate(this));
    setFrameShape(QFrame::NoFrame);
    // The current row can still move by keyboard, and the focus ring painted on tiles shows where
    // it is.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Heights differ by kind; with uniform sizes the view would apply one row's height to all.
    setUniformItemSizes(false);
    setMouseTracking(false);
    viewport()->setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("Balances"));
}

// Takes an int because the delegate passes the raw role value. A value outside the enum gets the
// tile height of 64.
int TotalBalanceListView::rowHeight(int kind) {
    switch (Kind(kind)) {
        case Kind::overall:
            return 112;
        case Kind::section:
            return 62;
        case Kind::settlement:
        case Kind::noSettlements:
            return 64;
        case Kind::balance:
            return 64;
    }
    return 64;
}

void TotalBalanceListView::changeEvent(QEvent* event) {
    QListView::changeEvent(event);
    // Scroll areas show their content on the viewport, so update() on the view itself would not
    // repaint the rows.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) viewport()->update();
}

}  // namespace quorvel
