/*
 * Renders a made-up screen, a dialog, a menu, a calendar and the welcome guide in every theme
 * mode, and saves each as a picture for people to look at. Automatic checks go along with it: no
 * clipped texts in the main views, and the header and page pixels must have the theme's own
 * colours. The mode has to be set before any widget is built, because sampleScreen() reads the
 * current theme while it creates its icon. Each step lets Qt process its pending events before
 * grabbing, so that layout and painting are done.
 */
#include "app/app.h"
#include "app/fake_auth_service.h"
#include "shared/services/theme_service.h"
#include "shared/themes/app_icons.h"
#include "shared/themes/app_themes.h"
#include "shared/view_components/app_header.h"
#include "shared/view_components/confirm_dialog.h"
#include "shared/view_components/empty_state_guide.h"
#include "shared/view_components/navigator.h"
#include "shared/view_components/snack_bar_messenger.h"
#include "shared/view_components/user_avatar.h"
#include "support/screenshot_checks.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::clippedTexts;

// The role is a dynamic property, which Qt style sheets can select on. A null role leaves the
// property unset, so the label keeps the plain look.
QLabel* label(const QString& text, const char* role, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    if (role) l->setProperty("role", role);
    return l;
}

// Stacks a caption above its input. Adding the input to the layout makes box its parent, whatever
// parent the caller gave it, so the pair lives and goes with box.
QWidget* field(const QString& caption, QWidget* input, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(label(caption, "fieldLabel", box));
    input->setAccessibleName(caption);
    column->addWidget(input);
    return box;
}

// A screen using every kind of widget the program's screens are made of.
QWidget* sampleScreen() {
    // Has no parent yet; the test passes the finished screen to the navigator.
    auto* screen = new QWidget();
    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* add = new QToolButton();
    add->setToolTip(QStringLiteral("Add member"));
    add->setAccessibleName(QStringLiteral("Add member"));
    // The colour is fixed at this moment from the current theme. A later change of mode would not
    // recolour an icon already drawn.
    add->setIcon(AppIcons::icon(AppIcon::add, AppThemes::current().headerForeground));
    add->setIconSize(QSize(24, 24));
    layout->addWidget(
        new AppHeader(QStringLiteral("Trip to Rome"), QStringLiteral("4 members · EUR"), {add}, false));

    auto* body = new QWidget(screen);
    auto* columns = new QHBoxLayout(body);
    columns->setContentsMargins(24, 20, 24, 20);
    columns->setSpacing(24);

    auto* left = new QVBoxLayout();
    left->setSpacing(12);
    left->addWidget(label(QStringLiteral("Balances"), "titleMedium", body));
    auto* card = new QFrame(body);
    card->setProperty("role", "card");
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(16, 12, 16, 12);
    // Chosen for variety: a full name, one in lower case and a single word, with a positive, a
    // negative and a zero amount. The euro and minus signs lie outside ASCII, so the font has to
    // supply them too.
    const std::vector<std::pair<QString, QString>> people{
        {"Ada Lovelace", "+€42.50"}, {"grace hopper", "−€17.25"}, {"Alan", "€0.00"}};
    for (const auto& [name, amount] : people) {
        auto* row = new QHBoxLayout();
        row->setSpacing(12);
        row->addWidget(new UserAvatar(std::nullopt, name, card));
        // The stretch of 1 gives the name the spare width and pushes the amount to the right edge
        // of the card.
        row->addWidget(label(name, "body", card), 1);
        row->addWidget(label(amount, "body", card));
        rows->addLayout(row);
    }
    left->addWidget(card);
    auto* chips = new QHBoxLayout();
    for (const char* text : {"Equal", "Percentage", "Custom"}) {
        auto* chip = new QPushButton(QString::fromUtf8(text), body);
        chip->setProperty("role", "chip");
        chip->setCheckable(true);
        // Just one of the three chips is checked, so a single picture shows both states.
        chip->setChecked(QString::fromUtf8(text) == QStringLiteral("Equal"));
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    left->addLayout(chips);
    left->addWidget(label(QStringLiteral("Settled payments show here once recorded."), "muted", body));
    left->addStretch(1);
    // Left and right are both added with stretch 1 and so share the spare width evenly.
    columns->addLayout(left, 1);

    auto* right = new QVBoxLayout();
    right->setSpacing(12);
    right->addWidget(label(QStringLiteral("Add expense"), "titleMedium", body));
    auto* title = new QLineEdit(body);
    title->setPlaceholderText(QStringLiteral("What was it for?"));
    right->addWidget(field(QStringLiteral("Title"), title, body));
    // Filled in, while the title above shows only its placeholder: the two text colours can be
    // compared in one picture.
    auto* amount = new QLineEdit(QStringLiteral("24.80"), body);
    right->addWidget(field(QStringLiteral("Amount"), amount, body));
    auto* currency = new QComboBox(body);
    currency->addItems({QStringLiteral("EUR — Euro"), QStringLiteral("GBP — British Pound")});
    right->addWidget(field(QStringLiteral("Currency"), currency, body));
    // A fixed date keeps the picture the same from day to day. Its popup calendar stays closed
    // here, so the test grabs a calendar separately.
    auto* date = new QDateEdit(QDate(2025, 6, 3), body);
    date->setDisplayFormat(QStringLiteral("d MMM yyyy"));
    date->setCalendarPopup(true);
    right->addWidget(field(QStringLiteral("Date"), date, body));
    auto* checks = new QHBoxLayout();
    auto* privateBox = new QCheckBox(QStringLiteral("Private expense"), body);
    privateBox->setChecked(true);
    checks->addWidget(privateBox);
    checks->addWidget(new QCheckBox(QStringLiteral("Recurring"), body));
    checks->addStretch(1);
    right->addLayout(checks);
    auto* buttons = new QHBoxLayout();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), body);
    cancel->setProperty("variant", "text");
    auto* outlined = new QPushButton(QStringLiteral("Split…"), body);
    outlined->setProperty("variant", "outlined");
    auto* tonal = new QPushButton(QStringLiteral("Scan"), body);
    tonal->setProperty("variant", "tonal");
    // Sets no variant, unlike the three buttons before it, and therefore shows the default button
    // style.
    auto* save = new QPushButton(QStringLiteral("Save"), body);
    buttons->addStretch(1);
    for (QPushButton* b : {cancel, outlined, tonal, save}) buttons->addWidget(b);
    right->addLayout(buttons);
    right->addStretch(1);
    columns->addLayout(right, 1);
    layout->addWidget(body, 1);

    auto* fabRow = new QHBoxLayout();
    // The blank 24 pixels at the bottom are relied on by the test, which samples the page colour 8
    // pixels above the lower edge. A margin of less than that could put something else under the
    // sampled point.
    fabRow->setContentsMargins(0, 0, 24, 24);
    fabRow->addStretch(1);
    auto* fab = new QPushButton(QStringLiteral("+"), screen);
    fab->setProperty("role", "fab");
    fab->setAccessibleName(QStringLiteral("Create group"));
    fabRow->addWidget(fab);
    layout->addLayout(fabRow);
    return screen;
}

class ThemeScreenshotTest : public ::testing::TestWithParam<AppThemeMode> {
  protected:
    void SetUp() override {
        // Must come before the mode is set, so that user settings in the native format go to the
        // temporary folder and not to those of whoever runs the tests.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
        // Lies beside the folder of the test program and is not temporary: the pictures remain
        // after the run. mkpath also succeeds when the folder already exists.
        outDir_ =
            QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots"));
        QDir().mkpath(outDir_);
    }
    // The theme service is one object for the whole process, so a mode left behind would carry
    // over into whatever test runs next.
    void TearDown() override { ThemeService::instance().setMode(AppThemeMode::light); }

    // Puts the mode's name in front, so the runs for different themes do not overwrite each
    // other's pictures.
    QString out(const QString& name) const {
        return QDir(outDir_).filePath(AppThemeModeX::name(GetParam()) + QLatin1Char('_') + name +
                                      QStringLiteral(".png"));
    }

    QTemporaryDir settingsDir_;
    QString outDir_;
};

TEST_P(ThemeScreenshotTest, SampleScreenDialogMenuAndWelcomeRenderReadably) {
    ThemeService::instance().setMode(GetParam());
    auto auth = std::make_shared<testing::FakeAuthService>(testing::testUser());
    App app(AppServices{nullptr, auth});
    app.resize(App::kDefaultWidth, App::kDefaultHeight);
    app.show();
    const AppTheme& theme = AppThemes::forMode(GetParam());
    // Compares addresses, not colours: the theme in use must be the very object the pixel checks
    // below take their expected values from.
    ASSERT_EQ(&AppThemes::current(), &theme);

    QWidget* screen = sampleScreen();
    app.navigator()->push(screen);
    app.messenger()->show(QStringLiteral("Group created"));
    QCoreApplication::processEvents();

    const QImage frame = app.grab().toImage();
    ASSERT_TRUE(frame.save(out(QStringLiteral("screen"))));
    EXPECT_THAT(clippedTexts(app), ::testing::IsEmpty());
    auto* header = screen->findChild<AppHeader*>();
    // Four pixels below the top edge, to stay clear of the header's texts. The point is mapped to
    // the app's coordinates because the picture shows the whole window.
    const QPoint inHeader = header->mapTo(&app, QPoint(header->width() / 2, 4));
    EXPECT_EQ(frame.pixelColor(inHeader), theme.headerBackground);
    const QPoint inPage = screen->mapTo(&app, QPoint(screen->width() / 2, screen->height() - 8));
    EXPECT_EQ(frame.pixelColor(inPage), theme.pageBackground);

    ConfirmDialog dialog(
        &app, {QStringLiteral("Sign out"), QStringLiteral("Are you sure you want to sign out?"),
               QStringLiteral("Cancel"), QStringLiteral("Sign out"), ConfirmDialog::Options::Tone::danger});
    // Uses show(), not exec(), which would block here until somebody answered the dialog.
    dialog.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(dialog.grab().save(out(QStringLiteral("dialog"))));
    EXPECT_THAT(clippedTexts(dialog), ::testing::IsEmpty());

    QMenu* menu = header->menu()->entries();
    // The button's lower left corner in screen coordinates, so the menu opens right below it.
    // popup() returns at once, where QMenu::exec() would wait for a choice.
    menu->popup(header->menu()->mapToGlobal(QPoint(0, header->menu()->height())));
    QCoreApplication::processEvents();
    ASSERT_TRUE(menu->grab().save(out(QStringLiteral("menu"))));
    menu->close();

    QCalendarWidget calendar;
    calendar.setSelectedDate(QDate(2025, 6, 3));
    calendar.resize(320, 240);
    calendar.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(calendar.grab().save(out(QStringLiteral("calendar"))));

    // Takes the sample screen away first so that it is not in the welcome picture. The pointers
    // screen, header and menu are not used past this point.
    app.navigator()->pop();
    auto* guide = new EmptyStateGuide();
    app.navigator()->push(guide);
    QCoreApplication::processEvents();
    ASSERT_TRUE(app.grab().save(out(QStringLiteral("welcome"))));
    EXPECT_THAT(clippedTexts(*guide), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(AllThemes, ThemeScreenshotTest, ::testing::ValuesIn(kAllAppThemeModes),
                         [](const ::testing::TestParamInfo<AppThemeMode>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and requires them to be unique, so the name of a new mode has
                             // to fit that.
                             return AppThemeModeX::name(info.param).toStdString();
                         });

}  // namespace
}  // namespace quorvel
