/*
 * Checks the quoted includes of a checkout against a table of folder rules. The table is parsed
 * first, then the source lists and the server folder give a map from file path to folder and
 * layer. Each mapped file is read and matched to its closest rule, and its includes are looked up
 * in the same map, so an include that is not in the map is left alone. Unreadable or malformed
 * input goes to problems and the check carries on with the rest, except that an unreadable rules
 * table ends it.
 */
#include "support/include_rules.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTextStream>

#include <optional>

namespace quorvel::testing {
namespace {

enum class Layer { core, ui };

QString layerName(Layer layer) {
    return layer == Layer::core ? QStringLiteral("core") : QStringLiteral("ui");
}

// One entry after the arrow of a rule: shared:core becomes folder shared with coreOnly set, which
// admits that folder's core files but not its ui files.
struct Allowed {
    QString folder;
    bool coreOnly = false;
};

struct Rule {
    QString folder;
    Layer layer = Layer::core;
    std::vector<Allowed> allowed;
    int line = 0;
};

// Where a checked file sits: its folder (under src/, or "server") and its layer.
struct Place {
    QString folder;
    Layer layer = Layer::core;
};

// True for the folder itself and everything below it. The added slash keeps a rule for
// features/group from covering features/groups.
bool holds(const QString& ruleFolder, const QString& folder) {
    return folder == ruleFolder || folder.startsWith(ruleFolder + QLatin1Char('/'));
}

std::optional<QStringList> readLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    QStringList lines;
    QTextStream stream(&file);
    while (!stream.atEnd()) lines << stream.readLine();
    return lines;
}

std::optional<Layer> layerOfWord(const QString& word) {
    if (word == QLatin1String("core")) return Layer::core;
    if (word == QLatin1String("ui")) return Layer::ui;
    return std::nullopt;
}

std::vector<Rule> parseRules(const QStringList& lines, const QString& rulesFile, QStringList& problems) {
    std::vector<Rule> rules;
    for (int i = 0; i < lines.size(); ++i) {
        // Keeps what stands before the first #, so comment lines and trailing notes drop out while
        // i still counts every line for the messages.
        const QString text = lines[i].section(QLatin1Char('#'), 0, 0).trimmed();
        if (text.isEmpty()) continue;
        const QString where = QStringLiteral("%1:%2").arg(rulesFile).arg(i + 1);
        const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")));
        // A layer is found only when there are at least three words, so words[2] exists in the
        // test below.
        std::optional<Layer> layer = words.size() >= 3 ? layerOfWord(words[1]) : std::nullopt;
        if (!layer || words[2] != QLatin1String("->")) {
            problems << where + QStringLiteral(": not a rule (<folder> core|ui -> <folder>[:core] ...): ") +
                            text;
            continue;
        }
        // For example, "features ui -> shared models:core" gives folder features, layer ui and two
        // allowed entries: shared in full, models for core only. An empty list after the arrow is
        // accepted and leaves just the rule's own folder.
        Rule rule{words[0], *layer, {}, i + 1};
        for (int w = 3; w < words.size(); ++w) {
            QString folder = words[w];
            const bool coreOnly = folder.endsWith(QLatin1String(":core"));
            if (coreOnly) folder.chop(5);
            rule.allowed.push_back({folder, coreOnly});
        }
        rules.push_back(rule);
    }
    return rules;
}

// A target without an entry here is reported and the sources of that call are left out of the map,
// so a new target has to be added to this table.
std::optional<Layer> layerOfTarget(const QString& target) {
    static const QHash<QString, Layer> layers = {
        {QStringLiteral("quorvel_core"), Layer::core},
        {QStringLiteral("quorvel_postgres"), Layer::core},
        {QStringLiteral("vantrey_update_checker"), Layer::core},
        {QStringLiteral("quorvel_ui"), Layer::ui},
        {QStringLiteral("vantrey_design"), Layer::ui},
        {QStringLiteral("vantrey_update_checker_ui"), Layer::ui},
    };
    const auto found = layers.constFind(target);
    if (found == layers.constEnd()) return std::nullopt;
    return *found;
}

// The files every CMakeLists.txt under src/ names, by their path under src/, with their folder and layer.
QHash<QString, Place> namedSources(const QString& root, QStringList& problems) {
    QHash<QString, Place> places;
    const QDir src(root + QStringLiteral("/src"));
    // The file list may run over several lines, because [^)]* also matches line breaks; it ends at
    // the first closing bracket. Multiline mode lets ^ match at each line start, so a call behind
    // a # is not picked up.
    static const QRegularExpression call(QStringLiteral("^\\s*quorvel_add_sources\\(\\s*(\\w+)([^)]*)\\)"),
                                         QRegularExpression::MultilineOption);
    QDirIterator lists(src.path(), {QStringLiteral("CMakeLists.txt")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (lists.hasNext()) {
        const QString listPath = lists.next();
        QFile file(listPath);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            problems << QStringLiteral("cannot read ") + listPath;
            continue;
        }
        const QString text = QString::fromUtf8(file.readAll());
        const QString folder = src.relativeFilePath(QFileInfo(listPath).path());
        auto calls = call.globalMatch(text);
        while (calls.hasNext()) {
            const QRegularExpressionMatch match = calls.next();
            const std::optional<Layer> layer = layerOfTarget(match.captured(1));
            if (!layer) {
                problems << src.relativeFilePath(listPath) + QStringLiteral(": no layer known for target ") +
                                match.captured(1);
                continue;
            }
            for (const QString& name :
                 match.captured(2).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
                // Names are relative to their CMakeLists.txt: ../list/a.cpp named in
                // features/groups becomes features/list/a.cpp, and its place is features/list, not
                // the folder of the list file. A file named twice keeps the layer inserted last.
                const QString path = QDir::cleanPath(folder + QLatin1Char('/') + name);
                places.insert(path, Place{QFileInfo(path).path(), *layer});
            }
        }
    }
    return places;
}

// The longest matching folder wins, so features/groups beats features for a file in
// features/groups/list; between equal folders the earlier line stays. The result points into
// rules, which must outlive it, and is null when nothing covers the place.
const Rule* ruleFor(const std::vector<Rule>& rules, const Place& place) {
    const Rule* best = nullptr;
    for (const Rule& rule : rules) {
        if (rule.layer != place.layer || !holds(rule.folder, place.folder)) continue;
        if (!best || rule.folder.size() > best->folder.size()) best = &rule;
    }
    return best;
}

QString ruleText(const Rule& rule, const QString& rulesFile) {
    QStringList allowed;
    for (const Allowed& a : rule.allowed)
        allowed << a.folder + (a.coreOnly ? QStringLiteral(" (core)") : QString());
    return QStringLiteral("%1 (%2) may include its own folder%3 (%4:%5)")
        .arg(rule.folder, layerName(rule.layer),
             allowed.isEmpty() ? QString() : QStringLiteral(" and ") + allowed.join(QStringLiteral(", ")),
             rulesFile)
        .arg(rule.line);
}

// The rule's own folder is open in both layers, subfolders included, so the ban on core including
// ui has to be applied by the caller first.
bool admits(const Rule& rule, const Place& included) {
    if (holds(rule.folder, included.folder)) return true;
    for (const Allowed& a : rule.allowed) {
        if (holds(a.folder, included.folder) && (!a.coreOnly || included.layer == Layer::core)) return true;
    }
    return false;
}

}  // namespace

IncludeCheck checkIncludeRules(const QString& root, const QString& rulesFile) {
    IncludeCheck check;
    const std::optional<QStringList> ruleLines = readLines(root + QLatin1Char('/') + rulesFile);
    if (!ruleLines) {
        check.problems << QStringLiteral("cannot read ") + rulesFile;
        return check;
    }
    const std::vector<Rule> rules = parseRules(*ruleLines, rulesFile, check.problems);

    // Every checked file by its path in the checkout.
    QHash<QString, Place> places;
    const QHash<QString, Place> named = namedSources(root, check.problems);
    for (auto it = named.constBegin(); it != named.constEnd(); ++it)
        places.insert(QStringLiteral("src/") + it.key(), it.value());
    QDirIterator server(root + QStringLiteral("/server"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
    const QDir checkout(root);
    // Server files share the folder server and the core layer whatever their subfolder, so a rule
    // for a deeper server folder would match none of them.
    while (server.hasNext())
        places.insert(checkout.relativeFilePath(server.next()), Place{"server", Layer::core});

    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"([^\"]+)\""));
    for (auto it = places.constBegin(); it != places.constEnd(); ++it) {
        const QString& file = it.key();
        const Place& place = it.value();
        const std::optional<QStringList> lines = readLines(root + QLatin1Char('/') + file);
        if (!lines) {
            check.problems << QStringLiteral("cannot read ") + file;
            continue;
        }
        ++check.filesChecked;
        const Rule* rule = ruleFor(rules, place);
        // Without a rule there is nothing to hold the includes to, so the file gets one breach and
        // its lines are skipped.
        if (!rule) {
            check.breaches.push_back({file, 1, QString(),
                                      QStringLiteral("no rule of %1 covers %2 (%3)")
                                          .arg(rulesFile, place.folder, layerName(place.layer))});
            continue;
        }
        for (int i = 0; i < lines->size(); ++i) {
            const QRegularExpressionMatch match = include.match(lines->at(i));
            if (!match.hasMatch()) continue;
            const QString written = match.captured(1);
            // Beside the including file first, as the compiler looks, then from src/.
            const QString beside = QDir::cleanPath(QFileInfo(file).path() + QLatin1Char('/') + written);
            const QString fromSrc = QStringLiteral("src/") + written;
            // For src/a/x.cpp including b/y.h this tries src/a/b/y.h and then src/b/y.h.
            const auto target =
                places.contains(beside) ? places.constFind(beside) : places.constFind(fromSrc);
            if (target == places.constEnd()) continue;
            // Tested before the table, so no rule can allow it, not even within one folder.
            if (place.layer == Layer::core && target->layer == Layer::ui) {
                check.breaches.push_back(
                    {file, i + 1, written, QStringLiteral("a core file never includes a ui file")});
            } else if (!admits(*rule, *target)) {
                check.breaches.push_back({file, i + 1, written, ruleText(*rule, rulesFile)});
            }
        }
    }
    // QHash has no fixed order, so without this the report could change from run to run. A line
    // yields at most one breach, so file and line settle the order completely.
    std::sort(check.breaches.begin(), check.breaches.end(),
              [](const IncludeBreach& a, const IncludeBreach& b) {
                  return std::tie(a.file, a.line) < std::tie(b.file, b.line);
              });
    return check;
}

QString describe(const std::vector<IncludeBreach>& breaches) {
    QStringList lines;
    for (const IncludeBreach& breach : breaches) {
        lines << (breach.included.isEmpty() ? QStringLiteral("%1: %2").arg(breach.file, breach.rule)
                                            : QStringLiteral("%1:%2 includes %3: %4")
                                                  .arg(breach.file)
                                                  .arg(breach.line)
                                                  .arg(breach.included, breach.rule));
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace quorvel::testing
