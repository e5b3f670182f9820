/*
 * Runs the group dialogs against a test store and checks what they show, what they write and what
 * they report back. The helpers open a dialog through w_.dialogs with a callback that appends its
 * answer to results_; a test then acts on the widgets, waits for that answer and reads the group
 * and the recorded commits. Opening and storing finish through the event loop, so tests wait for a
 * state instead of reading it straight after a click. A test that opens a second dialog has to
 * empty results_ first, or the wait ends on the old answer. The parameterised tests at the end run
 * the archive and delete questions through the same steps.
 */
#include "features/groups/settings/group_category_edit_screen.h"
#include "features/groups/settings/group_create_dialog.h"
#include "features/groups/settings/group_currency_section_widget.h"
#include "features/groups/settings/group_edit_dialog.h"
#include "features/groups/settings/trip_dates_widget.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/confirm_dialog.h"
#include "shared/view_components/date_picker_dialog.h"
#include "support/group_dialogs_world.h"
#include "support/screenshot_checks.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::findNamed;

// An upper bound, not a delay: qWaitFor returns as soon as its condition holds, so the full time
// is spent only when something fails.
constexpr int kWaitMs = 5000;

// Holds the world the dialogs run in and the answers they gave. GoogleTest builds a new fixture
// for each test, so groups, commits and answers do not carry over from one test to the next;
// within one test they do.
class GroupDialogsTest : public ::testing::Test {
  protected:
    // GBP is the default currency here, which is why new groups start with it and why the rate
    // fields read "1 EUR = __ £".
    void SetUp() override { w_.setUserCurrencies(QStringLiteral("GBP"), {"GBP", "EUR", "USD", "CHF"}); }

    // Waits for the current dialog to be of the wanted class and visible. qobject_cast gives null
    // for a dialog of another class, so one of those is not mistaken for the awaited one. Returns
    // null after the timeout; callers must assert before using the pointer.
    template <typename Dialog>
    Dialog* waitForDialog() {
        Dialog* dialog = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                dialog = qobject_cast<Dialog*>(w_.dialogs->currentDialog());
                return dialog && dialog->isVisible();
            },
            kWaitMs);
        EXPECT_TRUE(shown);
        return shown ? dialog : nullptr;
    }

    GroupCreateDialog* openCreate() {
        w_.dialogs->createGroup([this](bool changed) { results_.push_back(changed); });
        return waitForDialog<GroupCreateDialog>();
    }

    // The dialog is given the group as it stands in the store at this moment, so the group has to
    // be seeded before the call. A later change in the store is not in that copy.
    GroupEditDialog* openEdit(const QString& id) {
        w_.dialogs->editGroup(id, w_.group(id), [this](bool changed) { results_.push_back(changed); });
        return waitForDialog<GroupEditDialog>();
    }

    // True as soon as results_ holds anything. It does not remove the answer, so a second wait in
    // the same test needs results_.clear() before the next dialog opens.
    bool waitForResult() {
        return QTest::qWaitFor([&] { return !results_.empty(); }, kWaitMs);
    }

    // The ASSERT returns from this helper only. When the chip is missing the test is marked as
    // failed but goes on with its next step.
    static void clickChip(QWidget* dialog, const QString& text) {
        QPushButton* chip = findNamed<QPushButton>(dialog, text);
        ASSERT_NE(chip, nullptr) << text.toStdString();
        QTest::mouseClick(chip, Qt::LeftButton);
    }

    // Searches for QAbstractButton, the common base of QPushButton and QToolButton, so one helper
    // can press either kind.
    static void click(QWidget* dialog, const QString& name) {
        QAbstractButton* button = findNamed<QAbstractButton>(dialog, name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // A stored group to edit, as another copy of the program would have written it.
    QString seedGroup(const ValueMap& fields) {
        const QString id = DocumentDatabase::generateId();
        // The defaults go in first and the caller's fields replace them: seedGroup({{"type",
        // "meal"}}) gives a meal group still named Rome with the test user as its member.
        ValueMap data{
            {"name", "Rome"}, {"type", "trip"}, {"members", QStringList{w_.uid}}, {"createdBy", w_.uid}};
        for (const auto& [key, value] : fields) data.insert(key, value);
        w_.store->doc(QStringLiteral("groups/") + id).set(data);
        return id;
    }

    // Flattens a commit to the field names it writes, in order and with repeats. Comparing the
    // result with a list therefore also shows that no other field was written and none twice.
    static QStringList updatedFields(const std::vector<WriteOperation>& batch) {
        QStringList keys;
        for (const WriteOperation& op : batch) {
            for (const auto& [key, value] : op.data) keys << key;
        }
        return keys;
    }

    testing::GroupDialogsWorld w_;
    // One entry for each dialog answered: true once something was stored, false when the dialog
    // closed without a change.
    std::vector<bool> results_;
};

TEST_F(GroupDialogsTest, CreateWithOnlyTheDefaultCurrencyWritesTheGroupOnce) {
    GroupCreateDialog* dialog = openCreate();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Create group"));
    // Focus arrives through the event loop once the window is active, so it is waited for rather
    // than read at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->nameField()->hasFocus(); }, kWaitMs));
    EXPECT_EQ(findNamed<QLineEdit>(dialog, QStringLiteral("Group name")), dialog->nameField());
    EXPECT_FALSE(dialog->tripDates()->isVisible());  // a home group has no trip dates

    // The blanks around the name test trimming: "  Flat 3 " must be stored as "Flat 3".
    QTest::keyClicks(dialog->nameField(), QStringLiteral("  Flat 3 "));
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);  // Enter creates
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(results_, std::vector<bool>{true});
    EXPECT_TRUE(QTest::qWaitFor([&] { return w_.dialogs->currentDialog() == nullptr; }, kWaitMs));

    // The first write already holds the name, the type and the default currency. With nothing else
    // chosen there is nothing left for a second one.
    ASSERT_EQ(w_.db->groupCommits().size(), 1u);
    const auto groups = w_.groups();
    ASSERT_EQ(groups.size(), 1u);
    const ValueMap& g = groups.front().data();
    EXPECT_EQ(g.value("name").toString(), QStringLiteral("Flat 3"));
    EXPECT_EQ(g.value("type").toString(), QStringLiteral("home"));
    EXPECT_EQ(g.value("currencies").toStringList(), QStringList{"GBP"});
    EXPECT_FALSE(g.contains("tripStartDate"));
    EXPECT_FALSE(g.contains("tripEndDate"));
}

