/*
 * Builds the form that adding and editing an expense share, and turns what it shows into an
 * ExpenseDraft. Edits of the amount, payer and split go to the split editor's model and then
 * through refresh(), which brings the split up to date and decides whether Save is enabled. The
 * rate is held in three parts that must agree: the field's text, the mark of where it came from
 * and the exact figure behind the rounded text. Nothing is stored here: saving emits
 * saveRequested, explainBlockers() reports what is missing and draft() collects the values. Rates
 * are fetched on a worker pool, and a generation count keeps late answers out.
 */
#include "features/expenses/expense_form_widget.h"

#include "features/expenses/expense_form_fields.h"
#include "shared/models/currency.h"
#include "shared/platform/worker_pools.h"
#include "shared/services/category_service.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/date_picker_dialog.h"
#include "shared/view_components/figure_label_accessible.h"
#include "shared/view_components/number_field_message.h"
#include "shared/view_components/progress_spinner.h"
#include "shared/view_components/run_async.h"
#include "shared/view_components/snack_bar_messenger.h"
#include "shared/view_components/tab_order.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

namespace {

const QColor kAmber(0xFF, 0xB3, 0x00);
constexpr int kMaxWidth = 640;

QString currencyName(const Currency& c) {
    return c.symbol + QLatin1Char(' ') + c.name + QStringLiteral(" (") + c.code + QLatin1Char(')');
}

}  // namespace

QThreadPool* ExpenseFormWidget::workerPool() { return WorkerPools::pool(QStringLiteral("expenseForm"), 4); }

