/*
 * Checks that the painted members list can be read and operated through Qt's accessibility
 * interfaces and the keyboard as well as by mouse. The fixture stores two groups, opens the first
 * and returns once the person from the second has loaded, so both kinds of row exist before a test
 * starts. Two tests read the accessible tree and the focused item; the parameterised one presses
 * each painted button in three ways and expects the same result whichever way was used.
 */
#include "features/groups/members/group_members_list_widget.h"
#include "features/groups/members/group_members_screen.h"
#include "features/groups/members/group_members_test_world.h"
#include "support/accessibility_walk.h"
#include "support/case_text.h"
#include "support/wait_until.h"

#include <QAccessible>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::GroupMembersWorld;

// Bob owes the user £12.50 in a group that hides balances until asked; Dan shares another group with her.
class MembersListTest : public ::testing::Test {
  protected:
    // Users come first because the groups and the expense refer to their ids. Dan's row depends on
    // data from g2, so the fixture waits for it; if the wait fails, GoogleTest skips the test body
    // instead of running it with negative row numbers.
    void SetUp() override {
        bob_ = w_.addUser(QStringLiteral("Bob Jones"), QStringLiteral("bob@example.com"));
        dan_ = w_.addUser(QStringLiteral("Dan Park"), QStringLiteral("dan@example.com"));
        w_.addGroup(QStringLiteral("g1"), {w_.me, bob_}, {{"balanceDisplay", "tap"}});
        w_.addGroup(QStringLiteral("g2"), {w_.me, dan_});
        // The user pays 12.50 and the whole of it is Bob's share, so his balance is -12.50 and
        // hers +12.50.
        w_.addExpense(QStringLiteral("g1"), w_.me, 12.5, {{bob_, 12.5}});
        screen_ = w_.open(QStringLiteral("g1"));
        ASSERT_TRUE(GroupMembersWorld::waitForData(
            screen_, [](const GroupMembersData& data) { return !data.otherGroupUsers.empty(); }));
    }

    int bobRow() const { return screen_->model()->rowOf(bob_); }
    int danRow() const { return screen_->model()->rowOf(dan_, GroupMembersRow::Kind::otherUser); }

    GroupMembersWorld w_;
    QString bob_;
    QString dan_;
    GroupMembersScreen* screen_ = nullptr;
};

TEST_F(MembersListTest, EachRowIsReadWithWhatItShowsAndHoldsItsButtons) {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(screen_->list());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    // Headings count as children too, so a model row number serves directly as a child index from
    // here on.
    ASSERT_EQ(list->childCount(), screen_->model()->rowCount());

    QAccessibleInterface* bob = list->child(bobRow());
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->role(), QAccessible::ListItem);
    EXPECT_EQ(bob->text(QAccessible::Name), QStringLiteral("Bob Jones, bob@example.com"));
    EXPECT_EQ(list->indexOfChild(bob), bobRow());
    // The balance is hidden, so Bob's row holds two buttons, the eye first and then the menu;
    // Dan's row below has just the one that adds him.
    ASSERT_EQ(bob->childCount(), 2);
    EXPECT_EQ(bob->child(0)->text(QAccessible::Name), QStringLiteral("Show balance of Bob Jones"));
    EXPECT_EQ(bob->child(1)->text(QAccessible::Name), QStringLiteral("Actions for Bob Jones"));
    EXPECT_EQ(bob->child(1)->role(), QAccessible::ButtonMenu);
    EXPECT_EQ(bob->child(1)->parent(), bob);
    // Each button is heard where it is drawn.
    const QRect menu = screen_->list()->menuButtonRect(bobRow());
    // Accessible rectangles are in screen coordinates and menuButtonRect() is in those of the
    // viewport, so the corner is mapped and the size kept.
    EXPECT_EQ(bob->child(1)->rect(),
              QRect(screen_->list()->viewport()->mapToGlobal(menu.topLeft()), menu.size()));
    // Asked about a point inside the button, the list answers with its direct child, the row, and
    // not with the button itself.
    EXPECT_EQ(list->childAt(bob->child(1)->rect().center().x(), bob->child(1)->rect().center().y()), bob);

    QAccessibleInterface* heading = list->child(danRow() - 1);
    EXPECT_EQ(heading->role(), QAccessible::Heading);
    EXPECT_EQ(heading->text(QAccessible::Name), QStringLiteral("People from your other groups"));
    EXPECT_EQ(heading->childCount(), 0);
    QAccessibleInterface* dan = list->child(danRow());
    ASSERT_EQ(dan->childCount(), 1);
    EXPECT_EQ(dan->child(0)->text(QAccessible::Name), QStringLiteral("Add Dan Park to group"));
}

