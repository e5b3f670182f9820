#pragma once

#include "features/tip/tipping_policy.h"

#include <QColor>
#include <QDialog>

#include <optional>

class QLineEdit;
class QListWidget;

namespace quorvel {

// The colour a tipping custom is marked with, in this dialog's rows and in the policy banner.
QColor tippingCustomColour(TippingCustom custom);

// The country choice of the tip calculator: a search over country and region, the policies grouped by region
// (regions alphabetically, list order inside), each row with its custom and typical tip. Choosing a row
// accepts with that policy; Escape or a click outside returns nothing.
class CountryPickerDialog : public QDialog {
    Q_OBJECT
  public:
    explicit CountryPickerDialog(QWidget* parent = nullptr);

    std::optional<TipPolicy> chosen() const { return chosen_; }
    QLineEdit* searchField() const { return search_; }
    QListWidget* list() const { return list_; }
    // The countries shown now, in order (region headers left out).
    QStringList visibleCountries() const;
    void choose(const QString& country);

    // The policies whose country or region contains the trimmed query, grouped by region alphabetically.
    static std::vector<TipPolicy> filtered(const QString& query);

  private:
    void rebuild();

    QLineEdit* search_;
    QListWidget* list_;
    std::optional<TipPolicy> chosen_;
};

}  // namespace quorvel
