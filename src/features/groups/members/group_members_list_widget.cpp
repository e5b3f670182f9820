/*
 * Shows the members model as a list whose rows, badges and buttons are painted rather than built
 * from widgets. One layout function, geometryFor, places the parts of a person's row, and
 * painting, mouse hit tests and the accessible interfaces all take their rectangles from it, so a
 * button is pressed where it is seen. Clicks, keys and screen reader actions meet in the three
 * press functions, which check the row and emit a signal; the list itself changes no member data.
 * Accessible rows and buttons are made on demand and refer to rows by number, so they read
 * whatever the model holds at that moment.
 */
#include "features/groups/members/group_members_list_widget.h"

#include "features/groups/members/group_members_icons.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/user_avatar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <optional>
#include <vector>

namespace quorvel {

namespace {

// Sizes in logical pixels. In a person row of 64 the avatar of 40 leaves 12 above and 12 below.
constexpr int kPersonHeight = 64;
constexpr int kHeadingHeight = 44;
constexpr int kNoteHeight = 40;
constexpr int kSide = 16;
constexpr int kAvatar = 40;
constexpr int kIconButton = 36;

// A part the row does not have stays a null rectangle. Painting tests for that, and a null
// rectangle contains no point, so hit tests need no extra check.
struct RowGeometry {
    QRect avatar, text, balance, eye, menu, add;
};

// Text must be measured with the same size and weight it is painted in, so both sides build their
// fonts here.
QFont sizedFont(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The list draws on a transparent base, so the theme, not the palette, says whether the page is dark.
bool isDark() { return AppThemes::current().colors.surface.lightness() < 128; }

// Shared by the width calculation and the painting, so the button always fits its text.
QString addButtonText() { return QStringLiteral("Add to group"); }

// Places the parts from the right edge inwards, and the text gets what is left between them and
// the avatar. The font has to be the list's own, as the widths of the balance and the add button
// depend on it.
RowGeometry geometryFor(const QRect& rect, const GroupMembersRow& row, const QFont& font) {
    RowGeometry g;
    const int midY = rect.center().y();
    g.avatar = QRect(rect.left() + kSide, midY - kAvatar / 2 + 1, kAvatar, kAvatar);
    // The last pixel still free, moving left with each part. QRect::right() is left + width - 1,
    // hence the + 1 below. In a row from 0 to 399 it starts at 391, the menu takes 356 to 391, an
    // eye 319 to 354, and a balance then ends at 315.
    int right = rect.right() - 8;
    if (row.kind == GroupMembersRow::Kind::member) {
        g.menu = QRect(right - kIconButton + 1, midY - kIconButton / 2 + 1, kIconButton, kIconButton);
        right = g.menu.left() - 2;
        if (row.eye != GroupMembersRow::Eye::none) {
            g.eye = QRect(right - kIconButton + 1, midY - kIconButton / 2 + 1, kIconButton, kIconButton);
            right = g.eye.left() - 4;
        }
        // The balance takes room only when there is text for it; paint() uses the same 12-pixel
        // demi-bold font.
        if (!row.balanceText.isEmpty()) {
            const int width =
                QFontMetrics(sizedFont(font, 12, QFont::DemiBold)).horizontalAdvance(row.balanceText) + 4;
            g.balance = QRect(right - width + 1, midY - 10, width, 20);
            right = g.balance.left() - 8;
        }
    } else if (row.kind == GroupMembersRow::Kind::otherUser) {
        // The text plus 48: paint() starts the label 30 in, after the icon, and ends it 10 before
        // the right edge, which leaves 8 to spare.
        const int width =
            QFontMetrics(sizedFont(font, 13, QFont::DemiBold)).horizontalAdvance(addButtonText()) + 18 + 30;
        g.add = QRect(right - width + 1, midY - 16, width, 32);
        right = g.add.left() - 8;
    }
    // The avatar ends at 55 in a row starting at 0, so the text starts at 68. In a very narrow row
    // the width stops at 0 instead of going negative.
    const int textLeft = g.avatar.right() + 13;
    g.text = QRect(textLeft, rect.top(), std::max(0, right - textLeft), rect.height());
    return g;
}

// Gives the ink and fill of a badge from the current theme. It is asked anew at each paint, so a
// theme change shows at the next repaint.
InkOnFill badgeColours(GroupMembersRow::BadgeTone tone) {
    using Tone = GroupMembersRow::BadgeTone;
    const AppTheme& theme = AppThemes::current();
    switch (tone) {
        case Tone::admin:
            return theme.adminBadge;
        case Tone::excluded:
            return theme.excludedBadge;
        case Tone::rate:
            return {theme.colors.onTertiaryContainer, theme.colors.tertiaryContainer};
        case Tone::guest:
            return {theme.caution, theme.cautionContainer};
        case Tone::invited:
            return theme.invitedBadge;
    }
    return {};
}

// Paints straight from the model's row structure instead of item roles. The list is its parent as
// well as its source, so the delegate does not outlive it in normal use.
class MembersDelegate : public QStyledItemDelegate {
  public:
    explicit MembersDelegate(GroupMembersListWidget* list) : QStyledItemDelegate(list), list_(list) {}

    // The height depends only on the kind of row, never on its content, so a changed name or
    // balance needs no new layout.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const GroupMembersRow& row = list_->membersModel()->row(index.row());
        switch (row.kind) {
            case GroupMembersRow::Kind::heading:
                return {200, kHeadingHeight};
            case GroupMembersRow::Kind::note:
                return {200, kNoteHeight};
            default:
                return {200, kPersonHeight};
        }
    }

    // Headings and notes are finished in the first branch; person rows are built up in layers:
    // shade, focus ring, avatar, texts, then buttons. The painter is shared between rows, so both
    // ways out must restore what save() kept.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const GroupMembersRow& row = list_->membersModel()->row(index.row());
        const QPalette& palette = option.palette;
        const bool dark = isDark();
        const QColor text = palette.color(QPalette::Text);
        QColor muted = text;
        // Made from the text colour with less opacity, so it is softer on light and dark pages
        // alike.
        muted.setAlphaF(0.62);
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
            // With a divider, drawn 6 below the top, the text area starts at 10 so that the line
            // stays clear of it. A heading of 44 then centres its text in the lower 34.
            const QRect area = rect.adjusted(kSide, row.divider ? 10 : 0, -kSide, 0);
            p->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, row.text);
            p->restore();
            return;
        }

