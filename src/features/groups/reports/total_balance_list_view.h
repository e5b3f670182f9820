#pragma once

#include <QListView>

namespace quorvel {

class TotalBalanceRows;

// The total-balance list: cards, section headers, settlement and balance tiles painted by one delegate, so
// that only the rows on screen cost anything however many people there are.
class TotalBalanceListView : public QListView {
    Q_OBJECT
  public:
    explicit TotalBalanceListView(TotalBalanceRows* rows, QWidget* parent = nullptr);

    // Row height of each kind, in pixels.
    static int rowHeight(int kind);

  protected:
    void changeEvent(QEvent* event) override;
};

}  // namespace quorvel
