#pragma once

#include "features/groups/settings/group_form_dialog.h"

#include <QMap>

class QToolButton;

namespace quorvel {

// "Edit Group Settings": the shared form plus the fixed exchange rates of every selected currency other than
// the user's default one, the group's categories and the balance display. "Save" stores them all.
class GroupEditDialog : public GroupFormDialog {
    Q_OBJECT
  public:
    static inline const QString kRateCaption = QStringLiteral("Group override rate");
    static inline const QString kRateIgnored =
        QStringLiteral("Not a number \u2013 this rate will be ignored");

    // form: the group as stored; storedRates: its fixed rates.
    GroupEditDialog(QWidget* parent, GroupForm form, const QMap<QString, double>& storedRates,
                    const QString& defaultCurrency, Lists lists, QDate today);

    // "1 EUR = __ £" for EUR with the pound as default currency.
    static QString rateLabel(const QString& code, const QString& defaultCurrency);

    // The rate field of a currency, or null while it has none.
    QLineEdit* rateField(const QString& code) const;
    QWidget* rateSection() const { return rateSection_; }
    QPushButton* categoriesButton() const { return categoriesButton_; }
    QToolButton* resetCategoriesButton() const { return resetCategories_; }
    QLabel* categoriesStatus() const { return categoriesStatus_; }
    QComboBox* balanceDisplayField() const { return balanceDisplay_; }

  protected:
    void formChanged() override;
    void showEvent(QShowEvent* event) override;

  private:
    struct RateRow {
        QWidget* box = nullptr;
        QLineEdit* field = nullptr;
        QLabel* ignored = nullptr;
    };

    QWidget* buildRateSection();
    QWidget* buildCategoriesSection();
    QWidget* buildBalanceDisplay();
    RateRow& rateRow(const QString& code);
    void refreshRates();
    void refreshCategories();
    void openCategoryScreen();
    void returnFromCategoryScreen();

    QString defaultCurrency_;
    QMap<QString, double> storedRates_;
    QMap<QString, RateRow> rateRows_;
    QWidget* rateSection_ = nullptr;
    QVBoxLayout* rateList_ = nullptr;
    QLabel* categoriesStatus_ = nullptr;
    QPushButton* categoriesButton_ = nullptr;
    QToolButton* resetCategories_ = nullptr;
    QComboBox* balanceDisplay_ = nullptr;
};

}  // namespace quorvel