TEST_F(GroupDialogsTest, CreateWithThreeCurrenciesAlsoWritesTheOrderedList) {
    GroupCreateDialog* dialog = openCreate();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->nameField(), QStringLiteral("Alps"));
    // Found by country through the search; other chips are hidden meanwhile.
    QTest::keyClicks(dialog->currencySection()->searchField(), QStringLiteral("swiss"));
    // chips() holds just the chips that match the search. "swiss" appears neither in the code nor
    // in the symbol, so finding CHF shows that the name is searched as well.
    ASSERT_EQ(dialog->currencySection()->chips().size(), 1);
    EXPECT_EQ(dialog->currencySection()->chips().front()->text(), QStringLiteral("Fr CHF"));
    clickChip(dialog, QStringLiteral("Fr CHF"));
    // The search has to be cleared before the next click, because the EUR chip is not offered
    // while "swiss" filters the list.
    dialog->currencySection()->searchField()->clear();
    clickChip(dialog, QStringLiteral("€ EUR"));
    // The order is that of the clicks after the default: CHF was picked before EUR and stays
    // before it, through to the stored list.
    EXPECT_EQ(dialog->form().selectedCurrencies, QStringList({"GBP", "CHF", "EUR"}));

    QTest::mouseClick(dialog->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForResult());
    const auto commits = w_.db->groupCommits();
    // The first commit makes the group with its default currency, the second replaces the list.
    // The index below picks the second, which must touch no other field.
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_EQ(updatedFields(commits[1]), QStringList{"currencies"});
    const ValueMap g = w_.groups().front().data();
    EXPECT_EQ(g.value("currencies").toStringList(), QStringList({"GBP", "CHF", "EUR"}));
}

TEST_F(GroupDialogsTest, TheLastCurrencyCannotBeDeselectedAndReselectingMovesACodeToTheEnd) {
    GroupCreateDialog* dialog = openCreate();
    ASSERT_NE(dialog, nullptr);
    clickChip(dialog, QStringLiteral("£ GBP"));
    EXPECT_EQ(dialog->form().selectedCurrencies, QStringList{"GBP"});
    EXPECT_TRUE(findNamed<QPushButton>(dialog, QStringLiteral("£ GBP"))->isChecked());

    // The selection goes from GBP to GBP, USD; the next click removes GBP and leaves USD; the last
    // one appends GBP again, giving USD, GBP. Removing GBP works this time because USD remains.
    clickChip(dialog, QStringLiteral("$ USD"));
    clickChip(dialog, QStringLiteral("£ GBP"));
    clickChip(dialog, QStringLiteral("£ GBP"));
    EXPECT_EQ(dialog->form().selectedCurrencies, QStringList({"USD", "GBP"}));
}

TEST_F(GroupDialogsTest, ShowAllCurrenciesListsEveryCurrencyWithTheCustomOnes) {
    // Replaces the currencies from SetUp and has to come before the dialog opens, since opening is
    // what refreshes the state checked below. KES is both enabled and custom, so it shows in the
    // short list as well as in the full one.
    w_.setUserCurrencies(
        QStringLiteral("GBP"), {"GBP", "EUR", "KES"},
        ValueList{ValueMap{{"code", "KES"}, {"symbol", "KSh"}, {"name", "Kenyan Shilling"}}});
    GroupCreateDialog* dialog = openCreate();
    ASSERT_NE(dialog, nullptr);
    GroupCurrencySectionWidget* section = dialog->currencySection();
    QStringList shown;
    for (QPushButton* chip : section->chips()) shown << chip->text();
    EXPECT_EQ(shown, QStringList({"£ GBP", "€ EUR", "KSh KES"}));
    EXPECT_EQ(w_.state.enabledCodes, QStringList({"GBP", "EUR", "KES"}));  // the list's state was refreshed
    ASSERT_EQ(w_.state.customCurrencies.size(), 1u);

    EXPECT_EQ(section->toggleButton()->text(), QStringLiteral("Show all currencies"));
    QTest::mouseClick(section->toggleButton(), Qt::LeftButton);
    EXPECT_EQ(section->toggleButton()->text(), QStringLiteral("Show My Currencies only"));
    // One custom currency is stored, so 34 chips are 33 others and KES, which comes last.
    EXPECT_EQ(section->chips().size(), 34);
    EXPECT_EQ(section->chips().back()->text(), QStringLiteral("KSh KES"));
    QTest::mouseClick(section->toggleButton(), Qt::LeftButton);
    EXPECT_EQ(section->chips().size(), 3);
}

