#pragma once

#include "features/groups/detail/group_expense_search.h"
#include "shared/models/user.h"

#include <QStringList>
#include <QWidget>

#include <vector>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel {

// The group page's search field, its "Filters" button and the filters it shows: paid by, shared by,
// category, a date range and an amount range. It holds what is asked for; the page filters.
class GroupExpenseSearchBar : public QWidget {
    Q_OBJECT
  public:
    explicit GroupExpenseSearchBar(QWidget* parent = nullptr);

    // The members and the categories the filters offer; what is chosen stays chosen while it is offered.
    void setChoices(const std::vector<User>& members, const QHash<QString, QString>& names,
                    const QStringList& categories, const QString& displaySymbol);
    GroupExpenseFilter filter() const;
    // "3 of 120 expenses" while a filter is set; nothing otherwise.
    void setResultCount(int shown, int total);

    QLineEdit* searchField() const { return search_; }
    QPushButton* filtersButton() const { return filtersButton_; }
    QWidget* filtersPanel() const { return panel_; }
    QComboBox* paidByField() const { return paidBy_; }
    QComboBox* sharedByField() const { return sharedBy_; }
    QComboBox* categoryField() const { return category_; }
    QDateEdit* fromField() const { return from_; }
    QDateEdit* toField() const { return to_; }
    QLineEdit* minAmountField() const { return minAmount_; }
    QLineEdit* maxAmountField() const { return maxAmount_; }
    QPushButton* clearButton() const { return clear_; }
    QLabel* resultLabel() const { return result_; }

    // The earliest day the date fields offer, shown as "Any".
    static QDate anyDay();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  signals:
    // Anything asked for changed (each keystroke in the search field).
    void filterChanged();

  private:
    void clearFilters();
    void updateFiltersButton();

    QLineEdit* search_;
    QPushButton* filtersButton_;
    QWidget* panel_;
    QComboBox* paidBy_;
    QComboBox* sharedBy_;
    QComboBox* category_;
    QDateEdit* from_;
    QDateEdit* to_;
    QLineEdit* minAmount_;
    QLineEdit* maxAmount_;
    QLabel* minLabel_;
    QLabel* maxLabel_;
    QPushButton* clear_;
    QLabel* result_;
};

}  // namespace quorvel
