#pragma once

#include "features/groups/detail/group_detail_loader.h"

#include <QAbstractListModel>
#include <QColor>
#include <QListView>

#include <memory>
#include <vector>

namespace quorvel {

// The expense rows of the group page as a model/view list: only the rows on screen are ever drawn, so a group
// of 20,000 expenses costs no more to show than one of 20. The list is as tall as its rows and scrolls with
// the page around it.
class GroupDetailExpenseList : public QListView {
    Q_OBJECT
  public:
    enum Role {
        TitleRole = Qt::DisplayRole,
        SubtitleRole = Qt::UserRole + 1,  // "5 Mar 2025  ·  Paid by Ann"
        AmountRole,                       // "€10.00"
        ConvertedRole,                    // " (£8.50)", empty in the display currency
        RateRole,                         // "1 EUR = £0.8500", empty in the display currency
        ShareRole,                        // "£4.25", empty without a share of the user
        BadgeRole,                        // "PAID", "PART PAID" or empty
        PrivateRole,                      // bool
        CategoryColorRole,                // QColor of the badge
        ExpenseRowRole,                   // index into the view's expenses
    };

    explicit GroupDetailExpenseList(QWidget* parent = nullptr);

    // Shows the given rows (indexes into view->expenses) of a view.
    void setRows(std::shared_ptr<const GroupDetailView> view, std::vector<int> rows);
    int rowCount() const;
    // The expense shown in a row.
    const Expense& expenseAt(int row) const;
    // The height every row has; rows in another currency need a third line, so it depends on the rows shown.
    int rowHeight() const { return rowHeight_; }

    // The category colour and icon of a stored category value, keyed by the parent group codes; anything
    // else is grey with a label.
    static QColor colorForCategory(const QString& category);

  signals:
    // Enter, or a click on a row.
    void openRequested(int row);
    // A right click, the Menu key or Shift+F10 on a row; at global position.
    void menuRequested(int row, const QPoint& globalPos);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    class Model;
    class Delegate;

    void updateHeight();

    Model* model_;
    int rowHeight_ = 76;
};

}  // namespace quorvel
