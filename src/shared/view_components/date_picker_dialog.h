#pragma once

#include <QDate>
#include <QDialog>

#include <functional>

class QCalendarWidget;
class QPushButton;

namespace quorvel {

// The date picker: a month calendar limited to [first, last]. "OK" (or Enter, or a double click on a day)
// picks the highlighted day; "Cancel", Escape or a click outside picks nothing.
class DatePickerDialog : public QDialog {
    Q_OBJECT
  public:
    DatePickerDialog(QWidget* parent, const QDate& initial, const QDate& first, const QDate& last);

    // Opens the picker over parent; onPicked runs only when a day is picked.
    static DatePickerDialog* pick(QWidget* parent, const QDate& initial, const QDate& first,
                                  const QDate& last, std::function<void(const QDate&)> onPicked);

    QCalendarWidget* calendar() const { return calendar_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

  private:
    QCalendarWidget* calendar_;
    QPushButton* cancel_;
    QPushButton* ok_;
};

}  // namespace quorvel
