/*
 * Checks that DesktopOpener asks xdg-mime for a handler first and runs xdg-open only when one is
 * named. The tests pass it the paths of small scripts, or paths where nothing exists, and then
 * compare the returned Result with the log each script leaves. The logs prove which tool ran and
 * with which arguments, which the Result alone cannot show.
 */
#include "shared/platform/desktop_opener.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quorvel {
namespace {

// Stand-ins for xdg-mime and xdg-open: shell scripts that log how they were called.
class DesktopToolsWorld {
  public:
    DesktopToolsWorld(const QString& handler, int openExitCode) {
        EXPECT_TRUE(dir_.isValid());
        // "$*" puts all arguments on one line, as in "query default application/pdf". With an
        // empty handler the script logs the question, prints nothing and still exits with 0. Both
        // values go in through one arg() call, so a percent sign in the path is not taken for a
        // placeholder.
        tools.xdgMime = script(QStringLiteral("xdg-mime"),
                               QStringLiteral("echo \"$*\" >> '%1'\n%2")
                                   .arg(log(QStringLiteral("mime")),
                                        handler.isEmpty() ? QString() : QStringLiteral("echo ") + handler));
        // Logs the target and then ends with the wanted exit code, so a failing opener still
        // leaves proof that it ran.
        tools.xdgOpen = script(QStringLiteral("xdg-open"), QStringLiteral("echo \"$1\" >> '%1'\nexit %2")
                                                               .arg(log(QStringLiteral("open")))
                                                               .arg(openExitCode));
    }

    QString log(const QString& name) const { return dir_.filePath(name + QStringLiteral(".log")); }
    // A log that was never written reads as an empty string, which is how the tests see that a
    // tool did not run.
    QString logged(const QString& name) const {
        QFile file(log(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    }
    // Writes a PDF header whatever the name, so with a .pdf name both the contents and the ending
    // point to application/pdf.
    QString file(const QString& name) const {
        QFile out(dir_.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("%PDF-1.4\n");
        return dir_.filePath(name);
    }

    DesktopOpener::Tools tools;

  private:
    // The owner's execute bit and the #! line let the script be started directly by its path. The
    // file closes on return, so it is complete before anything runs it.
    QString script(const QString& name, const QString& body) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    QTemporaryDir dir_;
};

struct OpenCase {
    std::string name;
    QString handler;  // what xdg-mime names; empty: nothing is set up
    int openExitCode;
    bool opened;
    QString kind;
    // Whether xdg-open should have been called at all, which differs from opened when the handler
    // fails.
    bool openerRuns;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class DesktopOpenerTest : public ::testing::TestWithParam<OpenCase> {};

// In no_handler the opener would succeed with 0, so a result of not opened can only come from the
// empty answer of xdg-mime. In handler_fails the opener does run and its exit code 4 becomes
// openFailed.
const OpenCase kCases[] = {
    {"handler_set_up", QStringLiteral("org.gnome.Evince.desktop"), 0, true, QString(), true},
    {"no_handler", QString(), 0, false, QStringLiteral("noAppToOpen"), false},
    {"handler_fails", QStringLiteral("broken.desktop"), 4, false, QStringLiteral("openFailed"), true},
};

TEST_P(DesktopOpenerTest, AFileOpensOnlyWhenAProgramReallyTakesIt) {
    DesktopToolsWorld world(GetParam().handler, GetParam().openExitCode);
    const QString pdf = world.file(QStringLiteral("Report.pdf"));

    const DesktopOpener::Result result = DesktopOpener::open(QUrl::fromLocalFile(pdf), world.tools);

    EXPECT_EQ(result.opened, GetParam().opened);
    EXPECT_EQ(result.kind, GetParam().kind);
    EXPECT_EQ(world.logged(QStringLiteral("mime")), QStringLiteral("query default application/pdf"));
    // The log must hold the plain local path, not the file URL that was passed to open().
    EXPECT_EQ(world.logged(QStringLiteral("open")), GetParam().openerRuns ? pdf : QString());
    if (!result.opened)
        EXPECT_TRUE(result.message.contains(QStringLiteral("Report.pdf"))) << result.message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Handlers, DesktopOpenerTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

TEST(DesktopOpenerAddressTest, AnAddressIsAskedAboutByItsScheme) {
    DesktopToolsWorld world(QString(), 0);
    // An address has no file type, so its scheme forms the question: mailto becomes
    // x-scheme-handler/mailto, without the recipient or the subject.
    const QUrl mail(QStringLiteral("mailto:support@example.com?subject=Quorvel"));

    const DesktopOpener::Result result = DesktopOpener::open(mail, world.tools);

    EXPECT_FALSE(result.opened);
    EXPECT_EQ(result.kind, QStringLiteral("noAppToOpen"));
    EXPECT_EQ(world.logged(QStringLiteral("mime")), QStringLiteral("query default x-scheme-handler/mailto"));
    EXPECT_TRUE(world.logged(QStringLiteral("open")).isEmpty());
}

// A tool that cannot be started counts like one that names no handler, so the caller gets the same
// noAppToOpen.
TEST(DesktopOpenerAddressTest, MissingDesktopToolsMeanNothingOpens) {
    DesktopOpener::Tools tools;
    tools.xdgMime = QStringLiteral("/nonexistent/xdg-mime");
    tools.xdgOpen = QStringLiteral("/nonexistent/xdg-open");

    const DesktopOpener::Result result =
        DesktopOpener::open(QUrl(QStringLiteral("https://example.com/")), tools);

    EXPECT_FALSE(result.opened);
    EXPECT_EQ(result.kind, QStringLiteral("noAppToOpen"));
}

}  // namespace
}  // namespace quorvel