// Members are initialised in the order the class declares them, not the order written here, so
// rateRow_ and rate_ must be declared before the widgets that take them as parent. The two number
// messages start as null and are created in the body, before anything calls refresh(), which uses
// both.
ExpenseFormWidget::ExpenseFormWidget(Kind kind, QString homeCurrency, QWidget* parent)
    : QWidget(parent),
      kind_(kind),
      homeCurrency_(std::move(homeCurrency)),
      column_(new QVBoxLayout(this)),
      title_(new QLineEdit(this)),
      titleMessage_(new QLabel(this)),
      dateButton_(new QPushButton(this)),
      rateRow_(new QWidget(this)),
      rateLabel_(new QLabel(rateRow_)),
      rate_(new QLineEdit(rateRow_)),
      rateMessage_(nullptr),
      rateSuffix_(new QLabel(rate_)),
      rateRefresh_(new QToolButton(rateRow_)),
      rateSpinner_(new ProgressSpinner(20, rateRow_)),
      rateTimer_(new QTimer(this)),
      amount_(new QLineEdit(this)),
      amountMessage_(nullptr),
      categoryCombo_(new QComboBox(this)),
      payerRow_(nullptr),
      payerCombo_(new QComboBox(this)),
      modeRow_(nullptr),
      modeCombo_(new QComboBox(this)),
      editor_(new ExpenseSplitEditorWidget(kind, this)),
      repeatsCombo_(new QComboBox(this)),
      private_(new QCheckBox(this)),
      privateIcon_(new QLabel(this)),
      save_(new QPushButton(kind == Kind::add ? QStringLiteral("Save") : QStringLiteral("Save changes"),
                            this)) {
    const bool isAdd = kind == Kind::add;
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(16);

    const QString titleText = isAdd ? QStringLiteral("Expense title") : QStringLiteral("Title");
    title_->setAccessibleName(titleText);
    titleMessage_->setProperty("role", "caption");
    FigureLabelAccessible::attach(titleMessage_, titleText + QStringLiteral(" message"));
    titleMessage_->hide();
    // The hint goes away with the first change to the title, along with the description that
    // explainBlockers() gave the field for screen readers.
    connect(title_, &QLineEdit::textChanged, titleMessage_, [this] {
        titleMessage_->hide();
        title_->setAccessibleDescription(QString());
    });
    column_->addWidget(labelled(titleText, title_, nullptr, false, titleMessage_));

    dateButton_->setProperty("variant", "outlined");
    dateButton_->setAccessibleName(QStringLiteral("Date"));
    dateButton_->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 12px; }"));
    dateButton_->setIcon(AppIcons::icon(AppIcon::calendar, AppThemes::current().colors.onSurfaceVariant, 18));
    connect(dateButton_, &QPushButton::clicked, this, &ExpenseFormWidget::pickDate);
    column_->addWidget(labelled(QStringLiteral("Date"), dateButton_));

    if (isAdd) column_->addWidget(buildCurrencySelector());

    // The rate: "1 USD = __ GBP", a suffix inside the field, and the refresh button or a spinner beside it.
    // No key is refused as it is typed: a refused figure is said under the field, never silently changed.
    rate_->setMaxLength(24);
    rateMessage_ = new NumberFieldMessage(rate_, NumberKind::rate, rateRow_);
    // A rate that turns valid or invalid changes whether Save is allowed, so the button is worked
    // out again.
    connect(rateMessage_, &NumberFieldMessage::validityChanged, this, [this] { refresh(); });
    rateSuffix_->setProperty("role", "caption");
    // The suffix lies on top of the field; clicks pass through it, so that they still place the
    // cursor.
    rateSuffix_->setAttribute(Qt::WA_TransparentForMouseEvents);
    rateSuffix_->setStyleSheet(QStringLiteral("font-weight: 700;"));
    rateSuffix_->hide();
    rate_->installEventFilter(this);
    // textEdited comes from the user's typing and not from setText, so setRate() can fill the
    // field without losing its mark here. exactRate_ is left alone: rateToSave() compares it with
    // the text when it is needed.
    connect(rate_, &QLineEdit::textEdited, this, [this] {
        rateMark_ = RateMark::none;  // a typed rate is the user's own
        updateRateRow();
    });
    rateRefresh_->setToolTip(isAdd ? QStringLiteral("Fetch live BoE rate")
                                   : QStringLiteral("Fetch BoE rate"));
    rateRefresh_->setAccessibleName(rateRefresh_->toolTip());
    rateRefresh_->setFocusPolicy(Qt::StrongFocus);
    connect(rateRefresh_, &QToolButton::clicked, this, &ExpenseFormWidget::refreshRateRequested);
    rateSpinner_->hide();
    rateLabel_->setProperty("role", "fieldLabel");
    rateLabel_->setBuddy(rate_);
    auto* rateLine = new QHBoxLayout();
    rateLine->setContentsMargins(0, 0, 0, 0);
    rateLine->setSpacing(8);
    rateLine->addWidget(rate_, 1);
    auto* rateSide = new QWidget(rateRow_);
    // The holder keeps its size while the refresh button and the spinner take turns in it, so the
    // rate field does not change width during a fetch.
    rateSide->setFixedSize(36, 36);
    auto* sideLayout = new QHBoxLayout(rateSide);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->addWidget(rateRefresh_, 0, Qt::AlignCenter);
    sideLayout->addWidget(rateSpinner_, 0, Qt::AlignCenter);
    rateLine->addWidget(rateSide);
    auto* rateColumn = new QVBoxLayout(rateRow_);
    rateColumn->setContentsMargins(0, 0, 0, 0);
    rateColumn->setSpacing(4);
    rateColumn->addWidget(rateLabel_);
    rateColumn->addLayout(rateLine);
    rateColumn->addWidget(rateMessage_);
    column_->addWidget(rateRow_);
    rateTimer_->setSingleShot(true);

    amount_->setMaxLength(24);
    amountMessage_ = new NumberFieldMessage(amount_, NumberKind::amount, this);
    // textChanged also reports text set by code, unlike textEdited, so the model's total follows
    // the field whoever fills it.
    connect(amount_, &QLineEdit::textChanged, this, [this](const QString& text) {
        editor_->model().setTotalText(text);
        refresh();
    });
    column_->addWidget(labelled(QString(), amount_, &amountLabel_, false, amountMessage_));

    // Typing narrows the list to the names that contain the text; what matches no name falls back to the
    // category chosen before.
    categoryCombo_->setAccessibleName(QStringLiteral("Category"));
    // This has to come first: a combo box that is not editable has neither a line edit nor a
    // completer, and the lines below use both.
    categoryCombo_->setEditable(true);
    // Without this, Enter would add the typed text to the list as a new item with no category id
    // behind it.
    categoryCombo_->setInsertPolicy(QComboBox::NoInsert);
    categoryCombo_->setMaxVisibleItems(12);
    categoryCombo_->completer()->setCompletionMode(QCompleter::PopupCompletion);
    categoryCombo_->completer()->setFilterMode(Qt::MatchContains);
    categoryCombo_->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    // The suggestions look like the drop-down's list (the theme styles both).
    categoryCombo_->completer()->popup()->setProperty("role", "suggestions");
    // Heard apart from the drop-down it types into.
    categoryCombo_->lineEdit()->setAccessibleName(QStringLiteral("Search categories"));
    categoryCombo_->setAccessibleDescription(QStringLiteral("Type to narrow the list"));
    categoryCombo_->lineEdit()->setPlaceholderText(
        CategoryService::displayName(QStringLiteral("OTHER_MISC")));
    connect(categoryCombo_->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        // A whole name typed is chosen at once, also when Tab then only closes the suggestions.
        const int match = categoryCombo_->findText(text.trimmed(), Qt::MatchFixedString);
        if (match >= 0) categoryCombo_->setCurrentIndex(match);
    });
    connect(categoryCombo_->lineEdit(), &QLineEdit::editingFinished, this,
            &ExpenseFormWidget::settleCategoryText);
    // Gives the list a valid choice from the start, so category() has an id to return before the
    // group's own categories arrive.
    setCategories(CategoryService::offeredFor(QStringList{QStringLiteral("OTHER_MISC")}, GroupType::other));
    column_->addWidget(labelled(QStringLiteral("Category"), categoryCombo_));

    payerCombo_->setAccessibleName(QStringLiteral("Paid by"));
    // activated is emitted for a choice the user makes, not for setCurrentIndex, so setPayer() can
    // move the combo box without coming back through here. The mode and rounding boxes rely on the
    // same.
    connect(payerCombo_, &QComboBox::activated, this, [this](int index) {
        if (index < 0) return;
        editor_->model().setPayer(payerCombo_->itemData(index).toString());
        refresh();
    });
    payerRow_ = labelled(QStringLiteral("Paid by"), payerCombo_, nullptr, true);
    column_->addWidget(payerRow_);

    modeCombo_->setAccessibleName(QStringLiteral("Split method"));
    // Each row carries its mode as an int. The handler below and setMode() go by that value, so
    // labels and their order can change freely.
    for (SplitMode mode : kAllSplitModes) modeCombo_->addItem(splitModeLabel(mode), static_cast<int>(mode));
    connect(modeCombo_, &QComboBox::activated, this, [this](int index) {
        if (index < 0) return;
        editor_->model().setMode(static_cast<SplitMode>(modeCombo_->itemData(index).toInt()));
        refresh();
    });
    modeRow_ = labelled(QStringLiteral("Split method"), modeCombo_, nullptr, true);
    column_->addWidget(modeRow_);

    // refresh() calls the editor's own refresh, so the editor must not emit splitChanged from
    // there, or the two would call each other without end.
    connect(editor_, &ExpenseSplitEditorWidget::splitChanged, this, [this] { refresh(); });
    column_->addWidget(editor_);

    // The edit form has no rounding choice. roundingCombo_ is therefore tested before use in the
    // methods that run for both kinds.
    if (isAdd) {
        roundingCombo_ = new QComboBox(this);
        roundingCombo_->setAccessibleName(QStringLiteral("Rounding"));
        roundingCombo_->addItem(QStringLiteral("Payer absorbs rounding"),
                                static_cast<int>(RoundingPolicy::payer));
        roundingCombo_->addItem(QStringLiteral("First participant"),
                                static_cast<int>(RoundingPolicy::firstUser));
        connect(roundingCombo_, &QComboBox::activated, this, [this](int index) {
            if (index < 0) return;
            editor_->model().setRoundingPolicy(
                static_cast<RoundingPolicy>(roundingCombo_->itemData(index).toInt()));
            refresh();
        });
        column_->addWidget(labelled(QStringLiteral("Rounding"), roundingCombo_, nullptr, true));
    }

    repeatsCombo_->setAccessibleName(QStringLiteral("Repeats"));
    repeatsCombo_->addItem(QStringLiteral("Does not repeat"), static_cast<int>(RecurrenceRule::none));
    repeatsCombo_->addItem(QStringLiteral("Weekly"), static_cast<int>(RecurrenceRule::weekly));
    repeatsCombo_->addItem(QStringLiteral("Monthly"), static_cast<int>(RecurrenceRule::monthly));
    repeatsCombo_->addItem(QStringLiteral("Yearly"), static_cast<int>(RecurrenceRule::yearly));
    column_->addWidget(labelled(QStringLiteral("Repeats"), repeatsCombo_));

    // "Private expense": lock icon, title and subtitle, and the switch at the right.
    auto* privateRow = new QWidget(this);
    auto* privateLayout = new QHBoxLayout(privateRow);
    privateLayout->setContentsMargins(0, 4, 0, 4);
    privateLayout->setSpacing(12);
    privateIcon_->setParent(privateRow);
    privateIcon_->setFixedSize(24, 24);
    auto* privateTexts = new QVBoxLayout();
    privateTexts->setSpacing(2);
    auto* privateTitle = new QLabel(QStringLiteral("Private expense"), privateRow);
    privateTitle->setProperty("role", "body");
    privateTitle->setBuddy(private_);
    auto* privateSubtitle =
        new QLabel(QStringLiteral("Only visible to the payer and split members"), privateRow);
    privateSubtitle->setProperty("role", "caption");
    privateSubtitle->setWordWrap(true);
    privateTexts->addWidget(privateTitle);
    privateTexts->addWidget(privateSubtitle);
    private_->setParent(privateRow);
    private_->setAccessibleName(QStringLiteral("Private expense"));
    private_->setAccessibleDescription(privateSubtitle->text());
    // toggled is also emitted when code changes the box, so setPrivate() needs no icon update of
    // its own.
    connect(private_, &QCheckBox::toggled, this, [this] { updatePrivateIcon(); });
    privateLayout->addWidget(privateIcon_, 0, Qt::AlignVCenter);
    privateLayout->addLayout(privateTexts, 1);
    privateLayout->addWidget(private_, 0, Qt::AlignVCenter);
    column_->addWidget(privateRow);

    save_->setMinimumHeight(44);
    SnackBarMessenger::keepClear(save_);  // a message after a failed save must not hide the button
    save_->setAccessibleName(save_->text());
    save_->setToolTip(QStringLiteral("Ctrl+Enter"));
    connect(save_, &QPushButton::clicked, this, [this] {
        if (!busy_) emit saveRequested();
    });
    // Enter belongs to the field being edited (a member field's done action); Ctrl+Enter saves from anywhere.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter),
          QKeySequence(QKeySequence::Save)}) {
        auto* shortcut = new QShortcut(keys, this);
        // The keys answer while focus is in the form or one of its children, so they do not act
        // for other parts of the window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // Asked even while the button is off, so that the form can say why it cannot save.
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (!busy_) emit saveRequested();
        });
    }
    column_->addSpacing(4);
    column_->addWidget(save_);

    // The currency must be set before updateCurrencyTexts(), which builds the captions from it.
    // That call also ends in refresh(), so these lines have to stay after the last field is built.
    // setCurrencies() later replaces this first choice.
    selected_ = homeCurrency_;
    updateCurrencyTexts();
    updatePrivateIcon();
    orderTabs();
    orderChildrenAsLaidOut(this);
    refresh();
}

