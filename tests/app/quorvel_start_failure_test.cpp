/*
 * Checks how the program behaves when it cannot open its data file, and how it answers options
 * that need no window. Each kind of bad file is tried twice: against the real process, where the
 * error output and the file's bytes are compared, and against the message window built directly in
 * the test. The option tests run the program without a display and check that it leaves no data
 * folder behind.
 */
#include "app/startup_failure_dialog.h"
#include "shared/store/sqlite_document_store.h"
#include "shared/themes/app_themes.h"
#include "support/screenshot_checks.h"
#include "support/unopenable_store_file.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// The path is taken from the test program's own folder and not from the working directory: a test
// in build/tests looks for build/tests/../src/quorvel. It needs the application object to exist.
QString programPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../src/quorvel"));
}

struct UnopenableCase {
    std::string name;
    // Called with the path of the database file; the folder has to exist by then, which the set-up
    // sees to.
    std::function<void(const QString&)> write;
    QString explanationStart;
};

// GoogleTest finds this by its name and argument type and prints the case name; without it, a
// failure would show the raw bytes of the struct.
void PrintTo(const UnopenableCase& c, std::ostream* os) { *os << c.name; }

// The first case is one step ahead of what the program knows: if its schema version were 7, the
// file would say 8. The other two are damaged in different ways but must lead to the same
// explanation.
const UnopenableCase kUnopenable[] = {
    {"newer_version",
     [](const QString& path) { testing::writeStoreFile(path, SqliteDocumentStore::kSchemaVersion + 1); },
     QStringLiteral("The data file was written by a newer version of Quorvel.")},
    {"not_a_database", [](const QString& path) { testing::writeNotADatabase(path); },
     QStringLiteral("The data file is damaged and cannot be read.")},
    {"damaged_schema", [](const QString& path) { testing::writeDamagedSchema(path); },
     QStringLiteral("The data file is damaged and cannot be read.")},
};

// The real program on folders of its own.
class QuorvelStartFailureTest : public ::testing::TestWithParam<UnopenableCase> {
  protected:
    void SetUp() override {
        if (!QFileInfo(programPath()).isExecutable()) GTEST_SKIP() << "the program is not built";
        ASSERT_TRUE(home_.isValid());
        // The data folder is made in advance because the bad file is written there before the
        // program first starts.
        for (const char* folder : {"config/quorvel", "data/quorvel", "runtime"})
            ASSERT_TRUE(QDir(home_.path()).mkpath(QString::fromLatin1(folder)));
        QFile(home_.filePath(QStringLiteral("runtime")))
            .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void TearDown() override {
        // Still running is the expected end of a good run, since the program waits on its message
        // and nobody closes it.
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

    QString databasePath() const { return home_.filePath(QStringLiteral("data/quorvel/quorvel.db")); }

    void launch(const QStringList& arguments, const QString& platform) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        // With both variables removed, the program cannot reach the desktop of the person running
        // the test.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process_.setProcessEnvironment(environment);
        process_.start(programPath(), arguments);
        ASSERT_TRUE(process_.waitForStarted(10000));
    }

    QTemporaryDir home_;
    QProcess process_;
};

TEST_P(QuorvelStartFailureTest, SaysWhatHappenedAndWhereTheFileIsAndLeavesItAsItWas) {
    GetParam().write(databasePath());
    // Taken before the start, so the comparison at the end covers everything the program did to
    // the file.
    const QByteArray before = testing::fileBytes(databasePath());

    launch({}, QStringLiteral("offscreen"));
    QByteArray errors;
    const bool told = waitUntil(
        [&] {
            // Each read empties the process's buffer, so the pieces are collected: the path may
            // arrive split over two reads and would be missed by looking at one alone.
            errors += process_.readAllStandardError();
            // A process that ended also stops the wait, so a crash is judged by the checks below
            // without using up the minute.
            return errors.contains(databasePath().toUtf8()) || process_.state() == QProcess::NotRunning;
        },
        60000);

    ASSERT_TRUE(told);
    const QString log = QString::fromUtf8(errors);
    EXPECT_TRUE(log.contains(GetParam().explanationStart)) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("File: ") + databasePath())) << log.toStdString();
    // The C++ runtime prints these words when an exception is not caught, so their absence shows
    // that the failure was handled.
    EXPECT_FALSE(log.contains(QStringLiteral("terminate called"))) << log.toStdString();
    // The program waits on its message, not crashed.
    EXPECT_EQ(process_.state(), QProcess::Running);
    EXPECT_EQ(testing::fileBytes(databasePath()), before);
}

