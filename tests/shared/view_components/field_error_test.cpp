/*
 * Checks that a field's error message and its accessible description change together, reading the
 * description through Qt's accessibility interface as assistive software would. FieldError::show()
 * also drives the label and the field's "error" property, and an empty message undoes its effect;
 * FieldError::tie() changes the description while that property stays unset.
 */
#include "shared/view_components/field_error.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// A field with a help text of its own and the line under it.
class FieldErrorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window_);
        field_ = new QLineEdit(&window_);
        field_->setAccessibleName(QStringLiteral("Password"));
        field_->setAccessibleDescription(QStringLiteral("10+ characters"));
        message_ = new QLabel(&window_);
        // Hidden at the start, so that a visible message later is the work of FieldError::show().
        message_->hide();
        layout->addWidget(field_);
        layout->addWidget(message_);
        window_.show();
    }

    QString heard() const {
        // Qt keeps the interface in its own cache, so it is not deleted here.
        return QAccessible::queryAccessibleInterface(field_)->text(QAccessible::Description);
    }

    // Owns the field and the message as child widgets, so the two pointers below are never deleted
    // by hand.
    QWidget window_;
    QLineEdit* field_ = nullptr;
    QLabel* message_ = nullptr;
};

TEST_F(FieldErrorTest, AnErrorIsHeardWithTheFieldBeforeItsHelpAndClearingGivesTheHelpBack) {
    FieldError::show(field_, message_, QStringLiteral("Password must include a number"));
    EXPECT_TRUE(message_->isVisible());
    EXPECT_EQ(message_->text(), QStringLiteral("Password must include a number"));
    EXPECT_TRUE(field_->property("error").toBool());
    // The error comes first and the field's own help follows after a line break.
    EXPECT_EQ(heard(), QStringLiteral("Password must include a number\n10+ characters"));

    // A second error replaces the first; it is not piled on.
    FieldError::show(field_, message_, QStringLiteral("Password must include a special character"));
    EXPECT_EQ(heard(), QStringLiteral("Password must include a special character\n10+ characters"));

    FieldError::show(field_, message_, {});
    EXPECT_FALSE(message_->isVisible());
    EXPECT_FALSE(field_->property("error").toBool());
    // The help must come back whole after two errors in a row, so neither error may be taken for
    // the original help.
    EXPECT_EQ(heard(), QStringLiteral("10+ characters"));
}

TEST_F(FieldErrorTest, ATiedMessageLeavesTheFieldsLookAlone) {
    // With no help text, the tied message must stand alone, without a trailing line break.
    field_->setAccessibleDescription(QString());
    FieldError::tie(field_, QStringLiteral("The email address or password is incorrect."));
    EXPECT_EQ(heard(), QStringLiteral("The email address or password is incorrect."));
    EXPECT_FALSE(field_->property("error").toBool());
    FieldError::tie(field_, {});
    EXPECT_EQ(heard(), QString());
}

}  // namespace
}  // namespace quorvel
