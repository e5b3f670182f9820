/*
 * Works out where the program's files live, and reads and writes its INI settings. Paths start at
 * Qt's generic config or data location and append one folder name taken from the organisation
 * name; the getters for the two current folders also create them as they answer. Settings are read
 * through value(), which opens the INI file anew on each call, so nothing is cached here. The
 * organisation name has to be set before the first lookup, or the paths fall back to kFolderName.
 */
#include "shared/platform/app_config.h"

#include "shared/platform/private_file.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace quorvel {

namespace {

const QString kDatabaseKey = QStringLiteral("database/path");
const QString kDatabaseFile = QStringLiteral("quorvel.db");
// The earlier layout nested an organisation folder and an application folder of the same name.
const QString kLegacyName = QStringLiteral("Quorvel");

// A folder that cannot be created only logs a warning: the path is returned either way, so the
// failure shows up again when the caller opens a file in it.
QString ensured(const QString& dir) {
    try {
        PrivateFile::makeDirectories(dir);
    } catch (const std::exception& e) {
        qWarning().noquote() << "AppConfig:" << e.what();
    }
    return dir;
}

}  // namespace

QString AppConfig::folderName() {
    const QString name = QCoreApplication::organizationName();
    return name.isEmpty() ? kFolderName : name;
}

// The generic locations carry no organisation or application part of their own, so the single
// folder name appended by the callers is the whole nesting.
QString AppConfig::genericLocation(bool config) {
    return QStandardPaths::writableLocation(config ? QStandardPaths::GenericConfigLocation
                                                   : QStandardPaths::GenericDataLocation);
}

QString AppConfig::configDirectory() { return ensured(QDir(genericLocation(true)).filePath(folderName())); }

QString AppConfig::settingsFilePath() {
    return QDir(configDirectory()).filePath(QStringLiteral("quorvel.ini"));
}

QString AppConfig::preferencesFilePath() { return QSettings().fileName(); }

QString AppConfig::dataDirectory() { return ensured(QDir(genericLocation(false)).filePath(folderName())); }

QVariant AppConfig::value(const QString& key, const QVariant& defaultValue) {
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    return settings.value(key, defaultValue);
}

QString AppConfig::string(const QString& key, const QString& defaultValue) {
    return value(key, defaultValue).toString();
}

void AppConfig::setValue(const QString& key, const QVariant& value) {
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
}

QString AppConfig::configuredDatabasePath() { return string(kDatabaseKey, QString()); }

QString AppConfig::databasePath() {
    const QString configured = configuredDatabasePath();
    if (!configured.isEmpty()) return configured;
    const QString current = QDir(dataDirectory()).filePath(kDatabaseFile);
    const QString legacy = QDir(legacyDataDirectory()).filePath(kDatabaseFile);
    // The older file counts only while the current one is missing. As soon as a file exists at the
    // current path, even an empty one, the older database is no longer chosen.
    if (!QFileInfo::exists(current) && QFileInfo::exists(legacy)) return legacy;
    return current;
}

QString AppConfig::updateStorageBaseUrl() {
    // No built-in address: until one is configured, no check goes out.
    return string(QStringLiteral("update/storageBaseUrl"), QString());
}

QString AppConfig::updateStorageBucket() {
    return string(QStringLiteral("update/storageBucket"), QStringLiteral("quorvel-releases.appspot.com"));
}

QString AppConfig::updateApplicationId() {
    return string(QStringLiteral("update/applicationId"), QStringLiteral("app.quorvel.Quorvel"));
}

QString AppConfig::updatePublisherKey() { return string(QStringLiteral("update/publisherKey"), QString()); }

// With ~/.config as the base this gives ~/.config/Quorvel/Quorvel. Unlike configDirectory() it
// creates nothing, so a caller can test whether the older folder exists.
QString AppConfig::legacyConfigDirectory() {
    return QDir(genericLocation(true)).filePath(kLegacyName + QLatin1Char('/') + kLegacyName);
}

QString AppConfig::legacyPreferencesFile() {
    return QDir(genericLocation(true))
        .filePath(kLegacyName + QLatin1Char('/') + kLegacyName + QStringLiteral(".conf"));
}

QString AppConfig::legacyDataDirectory() {
    return QDir(genericLocation(false)).filePath(kLegacyName + QLatin1Char('/') + kLegacyName);
}

}  // namespace quorvel
