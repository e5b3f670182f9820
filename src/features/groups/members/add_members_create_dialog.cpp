/*
 * Collects several new people in one modal dialog and hands them over together. Each person is a
 * record in entries_, kept in the same order as on screen. Adding and removing both end in
 * refresh(), which brings dividers, remove buttons, the confirm text and the tab order in line
 * with the list and then has fitLater() work out a new height. confirm() checks the entries and
 * either marks the bad ones and stays open, or closes and emits the trimmed values.
 */
#include "features/groups/members/add_members_create_dialog.h"

#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/field_error.h"
#include "shared/view_components/tab_order.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

// Moves the field into a new box under its caption. The caption also becomes the field's
// accessible name, and as its buddy the label points assistive tools to the field.
QWidget* captioned(const QString& caption, QLineEdit* field, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* label = new QLabel(caption, box);
    label->setProperty("role", "fieldLabel");
    label->setBuddy(field);
    field->setAccessibleName(caption);
    field->setParent(box);
    layout->addWidget(label);
    layout->addWidget(field);
    return box;
}

}  // namespace

AddMembersCreateDialog::AddMembersCreateDialog(QWidget* parent)
    : QDialog(parent),
      entriesLayout_(new QVBoxLayout()),
      scroll_(new QScrollArea(this)),
      addAnother_(new QPushButton(QStringLiteral("Add another person"), this)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this)),
      confirm_(new QPushButton(this)) {
    setWindowTitle(QStringLiteral("Create new members"));
    setModal(true);
    setFixedWidth(460);

    auto* title = new QLabel(QStringLiteral("Create new members"), this);
    title->setProperty("role", "titleLarge");
    title_ = title;

    auto* content = new QWidget(scroll_);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(8);
    entriesLayout_->setSpacing(12);
    column->addLayout(entriesLayout_);
    addAnother_->setProperty("variant", "text");
    addAnother_->setIcon(AppIcons::icon(AppIcon::add, AppThemes::current().textButtonForeground, 18));
    // Push buttons in a dialog are auto-default unless told otherwise. Switched off here and on
    // Cancel, Enter stays with the confirm button even while one of these two has the focus.
    addAnother_->setAutoDefault(false);
    connect(addAnother_, &QPushButton::clicked, this, [this] {
        addEntry();
        entries_.back().name->setFocus();
    });
    column->addWidget(addAnother_, 0, Qt::AlignLeft);
    column->addStretch(1);
    scroll_->setWidget(content);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);  // the entries take focus, not the area around them

    cancel_->setProperty("variant", "text");
    cancel_->setAutoDefault(false);
    confirm_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, &AddMembersCreateDialog::confirm);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 16, 16);
    layout->setSpacing(14);
    layout->addWidget(title);
    layout->addWidget(scroll_, 1);
    layout->addLayout(buttons);

    // From here on there is at least one entry, since removeEntry() refuses to take the last one.
    // That makes front() valid on the next line.
    addEntry();
    entries_.front().name->setFocus();
}

void AddMembersCreateDialog::addEntry() {
    EntryWidgets e;
    // Has no parent yet; adding it to entriesLayout_ below gives it to the scrolled content
    // widget.
    e.box = new QWidget();
    auto* column = new QVBoxLayout(e.box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    e.divider = new QFrame(e.box);
    e.divider->setProperty("role", "divider");
    column->addWidget(e.divider);

    auto* nameRow = new QHBoxLayout();
    nameRow->setSpacing(6);
    e.name = new QLineEdit(e.box);
    nameRow->addWidget(captioned(QStringLiteral("Name *"), e.name, e.box), 1);
    e.remove = new QToolButton(e.box);
    e.remove->setToolTip(QStringLiteral("Remove"));
    e.remove->setAccessibleName(QStringLiteral("Remove"));
    e.remove->setIcon(AppIcons::icon(AppIcon::close, AppThemes::current().danger, 20));
    e.remove->setAutoRaise(true);
    e.remove->setCursor(Qt::PointingHandCursor);
    nameRow->addWidget(e.remove, 0, Qt::AlignBottom);
    column->addLayout(nameRow);
    e.error = new QLabel(e.box);
    e.error->setProperty("danger", true);
    e.error->hide();
    column->addWidget(e.error);

    e.email = new QLineEdit(e.box);
    e.email->setPlaceholderText(QStringLiteral("Invitation will be sent"));
    e.email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase |
                                 Qt::ImhNoPredictiveText);
    auto* emailBox = captioned(QStringLiteral("Email (optional)"), e.email, e.box);
    emailBox->layout()->setContentsMargins(0, 0, 36, 0);
    column->addWidget(emailBox);

    // The handlers know their entry by its box, not by its index: removing the first of three
    // entries turns index 2 into index 1, while the box stays the same for the entry's whole life.
    QWidget* box = e.box;
    // The error line may be about the name or the address, so typing a name clears the line and
    // also its link to the email field.
    connect(e.name, &QLineEdit::textEdited, this, [this, box] {
        for (EntryWidgets& entry : entries_) {
            if (entry.box != box) continue;
            FieldError::show(entry.name, entry.error, {});
            FieldError::tie(entry.email, {});
        }
    });
    connect(e.remove, &QToolButton::clicked, this, [this, box] {
        for (int i = 0; i < entryCount(); ++i) {
            if (entries_[static_cast<std::size_t>(i)].box == box) {
                // Removed after the click has finished with the button.
                QTimer::singleShot(0, this, [this, box] {
                    // Searched for again, because entries may have come or gone before this queued
                    // call runs. The count is read anew in each round, and no second entry can
                    // have the same box.
                    for (int j = 0; j < entryCount(); ++j) {
                        if (entries_[static_cast<std::size_t>(j)].box == box) removeEntry(j);
                    }
                });
                return;
            }
        }
    });
    entriesLayout_->addWidget(e.box);
    e.box->show();  // at once, not when the layout gets round to it
    // Stored before refresh(), which counts the entries and walks through them.
    entries_.push_back(e);
    refresh();
}

// An index out of range is ignored, and so is the removal of the only entry.
void AddMembersCreateDialog::removeEntry(int index) {
    if (index < 0 || index >= entryCount() || entryCount() == 1) return;
    // Copied out before the erase, which shifts or destroys the element a reference would point
    // to. The box owns the entry's other widgets, so deleting it takes them along.
    EntryWidgets e = entries_[static_cast<std::size_t>(index)];
    entries_.erase(entries_.begin() + index);
    entriesLayout_->removeWidget(e.box);
    e.box->deleteLater();
    refresh();
}

// With three entries, the second and third get a divider, all three can be removed and the button
// reads "Add 3 members". Back at one entry, both the divider and the remove button are hidden and
// it reads "Add member".
void AddMembersCreateDialog::refresh() {
    const int count = entryCount();
    for (int i = 0; i < count; ++i) {
        entries_[static_cast<std::size_t>(i)].divider->setVisible(i > 0);
        entries_[static_cast<std::size_t>(i)].remove->setVisible(count > 1);
    }
    confirm_->setText(count == 1 ? QStringLiteral("Add member")
                                 : QStringLiteral("Add %1 members").arg(count));
    // Tab goes down the entries, then to the buttons.
    QWidget* previous = nullptr;
    // setTabOrder() links just two widgets at a time, so the chain is built pair by pair: name,
    // remove, email, then the name of the next entry.
    for (const EntryWidgets& e : entries_) {
        for (QWidget* w : {static_cast<QWidget*>(e.name), static_cast<QWidget*>(e.remove),
                           static_cast<QWidget*>(e.email)}) {
            if (previous) setTabOrder(previous, w);
            previous = w;
        }
    }
    if (previous) {
        // "Add another person" was chained before the entries were made; Qt refuses to move it straight after
        // the last entry until the buttons follow that entry.
        setTabOrder(previous, cancel_);
        setTabOrder(cancel_, confirm_);
        setTabOrder(previous, addAnother_);
        setTabOrder(addAnother_, cancel_);
    }
    // A screen reader reads the entries, made after the buttons, where they are shown too.
    orderChildrenAsLaidOut(scroll_->widget());
    fitLater();
}

