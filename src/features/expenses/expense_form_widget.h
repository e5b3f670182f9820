#pragma once

#include "features/expenses/expense_draft.h"
#include "features/expenses/expense_split_editor_widget.h"
#include "shared/models/recurrence_rule.h"
#include "shared/services/exchange_rate_service.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QThreadPool;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

class NumberFieldMessage;
class ProgressSpinner;

// The body both expense screens share, top to bottom: title, date, currency (add form only), exchange rate
// (foreign currencies only), amount, category, payer, split method, the split editor, rounding (add form
// only), "Repeats", "Private expense" and the save button. It holds the form's state and keeps the save
// button in step with the split; the screens around it load, fetch and store.
class ExpenseFormWidget : public QWidget {
    Q_OBJECT
  public:
    using Kind = ExpenseSplitEditorModel::Kind;
    // Where the rate field's value came from: fetched ("BoE"), the group's rates ("Group"), or typed / none.
    enum class RateMark { none, fetched, group };

    static constexpr int kRateTimeoutMs = 10000;

    ExpenseFormWidget(Kind kind, QString homeCurrency, QWidget* parent = nullptr);
    ~ExpenseFormWidget() override;

    // The pool the expense forms' store reads, writes and rate look-ups run on.
    static QThreadPool* workerPool();
    // The form in a scrolling page, as a column of readable width in the middle of a wide window.
    QWidget* inScrollingPage(QWidget* parent);

    Kind kind() const { return kind_; }
    const QString& homeCurrency() const { return homeCurrency_; }

    // Add form: the offered currencies (the first is selected). Edit form: the expense's one currency.
    void setCurrencies(const QStringList& offered);
    const QString& selectedCurrency() const { return selected_; }
    QString selectedSymbol() const;
    bool isForeign() const { return selected_ != homeCurrency_; }

    void setExpenseDate(const QDateTime& date);
    const QDateTime& expenseDate() const { return date_; }
    // The days the date picker offers.
    void setDateRange(const QDate& first, const QDate& last);

    // The payer drop-down and the split editor's rows.
    void setMembers(std::vector<User> members);
    void setPayer(const QString& userId);
    QString payer() const { return editor_->model().payer(); }
    void setMode(SplitMode mode);
    SplitMode mode() const { return editor_->model().mode(); }
    void setRecurrence(RecurrenceRule rule);
    RecurrenceRule recurrence() const;
    void setPrivate(bool on);
    bool isPrivate() const;
    RoundingPolicy roundingPolicy() const { return editor_->model().roundingPolicy(); }
    void setRoundingPolicy(RoundingPolicy policy);
    // The categories offered, in order; the chosen one stays chosen. Until set, the whole catalogue.
    void setCategories(const QStringList& offered);
    // Chooses a category; a stored id the list does not offer is shown first, so that saving keeps it.
    void setCategory(const QString& id);
    QString category() const;

    void setRate(const QString& text, RateMark mark);
    // Shows a fetched or stored rate; saving keeps it at full precision while the field still shows it.
    void setExactRate(double rate, RateMark mark);
    // Save then asks for a rate for any foreign currency but these (the group's fixed rates stand in).
    void requireRateExceptFor(const QStringList& fixedRateCodes);
    RateMark rateMark() const { return rateMark_; }
    QString rateText() const;
    // The rate to store: the typed rate for a foreign currency, else none (also while it is refused).
    std::optional<double> rateToSave() const;
    // The typed amount, 0 while empty or refused.
    double amount() const;
    // The form's fields and split as a draft to save (its actor left to the screen).
    ExpenseDraft draft() const;
    // Says at the fields why Save cannot store the form (an empty title where one is required, an amount of
    // 0, a refused figure) and answers whether it can.
    bool explainBlockers(bool titleRequired);
    bool isFetchingRate() const { return fetching_; }

    // Asks the service for the rate of the expense date off the UI thread, showing progress. After
    // `timeoutMs` the form stops waiting: `done` gets no rate, and the late answer is ignored. A newer fetch
    // supersedes an older one. `done` runs only while the form exists.
    void fetchRate(std::shared_ptr<const ExchangeRateService> service,
                   std::function<void(std::optional<DatedRate>)> done, int timeoutMs = kRateTimeoutMs);

    // Forgets a running look-up: its answer will be ignored.
    void cancelRateFetch();