ExpenseFormWidget::~ExpenseFormWidget() = default;

// Moves the form into a new scrolling page and returns the scroll area, which owns the page and
// through it the form. The caller places the returned widget, not the form, and deleting it
// deletes the form as well.
QWidget* ExpenseFormWidget::inScrollingPage(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A click beside the fields leaves focus in the form, where its keys (Ctrl+S, Escape) answer.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* page = new QWidget(scroll);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 16, 20, 24);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    setParent(page);
    setMaximumWidth(kMaxWidth);
    // The large stretch gives the form nearly all the width until it reaches its maximum; the two
    // side stretches then share the rest. On a page 1000 wide, the margins leave 960, the form
    // takes 640 and about 160 remains on either side.
    row->addWidget(this, 100);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);  // a short form stays at the top instead of spreading out
    scroll->setWidget(page);
    return scroll;
}

// Puts a caption above a field and an optional message below it, and returns the box that now owns
// all three. The box is what must be hidden to hide a field with its caption, as setMembers() does
// with payerRow_ and modeRow_. captionOut hands back the label when its text changes later, as the
// amount's does with the currency.
QWidget* ExpenseFormWidget::labelled(const QString& text, QWidget* field, QLabel** captionOut, bool bold,
                                     QWidget* below) {
    auto* box = new QWidget(this);
    auto* caption = new QLabel(text, box);
    if (bold) {
        caption->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 14px;"));
    } else {
        caption->setProperty("role", "fieldLabel");
    }
    // As its buddy, the field takes the caption as its label for assistive tools;
    // buildCurrencySelector's controls and the rate field do not come through here and set their
    // own.
    caption->setBuddy(field);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(bold ? 6 : 4);
    layout->addWidget(caption);
    field->setParent(box);
    layout->addWidget(field);
    if (below) {
        below->setParent(box);
        layout->addWidget(below);
    }
    if (captionOut) *captionOut = caption;
    return box;
}

