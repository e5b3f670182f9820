#pragma once

#include "features/groups/settings/group_form.h"

#include <QDate>
#include <QWidget>

class QLabel;
class QPushButton;

namespace quorvel {

// The trip's "Start date" and "End date" side by side, each "d MMM yyyy" or "Not set". Clicking one opens the
// date picker (1 January 2000 to 1 January 2100); a picked day replaces the date, cancelling changes nothing.
class TripDatesWidget : public QWidget {
    Q_OBJECT
  public:
    static inline const QDate kFirstDay{2000, 1, 1};
    static inline const QDate kLastDay{2100, 1, 1};

    TripDatesWidget(GroupForm* form, QDate today, QWidget* parent = nullptr);

    QPushButton* startButton() const { return start_.button; }
    QPushButton* endButton() const { return end_.button; }
    static QString formatDate(const std::optional<QDate>& date);

  signals:
    void datesChanged();

  private:
    struct Field {
        QPushButton* button = nullptr;
        QLabel* value = nullptr;
    };

    Field makeField(const QString& label);
    void pickStart();
    void pickEnd();
    void refresh();

    GroupForm* form_;
    QDate today_;
    Field start_;
    Field end_;
};

}  // namespace quorvel