TEST_F(GroupDialogsTest, TripWithOnlyAnEndDateWritesOnlyTheEndDate) {
    // Fixes today's date, because the picker is expected to open at it. With the real clock the
    // check for 5 March 2025 would fail.
    w_.world.clock->set(QDateTime(QDate(2025, 3, 5), QTime(12, 0)));
    GroupCreateDialog* dialog = openCreate();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->nameField(), QStringLiteral("Rome"));
    // The type is changed by keyboard here: two steps down lead from Home to Trip, and the trip
    // dates must appear just as they do when the index is set directly.
    dialog->typeField()->setFocus();
    QTest::keyClick(dialog->typeField(), Qt::Key_Down);
    QTest::keyClick(dialog->typeField(), Qt::Key_Down);
    ASSERT_EQ(dialog->typeField()->currentText(), QStringLiteral("Trip"));
    ASSERT_TRUE(dialog->tripDates()->isVisible());
    EXPECT_EQ(dialog->tripDates()->endButton()->findChild<QLabel*>("dateValue")->text(),
              QStringLiteral("Not set"));

    QTest::mouseClick(dialog->tripDates()->endButton(), Qt::LeftButton);
    // The picker is a child of the dates widget, so it is found there and not through
    // currentDialog(), which goes on naming the group dialog.
    auto* picker = dialog->tripDates()->findChild<DatePickerDialog*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->calendar()->selectedDate(), QDate(2025, 3, 5));  // opens at today without dates
    EXPECT_EQ(picker->calendar()->minimumDate(), QDate(2000, 1, 1));
    EXPECT_EQ(picker->calendar()->maximumDate(), QDate(2100, 1, 1));
    picker->calendar()->setSelectedDate(QDate(2025, 4, 9));
    QTest::mouseClick(picker->okButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->tripDates()->endButton()->findChild<QLabel*>("dateValue")->text(),
              QStringLiteral("9 Apr 2025"));

    QTest::mouseClick(dialog->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForResult());
    const auto commits = w_.db->groupCommits();
    // As with extra currencies, the group is made first and the date follows in a second commit.
    ASSERT_EQ(commits.size(), 2u);
    const ValueMap g = w_.groups().front().data();
    EXPECT_EQ(g.value("type").toString(), QStringLiteral("trip"));
    EXPECT_FALSE(g.contains("tripStartDate"));
    ASSERT_TRUE(g.value("tripEndDate").toTimestamp().has_value());
    // A timestamp is a moment, so it is turned into local time before its date is read. Local
    // midnight on 9 April at UTC+2, for example, is still 22:00 on 8 April in UTC.
    EXPECT_EQ(g.value("tripEndDate").toTimestamp()->toDateTime().toLocalTime().date(), QDate(2025, 4, 9));
}

TEST_F(GroupDialogsTest, CancellingTheDatePickerChangesNothingAndTheEndPickerStartsAtTheStartDate) {
    GroupCreateDialog* dialog = openCreate();
    ASSERT_NE(dialog, nullptr);
    dialog->typeField()->setCurrentIndex(2);
    QTest::mouseClick(dialog->tripDates()->startButton(), Qt::LeftButton);
    auto* picker = dialog->tripDates()->findChild<DatePickerDialog*>();
    ASSERT_NE(picker, nullptr);
    picker->calendar()->setSelectedDate(QDate(2026, 7, 1));
    QTest::mouseClick(picker->okButton(), Qt::LeftButton);
    // The closed picker is deleted later, through the event loop. Without this flush findChild
    // below could return that first picker instead of the one opened for the end date.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QTest::mouseClick(dialog->tripDates()->endButton(), Qt::LeftButton);
    picker = dialog->tripDates()->findChild<DatePickerDialog*>();
    ASSERT_NE(picker, nullptr);
    // With no end date yet, the picker opens at the start date rather than at today.
    EXPECT_EQ(picker->calendar()->selectedDate(), QDate(2026, 7, 1));
    // Sent to the picker itself. Afterwards the end date must still be unset and the start date
    // untouched.
    QTest::keyClick(picker, Qt::Key_Escape);
    EXPECT_FALSE(dialog->form().endDate.has_value());
    EXPECT_EQ(dialog->form().startDate, QDate(2026, 7, 1));
    EXPECT_TRUE(dialog->isVisible());  // Escape closed only the picker
}

TEST_F(GroupDialogsTest, ANameOfSpacesCreatesOrChangesNothing) {
    GroupCreateDialog* create = openCreate();
    ASSERT_NE(create, nullptr);
    QTest::keyClicks(create->nameField(), QStringLiteral("   "));
    QTest::mouseClick(create->doneButton(), Qt::LeftButton);
    // Done with a blank name still closes the dialog and answers false, so there is a result to
    // wait for even though no group is made.
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(results_, std::vector<bool>{false});
    EXPECT_TRUE(w_.groups().empty());

    const QString id = seedGroup({});
    const ValueMap before = w_.group(id);
    // Both records are emptied between the two halves. The old answer would end the next wait at
    // once, and the commit count below is meant to cover the edit dialog alone.
    results_.clear();
    w_.db->resetRecord();
    GroupEditDialog* edit = openEdit(id);
    ASSERT_NE(edit, nullptr);
    edit->nameField()->clear();
    QTest::keyClicks(edit->nameField(), QStringLiteral("  "));
    // Key_Enter is the key on the number pad; the create test above uses Key_Return. Both have to
    // finish the dialog.
    QTest::keyClick(edit->nameField(), Qt::Key_Enter);
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(results_, std::vector<bool>{false});
    EXPECT_TRUE(w_.db->groupCommits().empty());
    EXPECT_EQ(w_.group(id), before);
}