    // The split the form would save now.
    SplitResult currentSplitResult() const { return editor_->model().currentSplitResult(); }
    // Edit form: the save button stays off while the splits load.
    void setSaveAllowed(bool allowed);
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    // Reads the state again: share labels, status, error and the save button.
    void refresh();

    QLineEdit* titleField() const { return title_; }
    QPushButton* dateButton() const { return dateButton_; }
    QLabel* currencyLine() const { return currencyLine_; }
    QList<QPushButton*> currencySegments() const { return segments_; }
    QComboBox* currencyField() const { return currencyCombo_; }
    QWidget* rateRow() const { return rateRow_; }
    QLabel* rateLabel() const { return rateLabel_; }
    QLineEdit* rateField() const { return rate_; }
    QLabel* rateSuffix() const { return rateSuffix_; }
    QToolButton* rateRefreshButton() const { return rateRefresh_; }
    ProgressSpinner* rateSpinner() const { return rateSpinner_; }
    QLabel* amountLabel() const { return amountLabel_; }
    QLineEdit* amountField() const { return amount_; }
    NumberFieldMessage* amountMessage() const { return amountMessage_; }
    NumberFieldMessage* rateMessage() const { return rateMessage_; }
    QLabel* titleMessage() const { return titleMessage_; }
    QWidget* payerRow() const { return payerRow_; }
    QComboBox* categoryField() const { return categoryCombo_; }
    QComboBox* payerField() const { return payerCombo_; }
    QWidget* modeRow() const { return modeRow_; }
    QComboBox* modeField() const { return modeCombo_; }
    ExpenseSplitEditorWidget* splitEditor() const { return editor_; }
    QComboBox* roundingField() const { return roundingCombo_; }
    QComboBox* repeatsField() const { return repeatsCombo_; }
    QCheckBox* privateSwitch() const { return private_; }
    QPushButton* saveButton() const { return save_; }

  signals:
    // The user picked another day (already the expense date).
    void dateChanged();
    // The user chose another currency; the rate field is already empty.
    void currencyChanged();
    void refreshRateRequested();
    void saveRequested();

  protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* labelled(const QString& text, QWidget* field, QLabel** captionOut = nullptr, bool bold = false,
                      QWidget* below = nullptr);
    QWidget* buildCurrencySelector();
    void selectCurrency(const QString& code, bool byUser);
    void updateCurrencyTexts();
    void updateRateRow();
    void placeRateSuffix();
    void updatePrivateIcon();
    void settleCategoryText();
    void pickDate();
    void orderTabs();

    Kind kind_;
    QString homeCurrency_;
    QStringList offered_;
    QString selected_;
    QDateTime date_;
    QDate firstDay_{2000, 1, 1};
    QDate lastDay_;
    RateMark rateMark_ = RateMark::none;
    std::optional<double> exactRate_;
    bool rateRequired_ = false;
    QStringList fixedRateCodes_;
    bool fetching_ = false;
    bool saveAllowed_ = true;
    bool busy_ = false;
    int fetchGeneration_ = 0;

    QVBoxLayout* column_;
    QLineEdit* title_;
    QLabel* titleMessage_;
    QPushButton* dateButton_;
    QWidget* currencyBox_ = nullptr;
    QLabel* currencyLine_ = nullptr;
    QWidget* segmentBox_ = nullptr;
    QButtonGroup* segmentGroup_ = nullptr;
    QList<QPushButton*> segments_;
    QComboBox* currencyCombo_ = nullptr;
    QWidget* rateRow_;
    QLabel* rateLabel_;
    QLineEdit* rate_;
    NumberFieldMessage* rateMessage_;
    QLabel* rateSuffix_;
    QToolButton* rateRefresh_;
    ProgressSpinner* rateSpinner_;
    QTimer* rateTimer_;
    QLabel* amountLabel_ = nullptr;
    QLineEdit* amount_;
    NumberFieldMessage* amountMessage_;
    QComboBox* categoryCombo_;
    QWidget* payerRow_;
    QComboBox* payerCombo_;
    QWidget* modeRow_;
    QComboBox* modeCombo_;
    ExpenseSplitEditorWidget* editor_;
    QComboBox* roundingCombo_ = nullptr;
    QComboBox* repeatsCombo_;
    QCheckBox* private_;
    QLabel* privateIcon_;
    QPushButton* save_;
};

}  // namespace quorvel
