#include "features/expenses/add_expense_screen.h"

#include "features/expenses/expense_form_members.h"
#include "features/expenses/expense_form_widget.h"
#include "features/expenses/expense_writer.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/load_state_stack.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/open_popup.h"
#include "shared/view_components/progress_spinner.h"
#include "shared/view_components/run_async.h"
#include "shared/view_components/snack_bar_messenger.h"

#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quorvel {

AddExpenseScreen::AddExpenseScreen(AppServices services, QString groupId, GroupType groupType,
                                   QString groupName, QStringList currencies,
                                   QMap<QString, double> groupRates, QString homeCurrency, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      groupId_(std::move(groupId)),
      groupType_(groupType),
      groupRates_(std::move(groupRates)),
      homeCurrency_(std::move(homeCurrency)),
      rateTimeoutMs_(ExpenseFormWidget::kRateTimeoutMs),
      header_(new AppHeader(QStringLiteral("Add expense"), groupName, {}, true, this)),
      body_(new LoadStateStack(this)),
      form_(new ExpenseFormWidget(ExpenseFormWidget::Kind::add, homeCurrency_)) {
    setWindowTitle(QStringLiteral("Add expense"));
    formPage_ = form_->inScrollingPage(body_);
    body_->addWidget(formPage_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header_);
    layout->addWidget(body_, 1);

    OpenPopup::keepEscape();  // Escape in an open drop-down closes only the drop-down
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (Navigator* navigator = Navigator::of(this); navigator && !form_->isBusy())
            navigator->popScreen(this, false);
    });

    const QDateTime now = services_.clock->nowDateTime().toLocalTime();
    form_->setExpenseDate(now);
    form_->setDateRange(QDate(2000, 1, 1), now.date());
    form_->setCurrencies(currencies);
    form_->requireRateExceptFor(groupRates_.keys());
    connect(form_, &ExpenseFormWidget::currencyChanged, this, [this] { fetchBoERate(); });
    connect(form_, &ExpenseFormWidget::dateChanged, this, [this] { fetchBoERate(); });
    connect(form_, &ExpenseFormWidget::refreshRateRequested, this, [this] { fetchBoERate(true); });
    connect(form_, &ExpenseFormWidget::saveRequested, this, &AddExpenseScreen::saveExpense);

    fetchBoERate();
    loadGroupMembers();
}

AddExpenseScreen::~AddExpenseScreen() = default;

ExpenseSplitEditorWidget* AddExpenseScreen::splitEditor() const { return form_->splitEditor(); }

bool AddExpenseScreen::isLoading() const { return body_->isLoading(); }

SplitResult AddExpenseScreen::currentSplitResult() const { return form_->currentSplitResult(); }

QStringList AddExpenseScreen::involvedUserIds() const {
    return form_->splitEditor()->model().involvedUserIds();
}

void AddExpenseScreen::loadGroupMembers() {
    const AppServices services = services_;
    const QString groupId = groupId_;
    const QString typeName = GroupTypeX::name(groupType_);
    runAsyncOn(
        ExpenseFormWidget::workerPool(), this,
        [services, groupId, typeName] { return ExpenseFormMembers::load(services, groupId, typeName); },
        [this](ExpenseFormMembers loaded) {
            if (loaded.defaultMode) form_->setMode(*loaded.defaultMode);
            ExpenseSplitEditorModel& model = form_->splitEditor()->model();
            model.setMemberRates(loaded.rates);
            model.setBudgetUsed(loaded.budgetUsed);
            form_->setCategories(loaded.categories);
            form_->setMembers(std::move(loaded.users));
            model.setSelection(loaded.ticked);
            form_->setPayer(loaded.payer);
            form_->refresh();
            body_->setCurrentWidget(formPage_);
            form_->titleField()->setFocus();
            emit membersLoaded();
        },
        [this](const std::exception_ptr& error) {
            // The progress indicator stays; say why.
            showSnack(QStringLiteral("Error loading members: ") + errorText(error));
        });
}

void AddExpenseScreen::fetchBoERate(bool forceLiveRate) {
    if (!form_->isForeign()) {
        form_->cancelRateFetch();
        return;
    }
    const QString code = form_->selectedCurrency();
    if (!forceLiveRate && groupRates_.contains(code)) {
        form_->cancelRateFetch();
        form_->setExactRate(groupRates_.value(code), ExpenseFormWidget::RateMark::group);
        emit rateFetchFinished();
        return;
    }
    form_->setRate(form_->rateText(), ExpenseFormWidget::RateMark::none);
    form_->fetchRate(
        services_.rates,
        [this](std::optional<DatedRate> rate) {
            if (rate) {
                form_->setExactRate(rate->rate, ExpenseFormWidget::RateMark::fetched);
            } else {
                form_->setRate(QString(), ExpenseFormWidget::RateMark::none);
            }
            emit rateFetchFinished();
        },
        rateTimeoutMs_);
}

void AddExpenseScreen::saveExpense() {
    if (form_->isBusy()) return;
    if (!form_->explainBlockers(true)) return;
    ExpenseDraft draft = form_->draft();
    const std::optional<AuthUser> me = services_.auth ? services_.auth->currentUser() : std::nullopt;
    if (me) draft.actorId = me->uid;
    const ExpenseDraft::Save save = draft.added(groupId_);
    if (save.error) {
        showSnack(*save.error);
        return;
    }

    form_->setBusy(true);
    const AppServices services = services_;
    const QString groupId = groupId_;
    runAsyncOn(
        ExpenseFormWidget::workerPool(), this,
        [services, groupId, save] {
            return ExpenseWriter(services.database, services.clock)
                .addExpense(groupId, save.expense, save.splits, save.activity);
        },
        [this](const QString&) {
            if (Navigator* navigator = Navigator::of(this)) {
                navigator->popScreen(this, true);
            } else {
                close();
            }
        },
        [this](const std::exception_ptr& error) {
            // Nothing was stored (the batch is all or nothing); everything typed stays for another try.
            form_->setBusy(false);
            const QString text = errorText(error);
            showSnack(QStringLiteral("Failed to save: ") + text);
            emit saveFailed(text);
        });
}

void AddExpenseScreen::showSnack(const QString& text) {
    // With no messenger to be found for this screen, the text is dropped silently.
    if (SnackBarMessenger* messenger = SnackBarMessenger::of(this)) messenger->show(text);
}

}  // namespace quorvel
