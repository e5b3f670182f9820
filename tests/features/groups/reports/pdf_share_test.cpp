/*
 * Checks that a generated PDF gets from memory to a file the user picks, and that the user is told
 * what happened. The dialog tests drive the save dialog from code, then wait for the callback's
 * result and compare it with the files on disk and the URLs handed to the opener. A parameterized
 * test follows a save through to the snack bar and its button, with and without a working viewer.
 * The last tests call the file-writing functions directly. The opener is shared static state, so
 * both fixtures reset it after each test.
 */
#include "shared/platform/pdf_share.h"
#include "shared/view_components/pdf_share_dialog.h"

#include "shared/view_components/snack_bar_messenger.h"
#include "support/screenshot_checks.h"
#include "support/wait_until.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QWidget>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <ostream>
#include <string>

using namespace quorvel;

namespace {

// A file that cannot be opened reads as empty, just like an empty file, so a comparison only
// proves the file exists when the expected bytes are not empty.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives 20009 bytes: a 9-byte header, then the values 0 to 250 over and over, ending at 170. These
// include zero bytes, line breaks and values above 127, so a write that treats the data as text
// would show up in the comparison.
QByteArray sampleBytes() {
    QByteArray bytes("%PDF-1.4\n");
    for (int i = 0; i < 20000; ++i) bytes.append(char(i % 251));
    return bytes;
}

class PdfShareDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Stands in for a viewer that accepts every file: it records the URL and returns true, so
        // no real application starts.
        PdfShareDialog::setOpener([this](const QUrl& url) {
            opened_.push_back(url);
            return true;
        });
    }
    // The opener captures this fixture, so it must not stay installed once the fixture is
    // destroyed.
    void TearDown() override { PdfShareDialog::setOpener({}); }

    PdfShareDialog* share(const QByteArray& bytes, const QString& fileName) {
        return PdfShareDialog::share(&parent_, &pool_, bytes, fileName,
                                     [this](const PdfShareDialog::Result& result) { result_ = result; });
    }

    QTemporaryDir dir_;
    QWidget parent_;
    // Declared after the folder and the parent widget, so it is destroyed before them; its
    // destructor waits for running tasks while both still exist.
    QThreadPool pool_;
    std::vector<QUrl> opened_;
    // Empty until the callback runs, which is how the tests tell that sharing has ended.
    std::optional<PdfShareDialog::Result> result_;
};

TEST_F(PdfShareDialogTest, StartsInTheDocumentsFolderWithTheReportName) {
    PdfShareDialog* dialog = share(sampleBytes(), QStringLiteral("Ski_Trip_2024_report.pdf"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    ASSERT_EQ(dialog->selectedFiles().size(), 1);
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The expected folder falls back to the home folder on machines without a documents folder.
    if (documents.isEmpty() || !QDir(documents).exists()) documents = QDir::homePath();
    EXPECT_EQ(dialog->selectedFiles().first(),
              QDir(documents).filePath(QStringLiteral("Ski_Trip_2024_report.pdf")));
    dialog->reject();
}

TEST_F(PdfShareDialogTest, SavedFileHoldsExactlyTheBytesAndOpens) {
    const QByteArray bytes = sampleBytes();
    PdfShareDialog* dialog = share(bytes, QStringLiteral("report.pdf"));
    const QString target = dir_.filePath(QStringLiteral("chosen.pdf"));
    dialog->selectFile(target);
    // Called by name because QFileDialog declares this slot protected.
    QMetaObject::invokeMethod(dialog, "accept");
    // Must be an ASSERT: the lines below dereference the result, which is undefined while it is
    // empty.
    ASSERT_TRUE(waitUntil([&] { return result_.has_value(); }));
    EXPECT_EQ(result_->outcome, PdfShareDialog::Outcome::saved) << result_->error.toStdString();
    EXPECT_EQ(result_->path, target);
    EXPECT_EQ(readAll(target), bytes);
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_.front(), QUrl::fromLocalFile(target));
}

TEST_F(PdfShareDialogTest, CancellingWritesNothingAndOpensNothing) {
    PdfShareDialog* dialog = share(sampleBytes(), QStringLiteral("report.pdf"));
    dialog->selectFile(dir_.filePath(QStringLiteral("never.pdf")));
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return result_.has_value(); }));
    EXPECT_EQ(result_->outcome, PdfShareDialog::Outcome::cancelled);
    // Hidden files are listed too, so a leftover temporary file with a leading dot would also fail
    // the test.
    EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(opened_.empty());
}

TEST_F(PdfShareDialogTest, AFailedWriteIsReportedAndLeavesNoFile) {
    PdfShareDialog* dialog = share(sampleBytes(), QStringLiteral("report.pdf"));
    // A folder where the file should go: the write cannot replace it.
    const QString target = dir_.filePath(QStringLiteral("taken.pdf"));
    ASSERT_TRUE(QDir().mkpath(target));
    // The signal is emitted directly because accepting a folder in a QFileDialog enters it instead
    // of selecting it.
    emit dialog->fileSelected(target);
    // Closing after the selection must not turn the outcome into a cancellation; the test still
    // expects a failure.
    dialog->close();
    ASSERT_TRUE(waitUntil([&] { return result_.has_value(); }));
    EXPECT_EQ(result_->outcome, PdfShareDialog::Outcome::failed);
    EXPECT_FALSE(result_->error.isEmpty());
    EXPECT_TRUE(QFileInfo(target).isDir());
    // Only files are counted, so the folder at the target path does not add to the 0.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
    EXPECT_TRUE(opened_.empty());
}