        // The list has no selection, so the current row is marked here, and only while the list
        // has the focus.
        const bool current = list_->currentIndex() == index && list_->hasFocus();
        const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
        if (hovered || current) {
            QColor shade = text;
            // A row that is both current and hovered gets the stronger shade of the current one.
            shade.setAlphaF(current ? 0.10 : 0.05);
            p->setPen(Qt::NoPen);
            p->setBrush(shade);
            p->drawRoundedRect(QRectF(rect).adjusted(4, 2, -4, -2), 10, 10);
        }
        if (current) {
            p->setPen(QPen(AppThemes::current().colors.primary, 2));
            p->setBrush(Qt::NoBrush);
            // The 2-pixel pen is centred on an inset of 5 and so covers 4 to 6, which keeps the
            // ring within the shade, whose inset is 4.
            p->drawRoundedRect(QRectF(rect).adjusted(5, 3, -5, -3), 10, 10);
        }

        // The same layout the button rectangles come from; a part moved by hand below would no
        // longer match its click area.
        const RowGeometry g = geometryFor(rect, row, option.font);
        paintAvatar(p, g.avatar, row);

        // Label and badges on the first line, the address below.
        const QFont titleFont = sizedFont(option.font, 15, QFont::Medium);
        const QFont subtitleFont = sizedFont(option.font, 13);
        const QFontMetrics titleMetrics(titleFont);
        const bool twoLines = !row.subtitle.isEmpty();
        // With a subtitle the two baselines are fixed at 28 and 48 from the top. Without one the
        // title is centred by its ascent.
        const int titleBaseline =
            twoLines ? rect.top() + 28 : rect.center().y() + titleMetrics.ascent() / 2 - 1;
        QColor titleColour = text;
        if (row.archived) titleColour = muted;
        p->setFont(titleFont);
        p->setPen(titleColour);
        // The title gets at most half the text width, so that badges have room beside it, but no
        // less than 40. For a text width of 247 that is 123.
        const QString title =
            titleMetrics.elidedText(row.text, Qt::ElideRight, std::max(40, g.text.width() / 2));
        p->drawText(QPoint(g.text.left(), titleBaseline), title);
        int x = g.text.left() + titleMetrics.horizontalAdvance(title) + 6;
        const QFont badgeFont = sizedFont(option.font, 10, QFont::DemiBold);
        const QFontMetrics badgeMetrics(badgeFont);
        p->setFont(badgeFont);
        for (const GroupMembersRow::Badge& badge : row.badges) {
            const int width = badgeMetrics.horizontalAdvance(badge.text) + 12;
            // The first badge that does not fit ends the row of badges, even if a later one is
            // narrower, so the order in the model decides which ones are kept.
            if (x + width > g.text.right()) break;
            // The box hangs from the top of the title's letters, so badges sit on the title's line
            // with or without a subtitle.
            const QRect box(x, titleBaseline - titleMetrics.ascent() + 1, width, badgeMetrics.height() + 4);
            const InkOnFill colours = badgeColours(badge.tone);
            p->setPen(Qt::NoPen);
            p->setBrush(colours.fill);
            p->drawRoundedRect(QRectF(box), 8, 8);
            p->setPen(colours.ink);
            p->drawText(box, Qt::AlignCenter, badge.text);
            x += width + 4;
        }
        if (twoLines) {
            p->setFont(subtitleFont);
            p->setPen(muted);
            // The subtitle has no badges beside it and may use the full text width.
            p->drawText(QPoint(g.text.left(), rect.top() + 48),
                        QFontMetrics(subtitleFont).elidedText(row.subtitle, Qt::ElideRight, g.text.width()));
        }

