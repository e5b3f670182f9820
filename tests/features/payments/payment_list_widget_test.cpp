/*
 * Checks the payment list widget through its row texts, its accessibility tree and its drawing.
 * The row cases feed one payment at a time and compare title, amount and date. The accessibility
 * test finds the delete buttons as a screen reader would and presses one, and the render test
 * saves a picture in each theme. All of them share the small set of people and the payment builder
 * below.
 */
#include "features/payments/payment_list_widget.h"

#include "shared/themes/app_themes.h"
#include "support/screenshot_checks.h"
#include "support/wait_until.h"

#include <QAccessible>
#include <QListView>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

namespace quorvel {
namespace {

User user(const QString& id, const QString& email, std::optional<QString> name) {
    User u;
    u.id = id;
    u.email = email;
    u.displayName = std::move(name);
    return u;
}

// Ann has a name, Bruno only an address, Cleo a blank name.
QHash<QString, User> people() {
    return {
        {QStringLiteral("ann"),
         user(QStringLiteral("ann"), QStringLiteral("ann@example.com"), QStringLiteral("Ann"))},
        {QStringLiteral("bruno"),
         user(QStringLiteral("bruno"), QStringLiteral("bruno@example.com"), std::nullopt)},
        {QStringLiteral("cleo"),
         user(QStringLiteral("cleo"), QStringLiteral("cleo@example.com"), QStringLiteral("  "))},
    };
}

// The id joins both user ids, so a payment from ann to cleo is "anncleo", which the delete test
// relies on. An empty currency stands for a payment stored without one.
Payment payment(const QString& from, const QString& to, double amount, std::optional<QString> currency) {
    Payment p;
    p.id = from + to;
    p.fromUserId = from;
    p.toUserId = to;
    p.amount = amount;
    p.currencyCode = std::move(currency);
    p.date = QDateTime(QDate(2027, 1, 4), QTime(12, 0));
    return p;
}

struct RowCase {
    std::string name;
    Payment shown;
    QString title;
    QString amount;
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class PaymentListRowTest : public ::testing::TestWithParam<RowCase> {};

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
const RowCase kRows[] = {
    {"both_named", payment(QStringLiteral("ann"), QStringLiteral("ann"), 12.5, QStringLiteral("GBP")),
     QStringLiteral("Ann paid Ann"),
     QStringLiteral("\u00A3"
                    "12.50")},
    // The same rule as the activity above it: the address stands in for a missing name.
    {"payer_without_name",
     payment(QStringLiteral("bruno"), QStringLiteral("ann"), 22.25, QStringLiteral("USD")),
     QStringLiteral("bruno@example.com paid Ann"), QStringLiteral("$22.25")},
    {"blank_name", payment(QStringLiteral("ann"), QStringLiteral("cleo"), 3, QStringLiteral("EUR")),
     QStringLiteral("Ann paid cleo@example.com"),
     QStringLiteral("\u20AC"
                    "3.00")},
    {"unknown_users", payment(QStringLiteral("gone"), QStringLiteral("left"), 1, QStringLiteral("GBP")),
     QStringLiteral("Someone paid someone"),
     QStringLiteral("\u00A3"
                    "1.00")},
    // Older payments carry no currency: the group's display currency, as the page shows its totals.
    {"no_currency_stored", payment(QStringLiteral("ann"), QStringLiteral("bruno"), 7, std::nullopt),
     QStringLiteral("Ann paid bruno@example.com"),
     QStringLiteral("\u20AC"
                    "7.00")},
    {"not_a_number",
     payment(QStringLiteral("ann"), QStringLiteral("bruno"), std::nan(""), QStringLiteral("USD")),
     QStringLiteral("Ann paid bruno@example.com"), QStringLiteral("$NaN")},
};

TEST_P(PaymentListRowTest, ARowNamesPeopleAsEveryScreenDoesInThePaymentsCurrency) {
    PaymentList list({GetParam().shown}, people(), {});
    // The constructor already received this payment, so the count of one below also shows that
    // setPayments replaces the rows instead of adding to them. EUR is the display currency: it
    // shows up in the row without a stored currency, while the GBP and USD rows keep their own
    // symbols.
    list.setPayments({GetParam().shown}, people(), {}, QStringLiteral("EUR"));

    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.titleAt(0), GetParam().title);
    EXPECT_EQ(list.amountAt(0), GetParam().amount);
    // The group page's date format.
    EXPECT_EQ(list.dateAt(0), QStringLiteral("4 Jan 2027"));
}

INSTANTIATE_TEST_SUITE_P(Rows, PaymentListRowTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return info.param.name; });

TEST(PaymentListAccessibilityTest, EachBinIsAButtonNamedForItsPaymentThatDeletesIt) {
    QWidget host;
    host.resize(420, 260);
    // The host is the parent and deletes the list, so there is no delete here.
    auto* list = new PaymentList(&host);
    std::vector<QString> deleted;
    // The display currency differs from both payments' currencies, so a label that used it by
    // mistake would show pounds.
    list->setPayments(
        {payment(QStringLiteral("bruno"), QStringLiteral("ann"), 22.25, QStringLiteral("USD")),
         payment(QStringLiteral("ann"), QStringLiteral("cleo"), 3, QStringLiteral("EUR"))},
        people(), [&](const Payment& p) { deleted.push_back(p.id); }, QStringLiteral("GBP"));
    list->resize(420, 260);
    host.show();
    // The loop below skips invisible children and checks positions, so the list has to be on
    // screen first.
    ASSERT_TRUE(waitUntil([&] { return list->listView()->isVisible(); }));

    // Qt owns the accessibility interfaces, so the test must not delete them.
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(list);
    QStringList names;
    QAccessibleInterface* second = nullptr;
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        // The tree may hold children other than the bins, so i is a child index, not a row number.
        if (!child || child->role() != QAccessible::Button || child->state().invisible) continue;
        names << child->text(QAccessible::Name);
        // Counts accepted buttons, so this is the bin of the second payment whatever its child
        // index.
        if (names.size() == 2) second = child;
        // Looking a child up must lead back to the index it was fetched from. The rectangle
        // checked next is in screen coordinates, hence the mapping into the list before comparing.
        EXPECT_EQ(node->indexOfChild(child), i);
        // Where the bin is drawn, for a screen reader's pointer.
        EXPECT_TRUE(
            list->rect().contains(QRect(list->mapFromGlobal(child->rect().topLeft()), child->rect().size())));
    }
    // Each name carries title, amount and date, so bins can be told apart by ear, and they come in
    // the order the payments were given.
    EXPECT_EQ(
        names,
        QStringList({QStringLiteral("Delete payment bruno@example.com paid Ann $22.25 on 4 Jan 2027"),
                     QStringLiteral("Delete payment Ann paid cleo@example.com \u20AC3.00 on 4 Jan 2027")}));
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second->actionInterface(), nullptr);
    // Pressing through the accessibility action must reach the callback given to setPayments. The
    // id "anncleo" shows that the second row's payment was passed, and passed once.
    second->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(deleted, std::vector<QString>{QStringLiteral("anncleo")});

    // No payments, no bins.
    list->setPayments({}, people(), {}, QStringLiteral("GBP"));
    // The same node is walked again, so it has to reflect the new rows. Button children may remain
    // as long as they report themselves invisible.
    int shown = 0;
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        if (child && child->role() == QAccessible::Button && !child->state().invisible) ++shown;
    }
    EXPECT_EQ(shown, 0);
}

TEST(PaymentListRenderTest, RowsDrawInLightAndDark) {
    for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
        // The theme is applied before the widgets are built, so they start out with its colours.
        AppThemes::apply(mode);
        QWidget host;
        host.resize(420, 260);
        auto* list = new PaymentList(&host);
        list->setPayments(
            {payment(QStringLiteral("bruno"), QStringLiteral("ann"), 22.25, QStringLiteral("USD")),
             payment(QStringLiteral("ann"), QStringLiteral("cleo"), 1234.5, QStringLiteral("EUR"))},
            people(), {}, QStringLiteral("GBP"));
        list->resize(420, 260);
        host.show();
        ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
        EXPECT_TRUE(list->listView()->isVisible());
        // The mode's name goes into the file name, which keeps the dark picture from overwriting
        // the light one.
        testing::saveScreenshot(host.grab().toImage(),
                                QStringLiteral("payment_list_%1.png").arg(AppThemeModeX::name(mode)));
    }
    // The theme applies to the whole application, so it is set back to light for the tests that
    // run after this one.
    AppThemes::apply(AppThemeMode::light);
}

}  // namespace
}  // namespace quorvel
