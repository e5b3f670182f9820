#pragma once

#include <QAccessibleWidget>

class QLabel;

namespace quorvel {

// How a screen reader meets a label that shows a figure or a message ("£90.00", "Fully allocated"): its name
// says what it is ("Trip Total") and its value and description are the text shown, read afresh each time, so
// the figure is heard with its caption and follows every change.
class FigureLabelAccessible : public QAccessibleWidget {
  public:
    explicit FigureLabelAccessible(QLabel* label);

    // Gives the label its caption. Call it before anything asks the label for its accessible interface.
    static void attach(QLabel* label, const QString& caption);

    QString text(QAccessible::Text kind) const override;

  private:
    QLabel* label() const;
};

}  // namespace quorvel
