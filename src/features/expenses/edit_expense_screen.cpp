#include "features/expenses/edit_expense_screen.h"

#include "features/expenses/expense_edit_splits.h"
#include "features/expenses/expense_form_widget.h"
#include "features/expenses/expense_writer.h"
#include "shared/models/money.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/confirm_dialog.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/open_popup.h"
#include "shared/view_components/run_async.h"
#include "shared/view_components/snack_bar_messenger.h"

#include <QEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

EditExpenseScreen::EditExpenseScreen(AppServices services, QString groupId, Expense expense,
                                     std::vector<User> members, QString homeCurrency, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      groupId_(std::move(groupId)),
      expense_(std::move(expense)),
      homeCurrency_(std::move(homeCurrency)),
      rateTimeoutMs_(ExpenseFormWidget::kRateTimeoutMs),
      delete_(new QToolButton()),
      form_(new ExpenseFormWidget(ExpenseFormWidget::Kind::edit, homeCurrency_)) {
    setWindowTitle(QStringLiteral("Edit expense"));
    delete_->setToolTip(QStringLiteral("Delete expense"));
    delete_->setAccessibleName(delete_->toolTip());
    delete_->setFocusPolicy(Qt::StrongFocus);
    connect(delete_, &QToolButton::clicked, this, &EditExpenseScreen::deleteExpense);
    header_ = new AppHeader(QStringLiteral("Edit expense"), {}, {delete_}, true, this);
    refreshIcons();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header_);
    layout->addWidget(form_->inScrollingPage(this), 1);

    OpenPopup::keepEscape();  // Escape in an open drop-down closes only the drop-down
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (Navigator* navigator = Navigator::of(this); navigator && !form_->isBusy())
            navigator->popScreen(this, false);
    });

    form_->setCurrencies({expense_.currencyCode});
    form_->titleField()->setText(expense_.title);
    form_->amountField()->setText(Money::number(expense_.totalAmount));
    form_->setExpenseDate(expense_.expenseDate);
    form_->setDateRange(QDate(2000, 1, 1), QDate(2100, 1, 1));
    form_->setRoundingPolicy(expense_.roundingPolicy);
    form_->setRecurrence(expense_.recurrence);
    form_->setPrivate(expense_.isPrivate);
    form_->setCategory(expense_.category);
    if (expense_.exchangeRate)
        form_->setExactRate(*expense_.exchangeRate, ExpenseFormWidget::RateMark::none);
    else
        form_->setRate(QString(), ExpenseFormWidget::RateMark::none);
    form_->setMembers(std::move(members));
    form_->setPayer(expense_.paidBy);
    form_->splitEditor()->setLoading(true);
    form_->setSaveAllowed(false);

    connect(form_, &ExpenseFormWidget::dateChanged, this, &EditExpenseScreen::fetchBoERate);
    connect(form_, &ExpenseFormWidget::refreshRateRequested, this, &EditExpenseScreen::fetchBoERate);
    connect(form_, &ExpenseFormWidget::saveRequested, this, &EditExpenseScreen::save);

    loadSplits();
}

EditExpenseScreen::~EditExpenseScreen() = default;

ExpenseSplitEditorWidget* EditExpenseScreen::splitEditor() const { return form_->splitEditor(); }

SplitResult EditExpenseScreen::currentSplitResult() const { return form_->currentSplitResult(); }

QStringList EditExpenseScreen::involvedUserIds() const {
    return form_->splitEditor()->model().involvedUserIds();
}

void EditExpenseScreen::loadSplits() {
    const AppServices services = services_;
    const QString groupId = groupId_;
    const Expense expense = expense_;
    QStringList memberIds;
    for (const User& user : form_->splitEditor()->model().members()) memberIds.append(user.id);
    runAsyncOn(
        ExpenseFormWidget::workerPool(), this,
        [services, groupId, expense, memberIds] {
            return ExpenseEditSplits::load(services, groupId, expense, memberIds);
        },
        [this](ExpenseEditSplits loaded) {
            if (loaded.stored) expense_.splitSetup = loaded.stored->splitSetup;
            ExpenseSplitEditorModel& model = form_->splitEditor()->model();
            model.setBudgetUsed(loaded.budgetUsed);
            form_->requireRateExceptFor(loaded.fixedRateCodes);
            form_->setCategories(loaded.categories);
            model.applyReopened(loaded.reopened);
            loadedSplits_ = std::move(loaded.splits);
            // The drop-down follows the model's mode.
            form_->setMode(model.mode());
            loading_ = false;
            // Fields show what the model now holds.
            form_->splitEditor()->syncFieldTexts();
            openedSplit_ = currentSplitResult();
            form_->splitEditor()->setLoading(false);
            form_->setSaveAllowed(true);
            emit splitsLoaded();
        },
        [this](const std::exception_ptr& error) {
            showSnack(QStringLiteral("Error loading splits: ") + errorText(error));
        });
}