TEST_F(GroupDialogsTest, EscapeAndAClickOutsideCancelWithoutWriting) {
    GroupCreateDialog* create = openCreate();
    ASSERT_NE(create, nullptr);
    QTest::keyClicks(create->nameField(), QStringLiteral("Never"));
    QTest::keyClick(create->nameField(), Qt::Key_Escape);
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(results_, std::vector<bool>{false});

    const QString id = seedGroup({});
    results_.clear();
    GroupEditDialog* edit = openEdit(id);
    ASSERT_NE(edit, nullptr);
    edit->nameField()->setText(QStringLiteral("Changed"));
    // Sent to the list screen behind the dialog, at a point in that screen's own coordinates. The
    // dialog has to take it as a cancel and drop the changed name.
    QTest::mouseClick(w_.listScreen, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(results_, std::vector<bool>{false});
    EXPECT_TRUE(w_.db->groupCommits().empty());
    EXPECT_EQ(w_.group(id).value("name").toString(), QStringLiteral("Rome"));
}

TEST_F(GroupDialogsTest, EditShowsTheStoredGroupAndSavesEveryPartInOneUpdate) {
    const QString id =
        seedGroup({{"currencies", QStringList{"GBP", "EUR"}},
                   {"tripStartDate", Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 5), QTime(0, 0)))},
                   {"defaultExchangeRates", ValueMap{{"EUR", 0.85}}}});
    GroupEditDialog* dialog = openEdit(id);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Edit Group Settings"));
    EXPECT_EQ(dialog->nameField()->text(), QStringLiteral("Rome"));
    // Unlike the create dialog, which puts the focus in the name field, the edit dialog leaves it
    // alone.
    EXPECT_FALSE(dialog->nameField()->hasFocus());
    EXPECT_EQ(dialog->typeField()->currentText(), QStringLiteral("Trip"));
    EXPECT_EQ(dialog->tripDates()->startButton()->findChild<QLabel*>("dateValue")->text(),
              QStringLiteral("5 Mar 2025"));
    EXPECT_EQ(dialog->categoriesStatus()->text(), QStringLiteral("Using type defaults"));
    EXPECT_EQ(dialog->categoriesButton()->text(), QStringLiteral("Customise for this group"));
    EXPECT_FALSE(dialog->resetCategoriesButton()->isVisible());
    QComboBox* display = findNamed<QComboBox>(dialog, QStringLiteral("Balance display"));
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->currentText(), QStringLiteral("Show balances inline"));
    QLineEdit* eur = findNamed<QLineEdit>(dialog, QStringLiteral("1 EUR = __ £"));
    ASSERT_NE(eur, nullptr);
    // A stored rate is shown with four decimals, so 0.85 reads 0.8500. Saving the field untouched
    // must still give 0.85, as checked at the end.
    EXPECT_EQ(eur->text(), QStringLiteral("0.8500"));

    dialog->nameField()->setText(QStringLiteral("Rome 2025"));
    dialog->typeField()->setCurrentIndex(dialog->typeField()->findText(QStringLiteral("Other")));
    // Index 1 is stored as "tap" and index 0 as "inline".
    display->setCurrentIndex(1);
    QTest::mouseClick(dialog->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(results_, std::vector<bool>{true});

    // One update, so that a failure cannot leave half of the new settings behind.
    const auto commits = w_.db->groupCommits();
    ASSERT_EQ(commits.size(), 1u);
    // The update names tripEndDate and enabledCategories although this group has neither, so the
    // dialog writes its whole state and not just the three fields changed above. The order of the
    // names is compared too.
    EXPECT_EQ(updatedFields(commits[0]),
              QStringList({"name", "type", "currencies", "tripStartDate", "tripEndDate",
                           "defaultExchangeRates", "enabledCategories", "balanceDisplay"}));
    const ValueMap g = w_.group(id);
    EXPECT_EQ(g.value("name").toString(), QStringLiteral("Rome 2025"));
    EXPECT_EQ(g.value("type").toString(), QStringLiteral("other"));
    EXPECT_EQ(g.value("balanceDisplay").toString(), QStringLiteral("tap"));
    EXPECT_DOUBLE_EQ(g.value("defaultExchangeRates").toMap().value("EUR").toDouble(), 0.85);
    // Dates picked for a trip stay when the type changes.
    EXPECT_TRUE(g.value("tripStartDate").toTimestamp().has_value());
}

// One text typed into the EUR rate field, whether the hint about an ignored rate must show, and
// the rate the group holds after saving. An empty stored value means that the EUR entry must be
// gone, not that it is zero.
struct RateCase {
    const char* typed;
    bool hintShown;
    std::optional<double> stored;
};

TEST_F(GroupDialogsTest, RateFieldsStoreOnlyNumbersAndWarnBeforeSaving) {
    // Refused texts lose the stored rate: "-0.85", "1e2", "abc" and "0" show the hint and leave no
    // EUR entry. An empty field also removes the rate, but without a hint. "0.0000486" has to be
    // stored in full, not cut to the four decimals a field shows, and the blanks around " 1.25 "
    // do not count.
    const std::vector<RateCase> cases{
        {"", false, std::nullopt},  // cleared: the fixed rate goes
        {"0,85", false, 0.85},      // either decimal mark
        {"-0.85", true, std::nullopt}, {"1e2", true, std::nullopt}, {"0.0000486", false, 0.0000486},
        {"0.9", false, 0.9},           {" 1.25 ", false, 1.25},     {"abc", true, std::nullopt},
        {"0", true, std::nullopt},  // a zero rate would wipe every amount out
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case gets its own group that starts with a rate of 0.85. The refused texts
        // therefore prove that the old rate is removed, not merely that no new one is added.
        const QString id = seedGroup({{"currencies", QStringList{"GBP", "EUR"}},
                                      {"defaultExchangeRates", ValueMap{{"EUR", 0.85}, {"GBP", 1.0}}}});
        results_.clear();
        GroupEditDialog* dialog = openEdit(id);
        ASSERT_NE(dialog, nullptr);
        QLineEdit* eur = findNamed<QLineEdit>(dialog, QStringLiteral("1 EUR = __ £"));
        ASSERT_NE(eur, nullptr);
        // The text is erased and typed key by key, as a user would do it, so whatever the field
        // does with single keys is part of the test.
        eur->selectAll();
        QTest::keyClick(eur, Qt::Key_Backspace);
        QTest::keyClicks(eur, QString::fromUtf8(c.typed));
        QLabel* hint = findNamed<QLabel>(dialog, GroupEditDialog::kRateIgnored);
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(hint->isVisible(), c.hintShown);

        // The hint warns but does not block: saving goes through for refused texts too, and the
        // dialog still closes with an answer.
        QTest::mouseClick(dialog->doneButton(), Qt::LeftButton);
        ASSERT_TRUE(waitForResult());
        const ValueMap rates = w_.group(id).value("defaultExchangeRates").toMap();
        // The default currency has no field, so its stored rate goes too.
        EXPECT_FALSE(rates.contains("GBP"));
        EXPECT_EQ(rates.contains("EUR"), c.stored.has_value());
        if (c.stored) {
            EXPECT_DOUBLE_EQ(rates.value("EUR").toDouble(), *c.stored);
        }
    }
}