void AddMembersCreateDialog::fitLater() {
    // Once the new rows are laid out: tall enough for every entry, up to a limit past which the entries
    // scroll.
    QTimer::singleShot(0, this, [this] {
        QLayout* column = scroll_->widget()->layout();
        // Forces the pending layout pass, so that the sizes read below include rows just added and
        // error lines just shown.
        column->activate();
        const int width = std::max(200, scroll_->viewport()->width());
        const int content = column->hasHeightForWidth() ? column->totalHeightForWidth(width)
                                                        : column->totalSizeHint().height();
        // The smallest of three limits wins. With 700 of room, content of 300 gives 304 and no
        // scrolling, while content of 900 gives 520 and the rest scrolls.
        const int wanted = std::min({520, content + 4, scrollRoom()});
        scroll_->setMinimumHeight(wanted);
        scroll_->setMaximumHeight(std::max(wanted, scrollRoom()));
        adjustSize();
        // Comes after adjustSize(), because growing can push the lower edge out of the allowed
        // area.
        keepInside();
    });
}

// Where the window and the screen's free area do not overlap the result is empty; keepInside()
// then leaves the dialog where it is.
QRect AddMembersCreateDialog::room() const {
    // The window the dialog belongs to, within the screen: its buttons must never run off either.
    QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 1280, 860);
    if (parentWidget()) {
        const QWidget* window = parentWidget()->window();
        area = area.intersected(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
    }
    return area;
}

int AddMembersCreateDialog::scrollRoom() const {
    // Everything but the entries: margins, title, buttons and the spaces between them.
    const QMargins margins = layout()->contentsMargins();
    // Title, entries and buttons are three items with two gaps between them. Margins of 24 and 16
    // plus two gaps of 14 make 68, to which the heights of title and buttons are added. This has
    // to follow any change to the dialog's outer layout.
    const int chrome = margins.top() + margins.bottom() + 2 * layout()->spacing() +
                       title_->sizeHint().height() + confirm_->sizeHint().height();
    return std::max(120, room().height() - kOuterMargin * 2 - chrome);
}

// Moves the dialog up or down without resizing it. The top edge is corrected last, so a dialog
// taller than the area keeps its title in view.
void AddMembersCreateDialog::keepInside() {
    const QRect area = room().adjusted(kOuterMargin, kOuterMargin, -kOuterMargin, -kOuterMargin);
    if (!isWindow() || area.isEmpty()) return;
    QRect frame = geometry();
    if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
    if (frame.top() < area.top()) frame.moveTop(area.top());
    if (frame != geometry()) setGeometry(frame);
}

// Goes through every entry instead of stopping at the first bad one, so all errors show up in one
// pass; the focus goes to the first.
void AddMembersCreateDialog::confirm() {
    bool allPass = true;
    QLineEdit* firstBad = nullptr;
    std::vector<GuestEntry> result;
    for (EntryWidgets& e : entries_) {
        // entryError() puts an address error ahead of a missing name, so a bad address alone
        // decides which field the text is about.
        const QString error = AddMembersCreation::entryError(e.name->text(), e.email->text());
        // The line sits under the name and marks it; a screen reader hears it with the field it is about.
        const bool aboutEmail = !AddMembersCreation::emailError(e.email->text()).isEmpty();
        FieldError::show(e.name, e.error, error);
        if (aboutEmail) FieldError::tie(e.name, {});
        FieldError::tie(e.email, aboutEmail ? error : QString());
        if (!error.isEmpty()) {
            allPass = false;
            if (!firstBad) firstBad = aboutEmail ? e.email : e.name;
        }
        result.push_back(GuestEntry{e.name->text().trimmed(), e.email->text().trimmed()});
    }
    if (!allPass) {
        fitLater();
        // Never null here: it is set in the same branch that clears allPass.
        firstBad->setFocus();
        return;
    }
    // The dialog is closed before the entries go out. Even with delete-on-close set, Qt defers the
    // deletion, so this object still exists for the emit.
    accept();
    emit confirmed(result);
}

}  // namespace quorvel
