/*
 * Shows a calendar in a dialog and hands the chosen day to a callback. The OK button and
 * activating a day both end in accept, and only the accepted signal leads to the callback, so a
 * cancelled dialog reports nothing. The constructor sets up the calendar and its limits; pick()
 * adds the callback, the opening and the self-deletion.
 */
#include "shared/view_components/date_picker_dialog.h"

#include "shared/view_components/outside_click_dismissal.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>

#include <QVBoxLayout>
#include <utility>

namespace quorvel {

DatePickerDialog::DatePickerDialog(QWidget* parent, const QDate& initial, const QDate& first,
                                   const QDate& last)
    : QDialog(parent),
      calendar_(new QCalendarWidget(this)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this)),
      ok_(new QPushButton(QStringLiteral("OK"), this)) {
    setWindowTitle(QStringLiteral("Select date"));
    // Fixes month and day names to English, like the dialog's other texts, whatever the system
    // language.
    calendar_->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    calendar_->setDateRange(first, last);
    // A start day outside the range moves to the nearest limit: with 1 to 31 March, 15 April
    // becomes 31 March. This needs first to be no later than last.
    calendar_->setSelectedDate(qBound(first, initial, last));
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar_->setGridVisible(false);
    calendar_->setAccessibleName(QStringLiteral("Select date"));
    // The calendar's own arrows show icons only; its grid of days, where focus rests, has no name of its own.
    for (const auto& [objectName, name] :
         {std::pair{"qt_calendar_calendarview", "Select date"},
          std::pair{"qt_calendar_prevmonth", "Previous month"},
          std::pair{"qt_calendar_nextmonth", "Next month"}, std::pair{"qt_calendar_yearedit", "Year"}}) {
        // These are Qt's internal object names, so a control that is not found is skipped and
        // merely goes without this name.
        if (auto* control = calendar_->findChild<QWidget*>(QLatin1String(objectName)))
            control->setAccessibleName(QLatin1String(name));
    }

    cancel_->setProperty("variant", "text");
    ok_->setProperty("variant", "text");
    cancel_->setAutoDefault(false);
    ok_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(calendar_, &QCalendarWidget::activated, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(ok_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->addWidget(calendar_);
    layout->addLayout(buttons);
}

DatePickerDialog* DatePickerDialog::pick(QWidget* parent, const QDate& initial, const QDate& first,
                                         const QDate& last, std::function<void(const QDate&)> onPicked) {
    auto* dialog = new DatePickerDialog(parent, initial, first, last);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The day is read while the dialog still exists, because deletion on close is deferred to the
    // event loop.
    connect(dialog, &QDialog::accepted, dialog, [dialog, onPicked = std::move(onPicked)] {
        if (onPicked) onPicked(dialog->calendar()->selectedDate());
    });
    OutsideClickDismissal::open(dialog);
    // Puts the keyboard in the calendar, so the arrow keys move between days at once.
    dialog->calendar()->setFocus();
    return dialog;
}

}  // namespace quorvel
