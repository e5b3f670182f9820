#pragma once

#include <QString>
#include <QVariant>

namespace quorvel {

// The program's settings: an INI file in the user's config folder. Each setting has a built-in default,
// given where it is read, so a missing file or key leaves the program working.
class AppConfig {
public:
    // The settings folder of this copy of the program (the platform's config location, so copies side by
    // side each get their own through XDG_CONFIG_HOME).
    static QString configDirectory();
    static QString settingsFilePath();
    // Where the program's own data lives (the database file by default).
    static QString dataDirectory();

    static QVariant value(const QString& key, const QVariant& defaultValue);
    static QString string(const QString& key, const QString& defaultValue);
    static void setValue(const QString& key, const QVariant& value);

    // The document database file; setting "database/path".
    static QString databasePath();
};

}  // namespace quorvel