TEST_F(GroupDialogsTest, RateFieldsFollowTheSelectionAndKeepTheirText) {
    const QString id = seedGroup({{"currencies", QStringList{"GBP"}}});
    GroupEditDialog* dialog = openEdit(id);
    ASSERT_NE(dialog, nullptr);
    // GBP is the currency the rates are given in, so with GBP alone there is no rate to ask for
    // and the section stays hidden.
    EXPECT_FALSE(dialog->rateSection()->isVisible());
    clickChip(dialog, QStringLiteral("$ USD"));
    EXPECT_TRUE(dialog->rateSection()->isVisible());
    QLineEdit* usd = findNamed<QLineEdit>(dialog, QStringLiteral("1 USD = __ £"));
    ASSERT_NE(usd, nullptr);
    EXPECT_TRUE(usd->text().isEmpty());
    QTest::keyClicks(usd, QStringLiteral("0.79"));
    // Deselecting USD hides its rate field and selecting it again must bring back the typed 0.79.
    // The field is looked up afresh at the end instead of reusing the earlier pointer, which need
    // not name the same widget.
    clickChip(dialog, QStringLiteral("$ USD"));
    EXPECT_FALSE(dialog->rateSection()->isVisible());
    clickChip(dialog, QStringLiteral("$ USD"));
    EXPECT_EQ(findNamed<QLineEdit>(dialog, QStringLiteral("1 USD = __ £"))->text(), QStringLiteral("0.79"));
}

TEST_F(GroupDialogsTest, ResetToTypeDefaultsThenSaveDeletesTheGroupsCategories) {
    // Two ids are stored, and the status label below counts them. A group without this field reads
    // "Using type defaults" instead.
    const QString id = seedGroup({{"enabledCategories", QStringList{"FOOD_GROCERIES", "OTHER_MISC"}}});
    GroupEditDialog* dialog = openEdit(id);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->categoriesStatus()->text(), QStringLiteral("2 categories set for this group"));
    EXPECT_EQ(dialog->categoriesButton()->text(), QStringLiteral("Edit group categories"));
    QToolButton* reset = findNamed<QToolButton>(dialog, QStringLiteral("Reset to type defaults"));
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->toolTip(), QStringLiteral("Reset to type defaults"));
    // The reset changes just the dialog's own state and its labels; the store follows with Done
    // below.
    QTest::mouseClick(reset, Qt::LeftButton);
    EXPECT_EQ(dialog->categoriesStatus()->text(), QStringLiteral("Using type defaults"));
    EXPECT_EQ(dialog->categoriesButton()->text(), QStringLiteral("Customise for this group"));

    QTest::mouseClick(dialog->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForResult());
    // The field itself must be gone. An empty list left behind would fail here.
    EXPECT_FALSE(w_.group(id).contains("enabledCategories"));
}

TEST_F(GroupDialogsTest, TheCategoryScreenOpensOverTheListAndHandsItsChoiceBack) {
    const QString id = seedGroup({{"type", "meal"}});
    GroupEditDialog* dialog = openEdit(id);
    ASSERT_NE(dialog, nullptr);
    click(dialog, QStringLiteral("Customise for this group"));
    auto* screen = qobject_cast<GroupCategoryEditScreen*>(w_.navigator->top());
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(dialog->isVisible());  // the screen has the window meanwhile
    EXPECT_EQ(screen->doneButton()->text(), QStringLiteral("Done (7 selected)"));

    // Miscellaneous is among the seven defaults of a meal group, so this click unticks it. That
    // leaves the six the dialog reports once the screen is done.
    QTest::mouseClick(findNamed<QPushButton>(screen, QStringLiteral("Miscellaneous")), Qt::LeftButton);
    QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
    // The dialog was hidden while the screen was open and comes back through the event loop, so
    // its return is waited for before its labels are read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isVisible(); }, kWaitMs));
    EXPECT_EQ(w_.navigator->pushedCount(), 0);
    EXPECT_EQ(dialog->categoriesStatus()->text(), QStringLiteral("6 categories set for this group"));

    // Leaving by the back action keeps the dialog's selection.
    click(dialog, QStringLiteral("Edit group categories"));
    screen = qobject_cast<GroupCategoryEditScreen*>(w_.navigator->top());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->doneButton()->text(), QStringLiteral("Done (6 selected)"));
    // This ticks Miscellaneous again, which would make seven. Popping with false must drop the
    // change, so the dialog still says six and the saved list has no OTHER_MISC.
    QTest::mouseClick(findNamed<QPushButton>(screen, QStringLiteral("Miscellaneous")), Qt::LeftButton);
    w_.navigator->pop(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isVisible(); }, kWaitMs));
    EXPECT_EQ(dialog->categoriesStatus()->text(), QStringLiteral("6 categories set for this group"));

    QTest::mouseClick(dialog->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForResult());
    const QStringList stored = w_.group(id).value("enabledCategories").toStringList();
    EXPECT_EQ(stored.size(), 6);
    EXPECT_FALSE(stored.contains("OTHER_MISC"));
}

