/*
 * Builds the form shared by the group dialogs and keeps one GroupForm in step with it. Name and
 * type edits are written to form_ by the handlers here, while the trip dates and currency widgets
 * work on the same form_ through a pointer. Type and currency changes then call formChanged so
 * that a subclass can adapt its sections. The done button only emits submitted; whoever stores the
 * form reports back through setBusy and showFailure. Layout changes inside the scroll area reach
 * eventFilter, which refits the dialog's height.
 */
#include "features/groups/settings/group_form_dialog.h"

#include "features/groups/settings/group_currency_section_widget.h"
#include "features/groups/settings/trip_dates_widget.h"
#include "shared/view_components/field_error.h"
#include "shared/view_components/outside_click_dismissal.h"
#include "shared/view_components/tab_order.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel {

namespace {
constexpr int kDialogWidth = 480;
}

// form_ is declared before the widgets and so is initialised before them; the trip dates and
// currency widgets are handed its address and need it filled. The form is moved in, so later code
// here must read form_, not the parameter.
GroupFormDialog::GroupFormDialog(QWidget* parent, const QString& title, const QString& doneText,
                                 GroupForm form, Lists lists, QDate today)
    : QDialog(parent),
      form_(std::move(form)),
      name_(new QLineEdit(this)),
      type_(new QComboBox(this)),
      tripDates_(new TripDatesWidget(&form_, today, this)),
      currencies_(
          new GroupCurrencySectionWidget(&form_, std::move(lists.available), std::move(lists.all), this)),
      sections_(new QVBoxLayout()),
      scroll_(new QScrollArea(this)),
      failure_(label(QString(), "body", this)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this)),
      done_(new QPushButton(doneText, this)) {
    setWindowTitle(title);
    setFixedWidth(kDialogWidth);

    // The text is set before the handler is connected, so filling the field does not write back to
    // the form.
    name_->setText(form_.name);
    name_->setAccessibleName(QStringLiteral("Group name"));
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) { form_.name = text; });

    type_->setAccessibleName(QStringLiteral("Group type"));
    for (GroupType type : GroupTypeX::values())
        type_->addItem(GroupTypeX::label(type), static_cast<int>(type));
    // The row is found by the type's stored number, not by its position. It is chosen before
    // connecting, so that opening the dialog does not count as a change of type.
    type_->setCurrentIndex(type_->findData(static_cast<int>(form_.type)));
    connect(type_, &QComboBox::currentIndexChanged, this, [this] {
        form_.type = static_cast<GroupType>(type_->currentData().toInt());
        // Hiding the dates leaves them in the form, so switching from trip to another type and
        // back shows the same days again.
        tripDates_->setVisible(form_.type == GroupType::trip);
        formChanged();
    });
    tripDates_->setVisible(form_.type == GroupType::trip);
    connect(currencies_, &GroupCurrencySectionWidget::selectionChanged, this, [this] { formChanged(); });

    auto* titleLabel = new QLabel(title, this);
    titleLabel->setProperty("role", "titleLarge");

    auto* content = new QWidget(scroll_);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 4, 8, 4);
    column->setSpacing(14);
    column->addWidget(labelled(QStringLiteral("Group name"), name_, content));
    column->addWidget(labelled(QStringLiteral("Group type"), type_, content));
    column->addWidget(tripDates_);
    column->addWidget(currencies_);
    sections_->setSpacing(14);
    column->addLayout(sections_);
    column->addStretch(1);
    scroll_->setWidget(content);
    // Installed after setWidget, because eventFilter compares the sender with scroll_->widget().
    content->installEventFilter(this);  // the dialog grows and shrinks with its form
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The form's fields take focus; the area around them has nothing to do with it.
    scroll_->setFocusPolicy(Qt::NoFocus);

    cancel_->setProperty("variant", "text");
    done_->setProperty("variant", "text");
    // An auto-default button becomes the default when it has focus, so Enter on a focused "Cancel"
    // would press it; this keeps Enter with the done button.
    cancel_->setAutoDefault(false);
    done_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(done_, &QPushButton::clicked, this, [this] {
        if (!busy_) emit submitted();
    });
    failure_->setProperty("danger", true);
    failure_->hide();
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(done_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 16, 16);
    layout->setSpacing(16);
    layout->addWidget(titleLabel);
    layout->addWidget(scroll_, 1);
    layout->addWidget(failure_);
    layout->addLayout(buttons);
}