// Makes an empty box that holds the selector's place in the column; setCurrencies() fills it. The
// edit form does not build it, so there the currency has no control.
QWidget* ExpenseFormWidget::buildCurrencySelector() {
    currencyBox_ = new QWidget(this);
    auto* layout = new QVBoxLayout(currencyBox_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    return currencyBox_;
}

void ExpenseFormWidget::setCurrencies(const QStringList& offered) {
    offered_ = offered;
    // An empty offer becomes the home currency alone, which also guarantees the front() calls
    // below an element.
    if (offered_.isEmpty()) offered_ = {homeCurrency_};
    if (currencyBox_) {
        // Rebuilt in its form: one currency a line, two to four segments, five or more a drop-down.
        QLayout* layout = currencyBox_->layout();
        // The old controls are deleted at once, not later. So this must not be called directly
        // from a slot of currencyChanged: a segment's own click emits that signal and the button
        // would be destroyed while still handling it.
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // These pointers refer to widgets just deleted, the button group included, as it is a
        // child of segmentBox_. They are cleared before orderTabs() and selectCurrency(), which
        // test them to see which form of the selector exists.
        currencyLine_ = nullptr;
        segmentBox_ = nullptr;
        segmentGroup_ = nullptr;
        segments_.clear();
        currencyCombo_ = nullptr;
        std::vector<Currency> currencies;
        for (const QString& code : offered_) currencies.push_back(currencyFromCodeOrDefault(code));

        if (offered_.size() == 1) {
            const Currency& c = currencies.front();
            currencyLine_ = new QLabel(QStringLiteral("Currency: ") + currencyName(c), currencyBox_);
            currencyLine_->setProperty("role", "muted");
            layout->addWidget(currencyLine_);
        } else if (offered_.size() <= 4) {
            auto* caption = new QLabel(QStringLiteral("Currency"), currencyBox_);
            caption->setProperty("role", "fieldLabel");
            layout->addWidget(caption);
            segmentBox_ = new QWidget(currencyBox_);
            auto* row = new QHBoxLayout(segmentBox_);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(6);
            segmentGroup_ = new QButtonGroup(segmentBox_);
            segmentGroup_->setExclusive(true);
            for (int i = 0; i < offered_.size(); ++i) {
                const Currency& c = currencies[static_cast<std::size_t>(i)];
                auto* segment = new QPushButton(c.symbol + QLatin1Char(' ') + c.code, segmentBox_);
                segment->setProperty("role", "chip");
                segment->setCheckable(true);
                segment->setAccessibleName(segment->text());
                segment->setMinimumWidth(88);
                // The button's id is its position in offered_; selectCurrency() finds the button
                // again by that number.
                segmentGroup_->addButton(segment, i);
                row->addWidget(segment);
                segments_.append(segment);
                const QString code = offered_[i];
                connect(segment, &QPushButton::clicked, this, [this, code] { selectCurrency(code, true); });
            }
            row->addStretch(1);
            layout->addWidget(segmentBox_);
        } else {
            currencyCombo_ = new QComboBox(currencyBox_);
            currencyCombo_->setAccessibleName(QStringLiteral("Currency"));
            for (const Currency& c : currencies) currencyCombo_->addItem(currencyName(c), c.code);
            connect(currencyCombo_, &QComboBox::activated, this, [this](int index) {
                if (index >= 0) selectCurrency(currencyCombo_->itemData(index).toString(), true);
            });
            auto* caption = new QLabel(QStringLiteral("Currency"), currencyBox_);
            caption->setProperty("role", "fieldLabel");
            caption->setBuddy(currencyCombo_);
            layout->addWidget(caption);
            layout->addWidget(currencyCombo_);
        }
    }
    orderTabs();
    orderChildrenAsLaidOut(this);
    // The first currency offered becomes the selected one on every call, whatever was chosen
    // before. It does not count as the user's choice, so a rate already in the field stays and
    // currencyChanged is not emitted.
    selectCurrency(offered_.front(), false);
}

// With byUser false this only moves the selection and its captions; with true it also drops the
// rate, which belonged to the previous choice. A code that is not offered still becomes the
// selected currency, but no control is marked for it.
void ExpenseFormWidget::selectCurrency(const QString& code, bool byUser) {
    selected_ = code;
    const int index = static_cast<int>(offered_.indexOf(code));
    if (segmentGroup_ && index >= 0) {
        // setChecked does not emit clicked, so marking the segment here does not call this method
        // again.
        if (QAbstractButton* button = segmentGroup_->button(index)) button->setChecked(true);
    }
    if (currencyCombo_ && index >= 0) currencyCombo_->setCurrentIndex(index);
    updateCurrencyTexts();
    if (!byUser) return;
    // Choosing a currency, even the one already chosen, starts over with its rate.
    rate_->clear();
    exactRate_.reset();
    rateMark_ = RateMark::none;
    updateRateRow();
    // Emitted last, so that a listener finds the new currency and an empty rate and can start a
    // fetch straight away.
    emit currencyChanged();
}

QString ExpenseFormWidget::selectedSymbol() const { return currencyFromCodeOrDefault(selected_).symbol; }

// Everything that names a currency is renewed together: the amount caption, the rate caption, the
// symbols in the split editor and the rate row. With USD selected and GBP as home, the rate
// caption reads "1 USD = __ GBP".
void ExpenseFormWidget::updateCurrencyTexts() {
    const QString symbol = selectedSymbol();
    amountLabel_->setText((kind_ == Kind::add ? QStringLiteral("Amount (") : QStringLiteral("Total (")) +
                          symbol + QLatin1Char(')'));
    amount_->setAccessibleName(amountLabel_->text());
    rateLabel_->setText(QStringLiteral("1 ") + selected_ + QStringLiteral(" = __ ") + homeCurrency_);
    rate_->setAccessibleName(rateLabel_->text());
    editor_->model().setSymbols(symbol, currencyFromCodeOrDefault(homeCurrency_).symbol);
    updateRateRow();
    refresh();
}

// Sets the date without a signal; dateChanged is emitted by pickDate() for a day the user picked,
// so filling in the form is not taken for a change.
void ExpenseFormWidget::setExpenseDate(const QDateTime& date) {
    date_ = date;
    dateButton_->setText(ExpenseFormFields::formatDate(date));
    dateButton_->setAccessibleDescription(dateButton_->text());
}

void ExpenseFormWidget::setDateRange(const QDate& first, const QDate& last) {
    firstDay_ = first;
    lastDay_ = last;
}

void ExpenseFormWidget::pickDate() {
    const QDate last = lastDay_.isValid() ? lastDay_ : QDate(2100, 1, 1);
    DatePickerDialog::pick(this, date_.date(), firstDay_, last, [this](const QDate& day) {
        // Picking the day already shown changes nothing, so the time of day survives and no new
        // rate is asked for.
        if (day == date_.date()) return;
        // The add form dates a picked day at midnight; the edit form keeps the expense's time of day.
        const QTime time = kind_ == Kind::add ? QTime(0, 0) : date_.time();
        // In the edit form, an expense of 1 March 14:30 UTC moved to 5 March becomes 5 March 14:30
        // UTC; in the add form the same pick gives 00:00 local time.
        setExpenseDate(kind_ == Kind::add ? QDateTime(day, time) : QDateTime(day, time, date_.timeSpec()));
        emit dateChanged();
    });
}

void ExpenseFormWidget::setMembers(std::vector<User> members) {
    payerCombo_->clear();
    // The payer is chosen by the same names the split rows show, namesakes told apart.
    const QHash<QString, QString> labels = User::distinctNames(members);
    // The combo box is filled while members still holds the list; the line after the loop moves it
    // into the editor.
    for (const User& user : members) payerCombo_->addItem(labels.value(user.id), user.id);
    editor_->setMembers(std::move(members));
    orderTabs();
    // An expense whose members are not known shows no payer, split method or split rows in the
    // edit form, until a call brings some.
    if (kind_ == Kind::edit) {
        const bool any = !editor_->model().members().empty();
        payerRow_->setVisible(any);
        modeRow_->setVisible(any);
        editor_->setVisible(any);
    }
    // Filling the combo box leaves its first row selected. Setting the payer again puts the box
    // back in step with the form's actual payer, or on no row when that person is not listed.
    setPayer(payer());
}

// Tab goes down the form as it is shown and ends at Save, whatever was built after the first lines (the
// currency choice, the rounding choice, the member rows).
void ExpenseFormWidget::orderTabs() {
    std::vector<QWidget*> order{title_, dateButton_};
    for (QPushButton* segment : segments_) order.push_back(segment);
    if (currencyCombo_) order.push_back(currencyCombo_);
    // The rate field and its button are listed even while their row is hidden, since Qt passes
    // over hidden widgets when Tab moves the focus.
    order.insert(order.end(), {rate_, rateRefresh_, amount_, categoryCombo_, payerCombo_, modeCombo_});
    const std::vector<QWidget*> members = editor_->tabOrder();
    order.insert(order.end(), members.begin(), members.end());
    if (roundingCombo_) order.push_back(roundingCombo_);
    order.insert(order.end(), {repeatsCombo_, private_, save_});
    chainTabOrder(order);
}

void ExpenseFormWidget::setPayer(const QString& userId) {
    editor_->model().setPayer(userId);
    payerCombo_->setCurrentIndex(payerCombo_->findData(userId));  // none shown when the payer is no member
    refresh();
}

// The model and the combo box are set separately because moving the box from code does not trigger
// its handler; setting one alone would show a mode other than the one applied.
void ExpenseFormWidget::setMode(SplitMode mode) {
    editor_->model().setMode(mode);
    modeCombo_->setCurrentIndex(modeCombo_->findData(static_cast<int>(mode)));
    refresh();
}

void ExpenseFormWidget::setRoundingPolicy(RoundingPolicy policy) {
    editor_->model().setRoundingPolicy(policy);
    // The edit form has no box to move, but its model still follows the policy.
    if (roundingCombo_) roundingCombo_->setCurrentIndex(roundingCombo_->findData(static_cast<int>(policy)));
    refresh();
}

void ExpenseFormWidget::setCategories(const QStringList& offered) {
    // The choice has to be read before clear() drops it. It is then set again on the new list, so
    // a list that arrives late does not undo what the user picked.
    const QString chosen = categoryCombo_->currentData().toString();
    categoryCombo_->clear();
    for (const QString& id : offered) categoryCombo_->addItem(CategoryService::pickerName(id), id);
    setCategory(chosen.isEmpty() ? QStringLiteral("OTHER_MISC") : chosen);
}

// An id missing from the list is added as its first row instead of being replaced. An expense
// filed under a category the group does not offer thus keeps it when edited.
void ExpenseFormWidget::setCategory(const QString& id) {
    int index = categoryCombo_->findData(id);
    if (index < 0) {
        categoryCombo_->insertItem(0, CategoryService::pickerName(id), id);
        index = 0;
    }
    categoryCombo_->setCurrentIndex(index);
}

QString ExpenseFormWidget::category() const {
    const QString id = categoryCombo_->currentData().toString();
    return id.isEmpty() ? QStringLiteral("OTHER_MISC") : id;
}

// The field shows a name of the list once typing ends: the one typed (in any case), Miscellaneous for an
// emptied field, else the one chosen before.
void ExpenseFormWidget::settleCategoryText() {
    const QString typed = categoryCombo_->currentText().trimmed();
    if (typed.isEmpty()) {
        setCategory(QStringLiteral("OTHER_MISC"));
        return;
    }
    const int match = categoryCombo_->findText(typed, Qt::MatchFixedString);
    if (match >= 0) categoryCombo_->setCurrentIndex(match);
    // Needed when nothing matched: the chosen row has not moved, so the field would go on showing
    // the unmatched text although category() returns the earlier choice.
    categoryCombo_->setEditText(categoryCombo_->itemText(categoryCombo_->currentIndex()));
}

void ExpenseFormWidget::setRecurrence(RecurrenceRule rule) {
    repeatsCombo_->setCurrentIndex(repeatsCombo_->findData(static_cast<int>(rule)));
}

RecurrenceRule ExpenseFormWidget::recurrence() const {
    return static_cast<RecurrenceRule>(repeatsCombo_->currentData().toInt());
}

void ExpenseFormWidget::setPrivate(bool on) { private_->setChecked(on); }

bool ExpenseFormWidget::isPrivate() const { return private_->isChecked(); }

void ExpenseFormWidget::setRate(const QString& text, RateMark mark) {
    // An exact rate is kept only while the field shows its rounded form. With 0.78912345 behind
    // "0.7891", setting "0.7891" again keeps it and setting "0.79" drops it.
    if (exactRate_ && text.trimmed() != ExpenseFormFields::formatRate(*exactRate_)) exactRate_.reset();
    rate_->setText(text);
    rateMark_ = mark;
    updateRateRow();
}

// Makes explainBlockers() insist on a rate for a foreign currency unless the group fixes one for
// it. The Save button does not follow this rule, so a missing rate is reported when a save is
// tried.
void ExpenseFormWidget::requireRateExceptFor(const QStringList& fixedRateCodes) {
    rateRequired_ = true;
    fixedRateCodes_ = fixedRateCodes;
}

void ExpenseFormWidget::setExactRate(double rate, RateMark mark) {
    // Stored before setRate(), which compares it with the new text; the other way round, an older
    // exact rate would be the one compared.
    exactRate_ = rate;
    setRate(ExpenseFormFields::formatRate(rate), mark);
}

QString ExpenseFormWidget::rateText() const { return rate_->text(); }

// Picks the rate in three steps: none for the home currency, the exact figure while the field
// still shows its rounding, else the typed number. With 0.78912345 behind "0.7891", an untouched
// field saves 0.78912345 and a typed 0.79 saves 0.79. An empty or refused field gives no rate,
// which is why callers need explainBlockers() first.
std::optional<double> ExpenseFormWidget::rateToSave() const {
    if (!isForeign()) return std::nullopt;
    // The field shows a rate rounded for reading; what it shows unchanged stands for the rate behind it.
    if (exactRate_ && rate_->text().trimmed() == ExpenseFormFields::formatRate(*exactRate_))
        return exactRate_;
    const TypedNumber rate = rateMessage_->number();
    if (!rate.isValid()) return std::nullopt;
    return rate.value;
}

// Hands over the bare figure, so an empty or refused field cannot be told from the result;
// explainBlockers() makes that check before a save.
double ExpenseFormWidget::amount() const { return amountMessage_->number().value; }

// Copies the form into plain values that no longer depend on the widgets. actorId is not filled in
// here: unless the caller sets it, the log names the payer.
ExpenseDraft ExpenseFormWidget::draft() const {
    ExpenseDraft draft;
    draft.title = title_->text();
    draft.amount = amount();
    draft.date = expenseDate();
    draft.currencyCode = selectedCurrency();
    draft.currencySymbol = selectedSymbol();
    draft.homeCurrency = homeCurrency_;
    draft.rate = rateToSave();
    draft.rateText = rateText();
    draft.recurrence = recurrence();
    draft.isPrivate = isPrivate();
    draft.category = category();
    draft.takeSplit(editor_->model());
    return draft;
}

// Checks every field before it returns, so that all hints appear at once and not one per attempt.
// It covers the title, amount and rate; whether the split is valid or saving is allowed at present
// is not part of the answer, which matters because the shortcuts ask for a save even while the
// button is off.
bool ExpenseFormWidget::explainBlockers(bool titleRequired) {
    settleCategoryText();  // saved straight from the field, a typed name counts as chosen
    bool ready = true;
    if (titleRequired && title_->text().trimmed().isEmpty()) {
        titleMessage_->setText(QStringLiteral("Enter a title"));
        titleMessage_->setStyleSheet(
            QStringLiteral("color: %1;").arg(AppThemes::current().colors.error.name()));
        titleMessage_->show();
        title_->setAccessibleDescription(titleMessage_->text());
        ready = false;
    }
    const TypedNumber typed = amountMessage_->number();
    // A refused figure already has its message under the field, so it just blocks the save; an
    // empty or zero amount gets its hint below.
    if (typed.isInvalid()) {
        ready = false;
    } else if (!(typed.value > 0)) {
        amountMessage_->setHint(QStringLiteral("Enter an amount above 0"));
        ready = false;
    }
    // A refused rate counts only while the currency is foreign, as its row is hidden otherwise and
    // the user could not correct it.
    if (isForeign() && rateMessage_->isInvalid()) ready = false;
    // Without a rate a foreign amount would count at face value.
    if (rateRequired_ && isForeign() && rateMessage_->number().isEmpty() &&
        !fixedRateCodes_.contains(selected_)) {
        rateMessage_->setHint(QStringLiteral("Enter the rate for 1 ") + selected_ + QStringLiteral(" in ") +
                              homeCurrency_);
        ready = false;
    }
    return ready;
}

// Redraws the whole rate row from the state: the currency decides whether it shows, rateMark_ the
// suffix, and fetching_ whether the button or the spinner stands beside the field. Call it after
// changing any of them.
void ExpenseFormWidget::updateRateRow() {
    rateRow_->setVisible(isForeign());
    QString suffix;
    if (rateMark_ == RateMark::fetched) suffix = QStringLiteral("BoE");
    if (rateMark_ == RateMark::group) suffix = QStringLiteral("Group");
    rateSuffix_->setText(suffix);
    rateSuffix_->setVisible(!suffix.isEmpty());
    rateSuffix_->adjustSize();
    // Room for the suffix plus the 12 pixels that placeRateSuffix() leaves at the right edge, so
    // typed digits do not run under it. A suffix 30 wide reserves 42.
    const int width = suffix.isEmpty() ? 0 : rateSuffix_->sizeHint().width() + 12;
    rate_->setTextMargins(0, 0, width, 0);
    placeRateSuffix();
    rateMessage_->setFieldDescription(suffix);
    rateRefresh_->setVisible(!fetching_);
    rateSpinner_->setVisible(fetching_);
    const QColor icon = AppThemes::current().colors.onSurfaceVariant;
    rateRefresh_->setIcon(QIcon(ExpenseFormFields::icon(ExpenseFormFields::Icon::refresh, icon, 20)));
    rateRefresh_->setIconSize(QSize(20, 20));
}

// The suffix is in no layout, so its place is computed by hand: centred in height and 12 pixels
// from the right. In a field 200 wide, a suffix of 30 starts at 158.
void ExpenseFormWidget::placeRateSuffix() {
    const QSize hint = rateSuffix_->sizeHint();
    rateSuffix_->setGeometry(rate_->width() - hint.width() - 12, (rate_->height() - hint.height()) / 2,
                             hint.width(), hint.height());
}

bool ExpenseFormWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == rate_ && event->type() == QEvent::Resize) placeRateSuffix();
    // The resize is only observed; passing it on lets the field handle it as usual.
    return QWidget::eventFilter(watched, event);
}