// The name becomes part of the test name and of the screenshot's file name, so it should hold only
// letters, digits and underscores. The action must match the button's text exactly.
struct FeedbackCase {
    std::string name;
    bool viewerOpens;
    QString action;
};

void PrintTo(const FeedbackCase& c, std::ostream* os) { *os << c.name; }

class PdfShareFeedbackTest : public ::testing::TestWithParam<FeedbackCase> {
  protected:
    void TearDown() override { PdfShareDialog::setOpener({}); }
};

// After a save the user learns where the file went; without a viewer, the path to copy.
TEST_P(PdfShareFeedbackTest, TheSnackBarSaysWhereTheReportWent) {
    // Guards the list of opened URLs, both in the opener and where the test reads it, so the
    // opener may run on another thread.
    std::mutex mutex;
    std::vector<QUrl> opened;
    const bool opens = GetParam().viewerOpens;
    PdfShareDialog::setOpener([&, opens](const QUrl& url) {
        std::lock_guard lock(mutex);
        opened.push_back(url);
        return opens;
    });
    QTemporaryDir dir;
    QWidget parent;
    auto* messenger = new SnackBarMessenger(&parent);
    parent.resize(700, 400);
    // The parent has to be shown, since the button search below relies on isVisible(), which is
    // false for children of a hidden window.
    parent.show();
    QThreadPool pool;
    bool done = false;
    PdfShareDialog* dialog =
        PdfShareDialog::share(&parent, &pool, sampleBytes(), QStringLiteral("report.pdf"),
                              [&done](const PdfShareDialog::Result&) { done = true; });
    const QString target = dir.filePath(QStringLiteral("Trip report.pdf"));
    dialog->selectFile(target);
    QMetaObject::invokeMethod(dialog, "accept");
    // Waits for both the callback and the snack bar, so the test does not depend on which comes
    // first.
    ASSERT_TRUE(waitUntil([&] { return done && messenger->isShowing(); }));

    const QString expected = opens ? PdfShareDialog::savedText(target) : PdfShareDialog::noViewerText(target);
    EXPECT_EQ(messenger->currentText(), expected);
    EXPECT_TRUE(messenger->currentText().contains(target));
    quorvel::testing::saveScreenshot(
        parent.grab().toImage(),
        QStringLiteral("pdf_saved_%1.png").arg(QString::fromStdString(GetParam().name)));
    QPushButton* action = nullptr;
    for (QPushButton* button : messenger->bar()->findChildren<QPushButton*>())
        if (button->isVisible() && button->text() == GetParam().action) action = button;
    ASSERT_NE(action, nullptr) << GetParam().action.toStdString();
    action->click();
    if (opens) {
        // The save itself already opened the file, so the click on the folder button adds the
        // second URL, at index 1.
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard lock(mutex);
            return opened.size() == 2;
        }));
        std::lock_guard lock(mutex);
        EXPECT_EQ(opened[1], QUrl::fromLocalFile(dir.path()));
    } else {
        EXPECT_EQ(QGuiApplication::clipboard()->text(), target);
    }
}

INSTANTIATE_TEST_SUITE_P(Viewers, PdfShareFeedbackTest,
                         ::testing::Values(FeedbackCase{"viewer_opens_it", true,
                                                        QStringLiteral("Open folder")},
                                           FeedbackCase{"no_viewer", false, QStringLiteral("Copy path")}),
                         [](const auto& info) { return info.param.name; });

TEST(PdfShareTest, ReplacesAnExistingFileWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    // The long write comes first: if the 5-byte one merely overwrote the start, 49995 old bytes
    // would remain. The folder listing then shows that no temporary file stays behind.
    PdfShare::writeAtomically(path, QByteArray(50000, 'x'));
    PdfShare::writeAtomically(path, QByteArray("short"));
    EXPECT_EQ(readAll(path), QByteArray("short"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("report.pdf")});
}

TEST(PdfShareTest, SuggestsAnExistingFolder) {
    const QString path = PdfShare::suggestedPath(QStringLiteral("total_balance_report.pdf"));
    EXPECT_TRUE(path.endsWith(QStringLiteral("/total_balance_report.pdf")));
    EXPECT_TRUE(QFileInfo(path).absoluteDir().exists()) << path.toStdString();
}

TEST(PdfShareTest, MissingFolderThrowsAndLeavesNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing/report.pdf"));
    // The missing parent folder is not created on the way; the write throws instead.
    EXPECT_THROW(PdfShare::writeAtomically(path, QByteArray("bytes")), std::runtime_error);
    EXPECT_FALSE(QFile::exists(path));
}

}  // namespace