void EditExpenseScreen::fetchBoERate() {
    if (!form_->isForeign()) return;
    form_->setRate(form_->rateText(), ExpenseFormWidget::RateMark::none);
    form_->fetchRate(
        services_.rates,
        [this](std::optional<DatedRate> rate) {
            // Without a rate the field keeps what it holds.
            if (rate) form_->setExactRate(rate->rate, ExpenseFormWidget::RateMark::fetched);
            emit rateFetchFinished();
        },
        rateTimeoutMs_);
}

void EditExpenseScreen::save() {
    if (form_->isBusy() || loading_) return;
    if (!form_->explainBlockers(false)) return;
    ExpenseDraft draft = form_->draft();
    const std::optional<AuthUser> me = services_.auth ? services_.auth->currentUser() : std::nullopt;
    if (me) draft.actorId = me->uid;
    const ExpenseDraft::Save save = draft.edited(groupId_, expense_, loadedSplits_, openedSplit_);
    if (save.error) {
        showSnack(*save.error);
        return;
    }

    form_->setBusy(true);
    const AppServices services = services_;
    const QString groupId = groupId_;
    const Expense loaded = expense_;
    const std::vector<ExpenseSplit> loadedSplits = loadedSplits_;
    runAsyncOn(
        ExpenseFormWidget::workerPool(), this,
        [services, groupId, loaded, loadedSplits, save] {
            return ExpenseWriter(services.database, services.clock)
                .updateExpense(groupId, loaded, loadedSplits, save.expense, save.splits, save.activity);
        },
        // A save that found nothing to change wrote nothing; the form still closes as saved.
        [this](bool) { finish(); },
        [this](const std::exception_ptr& error) {
            form_->setBusy(false);
            const QString text = errorText(error);
            showSnack(QStringLiteral("Failed to save: ") + text);
            emit writeFailed(text);
        });
}

void EditExpenseScreen::deleteExpense() {
    if (form_->isBusy()) return;
    ConfirmDialog::Options options;
    options.title = QStringLiteral("Delete expense?");
    options.text = QStringLiteral("\"") + expense_.title +
                   QStringLiteral("\" and its split will be removed for every member of the group.");
    options.confirmText = QStringLiteral("Delete");
    options.tone = ConfirmDialog::Options::Tone::dangerFilled;
    // The answer arrives in a callback, so the form may have become busy since the question was
    // asked; deleteExpenseConfirmed() therefore checks again.
    ConfirmDialog::ask(this, options, [this](bool yes) {
        if (yes) deleteExpenseConfirmed();
    });
}

void EditExpenseScreen::deleteExpenseConfirmed() {
    if (form_->isBusy()) return;
    GroupActivity activity;
    activity.type = ActivityType::expenseDeleted;
    const std::optional<AuthUser> me = services_.auth ? services_.auth->currentUser() : std::nullopt;
    activity.actorId = me ? me->uid : expense_.paidBy;
    activity.description = QStringLiteral("Deleted \"") + expense_.title + QLatin1Char('"');
    // No expenseId is set in this entry, as the id would point to an expense that the same write
    // removes.
    activity.isPrivate = expense_.isPrivate;

    form_->setBusy(true);
    delete_->setEnabled(false);
    const AppServices services = services_;
    const QString groupId = groupId_;
    const QString expenseId = expense_.id;
    runAsyncOn(
        ExpenseFormWidget::workerPool(), this,
        [services, groupId, expenseId, activity] {
            ExpenseWriter(services.database, services.clock).deleteExpense(groupId, expenseId, activity);
        },
        [this] { finish(); },
        [this](const std::exception_ptr& error) {
            form_->setBusy(false);
            delete_->setEnabled(true);
            const QString text = errorText(error);
            showSnack(QStringLiteral("Error deleting expense: ") + text);
            emit writeFailed(text);
        });
}

// Shared end of save and delete. Without a Navigator around it, the screen is closed as a plain
// widget and no result is passed on.
void EditExpenseScreen::finish() {
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->popScreen(this, true);
    } else {
        close();
    }
}

void EditExpenseScreen::showSnack(const QString& text) {
    // Without a messenger around this widget the text is dropped; for failed writes writeFailed
    // still reports the error.
    if (SnackBarMessenger* messenger = SnackBarMessenger::of(this)) messenger->show(text);
}

void EditExpenseScreen::refreshIcons() {
    // The colour is drawn into the icon when it is made, so a theme change needs a new icon;
    // changeEvent() calls this again on a palette change.
    delete_->setIcon(AppIcons::icon(AppIcon::deleteOutline, AppThemes::current().headerForeground, 24));
}

void EditExpenseScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) refreshIcons();
}

}  // namespace quorvel
