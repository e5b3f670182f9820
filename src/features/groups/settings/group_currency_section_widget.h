#pragma once

#include "features/groups/settings/group_form.h"
#include "shared/models/currency.h"

#include <QWidget>

#include <vector>

class QLineEdit;
class QPushButton;

namespace quorvel {

class FlowLayout;

// The currency part of the group dialogs: a search field, one chip per currency (the user's available ones,
// or every currency after "Show all currencies") and the toggle between the two lists. Chips edit the form's
// selected currencies; the last selected one cannot be deselected.
class GroupCurrencySectionWidget : public QWidget {
    Q_OBJECT
  public:
    static inline const QString kSearchHint = QStringLiteral("Search by currency or country\u2026");
    static inline const QString kShowAll = QStringLiteral("Show all currencies");
    static inline const QString kShowMine = QStringLiteral("Show My Currencies only");

    GroupCurrencySectionWidget(GroupForm* form, std::vector<Currency> available, std::vector<Currency> all,
                               QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    QPushButton* toggleButton() const { return toggle_; }
    // The chips shown now, in order.
    QList<QPushButton*> chips() const { return chips_; }
    static QString chipText(const Currency& currency) {
        return currency.symbol + QLatin1Char(' ') + currency.code;
    }

  signals:
    void selectionChanged();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void rebuildChips();
    void updateToggle();
    void onChipToggled(QPushButton* chip, const QString& code);

    GroupForm* form_;
    std::vector<Currency> available_;
    std::vector<Currency> all_;
    bool showAll_ = false;
    QLineEdit* search_;
    QWidget* chipArea_;
    FlowLayout* chipLayout_;
    QList<QPushButton*> chips_;
    QPushButton* toggle_;
};

}  // namespace quorvel
