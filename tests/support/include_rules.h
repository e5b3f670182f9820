#pragma once

// Reads the rules table of which folder may include which (docs/include_rules.txt) and holds a checkout's
// includes against it.

#include <QString>
#include <QStringList>

#include <vector>

namespace quorvel::testing {

// One #include "…" that breaks the rules, as the layers test reports it.
struct IncludeBreach {
    QString file;      // the including file, relative to the checkout: src/shared/models/expense.cpp
    int line = 0;      // 1-based
    QString included;  // as written: shared/services/category_service.h
    QString rule;      // the rule broken, in words
};

struct IncludeCheck {
    QStringList problems;  // a rules table or a CMakeLists.txt that cannot be read
    std::vector<IncludeBreach> breaches;
    int filesChecked = 0;
};

// Holds every C++ file under root/src (layers from the folders' CMakeLists.txt) and root/server against
// the rules in root/<rulesFile>.
IncludeCheck checkIncludeRules(const QString& root,
                               const QString& rulesFile = QStringLiteral("docs/include_rules.txt"));

// "src/a.cpp:3 includes b.h: rule", one a line.
QString describe(const std::vector<IncludeBreach>& breaches);

}  // namespace quorvel::testing
