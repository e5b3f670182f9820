/*
 * Builds the search row, the filter panel that folds out below it and the line with the result
 * count. The widgets themselves hold the state: filter() reads them afresh on each call, and a
 * user's change sends filterChanged, after which the owner is expected to filter and hand the
 * counts to setResultCount(). setChoices() refills the boxes without sending that signal. The
 * filters keep applying while the panel is hidden, which is why the button carries their number.
 */
#include "features/groups/detail/group_expense_search_bar.h"

#include "shared/services/category_service.h"
#include "shared/view_components/figure_label_accessible.h"
#include "shared/view_components/tab_order.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

QLabel* caption(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setProperty("role", "fieldLabel");
    label->setBuddy(buddy);
    return label;
}

QDateEdit* dateField(const QString& name, QWidget* parent) {
    auto* field = new QDateEdit(parent);
    // The popup has to be switched on here, because calendarWidget(), which the constructor and
    // eventFilter() use, gives a calendar only in this mode.
    field->setCalendarPopup(true);
    field->setDisplayFormat(QStringLiteral("d MMM yyyy"));
    field->setMinimumDate(GroupExpenseSearchBar::anyDay());
    field->setMaximumDate(QDate(2100, 12, 31));
    // Qt shows this text in place of the date while the field stands at its minimum, so the
    // minimum, the starting date and anyDay() must stay the same day.
    field->setSpecialValueText(QStringLiteral("Any"));
    field->setDate(GroupExpenseSearchBar::anyDay());
    field->setAccessibleName(name);
    return field;
}

// A typed amount: "12.50" or "12,50"; anything else asks for nothing.
std::optional<double> amountOf(const QLineEdit* field) {
    QString text = field->text().trimmed();
    if (text.isEmpty()) return std::nullopt;
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || value < 0) return std::nullopt;
    return value;
}

// Keeps the choice by id, not by position, since the new list may be ordered differently. An id
// that is no longer offered falls back to the first item, which stands for no filter. Clearing and
// refilling move the current index, so setChoices() blocks the box's signals around this.
void refill(QComboBox* field, const QString& anyText, const std::vector<std::pair<QString, QString>>& items) {
    const QString chosen = field->currentData().toString();
    field->clear();
    field->addItem(anyText, QString());
    for (const auto& [id, text] : items) field->addItem(text, id);
    const int index = field->findData(chosen);
    field->setCurrentIndex(index < 0 ? 0 : index);
}

}  // namespace

// Stands for "no date" in both fields. filter(), clearFilters(), the button's count and the
// calendar's opening month compare with it or set it, so this day itself cannot be asked for as a
// limit.
QDate GroupExpenseSearchBar::anyDay() { return QDate(2000, 1, 1); }