// Asks for the rate of the current date and currency and reports through done, with no value on
// failure, timeout or a missing service. For one call, done runs at most once, and not at all when
// a later fetch or cancelRateFetch() overtakes it.
void ExpenseFormWidget::fetchRate(std::shared_ptr<const ExchangeRateService> service,
                                  std::function<void(std::optional<DatedRate>)> done, int timeoutMs) {
    const int generation = ++fetchGeneration_;
    fetching_ = true;
    updateRateRow();
    auto finish = [this, generation, done](std::optional<DatedRate> rate) {
        // Two tests for two cases. If fetch 2 starts while fetch 1 runs, the answer to 1 carries
        // the wrong generation and is dropped. If fetch 2 times out and its answer comes
        // afterwards, the generation still matches, but fetching_ is already false.
        if (generation != fetchGeneration_ || !fetching_) return;  // superseded, or already given up
        fetching_ = false;
        rateTimer_->stop();
        // The row is back at rest before done runs, so the callback may set the rate or start
        // another fetch without this code undoing it.
        updateRateRow();
        if (done) done(rate);
    };
    // The timer is reused, so the previous fetch's timeout handler is removed first; otherwise one
    // more would pile up with every fetch.
    rateTimer_->disconnect();
    connect(rateTimer_, &QTimer::timeout, this, [finish] { finish(std::nullopt); });
    rateTimer_->start(timeoutMs);
    if (!service) {
        // Reported from the event loop, not from within this call, so done runs after fetchRate()
        // has returned, as it does with a real fetch.
        QTimer::singleShot(0, this, [finish] { finish(std::nullopt); });
        return;
    }
    // Copied here, because the task runs on another thread, where reading the form's members would
    // race with the user's edits. The captured shared pointer keeps the service alive until the
    // task ends, even past a timeout, which does not stop the task.
    const QDateTime date = date_;
    const QString from = selected_;
    const QString to = homeCurrency_;
    runAsyncOn(
        workerPool(), this, [service, date, from, to] { return service->fetchRateForForm(date, from, to); },
        [finish](std::optional<DatedRate> rate) { finish(rate); },
        [finish](const std::exception_ptr&) { finish(std::nullopt); });
}