        if (!g.balance.isNull()) {
            const AppTheme& theme = AppThemes::current();
            // Only the negative tone takes the owing colour; every other tone is shown as owed to
            // the user.
            const QColor colour =
                row.balanceTone == GroupMembersRow::BalanceTone::negative ? theme.youOwe : theme.owedToYou;
            p->setFont(sizedFont(option.font, 12, QFont::DemiBold));
            p->setPen(colour);
            p->drawText(g.balance, Qt::AlignRight | Qt::AlignVCenter, row.balanceText);
        }
        const QColor iconColour = palette.color(QPalette::Text);
        if (!g.eye.isNull()) {
            // The icon shows the present state, an open eye while the balance is revealed, whereas
            // the accessible name says what a press will do.
            const AppIcon eye =
                row.eye == GroupMembersRow::Eye::revealed ? AppIcon::visibility : AppIcon::visibilityOff;
            // Half of the 20-pixel icon, which centres it in the 36-pixel button.
            p->drawPixmap(g.eye.center() - QPoint(10, 10), AppIcons::pixmap(eye, muted, 20));
        }
        if (!g.menu.isNull())
            p->drawPixmap(g.menu.center() - QPoint(10, 10),
                          AppIcons::pixmap(AppIcon::moreVert, iconColour, 20));
        if (!g.add.isNull()) {
            const QColor primary = AppThemes::current().colors.primary;
            // On a dark page the inverse primary colour is used for the icon and label.
            const QColor accent = dark ? AppThemes::current().colors.inversePrimary : primary;
            p->setPen(QPen(AppThemes::current().colors.outline, 1));
            p->setBrush(Qt::NoBrush);
            // The half-pixel inset puts the 1-pixel outline on pixel centres, so its straight
            // edges stay sharp.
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
    // Fills the circle first, then puts a photo, initials or a person icon on it.
    void paintAvatar(QPainter* p, const QRect& box, const GroupMembersRow& row) const {
        const AppTheme& theme = AppThemes::current();
        p->setPen(Qt::NoPen);
        p->setBrush(theme.colors.primaryContainer);
        p->drawEllipse(box);
        if (row.photoUrl && !row.photoUrl->isEmpty()) {
            // Asking for the loader during painting means that a photo is requested only once its
            // row is painted. The loader repaints the viewport when it finishes, and the next pass
            // finds the photo here.
            UserAvatar* loader = list_->photoLoader(row.userId, row.photoUrl);
            if (loader && !loader->photo().isNull()) {
                // The inner save and restore confine the round clip to the photo; otherwise the
                // texts and buttons painted next would be cut off by it.
                p->save();
                QPainterPath clip;
                clip.addEllipse(QRectF(box));
                p->setClipPath(clip);
                const QImage& photo = loader->photo();
                // The photo is scaled to cover the circle and keeps its proportions: 80 x 120
                // becomes 40 x 60, centred, and the clip hides 10 at the top and bottom.
                const QSize side = photo.size().scaled(box.size(), Qt::KeepAspectRatioByExpanding);
                p->drawImage(QRectF(box.center().x() - side.width() / 2.0,
                                    box.center().y() - side.height() / 2.0, side.width(), side.height()),
                             photo);
                p->restore();
            }
            // A person with a photo address gets no initials, so the plain circle stands until the
            // photo is there.
            return;
        }
        const QString letters = UserAvatar::initials(row.text);
        // A name that yields no initials falls back to the person icon.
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

// The values go into the keys of MembersListAccessible, which have room for these three per row. A
// fourth button needs a larger factor there.
enum class RowButton { menu, eye, add };

// The buttons a row paints, in the order they appear from left to right.
std::vector<RowButton> buttonsOf(const GroupMembersRow& row) {
    // Must agree with geometryFor on which rows have which buttons, because the accessible buttons
    // are listed from here and take their rectangles from there.
    if (row.kind == GroupMembersRow::Kind::otherUser) return {RowButton::add};
    if (row.kind != GroupMembersRow::Kind::member) return {};
    if (row.eye != GroupMembersRow::Eye::none) return {RowButton::eye, RowButton::menu};
    return {RowButton::menu};
}

// Accepts a null list, so the interfaces can pass their guarded pointer without testing it first.
bool validRow(const GroupMembersListWidget* list, int row) {
    return list && row >= 0 && row < list->membersModel()->rowCount();
}

// An empty rectangle stays empty instead of becoming a position on the screen.
QRect globalRect(const GroupMembersListWidget* list, const QRect& inViewport) {
    if (inViewport.isEmpty()) return {};
    return QRect(list->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
}

// A row scrolled out of the viewport still has a rectangle, but one that no longer meets the
// viewport's own.
bool inView(const GroupMembersListWidget* list, const QRect& inViewport) {
    return list->isVisible() && list->viewport()->rect().intersects(inViewport);
}

// Painted pieces have no object of their own; their list's interface keeps them.
class PaintedPartAccessible : public QAccessibleInterface {
  public:
    QObject* object() const override { return nullptr; }
    // The window comes from the list, since a painted part has no object to ask.
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

  protected:
    PaintedPartAccessible(GroupMembersListWidget* list, int row) : list_(list), row_(row) {}
    // Needs a valid row: callers test isValid() first, because the model may have shrunk since
    // this interface was made.
    const GroupMembersRow& row() const { return list_->membersModel()->row(row_); }

    // Turns null when the list is destroyed, which makes validRow() fail instead of leaving a
    // dangling pointer.
    QPointer<GroupMembersListWidget> list_;
    int row_;
};

// One painted button as a screen reader meets it. It stores only the row number and the kind of
// button; name, place and validity are worked out at each question.
class RowButtonAccessible : public PaintedPartAccessible, public QAccessibleActionInterface {
  public:
    RowButtonAccessible(GroupMembersListWidget* list, int row, RowButton button)
        : PaintedPartAccessible(list, row), button_(button) {}

    // The row must exist and still paint this button. When a balance loses its eye, for example,
    // the eye's interface stays registered but is no longer valid.
    bool isValid() const override {
        if (!validRow(list_, row_)) return false;
        for (RowButton shown : buttonsOf(row()))
            if (shown == button_) return true;
        return false;
    }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid()) return {};
        switch (button_) {
            case RowButton::menu:
                return QStringLiteral("Actions for %1").arg(row().text);
            case RowButton::eye:
                // Names the effect of a press, so it changes with the row's state.
                return (row().eye == GroupMembersRow::Eye::revealed ? QStringLiteral("Hide balance of %1")
                                                                    : QStringLiteral("Show balance of %1"))
                    .arg(row().text);
            case RowButton::add:
                return QStringLiteral("Add %1 to group").arg(row().text);
        }
        return {};
    }
    QRect rect() const override { return isValid() ? globalRect(list_, inViewport()) : QRect(); }
    QAccessible::Role role() const override {
        return button_ == RowButton::menu ? QAccessible::ButtonMenu : QAccessible::Button;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !isValid();
        if (isValid()) {
            state.offscreen = !inView(list_, inViewport());
            state.hasPopup = button_ == RowButton::menu;
        }
        return state;
    }
    // The cast is needed because the action interface is a second base class with its own address;
    // a plain this would reach the caller as the wrong pointer.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    // Both actions of the menu button lead to the same press in doAction().
    QStringList actionNames() const override {
        if (button_ == RowButton::menu) return {pressAction(), showMenuAction()};
        return {pressAction()};
    }
    // Ends in the functions that a click ends in, so the same signals go out. An action the button
    // does not list is ignored.
    void doAction(const QString& action) override {
        if (!isValid() || !actionNames().contains(action)) return;
        switch (button_) {
            case RowButton::menu:
                list_->pressMenuButton(row_);
                break;
            case RowButton::eye:
                list_->pressEyeButton(row_);
                break;
            case RowButton::add:
                list_->pressAddButton(row_);
                break;
        }
    }
    // These keys have to match keyPressEvent(), which is where they are handled.
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction() && button_ == RowButton::eye) return {QStringLiteral("Space")};
        if (action == pressAction()) return {QStringLiteral("Return")};
        if (action == showMenuAction()) return {QStringLiteral("Menu")};
        return {};
    }

  private:
    // Asked from the list each time, as scrolling and resizing move the button.
    QRect inViewport() const {
        switch (button_) {
            case RowButton::menu:
                return list_->menuButtonRect(row_);
            case RowButton::eye:
                return list_->eyeButtonRect(row_);
            case RowButton::add:
                return list_->addButtonRect(row_);
        }
        return {};
    }

    RowButton button_;
};

class MembersListAccessible;

// One row, whose children are the buttons painted in it.
class RowAccessible : public PaintedPartAccessible {
  public:
    RowAccessible(GroupMembersListWidget* list, int row, const MembersListAccessible* owner)
        : PaintedPartAccessible(list, row), owner_(owner) {}

    bool isValid() const override { return validRow(list_, row_); }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(list_); }
    QAccessibleInterface* child(int index) const override;
    int childCount() const override { return isValid() ? static_cast<int>(buttonsOf(row()).size()) : 0; }
    // Comparing pointers works because child() hands out the same interface for the same button
    // each time.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child) return i;
        return -1;
    }
    // Takes screen coordinates, as the buttons' rect() gives them. A point in the row outside its
    // buttons gives null.
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* button = child(i); button && button->rect().contains(x, y))
                return button;
        return nullptr;
    }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid()) return {};
        // The spoken text is composed by the model, not here.
        return list_->membersModel()->index(row_).data(Qt::AccessibleTextRole).toString();
    }
    QRect rect() const override {
        return isValid() ? globalRect(list_, list_->visualRect(list_->membersModel()->index(row_))) : QRect();
    }
    int rowIndex() const { return row_; }
    // Members and people of other groups are both list items, which state() relies on to make them
    // focusable.
    QAccessible::Role role() const override {
        if (!isValid()) return QAccessible::NoRole;
        switch (row().kind) {
            case GroupMembersRow::Kind::heading:
                return QAccessible::Heading;
            case GroupMembersRow::Kind::note:
                return QAccessible::StaticText;
            default:
                return QAccessible::ListItem;
        }
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !isValid();
        if (!isValid()) return state;
        state.offscreen = !inView(list_, list_->visualRect(list_->membersModel()->index(row_)));
        // Headings and notes are not focusable, in step with moveCursor(), which passes over them.
        if (role() == QAccessible::ListItem) {
            state.focusable = true;
            state.focused = list_->hasFocus() && list_->currentIndex().row() == row_;
        }
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType) override { return nullptr; }

  private:
    // Not guarded: the owner deletes its rows in its own destructor, so it is there as long as
    // they are.
    const MembersListAccessible* owner_;
};

