/*
 * Opens the create dialog, the edit dialog and the category screen in a prepared world, saves a
 * picture of each and checks it. Each test first brings its widget into a telling state, then
 * calls save(), which lets the layout settle, grabs the widget and looks for cut-off text. The
 * returned image is then sampled for colours at positions taken from the live widgets, so a widget
 * must not change between the grab and the sampling.
 */
#include "features/groups/settings/group_category_edit_screen.h"
#include "features/groups/settings/group_create_dialog.h"
#include "features/groups/settings/group_currency_section_widget.h"
#include "features/groups/settings/group_edit_dialog.h"
#include "shared/services/category_service.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "support/group_dialogs_world.h"
#include "support/screenshot_checks.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::clippedTexts;
using testing::colourAt;
using testing::findNamed;
using testing::inkContrast;
using testing::missingTexts;
using testing::saveScreenshot;

// Renders the group dialogs and the category screen in the light theme to build/<preset>/screenshots, for
// checking by eye, and asserts what they show: no label or button cut off, the key texts in view, the chosen
// currencies filled in the chip colour.
class GroupDialogsScreenshotTest : public ::testing::Test {
  protected:
    // The theme is applied before a dialog exists, so the widgets and the colours they are
    // compared with come from the same theme. USD, CHF and PLN have to be enabled because the
    // tests look up their chips while only the user's own currencies are listed.
    void SetUp() override {
        AppThemes::apply(AppThemeMode::light);
        w_.setUserCurrencies(QStringLiteral("GBP"), {"GBP", "EUR", "USD", "CHF", "JPY", "SEK", "PLN"});
    }

    // Runs the event loop until the current dialog is of the wanted type and visible. After five
    // seconds the expectation fails and the last value seen is returned, which may be null, so
    // callers assert on it.
    template <typename Dialog>
    Dialog* waitForDialog() {
        Dialog* dialog = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                dialog = qobject_cast<Dialog*>(w_.dialogs->currentDialog());
                return dialog && dialog->isVisible();
            },
            5000));
        return dialog;
    }

    // Grabs widget, keeps the picture and checks that every label and button under it shows its whole text.
    QImage save(QWidget* widget, const QString& name) {
        // Handling one round of events can post further layout and paint events. Without the extra
        // rounds the picture could show a layout that is not finished.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        const QImage image = widget->grab().toImage();
        EXPECT_FALSE(image.isNull());
        EXPECT_TRUE(saveScreenshot(image, name + QStringLiteral(".png")));
        for (QLabel* label : widget->findChildren<QLabel*>()) {
            // A wrapping label may be narrower than its size hint and still show everything, and
            // hidden or empty labels have no text to cut off.
            if (!label->isVisible() || label->wordWrap() || label->text().isEmpty()) continue;
            EXPECT_GE(label->width(), label->sizeHint().width())
                << label->text().toStdString() << " is cut off";
        }
        EXPECT_THAT(clippedTexts(*widget), ::testing::IsEmpty());
        return image;
    }

    // The chosen currency chips are filled in the theme's chip colour, the others are not.
    static void expectChosenCurrencies(const QImage& image, QDialog& dialog, const QStringList& chosen,
                                       const QStringList& others) {
        // Read from the active theme rather than written as a fixed colour, so the check follows
        // the theme if its chip colour changes.
        const QColor filled = AppThemes::current().colors.secondaryContainer;
        for (const QString& name : chosen + others) {
            SCOPED_TRACE(name.toStdString());
            auto* chip = findNamed<QPushButton>(&dialog, name);
            // A failed ASSERT leaves only this helper: the remaining chips go unchecked, while the
            // calling test is marked as failed and carries on.
            ASSERT_NE(chip, nullptr);
            // Sampled three pixels below the top edge, half way across, to meet the fill above the
            // text.
            const QColor fill = colourAt(image, dialog, *chip, QPoint(chip->width() / 2, 3));
            if (chosen.contains(name))
                EXPECT_EQ(fill, filled);
            else
                EXPECT_NE(fill, filled);
            // Asked of chosen and other chips alike, since the text has to stand out on both
            // fills.
            EXPECT_GE(inkContrast(image, dialog, *chip), 4.5);
        }
    }

    testing::GroupDialogsWorld w_;
};

