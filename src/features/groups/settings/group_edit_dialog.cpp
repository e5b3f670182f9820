/*
 * Extends the shared group form with fixed exchange rates, expense categories and the balance
 * display. Controls write straight into the form as they change, and the refresh methods bring the
 * rate rows and category texts back in line with it. Rate rows are created once per currency and
 * then hidden or shown, so typed text is not lost when a currency is deselected. Choosing
 * categories hides the dialog, opens a separate screen and shows the dialog again when that screen
 * closes.
 */
#include "features/groups/settings/group_edit_dialog.h"

#include "features/groups/settings/group_category_edit_screen.h"
#include "features/groups/settings/group_category_selection.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/field_error.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/outside_click_dismissal.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

GroupEditDialog::GroupEditDialog(QWidget* parent, GroupForm form, const QMap<QString, double>& storedRates,
                                 const QString& defaultCurrency, Lists lists, QDate today)
    : GroupFormDialog(parent, QStringLiteral("Edit Group Settings"), QStringLiteral("Save"), std::move(form),
                      std::move(lists), today),
      defaultCurrency_(defaultCurrency),
      storedRates_(storedRates) {
    // Lets a click on an empty part of the dialog take the focus out of a field, while Tab still
    // skips the dialog itself.
    setFocusPolicy(Qt::ClickFocus);
    sections()->addWidget(buildRateSection());
    sections()->addWidget(buildCategoriesSection());
    sections()->addWidget(buildBalanceDisplay());
    refreshRates();
    refreshCategories();
}

QString GroupEditDialog::rateLabel(const QString& code, const QString& defaultCurrency) {
    return QStringLiteral("1 ") + code + QStringLiteral(" = __ ") +
           currencyFromCodeOrDefault(defaultCurrency).symbol;
}

