#include "shared/platform/app_config.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace quorvel {

QString AppConfig::configDirectory() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(dir);
    return dir;
}

QString AppConfig::settingsFilePath() { return QDir(configDirectory()).filePath(QStringLiteral("quorvel.ini")); }

QString AppConfig::dataDirectory() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir;
}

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

QString AppConfig::databasePath() {
    return string(QStringLiteral("database/path"), QDir(dataDirectory()).filePath(QStringLiteral("quorvel.db")));
}

}  // namespace quorvel