// This covers the whole suite, including the test defined below it: two tests with three cases
// make six runs. The case names become part of the test names, so they have to be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, QuorvelStartFailureTest, ::testing::ValuesIn(kUnopenable),
                         [](const auto& info) { return info.param.name; });

// The message window in the light and the dark theme, saved for people to look at.
TEST_P(QuorvelStartFailureTest, TheMessageWindowNamesTheFileInFullAndQuits) {
    // A fixed path is shown in place of the real one, which keeps the random name of the temporary
    // folder out of the saved pictures. The check of the file itself still uses the real path.
    const QString path = QStringLiteral("/home/ada/.local/share/quorvel/quorvel.db");
    GetParam().write(databasePath());
    for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
        // The theme is set before the dialog is built, so the dialog takes its look from the
        // start.
        AppThemes::apply(mode);
        StartupFailureDialog dialog(
            path, StoreFileCheck::inspect(databasePath(), SqliteDocumentStore::kSchemaVersion),
            QStringLiteral("unused"));
        dialog.show();
        ASSERT_TRUE(waitUntil([&] { return dialog.isVisible(); }));

        EXPECT_TRUE(dialog.explanationLabel()->text().startsWith(GetParam().explanationStart));
        EXPECT_EQ(dialog.pathLabel()->text(), path);
        // The user must be able to select the path with the mouse, for instance to copy it.
        EXPECT_TRUE(dialog.pathLabel()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        // An empty list means that no text is cut off, which matters most for the long path.
        EXPECT_EQ(testing::clippedTexts(dialog), std::vector<std::string>{});
        // The case and the theme are both in the name, so the three cases in two themes give six
        // pictures that do not overwrite each other.
        testing::saveScreenshot(dialog.grab().toImage(),
                                QStringLiteral("start_failure_%1_%2.png")
                                    .arg(QString::fromStdString(GetParam().name), AppThemeModeX::name(mode)));
        // The click is handled before this call returns, so the window's state can be checked at
        // once.
        dialog.quitButton()->click();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    // The theme belongs to the whole application and not to the dialog, so it is set to light
    // again for the tests that follow.
    AppThemes::apply(AppThemeMode::light);
}

struct InformationCase {
    std::string name;
    QString option;
    // Looked for as a part of the output, so the text around it may change without breaking the
    // test.
    QString expected;
};

void PrintTo(const InformationCase& c, std::ostream* os) { *os << c.name; }

// The version is a string literal that the compiler joins to the name before it: "1.2.0" would
// give "quorvel 1.2.0". The long and short option must print the same.
const InformationCase kInformation[] = {
    {"version", QStringLiteral("--version"), QStringLiteral("quorvel " QUORVEL_VERSION)},
    {"short_version", QStringLiteral("-v"), QStringLiteral("quorvel " QUORVEL_VERSION)},
    {"help", QStringLiteral("--help"), QStringLiteral("A verification or password-reset link")},
};

class InformationOptionTest : public ::testing::TestWithParam<InformationCase> {};

TEST_P(InformationOptionTest, AnswersWithoutADisplay) {
    if (!QFileInfo(programPath()).isExecutable()) GTEST_SKIP() << "the program is not built";
    // No folders are created inside it, unlike in the suite above, so a data folder found at the
    // end could only come from the program.
    QTemporaryDir home;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    // The platform a desktop start uses, with no display to reach: a window could not open.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.start(programPath(), {GetParam().option});
    // This also fails when the program could not be started, so no separate check for the start is
    // needed.
    ASSERT_TRUE(process.waitForFinished(30000));

    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardOutput()).contains(GetParam().expected));
    // Shows that the option was answered without setting up the program's data folder; asking for
    // the version must leave no trace there.
    EXPECT_FALSE(QDir(home.filePath(QStringLiteral("data/quorvel"))).exists());
}

INSTANTIATE_TEST_SUITE_P(Options, InformationOptionTest, ::testing::ValuesIn(kInformation),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvel
