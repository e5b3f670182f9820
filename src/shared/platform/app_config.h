#pragma once

#include <QString>
#include <QVariant>

namespace quorvel {

// The program's settings: an INI file in the user's config folder. Each setting has a built-in default,
// given where it is read, so a missing file or key leaves the program working.
//
// The program has one config folder, holding the settings ("quorvel.ini") and the preferences the program
// keeps for itself (theme, welcome flags, window size: the application's default QSettings file), and one
// data folder, holding the database, the device key and the mail outbox. On Linux they are ~/.config/quorvel
// and ~/.local/share/quorvel (XDG_CONFIG_HOME and XDG_DATA_HOME move them).
class AppConfig {
  public:
    // The name of both folders; start-up gives it to the application as its organisation and application
    // name, which also names the preferences file.
    static inline const QString kFolderName = QStringLiteral("quorvel");

    // The folder name of this run: the organisation name start-up set (tests set their own).
    static QString folderName();
    // The config folder, created private (0700) when missing.
    static QString configDirectory();
    static QString settingsFilePath();
    // The file the application's default QSettings reads and writes.
    static QString preferencesFilePath();
    // The data folder, created private (0700) when missing.
    static QString dataDirectory();

    static QVariant value(const QString& key, const QVariant& defaultValue);
    static QString string(const QString& key, const QString& defaultValue);
    static void setValue(const QString& key, const QVariant& value);

    // The document database file: setting "database/path", else "quorvel.db" in the data folder, or, while
    // an earlier installation's database could not be moved yet (another copy had it open), that one.
    static QString databasePath();
    // The database file the settings name explicitly; empty when they name none.
    static QString configuredDatabasePath();

    // The update channel: the storage service's base address ("update/storageBaseUrl"), the bucket holding
    // the releases ("update/storageBucket"), the application's id ("update/applicationId") and the
    // publisher's Ed25519 public key, base64 or hex ("update/publisherKey"), that every downloaded package
    // must be signed with. Without a base address no check runs; without a key no update is installed.
    static QString updateStorageBaseUrl();
    static QString updateStorageBucket();
    static QString updateApplicationId();
    static QString updatePublisherKey();

    // Where the earlier layout kept its files, read only to move them over.
    static QString legacyConfigDirectory();
    static QString legacyPreferencesFile();
    static QString legacyDataDirectory();

  private:
    static QString genericLocation(bool config);
};

}  // namespace quorvel