// The list itself: one child per row, in the rows' order, as the list's focus events count them.
class MembersListAccessible : public QAccessibleWidget {
  public:
    explicit MembersListAccessible(GroupMembersListWidget* list)
        : QAccessibleWidget(list, QAccessible::List) {}
    // Rows and buttons have no QObject whose end would remove them from Qt's registry, so they are
    // deleted here by id.
    ~MembersListAccessible() override {
        for (QAccessible::Id id : made_) QAccessible::deleteAccessibleInterface(id);
    }

    GroupMembersListWidget* list() const { return static_cast<GroupMembersListWidget*>(widget()); }

    int childCount() const override { return list()->membersModel()->rowCount(); }
    QAccessibleInterface* child(int index) const override {
        if (!validRow(list(), index)) return nullptr;
        return made(key(index, std::nullopt), [&] { return new RowAccessible(list(), index, this); });
    }
    // Anything that is not a row, is no longer valid or belongs to another list gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* row = dynamic_cast<const RowAccessible*>(child);
        return row && row->isValid() && row->parent() == this ? row->rowIndex() : -1;
    }
    // The point arrives in screen coordinates, while indexAt() expects viewport ones.
    QAccessibleInterface* childAt(int x, int y) const override {
        const QModelIndex index = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

    // Called by RowAccessible::child(), so that buttons are kept in the same store as rows.
    QAccessibleInterface* button(int row, RowButton which) const {
        return made(key(row, which), [&] { return new RowButtonAccessible(list(), row, which); });
    }

  private:
    // Four keys per row: for row 3 the row itself is 12, its menu 13, eye 14 and add button 15,
    // and row 4 starts at 16.
    static qint64 key(int row, std::optional<RowButton> button) {
        return qint64(row) * 4 + (button ? 1 + static_cast<int>(*button) : 0);
    }

    // Each row and button is made once, when first asked for, and kept while the list lives.
    template <typename Make>
    QAccessibleInterface* made(qint64 key, Make make) const {
        // make runs only when the key is new. The registry owns the interface from then on, so
        // only its id is kept.
        if (const auto found = byKey_.constFind(key); found != byKey_.cend())
            return QAccessible::accessibleInterface(*found);
        const QAccessible::Id id = QAccessible::registerAccessibleInterface(make());
        byKey_.insert(key, id);
        made_.push_back(id);
        return QAccessible::accessibleInterface(id);
    }

    // Mutable because Qt asks for children through const functions. The map finds an interface by
    // key, the vector lists the ids to delete.
    mutable QHash<qint64, QAccessible::Id> byKey_;
    mutable std::vector<QAccessible::Id> made_;
};

