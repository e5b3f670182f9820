#pragma once

#include "shared/auth/device_key.h"
#include "shared/auth/local_auth_service.h"
#include "shared/platform/app_config.h"
#include "shared/platform/clock.h"
#include "shared/platform/private_file.h"
#include "shared/store/sqlite_document_store.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>

#include <sodium.h>

namespace quorvel::testing {

// A home of its own for the program's folders: XDG_CONFIG_HOME and XDG_DATA_HOME point into a temporary
// folder for the life of the world, and the application's default preferences live there too.
class TemporaryHome {
  public:
    TemporaryHome() : previousConfig_(qgetenv("XDG_CONFIG_HOME")), previousData_(qgetenv("XDG_DATA_HOME")) {
        qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
        qputenv("XDG_DATA_HOME", dataHome().toUtf8());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configHome());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configHome());
    }
    ~TemporaryHome() {
        qputenv("XDG_CONFIG_HOME", previousConfig_);
        qputenv("XDG_DATA_HOME", previousData_);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    QString configHome() const { return dir.filePath(QStringLiteral("config")); }
    QString dataHome() const { return dir.filePath(QStringLiteral("data")); }

    QTemporaryDir dir;

  private:
    QByteArray previousConfig_;
    QByteArray previousData_;
};

// An installation of the earlier layout, as a user of the previous version has it: the database (a group, an
// account) with its device key and an outbox mail in ~/.local/share/Quorvel/Quorvel, the settings and the
// signed-in session in ~/.config/Quorvel/Quorvel, the preferences in ~/.config/Quorvel/Quorvel.conf.
class LegacyInstallation {
  public:
    static inline const QString kEmail = QStringLiteral("ada@example.com");
    static inline const QString kGroupId = QStringLiteral("legacyGroup000000001");

    explicit LegacyInstallation(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

    QString configDirectory() const { return AppConfig::legacyConfigDirectory(); }
    QString dataDirectory() const { return AppConfig::legacyDataDirectory(); }
    QString databasePath() const { return QDir(dataDirectory()).filePath(QStringLiteral("quorvel.db")); }

    // Writes every file of the installation and closes everything again; gives the account's id.
    QString create() {
        QDir().mkpath(configDirectory());
        QDir().mkpath(dataDirectory());
        {
            QSettings settings(QDir(configDirectory()).filePath(QStringLiteral("quorvel.ini")),
                               QSettings::IniFormat);
            // The cheapest password cost, so that the test stays quick; it also shows the settings moved.
            settings.setValue(QStringLiteral("auth/pwhashOpsLimit"),
                              static_cast<qulonglong>(crypto_pwhash_OPSLIMIT_MIN));
            settings.setValue(QStringLiteral("auth/pwhashMemLimit"),
                              static_cast<qulonglong>(crypto_pwhash_MEMLIMIT_MIN));
            settings.setValue(QStringLiteral("google/clientId"), QStringLiteral("legacy-client"));
        }
        {
            QSettings preferences(AppConfig::legacyPreferencesFile(), QSettings::NativeFormat);
            preferences.setValue(QStringLiteral("app_theme_mode"), QStringLiteral("dark"));
        }
        QString uid;
        {
            LocalAuthSettings settings;
            settings.passwordCost = {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
            settings.deviceKeyPath = LocalAuthSettings::defaultDeviceKeyPath(databasePath());
            MailerSettings mail;
            mail.outboxDirectory = QDir(dataDirectory()).filePath(QStringLiteral("outbox"));
            LocalAuthService auth(databasePath(), configDirectory(), clock_, settings, mail);
            uid = auth.createUserWithEmailAndPassword(kEmail, QStringLiteral("Correct-Horse-1")).uid;
            DeviceKey::loadOrCreate(settings.deviceKeyPath);
            PrivateFile::write(
                QDir(mail.outboxDirectory).filePath(QStringLiteral("0001-verify.eml")),
                "To: ada@example.com\r\nSubject: Verify your email\r\n\r\nhttps://quorvel.test/verify\r\n");
            auto store = SqliteDocumentStore::open(databasePath(), clock_);
            store->doc(QStringLiteral("users/") + uid).set({{"email", kEmail}, {"name", "Ada"}});
            store->doc(QStringLiteral("groups/") + kGroupId)
                .set({{"name", "Flat 3"},
                      {"type", "home"},
                      {"members", QStringList{uid}},
                      {"createdBy", uid},
                      {"currencies", QStringList{"GBP"}}});
        }
        return uid;
    }

    // Every file under the earlier folders by its path relative to the legacy root ("data/..." or
    // "config/..."), with its bytes.
    static QMap<QString, QByteArray> snapshot(const QString& configHome, const QString& dataHome) {
        QMap<QString, QByteArray> files;
        for (const auto& [label, root] :
             {std::pair{QStringLiteral("config"), configHome + QStringLiteral("/Quorvel")},
              std::pair{QStringLiteral("data"), dataHome + QStringLiteral("/Quorvel")}}) {
            QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QFile file(path);
                if (file.open(QIODevice::ReadOnly))
                    files.insert(label + QDir(root).relativeFilePath(path).prepend('/'), file.readAll());
            }
        }
        return files;
    }

  private:
    std::shared_ptr<Clock> clock_;
};

}  // namespace quorvel::testing