TEST_F(GroupDialogsTest, AFailedCreateKeepsTheDialogOpenAndARetryCompletesTheSameGroup) {
    GroupCreateDialog* dialog = openCreate();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->nameField(), QStringLiteral("Alps"));
    clickChip(dialog, QStringLiteral("€ EUR"));
    // The argument is the number of commits that succeed before one fails: 0 hits the next commit,
    // 1 the one after it. The failure happens once, so the retry below gets through without
    // resetting anything.
    w_.db->failCommit(1);  // the currency list fails after the group was made
    QTest::mouseClick(dialog->doneButton(), Qt::LeftButton);
    // Both conditions are needed. The group exists after the first commit, while the second is
    // still to fail; the done button becomes usable again when the whole attempt is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w_.groups().size() == 1 && dialog->doneButton()->isEnabled(); },
                                kWaitMs));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(results_.empty());
    // The first commit writes the default currency alone. EUR belonged to the one that failed.
    EXPECT_EQ(w_.groups().front().data().value("currencies").toStringList(), QStringList{"GBP"});

    QTest::mouseClick(dialog->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForResult());
    ASSERT_EQ(w_.groups().size(), 1u);  // completed, not created twice
    EXPECT_EQ(w_.groups().front().data().value("currencies").toStringList(), QStringList({"GBP", "EUR"}));
}

TEST_F(GroupDialogsTest, ARetryAfterAPartialCreateStoresTheFormAsItNowStands) {
    GroupCreateDialog* dialog = openCreate();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->nameField(), QStringLiteral("Alps"));
    dialog->typeField()->setCurrentIndex(dialog->typeField()->findText(QStringLiteral("Trip")));
    QTest::mouseClick(dialog->tripDates()->startButton(), Qt::LeftButton);
    auto* picker = dialog->tripDates()->findChild<DatePickerDialog*>();
    ASSERT_NE(picker, nullptr);
    picker->calendar()->setSelectedDate(QDate(2026, 7, 1));
    QTest::mouseClick(picker->okButton(), Qt::LeftButton);
    clickChip(dialog, QStringLiteral("€ EUR"));
    w_.db->failCommit(1);  // the group is made, then storing its currency list fails
    QTest::mouseClick(dialog->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w_.groups().size() == 1 && dialog->doneButton()->isEnabled(); },
                                kWaitMs));
    ASSERT_TRUE(dialog->isVisible());
    // The start date is part of the second write, so the failure keeps it out of the group that
    // already exists.
    EXPECT_FALSE(w_.groups().front().data().contains("tripStartDate"));

    // The user changes the name and keeps one currency before trying again.
    dialog->nameField()->setText(QStringLiteral("  Dolomites "));
    // Deselecting GBP leaves EUR alone. A new group with one currency can do without a second
    // write when that is the default, but here the store already says GBP, so the retry has to
    // write the list even though it has a single entry.
    clickChip(dialog, QStringLiteral("£ GBP"));
    ASSERT_EQ(dialog->form().selectedCurrencies, QStringList{"EUR"});
    // Forgets the commits of the first attempt, so the count below covers the retry alone.
    w_.db->resetRecord();
    QTest::mouseClick(dialog->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(results_, std::vector<bool>{true});

    ASSERT_EQ(w_.groups().size(), 1u);
    ASSERT_EQ(w_.db->groupCommits().size(), 1u);  // the retry is one update of the group already made
    const ValueMap g = w_.groups().front().data();
    EXPECT_EQ(g.value("name").toString(), QStringLiteral("Dolomites"));
    EXPECT_EQ(g.value("type").toString(), QStringLiteral("trip"));
    EXPECT_EQ(g.value("currencies").toStringList(), QStringList{"EUR"});
    ASSERT_TRUE(g.value("tripStartDate").toTimestamp().has_value());
    EXPECT_EQ(g.value("tripStartDate").toTimestamp()->toDateTime().toLocalTime().date(), QDate(2026, 7, 1));
    EXPECT_FALSE(g.contains("tripEndDate"));
    // The retry updates the group and does not replace it: the member written by the first attempt
    // is still there.
    EXPECT_EQ(g.value("members").toStringList(), QStringList{w_.uid});
}

