/*
 * Sends key presses to confirmation dialogs in four combinations of tone and destructive flag, and
 * checks the answer and the default button. Enter may confirm only in the row with normal tone and
 * destructive unset; the other rows expect Cancel to be the default. Dialogs come from the
 * fixture's open() and are shown rather than executed, so the test keeps control and reads the
 * result from the finished signal.
 */
#include "shared/view_components/confirm_dialog.h"
#include "support/screenshot_checks.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

struct EnterCase {
    const char* name;
    ConfirmDialog::Options::Tone tone;
    bool destructive;
    bool enterConfirms;
};

void PrintTo(const EnterCase& c, std::ostream* out) { *out << c.name; }

class ConfirmDialogEnterTest : public ::testing::TestWithParam<EnterCase> {
  protected:
    // The dialog has no parent, so the returned pointer is its sole owner.
    std::unique_ptr<ConfirmDialog> open() {
        ConfirmDialog::Options options;
        options.title = QStringLiteral("Question");
        options.text = QStringLiteral("Go on?");
        options.confirmText = QStringLiteral("Go");
        options.tone = GetParam().tone;
        options.destructive = GetParam().destructive;
        auto dialog = std::make_unique<ConfirmDialog>(nullptr, options);
        dialog->show();
        dialog->activateWindow();
        return dialog;
    }
};

TEST_P(ConfirmDialogEnterTest, EnterConfirmsOnlyAnAnswerThatKeepsEverything) {
    // Qt has separate codes for the main Return key and the keypad's Enter. A fresh dialog is
    // opened for each, since the first press finishes it.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        std::unique_ptr<ConfirmDialog> dialog = open();
        // Both passes would write the same file name, so one picture per case is taken.
        if (key == Qt::Key_Return) {
            EXPECT_TRUE(testing::saveScreenshot(
                dialog->grab().toImage(), QStringLiteral("confirm_dialog_%1.png").arg(GetParam().name)));
        }
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        // focusWidget() is null when no child holds the focus; the key then goes to the dialog
        // itself.
        QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog.get();
        QTest::keyClick(target, key);
        // Enter must end the dialog once in either outcome. Being fatal, this also keeps at(0)
        // below within range.
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.at(0).at(0).toInt() == QDialog::Accepted, GetParam().enterConfirms);
        EXPECT_EQ(dialog->confirmButton()->isDefault(), GetParam().enterConfirms);
        EXPECT_EQ(dialog->cancelButton()->isDefault(), !GetParam().enterConfirms);
    }
}

TEST_P(ConfirmDialogEnterTest, TheConfirmButtonReachedWithTabAnswersEnterItself) {
    std::unique_ptr<ConfirmDialog> dialog = open();
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    dialog->confirmButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(dialog->confirmButton(), Qt::Key_Space);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Accepted);
}

// The name field becomes part of the test's name, so it must be unique and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    , ConfirmDialogEnterTest,
    ::testing::Values(EnterCase{"plain", ConfirmDialog::Options::Tone::normal, false, true},
                      EnterCase{"archiving", ConfirmDialog::Options::Tone::normal, true, false},
                      EnterCase{"red_text", ConfirmDialog::Options::Tone::danger, false, false},
                      EnterCase{"red_filled", ConfirmDialog::Options::Tone::dangerFilled, false, false}),
    [](const ::testing::TestParamInfo<EnterCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel
