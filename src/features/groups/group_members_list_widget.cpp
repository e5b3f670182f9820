/*
 * Draws the member list's rows by hand and turns clicks, context-menu requests and keys on them
 * into signals. The model supplies the rows, MembersDelegate paints them, and geometryFor() places
 * their parts both for painting and for the hit tests, so a layout change made there moves both
 * together. The buttons are only drawn, not widgets, which is why cursor shape, clicks and
 * keyboard access are handled here. Photos load lazily: painting a row asks photoLoader() for a
 * hidden UserAvatar, whose photoLoadFinished signal repaints the viewport.
 */
#include "features/groups/group_members_list_widget.h"

#include "features/groups/group_members_icons.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/user_avatar.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>

namespace quorvel {

namespace {

// Sizes are in pixels. Painting also uses fixed offsets inside a row, such as text baselines 28
// and 48 below the top of a 64 pixel person row, so a changed height means moving those too.
constexpr int kPersonHeight = 64;
constexpr int kHeadingHeight = 44;
constexpr int kNoteHeight = 40;
constexpr int kSide = 16;
constexpr int kAvatar = 40;
constexpr int kIconButton = 36;

// The rects share the coordinates of the row rect they were computed from. One left null means the
// row has no such part: painting tests isNull(), and a null rect contains no point, so hit tests
// need no check of the row kind.
struct RowGeometry {
    QRect avatar, text, balance, eye, menu, add;
};

QFont sizedFont(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The list draws on a transparent base, so the theme, not the palette, says whether the page is dark.
bool isDark() { return AppThemes::current().colors.surface.lightness() < 128; }

QString addButtonText() { return QStringLiteral("Add to group"); }

// Places the parts from the right edge inwards and leaves the rest to the text. For a member row
// 400 wide at x 0, the menu button spans 356 to 391 and the eye 319 to 354; a balance 60 wide then
// spans 256 to 315, and the text gets 180 pixels from x 68. QRect::right() is left + width - 1,
// hence the + 1 terms.
RowGeometry geometryFor(const QRect& rect, const GroupMembersRow& row, const QFont& font) {
    RowGeometry g;
    const int midY = rect.center().y();
    g.avatar = QRect(rect.left() + kSide, midY - kAvatar / 2 + 1, kAvatar, kAvatar);
    int right = rect.right() - 8;
    if (row.kind == GroupMembersRow::Kind::member) {
        g.menu = QRect(right - kIconButton + 1, midY - kIconButton / 2 + 1, kIconButton, kIconButton);
        right = g.menu.left() - 2;
        if (row.eye != GroupMembersRow::Eye::none) {
            g.eye = QRect(right - kIconButton + 1, midY - kIconButton / 2 + 1, kIconButton, kIconButton);
            right = g.eye.left() - 4;
        }
        if (!row.balanceText.isEmpty()) {
            // Measured in the font that paint() uses for the balance; if the two differ, the
            // amount can be cut off or leave a gap.
            const int width =
                QFontMetrics(sizedFont(font, 12, QFont::DemiBold)).horizontalAdvance(row.balanceText) + 4;
            g.balance = QRect(right - width + 1, midY - 10, width, 20);
            right = g.balance.left() - 8;
        }
    } else if (row.kind == GroupMembersRow::Kind::otherUser) {
        // The 48 extra pixels cover the 30 before the label, which hold the icon, the 10 after it,
        // and 8 to spare. paint() repeats the 30 and 10 when it draws the label.
        const int width =
            QFontMetrics(sizedFont(font, 13, QFont::DemiBold)).horizontalAdvance(addButtonText()) + 18 + 30;
        g.add = QRect(right - width + 1, midY - 16, width, 32);
        right = g.add.left() - 8;
    }
    const int textLeft = g.avatar.right() + 13;
    // A narrow list can leave less than nothing between avatar and buttons, so the width stops at
    // 0 rather than going negative.
    g.text = QRect(textLeft, rect.top(), std::max(0, right - textLeft), rect.height());
    return g;
}

struct BadgeColours {
    QColor foreground, background;
};

// Only the rate tone follows the theme's colour scheme; the others are fixed pairs, one for dark
// pages and one for light.
BadgeColours badgeColours(GroupMembersRow::BadgeTone tone, bool dark) {
    using Tone = GroupMembersRow::BadgeTone;
    const ColorScheme& c = AppThemes::current().colors;
    switch (tone) {
        case Tone::admin:
            return dark ? BadgeColours{QColor(0x90CAF9), QColor(0x0D2F52)}
                        : BadgeColours{QColor(0x1565C0), QColor(0xE3F2FD)};
        case Tone::excluded:
            return dark ? BadgeColours{QColor(0xE0E0E0), QColor(0x424242)}
                        : BadgeColours{QColor(0x424242), QColor(0xEEEEEE)};
        case Tone::rate:
            return {c.onTertiaryContainer, c.tertiaryContainer};
        case Tone::guest:
            return dark ? BadgeColours{QColor(0xFFB74D), QColor(0x4A2800)}
                        : BadgeColours{QColor(0xE65100), QColor(0xFFF3E0)};
        case Tone::invited:
            return dark ? BadgeColours{QColor(0x81D4FA), QColor(0x0A3550)}
                        : BadgeColours{QColor(0x0D47A1), QColor(0xE1F5FE)};
    }
    // Reached only if the tone holds a value outside the enumerators handled above; both colours
    // are then invalid.
    return {};
}

// The list is both the QObject parent, which deletes the delegate, and the source of the model,
// focus, font and photo loaders. The delegate therefore works only with a GroupMembersListWidget.
class MembersDelegate : public QStyledItemDelegate {
  public:
    explicit MembersDelegate(GroupMembersListWidget* list) : QStyledItemDelegate(list), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const GroupMembersRow& row = list_->membersModel()->row(index.row());
        switch (row.kind) {
            case GroupMembersRow::Kind::heading:
                return {200, kHeadingHeight};
            case GroupMembersRow::Kind::note:
                return {200, kNoteHeight};
            // Covers members and other users, which share one height.
            default:
                return {200, kPersonHeight};
        }
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const GroupMembersRow& row = list_->membersModel()->row(index.row());
        const QPalette& palette = option.palette;
        const bool dark = isDark();
        const QColor text = palette.color(QPalette::Text);
        QColor muted = text;
        muted.setAlphaF(0.62);
        // Paired with a restore() on both ways out, the early return for headings and notes
        // included; the view goes on to use the same painter for other rows.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect rect = option.rect;

        if (row.kind == GroupMembersRow::Kind::heading || row.kind == GroupMembersRow::Kind::note) {
            if (row.divider) {
                p->setPen(QPen(AppThemes::current().divider, 1));
                p->drawLine(rect.left() + kSide, rect.top() + 6, rect.right() - kSide, rect.top() + 6);
            }
            p->setPen(muted);
            p->setFont(
                sizedFont(option.font, row.kind == GroupMembersRow::Kind::heading ? 13 : 14,
                          row.kind == GroupMembersRow::Kind::heading ? QFont::DemiBold : QFont::Normal));
            // With a divider, the text area starts 10 pixels lower, so the text is centred below
            // the line drawn at 6.
            const QRect area = rect.adjusted(kSide, row.divider ? 10 : 0, -kSide, 0);
            p->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, row.text);
            p->restore();
            return;
        }

        // Selection is switched off, so the current index alone marks the keyboard position, and
        // it shows only while the list has focus. A row that is both current and hovered gets the
        // stronger shade.
        const bool current = list_->currentIndex() == index && list_->hasFocus();
        const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
        if (hovered || current) {
            QColor shade = text;
            shade.setAlphaF(current ? 0.10 : 0.05);
            p->setPen(Qt::NoPen);
            p->setBrush(shade);
            p->drawRoundedRect(QRectF(rect).adjusted(4, 2, -4, -2), 10, 10);
        }
        if (current) {
            p->setPen(QPen(AppThemes::current().colors.primary, 2));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(QRectF(rect).adjusted(5, 3, -5, -3), 10, 10);
        }

        const RowGeometry g = geometryFor(rect, row, option.font);
        // Leaves its own pen, brush and perhaps font on the painter, so the steps below set theirs
        // before drawing.
        paintAvatar(p, g.avatar, row);

        // Label and badges on the first line, the address below.
        const QFont titleFont = sizedFont(option.font, 15, QFont::Medium);
        const QFont subtitleFont = sizedFont(option.font, 13);
        const QFontMetrics titleMetrics(titleFont);
        const bool twoLines = !row.subtitle.isEmpty();
        // drawText() with a point takes the baseline, not the top. A lone title is lowered from
        // the middle by about half its ascent so that it looks centred.
        const int titleBaseline =
            twoLines ? rect.top() + 28 : rect.center().y() + titleMetrics.ascent() / 2 - 1;
        QColor titleColour = text;
        if (row.archived) titleColour = muted;
        p->setFont(titleFont);
        p->setPen(titleColour);
        // The title gets at most half the text width, but no less than 40 pixels, so that badges
        // have room beside it. With 180 pixels of text width, a name longer than 90 is elided,
        // whether or not the row has badges.
        const QString title =
            titleMetrics.elidedText(row.text, Qt::ElideRight, std::max(40, g.text.width() / 2));
        p->drawText(QPoint(g.text.left(), titleBaseline), title);
        int x = g.text.left() + titleMetrics.horizontalAdvance(title) + 6;
        const QFont badgeFont = sizedFont(option.font, 10, QFont::DemiBold);
        const QFontMetrics badgeMetrics(badgeFont);
        p->setFont(badgeFont);
        for (const GroupMembersRow::Badge& badge : row.badges) {
            const int width = badgeMetrics.horizontalAdvance(badge.text) + 12;
            // Badges are drawn in the order given and stop at the first that does not fit; a
            // shorter one after it is not tried. The order in row.badges thus decides which are
            // kept in a narrow list.
            if (x + width > g.text.right()) break;
            const QRect box(x, titleBaseline - titleMetrics.ascent() + 1, width, badgeMetrics.height() + 4);
            const BadgeColours colours = badgeColours(badge.tone, dark);
            p->setPen(Qt::NoPen);
            p->setBrush(colours.background);
            p->drawRoundedRect(QRectF(box), 8, 8);
            p->setPen(colours.foreground);
            p->drawText(box, Qt::AlignCenter, badge.text);
            x += width + 4;
        }
        if (twoLines) {
            p->setFont(subtitleFont);
            p->setPen(muted);
            p->drawText(QPoint(g.text.left(), rect.top() + 48),
                        QFontMetrics(subtitleFont).elidedText(row.subtitle, Qt::ElideRight, g.text.width()));
        }

        // Set only for a member whose balanceText is not empty. Every tone other than negative is
        // drawn in green.
        if (!g.balance.isNull()) {
            QColor colour = row.balanceTone == GroupMembersRow::BalanceTone::negative
                                ? (dark ? QColor(0xEF9A9A) : QColor(0xB71C1C))
                                : (dark ? QColor(0x81C784) : QColor(0x1B5E20));
            p->setFont(sizedFont(option.font, 12, QFont::DemiBold));
            p->setPen(colour);
            p->drawText(g.balance, Qt::AlignRight | Qt::AlignVCenter, row.balanceText);
        }
        const QColor iconColour = palette.color(QPalette::Text);
        if (!g.eye.isNull()) {
            const AppIcon eye =
                row.eye == GroupMembersRow::Eye::revealed ? AppIcon::visibility : AppIcon::visibilityOff;
            // Half of the 20 pixel icon is taken off the centre to get its top left corner; a
            // different icon size needs a different offset.
            p->drawPixmap(g.eye.center() - QPoint(10, 10), AppIcons::pixmap(eye, muted, 20));
        }
        if (!g.menu.isNull())
            p->drawPixmap(g.menu.center() - QPoint(10, 10),
                          AppIcons::pixmap(AppIcon::moreVert, iconColour, 20));
        if (!g.add.isNull()) {
            const QColor primary = AppThemes::current().colors.primary;
            const QColor accent = dark ? AppThemes::current().colors.inversePrimary : primary;
            p->setPen(QPen(AppThemes::current().colors.outline, 1));
            p->setBrush(Qt::NoBrush);
            // A radius of 16 is half the button's height of 32, which makes the ends round. The
            // half pixel inset puts the 1 pixel outline on whole pixels.
            p->drawRoundedRect(QRectF(g.add).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
            p->drawPixmap(QPoint(g.add.left() + 10, g.add.center().y() - 8),
                          GroupMembersIcons::pixmap(MemberIcon::personAdd, accent, 16));
            p->setFont(sizedFont(option.font, 13, QFont::DemiBold));
            p->setPen(accent);
            p->drawText(g.add.adjusted(30, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, addButtonText());
        }
        p->restore();
    }

  private:
    // Draws the filled circle first, then one of three things on it: the photo, the initials, or a
    // person icon when the name yields no initials.
    void paintAvatar(QPainter* p, const QRect& box, const GroupMembersRow& row) const {
        const AppTheme& theme = AppThemes::current();
        p->setPen(Qt::NoPen);
        p->setBrush(theme.colors.primaryContainer);
        p->drawEllipse(box);
        if (row.photoUrl && !row.photoUrl->isEmpty()) {
            // The first paint of a row with a photo creates its loader here; later paints get the
            // same one back.
            UserAvatar* loader = list_->photoLoader(row.userId, row.photoUrl);
            if (loader && !loader->photo().isNull()) {
                p->save();
                QPainterPath clip;
                clip.addEllipse(QRectF(box));
                p->setClipPath(clip);
                const QImage& photo = loader->photo();
                // Scales the photo to cover the circle, not to fit inside it. One of 80 x 60
                // becomes 53 x 40 for the 40 pixel box, and the clip cuts off the overhang at both
                // sides.
                const QSize side = photo.size().scaled(box.size(), Qt::KeepAspectRatioByExpanding);
                p->drawImage(QRectF(box.center().x() - side.width() / 2.0,
                                    box.center().y() - side.height() / 2.0, side.width(), side.height()),
                             photo);
                // Lifts the circular clip, which would otherwise hide the text and buttons that
                // paint() draws next.
                p->restore();
            }
            // Also taken while the photo is not available yet, so such a row shows the plain
            // circle and not initials.
            return;
        }
        const QString letters = UserAvatar::initials(row.text);
        if (letters.isEmpty()) {
            p->drawPixmap(box.center() - QPoint(9, 9),
                          AppIcons::pixmap(AppIcon::person, theme.colors.onPrimaryContainer, 20));
            return;
        }
        p->setFont(sizedFont(list_->font(), 14, QFont::DemiBold));
        p->setPen(theme.colors.onPrimaryContainer);
        p->drawText(box, Qt::AlignCenter, letters);
    }

    GroupMembersListWidget* list_;
};

}  // namespace

GroupMembersListWidget::GroupMembersListWidget(GroupMembersModel* model, QWidget* parent)
    : QListView(parent), model_(model) {
    setObjectName(QStringLiteral("GroupMembersList"));
    setAccessibleName(QStringLiteral("Members"));
    setModel(model_);
    setItemDelegate(new MembersDelegate(this));
    setFrameShape(QFrame::NoFrame);
    // Rows are never selected; keys act on currentIndex() instead.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, move events arrive only while a button is held, and mouseMoveEvent() could
    // not change the cursor on plain hovering.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView#GroupMembersList { background: transparent; }"));
}

// Returns the loader for this user and URL, creating it on first use, or null when there is no
// URL. A changed URL makes a new key and so a new loader. Loaders are children of the list and
// stay until it is destroyed.
UserAvatar* GroupMembersListWidget::photoLoader(const QString& userId,
                                                const std::optional<QString>& photoUrl) {
    if (!photoUrl || photoUrl->isEmpty()) return nullptr;
    const QString key = userId + QLatin1Char('\n') + *photoUrl;
    if (UserAvatar* existing = photoLoaders_.value(key)) return existing;
    auto* loader = new UserAvatar(photoUrl, QString(), this);
    // The widget only fetches and holds the image; the delegate does the drawing, so it must not
    // appear over the list.
    loader->hide();
    // QWidget::update() has several overloads; qOverload<>() picks the one without arguments,
    // which repaints the whole viewport.
    connect(loader, &UserAvatar::photoLoadFinished, viewport(), qOverload<>(&QWidget::update));
    photoLoaders_.insert(key, loader);
    return loader;
}

// The rect is in viewport coordinates and moves with scrolling, so it is worked out afresh on each
// call. An out of range row, such as the -1 used for "no row", gives a null rect. The three
// methods below follow the same pattern.
QRect GroupMembersListWidget::menuButtonRect(int row) const {
    if (row < 0 || row >= model_->rowCount()) return {};
    return geometryFor(visualRect(model_->index(row)), model_->row(row), font()).menu;
}

QRect GroupMembersListWidget::eyeButtonRect(int row) const {
    if (row < 0 || row >= model_->rowCount()) return {};
    return geometryFor(visualRect(model_->index(row)), model_->row(row), font()).eye;
}

QRect GroupMembersListWidget::addButtonRect(int row) const {
    if (row < 0 || row >= model_->rowCount()) return {};
    return geometryFor(visualRect(model_->index(row)), model_->row(row), font()).add;
}

QRect GroupMembersListWidget::balanceRect(int row) const {
    if (row < 0 || row >= model_->rowCount()) return {};
    return geometryFor(visualRect(model_->index(row)), model_->row(row), font()).balance;
}

void GroupMembersListWidget::mouseMoveEvent(QMouseEvent* event) {
    QListView::mouseMoveEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    const int row = index.isValid() ? index.row() : -1;
    const QPoint pos = event->position().toPoint();
    const bool onButton = menuButtonRect(row).contains(pos) || eyeButtonRect(row).contains(pos) ||
                          addButtonRect(row).contains(pos);
    viewport()->setCursor(onButton ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void GroupMembersListWidget::leaveEvent(QEvent* event) {
    QListView::leaveEvent(event);
    viewport()->unsetCursor();
}

void GroupMembersListWidget::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) return;
    // No check of the kind is needed: a button absent from this row has a null rect, and a click
    // elsewhere on the row emits nothing.
    const GroupMembersRow& row = model_->row(index.row());
    if (menuButtonRect(index.row()).contains(pos)) {
        emit memberMenuRequested(row.userId, row.archived,
                                 viewport()->mapToGlobal(menuButtonRect(index.row()).bottomRight()), true);
    } else if (eyeButtonRect(index.row()).contains(pos)) {
        emit revealToggled(row.userId);
    } else if (addButtonRect(index.row()).contains(pos)) {
        emit addToGroupRequested(row.userId);
    }
}

// A right click takes the row under the pointer and opens the menu there. A request from the
// keyboard has no useful pointer position, so it takes the current row and the corner of its menu
// button. The last signal argument is false only for the right click.
void GroupMembersListWidget::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index =
        event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid()) return;
    const GroupMembersRow& row = model_->row(index.row());
    if (row.kind != GroupMembersRow::Kind::member) return;
    const QPoint at = event->reason() == QContextMenuEvent::Mouse
                          ? event->globalPos()
                          : viewport()->mapToGlobal(menuButtonRect(index.row()).bottomRight());
    emit memberMenuRequested(row.userId, row.archived, at, event->reason() != QContextMenuEvent::Mouse);
    event->accept();
}