// Gives up the running fetch without calling its done. Choosing another date or currency does not
// do this by itself, so whoever handles those signals must cancel or start a new fetch, or the
// answer for the old values is still delivered.
void ExpenseFormWidget::cancelRateFetch() {
    ++fetchGeneration_;
    fetching_ = false;
    rateTimer_->stop();
    updateRateRow();
}

void ExpenseFormWidget::setSaveAllowed(bool allowed) {
    saveAllowed_ = allowed;
    refresh();
}

void ExpenseFormWidget::setBusy(bool busy) {
    busy_ = busy;
    refresh();
}

// Run after any change that can affect saving. The editor goes first, so that the split is judged
// on the present figures. A refused rate blocks Save only for a foreign currency; a missing title
// or rate does not turn the button off and is left to explainBlockers().
void ExpenseFormWidget::refresh() {
    editor_->refresh();
    const bool refused = amountMessage_->isInvalid() || (isForeign() && rateMessage_->isInvalid());
    save_->setEnabled(saveAllowed_ && !busy_ && !refused && currentSplitResult().isValid());
}

void ExpenseFormWidget::updatePrivateIcon() {
    const bool on = private_->isChecked();
    const QColor colour = on ? kAmber : AppThemes::current().colors.onSurfaceVariant;
    privateIcon_->setPixmap(ExpenseFormFields::icon(
        on ? ExpenseFormFields::Icon::lockClosed : ExpenseFormFields::Icon::lockOpen, colour, 24));
}

void ExpenseFormWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The icons are pixmaps painted in a fixed colour and do not follow the palette by themselves,
    // so a theme change has to draw them again.
    if (event->type() == QEvent::PaletteChange) {
        updatePrivateIcon();
        updateRateRow();
        dateButton_->setIcon(
            AppIcons::icon(AppIcon::calendar, AppThemes::current().colors.onSurfaceVariant, 18));
    }
}

}  // namespace quorvel