// The index counts the buttons the row has now, not RowButton values: in a member row with an eye,
// 0 is the eye and 1 the menu; without one, 0 is the menu.
QAccessibleInterface* RowAccessible::child(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    return owner_->button(row_, buttonsOf(row())[static_cast<std::size_t>(index)]);
}

// Goes through the list's interface, so the parent is the same row object that the list hands out.
QAccessibleInterface* RowButtonAccessible::parent() const {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(list_);
    return list ? list->child(row_) : nullptr;
}

// Qt offers every kind of object to a factory; null leaves the others to the next one.
QAccessibleInterface* membersListFactory(const QString&, QObject* object) {
    if (auto* list = qobject_cast<GroupMembersListWidget*>(object)) return new MembersListAccessible(list);
    return nullptr;
}

// The list paints its rows and their buttons, so a screen reader would meet neither. Its interface lists each
// row as an item (read with its badges, address and balance) holding the buttons painted in it, named for the
// person they act on ("Actions for Bob Jones", "Add Bob Jones to group") and pressed as a click presses them.
void installRowsAccessible() {
    // A static local is initialised once, so the factory is installed a single time however many
    // lists are made.
    static const bool installed = [] {
        QAccessible::installFactory(membersListFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace

// The view does not take ownership of the model, and the pointer is used unchecked throughout, so
// the model has to outlive the list's use.
GroupMembersListWidget::GroupMembersListWidget(GroupMembersModel* model, QWidget* parent)
    : QListView(parent), model_(model) {
    // Comes first because setting the accessible name may already make Qt ask for the interface,
    // and Qt keeps the one it gets.
    installRowsAccessible();
    // The style sheet below selects by this name; change both together.
    setObjectName(QStringLiteral("GroupMembersList"));
    setAccessibleName(QStringLiteral("Members"));
    setModel(model_);
    setItemDelegate(new MembersDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, mouseMoveEvent() would come only while a button is held, and the pointer
    // would not change over the painted buttons.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView#GroupMembersList { background: transparent; }"));
}

// Keeps one loader per person and address, so repainting does not load again. Without an address
// there is none.
UserAvatar* GroupMembersListWidget::photoLoader(const QString& userId,
                                                const std::optional<QString>& photoUrl) {
    if (!photoUrl || photoUrl->isEmpty()) return nullptr;
    // The address is part of the key, so a changed photo gets a new loader. The line break keeps
    // the two parts apart.
    const QString key = userId + QLatin1Char('\n') + *photoUrl;
    if (UserAvatar* existing = photoLoaders_.value(key)) return existing;
    auto* loader = new UserAvatar(photoUrl, QString(), this);
    // Only the loader's image is wanted. A child that is not hidden explicitly would appear when
    // the list is shown.
    loader->hide();
    connect(loader, &UserAvatar::photoLoadFinished, viewport(), qOverload<>(&QWidget::update));
    photoLoaders_.insert(key, loader);
    return loader;
}

// In viewport coordinates. Null for a row out of range, -1 included, and for a row without this
// button, so callers may test any row against a point.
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

// Null when the row has no balance text.
QRect GroupMembersListWidget::balanceRect(int row) const {
    if (row < 0 || row >= model_->rowCount()) return {};
    return geometryFor(visualRect(model_->index(row)), model_->row(row), font()).balance;
}

void GroupMembersListWidget::mouseMoveEvent(QMouseEvent* event) {
    QListView::mouseMoveEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    // Off the rows this is -1, for which the three rectangles are null, and the arrow is shown.
    const int row = index.isValid() ? index.row() : -1;
    const QPoint pos = event->position().toPoint();
    const bool onButton = menuButtonRect(row).contains(pos) || eyeButtonRect(row).contains(pos) ||
                          addButtonRect(row).contains(pos);
    viewport()->setCursor(onButton ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void GroupMembersListWidget::leaveEvent(QEvent* event) {
    QListView::leaveEvent(event);
    // Gives up the cursor set while moving, so the viewport takes its parent's again.
    viewport()->unsetCursor();
}

// Buttons act on the release of the left button; a right click arrives through contextMenuEvent().
// The rectangles do not overlap, so the order of the tests has no effect.
void GroupMembersListWidget::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) return;
    if (menuButtonRect(index.row()).contains(pos)) {
        pressMenuButton(index.row());
    } else if (eyeButtonRect(index.row()).contains(pos)) {
        pressEyeButton(index.row());
    } else if (addButtonRect(index.row()).contains(pos)) {
        pressAddButton(index.row());
    }
}

// Also reached from the keyboard and from accessible actions, so the row is checked here and not
// left to the caller. The menu is placed at the button's lower right corner.
void GroupMembersListWidget::pressMenuButton(int row) {
    if (row < 0 || row >= model_->rowCount() || model_->row(row).kind != GroupMembersRow::Kind::member)
        return;
    const GroupMembersRow& r = model_->row(row);
    emit memberMenuRequested(r.userId, r.archived, viewport()->mapToGlobal(menuButtonRect(row).bottomRight()),
                             true);
}

// Depends on the eye, not on the kind of row, and leaves the change of state to the receiver of
// the signal.
void GroupMembersListWidget::pressEyeButton(int row) {
    if (row < 0 || row >= model_->rowCount() || model_->row(row).eye == GroupMembersRow::Eye::none) return;
    emit revealToggled(model_->row(row).userId);
}

// Does nothing on rows of people already in the group.
void GroupMembersListWidget::pressAddButton(int row) {
    if (row < 0 || row >= model_->rowCount() || model_->row(row).kind != GroupMembersRow::Kind::otherUser)
        return;
    emit addToGroupRequested(model_->row(row).userId);
}

// Rows that can be current and acted on. Out-of-range numbers, such as -1 for no current row, give
// false.
bool GroupMembersListWidget::isPersonRow(int row) const {
    if (row < 0 || row >= model_->rowCount()) return false;
    const GroupMembersRow::Kind kind = model_->row(row).kind;
    return kind == GroupMembersRow::Kind::member || kind == GroupMembersRow::Kind::otherUser;
}

QModelIndex GroupMembersListWidget::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    // Headings and notes are read, not acted on: the arrow keys pass over them to the next person.
    QModelIndex next = QListView::moveCursor(cursorAction, modifiers);
    if (!next.isValid() || isPersonRow(next.row())) return next;
    // Home counts as downwards: it lands on the first row, often a heading, and the first person
    // lies below it. End is not listed and so searches upwards.
    const bool down = cursorAction == MoveDown || cursorAction == MoveNext || cursorAction == MovePageDown ||
                      cursorAction == MoveHome || cursorAction == MoveRight;
    for (int row = next.row(); row >= 0 && row < model_->rowCount(); row += down ? 1 : -1) {
        if (isPersonRow(row)) return model_->index(row);
    }
    // Nobody further on in that direction, so search back the other way. Up from a person in row 1
    // lands on a heading in row 0 and returns to row 1.
    for (int row = next.row(); row >= 0 && row < model_->rowCount(); row += down ? -1 : 1) {
        if (isPersonRow(row)) return model_->index(row);
    }
    // No person in the whole list: stay where we are.
    return currentIndex();
}

// A right click means the row under the pointer and opens the menu there. From the keyboard it
// means the current row, with the menu at its button. The last signal argument is false for the
// mouse and true otherwise.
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

void GroupMembersListWidget::keyPressEvent(QKeyEvent* event) {
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (isPersonRow(row)) {
                // Each function ignores the other's kind of row: a member answers the first call,
                // a person of another group the second.
                pressMenuButton(row);
                pressAddButton(row);
                return;
            }
            break;
        case Qt::Key_F10:
        case Qt::Key_Menu:
            // Shift+F10 and the Menu key open the current member's menu, as a right click does.
            if (row >= 0 && model_->row(row).kind == GroupMembersRow::Kind::member &&
                (event->key() == Qt::Key_Menu || event->modifiers() == Qt::ShiftModifier)) {
                pressMenuButton(row);
                return;
            }
            break;
        case Qt::Key_Space:
            // On a row without an eye, Space goes on to the base class.
            if (row >= 0 && model_->row(row).eye != GroupMembersRow::Eye::none) {
                pressEyeButton(row);
                return;
            }
            break;
        default:
            break;
    }
    // Keys not used above keep their usual effect; the arrow keys reach moveCursor() this way.
    QListView::keyPressEvent(event);
}

}  // namespace quorvel
