/*
 * Opens the create dialog, the edit dialog and the category screen with sample data and writes
 * each as a PNG. The pictures are not compared with anything; a test fails when a dialog does not
 * appear, an image cannot be saved or a label is narrower than its text needs. The dialog tests
 * trigger the dialog, wait for it, fill in some fields and then save.
 */
#include "features/groups/group_category_edit_screen.h"
#include "features/groups/group_create_dialog.h"
#include "features/groups/group_currency_section_widget.h"
#include "features/groups/group_edit_dialog.h"
#include "shared/services/category_service.h"
#include "shared/themes/app_themes.h"
#include "support/group_dialogs_world.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::findNamed;

// Renders the group dialogs and the category screen in the light theme to build/<preset>/screenshots, for
// checking by eye, and asserts that no label is cut off.
class GroupDialogsScreenshotTest : public ::testing::Test {
  protected:
    // The theme is applied before any dialog is built. The output path starts from the
    // executable's directory, so it does not depend on where the tests are run from, and mkpath()
    // also succeeds if the directory exists.
    void SetUp() override {
        AppThemes::apply(AppThemeMode::light);
        outDir_ =
            QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots"));
        QDir().mkpath(outDir_);
        w_.setUserCurrencies(QStringLiteral("GBP"), {"GBP", "EUR", "USD", "CHF", "JPY", "SEK", "PLN"});
    }

    template <typename Dialog>
    Dialog* waitForDialog() {
        Dialog* dialog = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // The cast gives null both when no dialog is open and when the open one has
                // another type, so polling goes on in either case. After 5 seconds a failure is
                // recorded and the result may be null, which is why callers assert on it.
                dialog = qobject_cast<Dialog*>(w_.dialogs->currentDialog());
                return dialog && dialog->isVisible();
            },
            5000));
        return dialog;
    }

    void save(QWidget* widget, const QString& name) {
        // Several rounds, because handling one batch of events can post further layout and paint
        // events that the picture needs.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        const QImage image = widget->grab().toImage();
        // A failed ASSERT leaves this helper but not the calling test, which carries on with its
        // next step.
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(QDir(outDir_).filePath(name + QStringLiteral(".png"))));
        for (QLabel* label : widget->findChildren<QLabel*>()) {
            // Wrapping labels may rightly be narrower than their size hint, and hidden or empty
            // ones have nothing to cut off.
            if (!label->isVisible() || label->wordWrap() || label->text().isEmpty()) continue;
            EXPECT_GE(label->width(), label->sizeHint().width())
                << label->text().toStdString() << " is cut off";
        }
    }

    testing::GroupDialogsWorld w_;
    QString outDir_;
};

TEST_F(GroupDialogsScreenshotTest, CreateDialog) {
    w_.dialogs->createGroup();
    auto* dialog = waitForDialog<GroupCreateDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->nameField(), QStringLiteral("Rome trip"));
    dialog->typeField()->setCurrentIndex(2);
    QTest::mouseClick(findNamed<QPushButton>(dialog, QStringLiteral("€ EUR")), Qt::LeftButton);
    save(dialog, QStringLiteral("group_create_dialog"));
    // Saved a second time under another name, after the toggle has changed which currencies are
    // listed.
    QTest::mouseClick(dialog->currencySection()->toggleButton(), Qt::LeftButton);
    save(dialog, QStringLiteral("group_create_dialog_all_currencies"));
}

TEST_F(GroupDialogsScreenshotTest, EditDialog) {
    const QString id = DocumentDatabase::generateId();
    w_.store->doc(QStringLiteral("groups/") + id)
        .set({{"name", "Rome trip"},
              {"type", "trip"},
              {"members", QStringList{w_.uid}},
              {"currencies", QStringList{"GBP", "EUR", "USD"}},
              {"tripStartDate", Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 5), QTime(0, 0)))},
              {"defaultExchangeRates", ValueMap{{"EUR", 0.85}}},
              {"enabledCategories", QStringList{"TRAVEL_HOTELS", "FOOD_DINING"}}});
    // The dialog gets the data as read back from the store, not the literal map above.
    w_.dialogs->editGroup(id, w_.store->doc(QStringLiteral("groups/") + id).get().data());
    auto* dialog = waitForDialog<GroupEditDialog>();
    ASSERT_NE(dialog, nullptr);
    // Entered with a decimal comma. USD is the currency without a stored rate; EUR already has
    // 0.85.
    QTest::keyClicks(dialog->rateField(QStringLiteral("USD")), QStringLiteral("0,79"));
    save(dialog, QStringLiteral("group_edit_dialog"));
    // The whole form at once, as it scrolls by.
    save(dialog->nameField()->parentWidget()->parentWidget(), QStringLiteral("group_edit_dialog_form"));
}

TEST_F(GroupDialogsScreenshotTest, CategoryScreen) {
    auto* screen =
        new GroupCategoryEditScreen(GroupType::meal, CategoryService::defaultsFor(GroupType::meal));
    // A page on the navigator and not a dialog, so there is no waitForDialog() here, and the whole
    // frame is captured.
    w_.navigator->push(screen);
    save(&w_.frame, QStringLiteral("group_category_edit_screen"));
}

}  // namespace
}  // namespace quorvel