TEST_F(MembersListTest, TheCurrentRowIsTheFocusedItemAndTheArrowKeysPassOverHeadings) {
    screen_->list()->setFocus();
    // Focus may arrive later than the call that asks for it, and the focused state checked below
    // needs it.
    ASSERT_TRUE(waitUntil([this] { return screen_->list()->hasFocus(); }));
    screen_->list()->setCurrentIndex(screen_->model()->index(bobRow()));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(screen_->list());
    EXPECT_TRUE(list->child(bobRow())->state().focused);
    EXPECT_FALSE(list->child(danRow())->state().focused);

    // Bob is the last member; the heading of the other groups' people lies between him and Dan.
    ASSERT_EQ(danRow(), bobRow() + 2);
    // With two members the rows are 0 and 1, the heading is 2 and Dan is 3, so one press of Down
    // must go from 1 to 3.
    QTest::keyClick(screen_->list(), Qt::Key_Down);
    EXPECT_EQ(screen_->list()->currentIndex().row(), danRow());
    EXPECT_TRUE(list->child(danRow())->state().focused);
    QTest::keyClick(screen_->list(), Qt::Key_Up);
    EXPECT_EQ(screen_->list()->currentIndex().row(), bobRow());
}

// One of a row's painted buttons, pressed one way.
enum class Control { menu, eye, add };
enum class Way { click, screenReader, keyboard };

struct PressCase {
    const char* name;
    Control control;
    Way way;
};

// GoogleTest finds this by the argument's namespace; without it a failing case would be printed as
// raw bytes.
void PrintTo(const PressCase& pressCase, std::ostream* out) { *out << testing::caseText(pressCase.name); }

class MembersListPressTest : public MembersListTest, public ::testing::WithParamInterface<PressCase> {
  protected:
    // The row the control is in, its place in the viewport and the name a screen reader hears for it.
    int row() const { return GetParam().control == Control::add ? danRow() : bobRow(); }
    // Worked out from the layout at the time of the call. The empty rectangle at the end is for a
    // value outside the enum, and the test's first check would reject it.
    QRect place() const {
        GroupMembersListWidget* list = screen_->list();
        switch (GetParam().control) {
            case Control::menu:
                return list->menuButtonRect(row());
            case Control::eye:
                return list->eyeButtonRect(row());
            case Control::add:
                return list->addButtonRect(row());
        }
        return {};
    }
    QString name() const {
        switch (GetParam().control) {
            case Control::menu:
                return QStringLiteral("Actions for Bob Jones");
            case Control::eye:
                return QStringLiteral("Show balance of Bob Jones");
            case Control::add:
                return QStringLiteral("Add Dan Park to group");
        }
        return {};
    }
    // The keys go to the list, which acts on its current row, so the key alone has to tell the
    // buttons apart: Space for the eye, Menu for the menu, Return for adding.
    Qt::Key key() const {
        switch (GetParam().control) {
            case Control::menu:
                return Qt::Key_Menu;
            case Control::eye:
                return Qt::Key_Space;
            case Control::add:
                return Qt::Key_Return;
        }
        return Qt::Key_unknown;
    }