TEST_F(GroupDialogsTest, AFailedSaveLeavesTheOldSettingsWholeAndARetryStoresTheNewOnes) {
    const QString id =
        seedGroup({{"currencies", QStringList{"GBP", "EUR"}},
                   {"tripStartDate", Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 5), QTime(0, 0)))},
                   {"defaultExchangeRates", ValueMap{{"EUR", 0.85}}},
                   {"enabledCategories", QStringList{"FOOD_GROCERIES"}},
                   {"balanceDisplay", "tap"}});
    // The whole group is kept, so the comparison after the failure covers each of its fields,
    // including those this test does not change.
    const ValueMap before = w_.group(id);
    GroupEditDialog* dialog = openEdit(id);
    ASSERT_NE(dialog, nullptr);
    dialog->nameField()->setText(QStringLiteral("Rome 2026"));
    dialog->typeField()->setCurrentIndex(dialog->typeField()->findText(QStringLiteral("Meal")));
    clickChip(dialog, QStringLiteral("$ USD"));
    QLineEdit* eur = findNamed<QLineEdit>(dialog, QStringLiteral("1 EUR = __ £"));
    ASSERT_NE(eur, nullptr);
    eur->setText(QStringLiteral("0.9"));
    QTest::mouseClick(findNamed<QToolButton>(dialog, QStringLiteral("Reset to type defaults")),
                      Qt::LeftButton);
    dialog->balanceDisplayField()->setCurrentIndex(0);

    // Saving is a single update, so failing the first commit fails the entire save. The dialog
    // stays open with the user's changes, and the second click stores them without anything being
    // typed again.
    w_.db->failCommit(0);
    QTest::mouseClick(dialog->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->doneButton()->isEnabled(); }, kWaitMs));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(results_.empty());
    EXPECT_EQ(w_.group(id), before);  // not one field of the new settings, none of the old ones lost

    QTest::mouseClick(dialog->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForResult());
    const ValueMap g = w_.group(id);
    EXPECT_EQ(g.value("name").toString(), QStringLiteral("Rome 2026"));
    EXPECT_EQ(g.value("type").toString(), QStringLiteral("meal"));
    EXPECT_EQ(g.value("currencies").toStringList(), QStringList({"GBP", "EUR", "USD"}));
    EXPECT_DOUBLE_EQ(g.value("defaultExchangeRates").toMap().value("EUR").toDouble(), 0.9);
    EXPECT_FALSE(g.contains("enabledCategories"));
    EXPECT_EQ(g.value("balanceDisplay").toString(), QStringLiteral("inline"));
}

// A store that fails is said in the dialog, above its buttons and with the done button for a screen reader;
// the next try clears it.
TEST_F(GroupDialogsTest, AFailedStoreIsSaidInTheDialogUntilTheNextTry) {
    // The name labels the trace and the picture file, edit selects the dialog, and message is the
    // start of the expected failure text.
    struct Case {
        const char* name;
        bool edit;
        const char* message;
    };
    for (const Case& c :
         {Case{"create", false, "Error creating group: "}, Case{"edit", true, "Error saving group: "}}) {
        SCOPED_TRACE(c.name);
        results_.clear();
        // Create and edit dialogs share this base class, so one loop body can test both through
        // the same accessors.
        GroupFormDialog* dialog = nullptr;
        if (c.edit) {
            dialog = openEdit(seedGroup({}));
        } else {
            dialog = openCreate();
            // The ASSERT for a missing dialog comes after both branches, so the pointer has to be
            // checked here before it is used.
            if (dialog) QTest::keyClicks(dialog->nameField(), QStringLiteral("Alps"));
        }
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(dialog->failureLabel()->isVisible());

        w_.db->failCommit(0);
        QTest::mouseClick(dialog->doneButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->doneButton()->isEnabled(); }, kWaitMs));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->failureLabel()->isVisible());
        EXPECT_TRUE(dialog->failureLabel()->text().startsWith(QString::fromLatin1(c.message)))
            << dialog->failureLabel()->text().toStdString();
        // The text is made of the prefix for the action and the reason given by the store, which
        // is "disk is gone" for a commit that was told to fail.
        EXPECT_TRUE(dialog->failureLabel()->text().contains(QStringLiteral("disk is gone")));
        EXPECT_TRUE(dialog->doneButton()->accessibleDescription().contains(dialog->failureLabel()->text()));
        const QImage shot = dialog->grab().toImage();
        testing::saveScreenshot(
            shot, QStringLiteral("group_dialog_failure_%1.png").arg(QString::fromLatin1(c.name)));
        EXPECT_TRUE(testing::clippedTexts(*dialog).empty());
        EXPECT_GE(testing::inkContrast(shot, *dialog, *dialog->failureLabel()), 3.0);

        // The retry may succeed and delete the dialog during the click. QPointer becomes null when
        // that happens, while the plain pointer would be left dangling.
        QPointer<GroupFormDialog> open(dialog);
        QTest::mouseClick(dialog->doneButton(), Qt::LeftButton);
        if (open) {
            EXPECT_FALSE(open->failureLabel()->isVisible());  // cleared as the new try starts
        }
        ASSERT_TRUE(waitForResult());
        EXPECT_EQ(results_, std::vector<bool>{true});
        // Waits for the dialog to be hidden or deleted, so the next round starts without the old
        // one on screen.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }, kWaitMs));
    }
}

TEST_F(GroupDialogsTest, AnUnknownStoredBalanceDisplayIsSavedAsTheDialogShowsIt) {
    // "sideways" is neither of the known values, and the dialog falls back to the inline choice.
    // Saving without touching the field must store "inline", so that the group matches what the
    // user saw.
    const QString id = seedGroup({{"balanceDisplay", "sideways"}});
    GroupEditDialog* dialog = openEdit(id);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->balanceDisplayField()->currentText(), QStringLiteral("Show balances inline"));
    QTest::mouseClick(dialog->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(w_.group(id).value("balanceDisplay").toString(), QStringLiteral("inline"));
}