// Members are initialised in the order the class declares them, so panel_ must stay declared
// before the fields that take it as their parent. The two amount captions start as null and are
// made in the body.
GroupExpenseSearchBar::GroupExpenseSearchBar(QWidget* parent)
    : QWidget(parent),
      search_(new QLineEdit(this)),
      filtersButton_(new QPushButton(QStringLiteral("Filters"), this)),
      panel_(new QWidget(this)),
      paidBy_(new QComboBox(panel_)),
      sharedBy_(new QComboBox(panel_)),
      category_(new QComboBox(panel_)),
      from_(dateField(QStringLiteral("From date"), panel_)),
      to_(dateField(QStringLiteral("To date"), panel_)),
      minAmount_(new QLineEdit(panel_)),
      maxAmount_(new QLineEdit(panel_)),
      minLabel_(nullptr),
      maxLabel_(nullptr),
      clear_(new QPushButton(QStringLiteral("Clear filters"), panel_)),
      result_(new QLabel(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* searchRow = new QHBoxLayout();
    searchRow->setSpacing(8);
    search_->setPlaceholderText(QStringLiteral("Search expenses"));
    search_->setAccessibleName(QStringLiteral("Search expenses"));
    search_->setAccessibleDescription(QStringLiteral("Finds a word in the titles and notes"));
    search_->setClearButtonEnabled(true);
    searchRow->addWidget(search_, 1);
    filtersButton_->setProperty("variant", "outlined");
    filtersButton_->setAccessibleName(QStringLiteral("Filters"));
    searchRow->addWidget(filtersButton_);
    column->addLayout(searchRow);

    auto* grid = new QGridLayout(panel_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    paidBy_->setAccessibleName(QStringLiteral("Paid by"));
    sharedBy_->setAccessibleName(QStringLiteral("Shared by"));
    category_->setAccessibleName(QStringLiteral("Category"));
    minAmount_->setPlaceholderText(QStringLiteral("Any"));
    maxAmount_->setPlaceholderText(QStringLiteral("Any"));
    minLabel_ = caption(QStringLiteral("Amount from"), minAmount_, panel_);
    maxLabel_ = caption(QStringLiteral("Amount to"), maxAmount_, panel_);
    grid->addWidget(caption(QStringLiteral("Paid by"), paidBy_, panel_), 0, 0);
    grid->addWidget(caption(QStringLiteral("Shared by"), sharedBy_, panel_), 0, 1);
    grid->addWidget(caption(QStringLiteral("Category"), category_, panel_), 0, 2);
    grid->addWidget(paidBy_, 1, 0);
    grid->addWidget(sharedBy_, 1, 1);
    grid->addWidget(category_, 1, 2);
    grid->addWidget(caption(QStringLiteral("From date"), from_, panel_), 2, 0);
    grid->addWidget(caption(QStringLiteral("To date"), to_, panel_), 2, 1);
    grid->addWidget(from_, 3, 0);
    grid->addWidget(to_, 3, 1);
    grid->addWidget(minLabel_, 4, 0);
    grid->addWidget(maxLabel_, 4, 1);
    grid->addWidget(minAmount_, 5, 0);
    grid->addWidget(maxAmount_, 5, 1);
    clear_->setProperty("variant", "text");
    clear_->setAccessibleName(clear_->text());
    grid->addWidget(clear_, 5, 2, Qt::AlignLeft);
    for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
    panel_->hide();
    column->addWidget(panel_);

    result_->setProperty("role", "caption");
    FigureLabelAccessible::attach(result_, QStringLiteral("Search results"));
    result_->hide();
    column->addWidget(result_);

    // Gives the boxes their first items and the button, captions and accessible names their texts
    // before an owner supplies members. It stands after the captions are made, as it writes to
    // them.
    setChoices({}, {}, {}, QString());

    // The search text is not one of the counted filters, so the button needs no update here.
    connect(search_, &QLineEdit::textChanged, this, &GroupExpenseSearchBar::filterChanged);
    // Shows or hides the filters; it chooses nothing itself, so it is a button, not a toggle.
    connect(filtersButton_, &QPushButton::clicked, this, [this] {
        // Only the panel's visibility changes. What is asked for stays the same, so filterChanged
        // is not sent, but the button's description has to switch between showing and hiding.
        panel_->setVisible(!panel_->isVisible());
        updateFiltersButton();
    });
    for (QComboBox* field : {paidBy_, sharedBy_, category_}) {
        connect(field, &QComboBox::currentIndexChanged, this, [this] {
            updateFiltersButton();
            emit filterChanged();
        });
    }
    for (QDateEdit* field : {from_, to_}) {
        connect(field, &QDateEdit::dateChanged, this, [this] {
            updateFiltersButton();
            emit filterChanged();
        });
    }
    for (QLineEdit* field : {minAmount_, maxAmount_}) {
        connect(field, &QLineEdit::textChanged, this, [this] {
            updateFiltersButton();
            emit filterChanged();
        });
    }
    connect(clear_, &QPushButton::clicked, this, &GroupExpenseSearchBar::clearFilters);
    from_->calendarWidget()->installEventFilter(this);
    to_->calendarWidget()->installEventFilter(this);
    chainTabOrder(
        {search_, filtersButton_, paidBy_, sharedBy_, category_, from_, to_, minAmount_, maxAmount_, clear_});
}

// A calendar opened on "Any" shows this month, not the first month the field offers.
bool GroupExpenseSearchBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        for (QDateEdit* field : {from_, to_}) {
            if (watched == field->calendarWidget() && field->date() == anyDay()) {
                const QDate today = QDate::currentDate();
                // Turns the page without selecting a day, so the field still reads "Any" if the
                // popup is closed again.
                field->calendarWidget()->setCurrentPage(today.year(), today.month());
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void GroupExpenseSearchBar::setChoices(const std::vector<User>& members, const QHash<QString, QString>& names,
                                       const QStringList& categories, const QString& displaySymbol) {
    // With the boxes blocked, refilling sends no filterChanged, even when a chosen person or
    // category is gone and its box falls back. The caller has to read filter() again afterwards.
    const QSignalBlocker blockPaid(paidBy_);
    const QSignalBlocker blockShared(sharedBy_);
    const QSignalBlocker blockCategory(category_);
    std::vector<std::pair<QString, QString>> people;
    // A member without an entry in names is listed by the bare id.
    for (const User& user : members) people.emplace_back(user.id, names.value(user.id, user.id));
    refill(paidBy_, QStringLiteral("Anyone"), people);
    refill(sharedBy_, QStringLiteral("Anyone"), people);
    std::vector<std::pair<QString, QString>> kinds;
    for (const QString& id : categories) kinds.emplace_back(id, CategoryService::pickerName(id));
    refill(category_, QStringLiteral("Any category"), kinds);
    const QString suffix = displaySymbol.isEmpty() ? QString() : QStringLiteral(" (") + displaySymbol + ')';
    minLabel_->setText(QStringLiteral("Amount from") + suffix);
    maxLabel_->setText(QStringLiteral("Amount to") + suffix);
    minAmount_->setAccessibleName(minLabel_->text());
    maxAmount_->setAccessibleName(maxLabel_->text());
    // The blocked signals would have done this; a choice that fell back lowers the count.
    updateFiltersButton();
}

GroupExpenseFilter GroupExpenseSearchBar::filter() const {
    GroupExpenseFilter filter;
    // Handed over as typed; isEmpty() and match() trim it themselves.
    filter.text = search_->text();
    filter.paidBy = paidBy_->currentData().toString();
    filter.sharedBy = sharedBy_->currentData().toString();
    filter.category = category_->currentData().toString();
    if (from_->date() != anyDay()) filter.from = from_->date();
    if (to_->date() != anyDay()) filter.to = to_->date();
    filter.minAmount = amountOf(minAmount_);
    filter.maxAmount = amountOf(maxAmount_);
    return filter;
}

void GroupExpenseSearchBar::setResultCount(int shown, int total) {
    // Search text alone also counts as filtering here, unlike in the button's count.
    const bool filtering = !filter().isEmpty();
    result_->setVisible(filtering);
    if (!filtering) return;
    result_->setText(shown == 0 ? QStringLiteral("No expenses match")
                                : QStringLiteral("%1 of %2 expenses").arg(shown).arg(total));
}

void GroupExpenseSearchBar::clearFilters() {
    {
        // Resetting up to seven fields would otherwise send a signal for each and filter the list
        // every time. The blockers end with this inner scope, and one filterChanged follows. The
        // search text is left as it is.
        const QSignalBlocker blocks[] = {QSignalBlocker(paidBy_),   QSignalBlocker(sharedBy_),
                                         QSignalBlocker(category_), QSignalBlocker(from_),
                                         QSignalBlocker(to_),       QSignalBlocker(minAmount_),
                                         QSignalBlocker(maxAmount_)};
        paidBy_->setCurrentIndex(0);
        sharedBy_->setCurrentIndex(0);
        category_->setCurrentIndex(0);
        from_->setDate(anyDay());
        to_->setDate(anyDay());
        minAmount_->clear();
        maxAmount_->clear();
    }
    updateFiltersButton();
    emit filterChanged();
}

// The button says how many filters are set, so that a hidden panel does not hide why rows are missing.
void GroupExpenseSearchBar::updateFiltersButton() {
    int set = 0;
    // Index 0 is the "any" item. A payer, a from date and a minimum of 10 give "Filters (3)"; the
    // two dates count separately, and so do the two amounts.
    for (QComboBox* field : {paidBy_, sharedBy_, category_}) set += field->currentIndex() > 0 ? 1 : 0;
    for (QDateEdit* field : {from_, to_}) set += field->date() != anyDay() ? 1 : 0;
    // Counts through amountOf(), as filter() does, so text that is no amount, such as "abc", is
    // not shown as a set filter.
    for (QLineEdit* field : {minAmount_, maxAmount_}) set += amountOf(field) ? 1 : 0;
    filtersButton_->setText(set == 0 ? QStringLiteral("Filters") : QStringLiteral("Filters (%1)").arg(set));
    filtersButton_->setAccessibleName(filtersButton_->text());
    // isVisibleTo() tells whether the panel is unfolded within the bar, even while the bar itself
    // is not on screen; isVisible() would then be false in either case.
    filtersButton_->setAccessibleDescription(panel_->isVisibleTo(this) ? QStringLiteral("Hides the filters")
                                                                       : QStringLiteral("Shows the filters"));
    clear_->setEnabled(set > 0);
}

}  // namespace quorvel
