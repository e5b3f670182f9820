/*
 * Runs checkIncludeRules over a small checkout written to a temporary folder and compares the
 * breaches and problems it reports with expected text, then runs it over the real source tree.
 * Each scratch test starts from the files in kTree, replaces or adds some of them, and only then
 * calls the checker, which reads them from disk. Breaches are includes or folders that the rules
 * do not allow; problems are rules or build lists the checker could not interpret. Expected texts
 * quote line numbers, so adding or moving a line in kTree changes them.
 */
#include "support/include_rules.h"
#include "support/test_programs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

namespace quorvel::testing {
namespace {

// A small checkout: records over a store, a shared view, a feature with a use case and a screen, and a
// frame with its composition (core) and its window (ui).
const std::map<QString, QString> kTree = {
    {"docs/include_rules.txt",
     "# who may include whom\n"
     "shared/store core ->\n"
     "shared/models core -> shared/store\n"
     "shared/view_components ui -> shared\n"
     "features core -> shared:core features:core\n"
     "features ui -> shared features app:core\n"
     "app core -> shared features\n"
     "app ui -> shared features app\n"},
    {"src/shared/store/CMakeLists.txt", "quorvel_add_sources(quorvel_core\n    value.h value.cpp)\n"},
    {"src/shared/store/value.h", "#pragma once\n"},
    {"src/shared/store/value.cpp", "#include \"shared/store/value.h\"\n"},
    {"src/shared/models/CMakeLists.txt", "quorvel_add_sources(quorvel_core expense.h)\n"},
    {"src/shared/models/expense.h", "#pragma once\n#include \"shared/store/value.h\"\n"},
    {"src/shared/view_components/CMakeLists.txt", "quorvel_add_sources(quorvel_ui header.h)\n"},
    {"src/shared/view_components/header.h", "#pragma once\n#include <QWidget>\n"},
    {"src/features/tip/CMakeLists.txt",
     "quorvel_add_sources(quorvel_core tip.h)\nquorvel_add_sources(quorvel_ui tip_screen.h)\n"},
    {"src/features/tip/tip.h", "#pragma once\n#include \"shared/models/expense.h\"\n"},
    {"src/features/tip/tip_screen.h", "#pragma once\n#include \"features/tip/tip.h\"\n"},
    {"src/features/split/CMakeLists.txt", "quorvel_add_sources(quorvel_ui split_screen.h)\n"},
    {"src/features/split/split_screen.h", "#pragma once\n"},
    {"src/app/CMakeLists.txt",
     "quorvel_add_sources(quorvel_core compose.h)\nquorvel_add_sources(quorvel_ui app.h)\n"},
    {"src/app/compose.h", "#pragma once\n"},
    {"src/app/app.h", "#pragma once\n#include \"features/tip/tip_screen.h\"\n"},
};

struct RuleCase {
    // Becomes part of the test's name, so it must be unique among the cases and hold only
    // characters GoogleTest accepts there, such as letters and digits.
    std::string name;
    QString file;     // the file given one more include, on its last line
    QString include;  // empty: the tree as it is
    QString breach;   // expected "file:line includes …: rule" text; empty: no breach
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

// GoogleTest builds a new fixture object for each test, so each gets its own folder, deleted with
// the object, and may overwrite files without affecting another test.
class ScratchCheckout : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(checkout_.isValid());
        // A fatal failure inside write returns only from write, so the loop goes on to the next
        // file. GoogleTest still skips the test body once SetUp has recorded such a failure.
        for (const auto& [path, text] : kTree) write(path, text);
    }

    // Creates missing parent folders and truncates an existing file, so writing a path from kTree
    // again replaces its text. It returns void because the ASSERT macros require that.
    void write(const QString& path, const QString& text) {
        const QString full = checkout_.filePath(path);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(full).path()));
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
        // The file is flushed and closed when it goes out of scope, so the text is on disk before
        // a test calls the checker.
        file.write(text.toUtf8());
    }

    QTemporaryDir checkout_;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second Test base
// beside the one ScratchCheckout already has.
class IncludeRulesTest : public ScratchCheckout, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(IncludeRulesTest, AnIncludeIsReportedWhereItBreaksARule) {
    const RuleCase& c = GetParam();
    if (!c.include.isEmpty()) {
        // The include lands after the original text, which fixes the line in the expected breach:
        // expense.h has two lines, so it is reported at 3, and value.cpp has one, so at 2. at()
        // throws on a path missing from kTree, which exposes a mistyped case.
        write(c.file, kTree.at(c.file) + QStringLiteral("#include \"%1\"\n").arg(c.include));
    }

    const IncludeCheck check = checkIncludeRules(checkout_.path());