// Does for the keyboard what the row's main button does for the mouse. Headings and notes do
// nothing, and globalPos matters only for members.
void GroupMembersListWidget::activate(int row, const QPoint& globalPos) {
    if (row < 0 || row >= model_->rowCount()) return;
    const GroupMembersRow& r = model_->row(row);
    if (r.kind == GroupMembersRow::Kind::member)
        emit memberMenuRequested(r.userId, r.archived, globalPos, true);
    if (r.kind == GroupMembersRow::Kind::otherUser) emit addToGroupRequested(r.userId);
}

void GroupMembersListWidget::keyPressEvent(QKeyEvent* event) {
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (row >= 0) {
                // An other user's row has no menu button, so this point means nothing there, but
                // activate() does not use it for such a row.
                activate(row, viewport()->mapToGlobal(menuButtonRect(row).bottomRight()));
                return;
            }
            break;
        case Qt::Key_F10:
        case Qt::Key_Menu:
            // Shift+F10 and the Menu key open the current member's menu, as a right click does.
            if (row >= 0 && model_->row(row).kind == GroupMembersRow::Kind::member &&
                (event->key() == Qt::Key_Menu || event->modifiers() == Qt::ShiftModifier)) {
                emit memberMenuRequested(model_->row(row).userId, model_->row(row).archived,
                                         viewport()->mapToGlobal(menuButtonRect(row).bottomRight()), true);
                return;
            }
            break;
        case Qt::Key_Space:
            // Space toggles only rows with an eye button; for others it goes on to QListView.
            if (row >= 0 && model_->row(row).eye != GroupMembersRow::Eye::none) {
                emit revealToggled(model_->row(row).userId);
                return;
            }
            break;
        default:
            break;
    }
    QListView::keyPressEvent(event);
}

}  // namespace quorvel