QWidget* GroupEditDialog::buildRateSection() {
    rateSection_ = new QWidget(this);
    auto* layout = new QVBoxLayout(rateSection_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(
        label(QStringLiteral("Fixed exchange rates (optional)"), "sectionCaption", rateSection_));
    layout->addWidget(label(
        QStringLiteral(
            "When set, these rates are used for all expenses in this group instead of live BoE rates. "
            "Tap the refresh icon on an individual expense to use the live rate for that expense only."),
        "caption", rateSection_));
    rateList_ = new QVBoxLayout();
    rateList_->setSpacing(14);
    layout->addLayout(rateList_);
    return rateSection_;
}

GroupEditDialog::RateRow& GroupEditDialog::rateRow(const QString& code) {
    auto it = rateRows_.find(code);
    if (it != rateRows_.end()) return *it;
    // Made the first time its currency shows; it keeps its text while the dialog stays open.
    RateRow row;
    row.box = new QWidget(rateSection_);
    row.field = new QLineEdit(row.box);
    const QString fieldName = rateLabel(code, defaultCurrency_);
    row.field->setAccessibleName(fieldName);
    row.field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // A currency without a stored rate gets a blank field; value() would return 0 for it.
    if (storedRates_.contains(code)) row.field->setText(GroupForm::formatRate(storedRates_.value(code)));
    row.ignored = label(kRateIgnored, "caption", row.box);
    row.ignored->setProperty("danger", true);
    row.ignored->setAccessibleName(kRateIgnored);

    auto* box = new QVBoxLayout(row.box);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(3);
    box->addWidget(labelled(fieldName, row.field, row.box));
    box->addWidget(label(kRateCaption, "caption", row.box));
    box->addWidget(row.ignored);

    mutableForm().rateTexts.insert(code, row.field->text());
    auto update = [this, code](const QString& text) {
        mutableForm().rateTexts.insert(code, text);
        const RateRow& r = rateRows_[code];
        // A blank field simply means no fixed rate. Only text that parseRate cannot use brings up
        // the notice, and the text stays in the form as typed.
        const bool unusable = !text.trimmed().isEmpty() && !GroupForm::parseRate(text);
        FieldError::show(r.field, r.ignored, unusable ? kRateIgnored : QString());
    };
    connect(row.field, &QLineEdit::textChanged, this, update);
    // The row goes into the map before update runs, because update looks it up by code and
    // operator[] would otherwise add an empty one. The direct call is needed since the stored text
    // was set before the signal was connected.
    it = rateRows_.insert(code, row);
    update(row.field->text());
    return *it;
}

// Null until the currency's row has been made; a row hidden after deselection is still found.
QLineEdit* GroupEditDialog::rateField(const QString& code) const {
    auto it = rateRows_.find(code);
    return it == rateRows_.end() ? nullptr : it->field;
}

// Takes the rows out and adds them again in the order of the selection. With GBP as the default
// and GBP, EUR, USD selected, rows for EUR and USD appear; deselecting EUR only hides its row, and
// selecting it again brings it back with its text.
void GroupEditDialog::refreshRates() {
    for (const RateRow& row : rateRows_) {
        rateList_->removeWidget(row.box);
        // Leaving the layout does not hide a widget; without this the row would stay drawn at its
        // old place.
        row.box->hide();
    }
    bool any = false;
    for (const QString& code : form().selectedCurrencies) {
        if (code == defaultCurrency_) continue;
        RateRow& row = rateRow(code);
        rateList_->addWidget(row.box);
        row.box->show();
        any = true;
    }
    rateSection_->setVisible(any);
    followLayoutForKeyboard();
}

QWidget* GroupEditDialog::buildCategoriesSection() {
    auto* section = new QWidget(this);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(label(QStringLiteral("Expense Categories"), "sectionCaption", section));
    categoriesStatus_ = label(QString(), "body", section);
    layout->addWidget(categoriesStatus_);

    const QColor iconColor = AppThemes::current().textButtonForeground;
    categoriesButton_ = new QPushButton(section);
    categoriesButton_->setProperty("variant", "outlined");
    categoriesButton_->setAutoDefault(false);
    categoriesButton_->setIcon(AppIcons::icon(AppIcon::category, iconColor, 18));
    connect(categoriesButton_, &QPushButton::clicked, this, &GroupEditDialog::openCategoryScreen);

    resetCategories_ = new QToolButton(section);
    resetCategories_->setToolTip(QStringLiteral("Reset to type defaults"));
    resetCategories_->setAccessibleName(QStringLiteral("Reset to type defaults"));
    resetCategories_->setIcon(
        AppIcons::icon(AppIcon::close, AppThemes::current().colors.onSurfaceVariant, 20));
    connect(resetCategories_, &QToolButton::clicked, this, [this] {
        mutableForm().categories.reset();
        refreshCategories();
    });

    auto* row = new QHBoxLayout();
    row->setSpacing(4);
    row->addWidget(categoriesButton_);
    row->addWidget(resetCategories_);
    row->addStretch(1);
    layout->addLayout(row);
    return section;
}

// A missing list reads "Using type defaults" and has nothing to reset, so the reset button is
// hidden. A list with 5 ids reads "5 categories set for this group", and an empty one still counts
// as the group's own, with 0.
void GroupEditDialog::refreshCategories() {
    const std::optional<QStringList>& categories = form().categories;
    categoriesStatus_->setText(categories ? QString::number(categories->size()) +
                                                QStringLiteral(" categories set for this group")
                                          : QStringLiteral("Using type defaults"));
    categoriesButton_->setText(categories ? QStringLiteral("Edit group categories")
                                          : QStringLiteral("Customise for this group"));
    categoriesButton_->setAccessibleName(categoriesButton_->text());
    resetCategories_->setVisible(categories.has_value());
}

QWidget* GroupEditDialog::buildBalanceDisplay() {
    balanceDisplay_ = new QComboBox(this);
    balanceDisplay_->setAccessibleName(QStringLiteral("Balance display"));
    balanceDisplay_->addItem(QStringLiteral("Show balances inline"), GroupForm::kInline);
    balanceDisplay_->addItem(QStringLiteral("Tap to reveal balances"), GroupForm::kTap);
    const int current = balanceDisplay_->findData(form().balanceDisplay);
    balanceDisplay_->setCurrentIndex(current < 0 ? 0 : current);
    // A value this version does not know shows as "inline"; saving stores what is shown.
    if (current < 0) mutableForm().balanceDisplay = GroupForm::kInline;
    // Connected after the first index is set, so opening the dialog does not go through this
    // handler; that is why an unknown value is written to the form by hand above.
    connect(balanceDisplay_, &QComboBox::currentIndexChanged, this,
            [this] { mutableForm().balanceDisplay = balanceDisplay_->currentData().toString(); });
    return labelled(QStringLiteral("Balance display"), balanceDisplay_, this);
}

void GroupEditDialog::formChanged() { refreshRates(); }

void GroupEditDialog::showEvent(QShowEvent* event) {
    GroupFormDialog::showEvent(event);
    // Nothing is focused on opening; Enter still saves through the default button.
    if (!focusWidget() || focusWidget() == nameField()) setFocus(Qt::OtherFocusReason);
}

void GroupEditDialog::openCategoryScreen() {
    auto* screen = new GroupCategoryEditScreen(
        form().type, GroupCategorySelection::startingIds(form().type, form().categories));
    connect(screen, &GroupCategoryEditScreen::categoriesChosen, this, [this](const QStringList& ids) {
        // Even ids equal to the type's defaults become the group's own list; only the reset button
        // goes back to having none.
        mutableForm().categories = ids;
        refreshCategories();
    });
    // The screen takes the window while it is open; the dialog comes back when it closes.
    QPointer<GroupEditDialog> self(this);
    // Hidden, not closed: closing would emit finished and end the edit, and with WA_DeleteOnClose
    // the dialog would be deleted with its form.
    hide();
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->push(screen, [self](bool) {
            if (self) self->returnFromCategoryScreen();
        });
        return;
    }
    screen->setAttribute(Qt::WA_DeleteOnClose);
    // With no navigator the screen is a window of its own that deletes itself on closing, so its
    // destruction is the sign to return.
    connect(screen, &QObject::destroyed, this, [self] {
        if (self) self->returnFromCategoryScreen();
    });
    screen->resize(720, 640);
    screen->show();
}

void GroupEditDialog::returnFromCategoryScreen() {
    // Opening shows the dialog, and showEvent may then move the focus to the dialog itself, so the
    // button is focused afterwards.
    OutsideClickDismissal::open(this);
    categoriesButton_->setFocus();
}

}  // namespace quorvel