    // Checked apart from the breaches, because a rule that could not be read might otherwise pass
    // for a tree without breaches.
    EXPECT_TRUE(check.problems.isEmpty()) << check.problems.join('\n').toStdString();
    EXPECT_EQ(describe(check.breaches).toStdString(), c.breach.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IncludeRulesTest,
    ::testing::Values(
        RuleCase{"TheTreeAsItIs", {}, {}, {}},
        RuleCase{"ARecordIncludesTheStore", "src/shared/models/expense.h", "shared/store/value.h", {}},
        RuleCase{
            "ARecordIncludesAFeature", "src/shared/models/expense.h", "features/tip/tip.h",
            "src/shared/models/expense.h:3 includes features/tip/tip.h: shared/models (core) may include "
            "its own folder and shared/store (docs/include_rules.txt:3)"},
        RuleCase{
            "TheStoreIncludesARecord", "src/shared/store/value.cpp", "shared/models/expense.h",
            "src/shared/store/value.cpp:2 includes shared/models/expense.h: shared/store (core) may include "
            "its own folder (docs/include_rules.txt:2)"},
        RuleCase{"ASharedViewIncludesTheFrame", "src/shared/view_components/header.h", "app/app.h",
                 "src/shared/view_components/header.h:3 includes app/app.h: shared/view_components (ui) may "
                 "include its own folder and shared (docs/include_rules.txt:4)"},
        RuleCase{
            "AUseCaseIncludesAScreen", "src/features/tip/tip.h", "features/tip/tip_screen.h",
            "src/features/tip/tip.h:3 includes features/tip/tip_screen.h: a core file never includes a ui "
            "file"},
        RuleCase{"AUseCaseIncludesASharedView", "src/features/tip/tip.h", "shared/view_components/header.h",
                 "src/features/tip/tip.h:3 includes shared/view_components/header.h: a core file never "
                 "includes a ui file"},
        RuleCase{"AScreenIncludesAnotherFeaturesScreen",
                 "src/features/tip/tip_screen.h",
                 "features/split/split_screen.h",
                 {}},
        RuleCase{"AScreenIncludesTheFramesCore", "src/features/tip/tip_screen.h", "app/compose.h", {}},
        RuleCase{
            "AScreenIncludesTheFrame", "src/features/tip/tip_screen.h", "app/app.h",
            "src/features/tip/tip_screen.h:3 includes app/app.h: features (ui) may include its own folder "
            "and shared, features, app (core) (docs/include_rules.txt:6)"},
        RuleCase{"AnIncludeByARelativePath", "src/shared/models/expense.h", "../../features/tip/tip.h",
                 "src/shared/models/expense.h:3 includes ../../features/tip/tip.h: shared/models (core) may "
                 "include its own folder and shared/store (docs/include_rules.txt:3)"},
        RuleCase{"AnIncludeOfTheSystem", "src/shared/store/value.h", "sqlite3.h", {}}),
    [](const auto& info) { return info.param.name; });

// The new header includes nothing and is still reported, so a folder cannot be added without a
// rule. The breach concerns the file itself, hence no line number in its text.
TEST_F(ScratchCheckout, AFolderNoRuleCoversIsReported) {
    write("src/shared/auth/CMakeLists.txt", "quorvel_add_sources(quorvel_core totp.h)\n");
    write("src/shared/auth/totp.h", "#pragma once\n");

    const IncludeCheck check = checkIncludeRules(checkout_.path());

    EXPECT_EQ(describe(check.breaches).toStdString(),
              "src/shared/auth/totp.h: no rule of docs/include_rules.txt covers shared/auth (core)");
}

TEST_F(ScratchCheckout, AServerFileIncludingAScreenIsReported) {
    write("docs/include_rules.txt", kTree.at("docs/include_rules.txt") + "server core -> shared/store\n");
    write("server/ledger.h", "#pragma once\n");
    write("server/ledger.cpp",
          "#include \"ledger.h\"\n#include \"shared/store/value.h\"\n#include \"features/tip/tip.h\"\n");

    const IncludeCheck check = checkIncludeRules(checkout_.path());

    // The text holds one breach, so the first two includes passed: ledger.h lies in the file's own
    // folder and shared/store is allowed by the rule.
    EXPECT_EQ(describe(check.breaches).toStdString(),
              "server/ledger.cpp:3 includes features/tip/tip.h: server (core) may include its own folder and "
              "shared/store (docs/include_rules.txt:9)");
}

TEST_F(ScratchCheckout, AnUnreadableRuleOrLayerIsAProblemNotAPass) {
    // "widgets" stands where core or ui belongs, so the line cannot be read as a rule.
    write("docs/include_rules.txt", kTree.at("docs/include_rules.txt") + "features widgets -> shared\n");
    // Replaces the folder's build list with one whose target maps to no layer, which is the second
    // problem expected below.
    write("src/features/tip/CMakeLists.txt", "quorvel_add_sources(quorvel_widgets tip.h)\n");

    const IncludeCheck check = checkIncludeRules(checkout_.path());

    // Exactly two, so neither mistake is dropped or reported twice. The messages are then searched
    // in the joined text, which leaves their order open.
    ASSERT_EQ(check.problems.size(), 2) << check.problems.join('\n').toStdString();
    EXPECT_TRUE(check.problems.join('\n').contains("docs/include_rules.txt:9: not a rule"))
        << check.problems.join('\n').toStdString();
    EXPECT_TRUE(check.problems.join('\n').contains(
        "features/tip/CMakeLists.txt: no layer known for target quorvel_widgets"))
        << check.problems.join('\n').toStdString();
}

TEST(IncludeRulesOfTheCheckout, EveryIncludeKeepsTheRules) {
    const IncludeCheck check = checkIncludeRules(sourceTree());

    EXPECT_TRUE(check.problems.isEmpty()) << check.problems.join('\n').toStdString();
    // A wrong path would yield no files and therefore no breaches, and the test would pass having
    // checked nothing. The lower bound on the file count rules that out.
    EXPECT_GT(check.filesChecked, 100)
        << "the checkout's sources were not found under " << sourceTree().toStdString();
    EXPECT_TRUE(check.breaches.empty()) << "Includes that break docs/include_rules.txt:\n"
                                        << describe(check.breaches).toStdString();
}

}  // namespace
}  // namespace quorvel::testing