    void press() {
        GroupMembersListWidget* list = screen_->list();
        switch (GetParam().way) {
            case Way::click:
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place().center());
                break;
            case Way::screenReader:
                ASSERT_TRUE(
                    testing::doAccessibleAction(list, name(), QAccessibleActionInterface::pressAction()))
                    << name().toStdString() << " among "
                    << testing::controlNames(list).join(", ").toStdString();
                break;
            case Way::keyboard:
                list->setFocus();
                list->setCurrentIndex(screen_->model()->index(row()));
                QTest::keyClick(list, key());
                break;
        }
    }
};

TEST_P(MembersListPressTest, DoesWhatAClickOnTheButtonDoes) {
    // An empty rectangle means that no button is drawn there, and its centre would be no place to
    // click.
    ASSERT_FALSE(place().isEmpty());
    press();
    switch (GetParam().control) {
        case Control::menu: {
            ASSERT_TRUE(
                waitUntil([this] { return screen_->memberMenu() && screen_->memberMenu()->isVisible(); }));
            // Bob's menu, right-aligned under his button.
            const QPoint corner = screen_->list()->viewport()->mapToGlobal(place().bottomRight());
            // The menu's right edge meets the button's: with the corner at x = 400 and a menu 150
            // wide, its left is 250.
            EXPECT_EQ(screen_->memberMenu()->geometry().top(), corner.y());
            EXPECT_EQ(screen_->memberMenu()->geometry().left(),
                      corner.x() - screen_->memberMenu()->sizeHint().width());
            EXPECT_TRUE(testing::menuValues(screen_->memberMenu()).contains(QStringLiteral("invite")));
            break;
        }
        case Control::eye:
            EXPECT_EQ(screen_->model()->row(bobRow()).balanceText, QStringLiteral("-£12.50"));
            // The eye stays in the row under a new name: the Show entry must be gone and a Hide
            // entry found.
            EXPECT_EQ(testing::accessibleNamed(screen_->list(), QStringLiteral("Show balance of Bob Jones")),
                      nullptr);
            EXPECT_NE(testing::accessibleNamed(screen_->list(), QStringLiteral("Hide balance of Bob Jones")),
                      nullptr);
            EXPECT_TRUE(screen_->model()->row(screen_->model()->rowOf(w_.me)).balanceText.isEmpty());
            break;
        case Control::add:
            // Adding ends in a write and a fresh load, so the test waits for the screen's data
            // before it looks in the stored group.
            ASSERT_TRUE(GroupMembersWorld::waitForData(
                screen_, [this](const GroupMembersData& data) { return data.activeIds.contains(dan_); }));
            EXPECT_TRUE(w_.group(QStringLiteral("g1")).value("members").toStringList().contains(dan_));
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryButtonEveryWay, MembersListPressTest,
                         ::testing::Values(PressCase{"menu by click", Control::menu, Way::click},
                                           PressCase{"menu by screen reader", Control::menu,
                                                     Way::screenReader},
                                           PressCase{"menu by Menu key", Control::menu, Way::keyboard},
                                           PressCase{"eye by click", Control::eye, Way::click},
                                           PressCase{"eye by screen reader", Control::eye, Way::screenReader},
                                           PressCase{"eye by Space", Control::eye, Way::keyboard},
                                           PressCase{"add by click", Control::add, Way::click},
                                           PressCase{"add by screen reader", Control::add, Way::screenReader},
                                           PressCase{"add by Enter", Control::add, Way::keyboard}),
                         [](const ::testing::TestParamInfo<PressCase>& info) {
                             // GoogleTest takes letters, digits and underscores in a test name, so
                             // "menu by Menu key" becomes menubyMenukey. The cast keeps
                             // std::isalnum defined for negative char values.
                             std::string name;
                             for (const char c : std::string(info.param.name))
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

}  // namespace
}  // namespace quorvel