// Puts a caption above a field and returns the box holding both. The field moves from its earlier
// parent into the box, so it is shown, hidden and deleted with it.
QWidget* GroupFormDialog::labelled(const QString& label, QWidget* field, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* caption = new QLabel(label, box);
    caption->setProperty("role", "fieldLabel");
    caption->setBuddy(field);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(caption);
    field->setParent(box);
    layout->addWidget(field);
    return box;
}

void GroupFormDialog::setBusy(bool busy) {
    // Only a new start clears the message. Ending the busy state leaves it alone, so showFailure
    // may come before or after setBusy(false).
    if (busy) showFailure(QString());
    busy_ = busy;
    done_->setEnabled(!busy);
    cancel_->setEnabled(!busy);
    // The dismissal helper is optional, hence the check. Looking only at direct children leaves
    // alone one that belongs to a nested widget.
    if (auto* dismissal = findChild<OutsideClickDismissal*>(QString(), Qt::FindDirectChildrenOnly))
        dismissal->setEnabled(!busy);
}

void GroupFormDialog::showFailure(const QString& text) {
    failure_->setText(text);
    // An empty text hides the label, so it takes no room in the layout.
    failure_->setVisible(!text.isEmpty());
    FieldError::tie(done_, text);
}

QLabel* GroupFormDialog::label(const QString& text, const char* role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setProperty("role", role);
    label->setWordWrap(true);
    return label;
}

// "Cancel", Escape and closing the window all come through here, so this one check holds the
// dialog open while busy.
void GroupFormDialog::reject() {
    if (!busy_) QDialog::reject();  // a store in progress finishes first
}

void GroupFormDialog::followLayoutForKeyboard() {
    QWidget* content = scroll_->widget();
    orderChildrenAsLaidOut(content);
    // The chain is collected from the form's layout, which does not contain the two buttons; they
    // are added by hand at the end.
    std::vector<QWidget*> chain = tabbableInLayoutOrder(content->layout());
    chain.push_back(cancel_);
    chain.push_back(done_);
    chainTabOrder(chain);
}

void GroupFormDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    followLayoutForKeyboard();
    fitToParent(true);
}

bool GroupFormDialog::eventFilter(QObject* watched, QEvent* event) {
    // One change to the form can cause several layout requests. The first sets fitPending_ and
    // queues a single refit, and the rest are skipped until it has run. While hidden nothing is
    // queued, as showEvent fits the dialog anyway. The event is still passed on.
    if (event->type() == QEvent::LayoutRequest && watched == scroll_->widget() && isVisible() &&
        !fitPending_) {
        fitPending_ = true;
        QTimer::singleShot(0, this, [this] {
            fitPending_ = false;
            fitToParent(false);
        });
    }
    return QDialog::eventFilter(watched, event);
}

void GroupFormDialog::fitToParent(bool recenter) {
    // As tall as the content wants, but never taller than the window it belongs to.
    int available = 700;
    if (QWidget* owner = parentWidget())
        available = owner->window()->height() - 48;
    else if (QScreen* s = screen())
        available = s->availableGeometry().height() - 96;
    QWidget* content = scroll_->widget();
    // Wrapped labels get taller as they get narrower, so the height has to be asked for at the
    // width the content really has. The floor of 200 covers a viewport that is still very narrow.
    const int contentWidth = qMax(200, scroll_->viewport()->width());
    QLayout* column = content->layout();
    const int contentHeight = column->hasHeightForWidth() ? column->totalHeightForWidth(contentWidth)
                                                          : column->totalSizeHint().height();
    // Swaps the scroll area's own height hint for the full height of its content. With a dialog
    // hint of 400, a scroll hint of 200 and content of 500, this gives 400 - 200 + 500 + 8 = 708.
    const int wanted = sizeHint().height() - scroll_->sizeHint().height() + contentHeight + 8;
    // Read before resizing, which keeps the top edge in place and so shifts the centre.
    const int centreY = geometry().center().y();
    // An 800 high owner allows 752, so a wanted 900 becomes 752 and the form scrolls. A 300 high
    // owner allows only 252; the inner qMax raises that to 320, because qBound needs its upper
    // limit to be no less than its lower one.
    resize(width(), qBound(320, wanted, qMax(320, available)));
    if (QWidget* owner = parentWidget(); owner && recenter) {
        const QRect frame = owner->window()->geometry();
        move(frame.center() - rect().center());
    } else {
        move(x(), centreY - height() / 2);  // grows and shrinks about its middle
    }
}

}  // namespace quorvel