TEST_F(GroupDialogsScreenshotTest, CreateDialog) {
    w_.dialogs->createGroup();
    auto* dialog = waitForDialog<GroupCreateDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->nameField(), QStringLiteral("Rome trip"));
    // Index 2 is Trip, so the trip dates are part of the picture.
    dialog->typeField()->setCurrentIndex(2);
    QTest::mouseClick(findNamed<QPushButton>(dialog, QStringLiteral("€ EUR")), Qt::LeftButton);
    QImage image = save(dialog, QStringLiteral("group_create_dialog"));
    EXPECT_THAT(missingTexts(*dialog, {QStringLiteral("Group name"), QStringLiteral("Currencies"),
                                       QStringLiteral("Show all currencies"), QStringLiteral("Cancel"),
                                       QStringLiteral("Create")}),
                ::testing::IsEmpty());
    // GBP is expected to be filled although it was not clicked: the user's default currency starts
    // out selected.
    expectChosenCurrencies(image, *dialog, {QStringLiteral("£ GBP"), QStringLiteral("€ EUR")},
                           {QStringLiteral("$ USD"), QStringLiteral("zł PLN")});
    // The second picture checks that the longer list of chips does not push Cancel and Create out
    // of view.
    QTest::mouseClick(dialog->currencySection()->toggleButton(), Qt::LeftButton);
    image = save(dialog, QStringLiteral("group_create_dialog_all_currencies"));
    EXPECT_THAT(missingTexts(*dialog, {QStringLiteral("Cancel"), QStringLiteral("Create")}),
                ::testing::IsEmpty());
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
    // The dialog gets the data as read back from the store, not the map written above, so it sees
    // what a stored group gives.
    w_.dialogs->editGroup(id, w_.store->doc(QStringLiteral("groups/") + id).get().data());
    auto* dialog = waitForDialog<GroupEditDialog>();
    ASSERT_NE(dialog, nullptr);
    // The EUR rate comes from the stored group and this one is typed with a decimal comma, so the
    // picture holds both kinds.
    QTest::keyClicks(dialog->rateField(QStringLiteral("USD")), QStringLiteral("0,79"));
    const QImage image = save(dialog, QStringLiteral("group_edit_dialog"));
    EXPECT_THAT(missingTexts(*dialog,
                             {QStringLiteral("Group name"), QStringLiteral("Fixed exchange rates (optional)"),
                              QStringLiteral("Cancel"), QStringLiteral("Save")}),
                ::testing::IsEmpty());
    expectChosenCurrencies(image, *dialog,
                           {QStringLiteral("£ GBP"), QStringLiteral("€ EUR"), QStringLiteral("$ USD")},
                           {QStringLiteral("Fr CHF")});
    // The whole form at once, as it scrolls by.
    save(dialog->nameField()->parentWidget()->parentWidget(), QStringLiteral("group_edit_dialog_form"));
}

TEST_F(GroupDialogsScreenshotTest, CategoryScreen) {
    auto* screen =
        new GroupCategoryEditScreen(GroupType::meal, CategoryService::defaultsFor(GroupType::meal));
    w_.navigator->push(screen);
    // The picture covers the whole frame, so missingTexts and colourAt below are given the frame
    // as their root too; with the screen as root the positions would not fit the image.
    const QImage image = save(&w_.frame, QStringLiteral("group_category_edit_screen"));
    const AppTheme& theme = AppThemes::current();
    AppHeader* header = screen->findChild<AppHeader*>();
    ASSERT_NE(header, nullptr);
    EXPECT_THAT(missingTexts(w_.frame, {header->title()}), ::testing::IsEmpty());
    // Four pixels below the header's top edge, to meet its background rather than the title.
    EXPECT_EQ(colourAt(image, w_.frame, *header, QPoint(header->width() / 2, 4)), theme.headerBackground);
}

}  // namespace
}  // namespace quorvel