// What differs between the archive and the delete question. The action selects the call and names
// the test; title, text and confirm are compared with the dialog; field is the flag set to true in
// the group on confirming, and message is what the messenger then shows.
struct ConfirmCase {
    const char* action;
    const char* title;
    const char* text;
    const char* confirm;
    const char* field;
    const char* message;
    bool redButton;  // the confirm button is filled red
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ConfirmCase. Without it a failed case would be printed as the raw bytes of the struct.
void PrintTo(const ConfirmCase& c, std::ostream* out) { *out << c.action; }

// Takes the world, the helpers and results_ from GroupDialogsTest and adds the parameter, so its
// TEST_P bodies run once for archiving and once for deleting.
class GroupConfirmDialogsTest : public GroupDialogsTest, public ::testing::WithParamInterface<ConfirmCase> {
  protected:
    // Empties results_ on each call, so a test can ask several times in a row and each wait sees
    // the answer to its own dialog.
    ConfirmDialog* open(const QString& id) {
        results_.clear();
        if (QString::fromUtf8(GetParam().action) == QStringLiteral("archive")) {
            w_.dialogs->archiveGroup(id, QStringLiteral("Rome"), [this](bool c) { results_.push_back(c); });
        } else {
            w_.dialogs->deleteGroup(id, QStringLiteral("Rome"), [this](bool c) { results_.push_back(c); });
        }
        return waitForDialog<ConfirmDialog>();
    }
};

// The same group is asked about three times: Cancel, a click outside, then the confirm button. The
// checks before the third question show that the first two left no flag and no message, so the
// flag and message found at the end come from confirming.
TEST_P(GroupConfirmDialogsTest, CancelDoesNothingAndConfirmWritesAndTellsTheUser) {
    const ConfirmCase& c = GetParam();
    const QString id = seedGroup({});
    ConfirmDialog* dialog = open(id);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(c.title));
    bool textShown = false;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        textShown |= label->text() == QString::fromUtf8(c.text);
    EXPECT_TRUE(textShown);
    EXPECT_EQ(dialog->confirmButton()->text(), QString::fromUtf8(c.confirm));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(results_, std::vector<bool>{false});

    // A click outside counts as Cancel.
    dialog = open(id);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(w_.listScreen, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(results_, std::vector<bool>{false});
    EXPECT_FALSE(w_.group(id).contains(QString::fromUtf8(c.field)));
    EXPECT_FALSE(w_.messenger->isShowing());

    dialog = open(id);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(results_, std::vector<bool>{true});
    EXPECT_TRUE(w_.group(id).value(QString::fromUtf8(c.field)).toBool());
    EXPECT_EQ(w_.messenger->currentText(), QString::fromUtf8(c.message));
}

TEST_P(GroupConfirmDialogsTest, EnterAnswersCancelAndChangesNothing) {
    const QString id = seedGroup({});
    ConfirmDialog* dialog = open(id);
    ASSERT_NE(dialog, nullptr);
    // Enter goes to the widget that has the focus, as it would from a keyboard, or to the dialog
    // when none has it. A stray Enter must come out as Cancel.
    QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Return);
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(results_, std::vector<bool>{false});
    EXPECT_FALSE(w_.group(id).contains(QString::fromUtf8(GetParam().field)));
    EXPECT_FALSE(w_.messenger->isShowing());
}

TEST_P(GroupConfirmDialogsTest, OnlyDeletingAsksWithARedFilledButton) {
    // Applied before the dialog opens, so the button is painted with the same theme the danger
    // colour is read from below.
    AppThemes::apply(AppThemeMode::light);
    ConfirmDialog* dialog = open(seedGroup({}));
    ASSERT_NE(dialog, nullptr);
    QPushButton* confirm = dialog->confirmButton();
    const QImage image = confirm->grab().toImage();
    // Sampled between the label and the top edge, where only the button's background shows.
    const QColor background = image.pixelColor(image.width() / 2, image.height() / 5);
    const QColor danger = AppThemes::current().danger;
    // Each channel may be off by up to 11, so a slight difference in rendering does not decide the
    // test. All three have to be close: a fill that matches in red alone does not count.
    const bool red = qAbs(background.red() - danger.red()) < 12 &&
                     qAbs(background.green() - danger.green()) < 12 &&
                     qAbs(background.blue() - danger.blue()) < 12;
    EXPECT_EQ(red, GetParam().redButton) << background.name().toStdString();
    // Answers the question before the test ends, so the callback, which holds this fixture, is not
    // left pending.
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForResult());
}

TEST_P(GroupConfirmDialogsTest, AFailedWriteIsReportedAndChangesNothing) {
    const QString id = seedGroup({});
    ConfirmDialog* dialog = open(id);
    ASSERT_NE(dialog, nullptr);
    // In contrast to the create and edit dialogs, a failed write here does not keep the dialog
    // open for a retry. The callback gets false and the reason appears in the messenger.
    w_.db->failCommit(0);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForResult());
    EXPECT_EQ(results_, std::vector<bool>{false});
    EXPECT_FALSE(w_.group(id).contains(QString::fromUtf8(GetParam().field)));
    const QString prefix = QString::fromUtf8(GetParam().action) == QStringLiteral("archive")
                               ? QStringLiteral("Error archiving group: ")
                               : QStringLiteral("Error deleting group: ");
    EXPECT_TRUE(w_.messenger->currentText().startsWith(prefix)) << w_.messenger->currentText().toStdString();
    EXPECT_TRUE(w_.messenger->currentText().contains(QStringLiteral("disk is gone")));
}

// Runs the four TEST_P bodies for two cases, eight tests in all. The lambda uses the action as the
// end of the test name, so each action has to be unique and made of letters, digits or
// underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    ArchiveAndDelete, GroupConfirmDialogsTest,
    ::testing::Values(
        ConfirmCase{"archive", "Archive group",
                    "Archive \"Rome\"? It will become read-only. You can unarchive it later.", "Archive",
                    "archived", "Group archived", false},
        ConfirmCase{
            "delete", "Delete group",
            "Delete \"Rome\"? It will be moved to Recently Deleted and can be restored within 3 days.",
            "Delete", "deleted", "Group deleted", true}),
    [](const ::testing::TestParamInfo<ConfirmCase>& info) { return std::string(info.param.action); });

}  // namespace
}  // namespace quorvel
