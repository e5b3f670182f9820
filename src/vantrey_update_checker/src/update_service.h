#pragma once

#include "shared/platform/http_client.h"
#include "vantrey_update_checker/src/remote_version_info.h"
#include "vantrey_update_checker/src/update_config.h"
#include "vantrey_update_checker/src/update_status.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

namespace quorvel {

// How the platform answered a request to open a file with its default application.
struct OpenFileResult {
    bool opened = false;
    QString kind;     // why it failed, in one word ("noAppToOpen")
    QString message;  // what the platform said
};

// What a version document means for the installed build.
struct UpdateComparison {
    bool available = false;  // a newer build is published
    bool forced = false;     // and the installed one is below the supported minimum
};

// Tells the user when a newer build is published, forces the update when the installed build is no longer
// supported, and installs it on request: the package is downloaded, its signature checked, then it is opened
// with the desktop's default application and the program ends.
//
// Lives on the UI thread; network and disk work runs on the service's own worker pool and its results are
// applied back on the UI thread, so the observable state only ever changes there.
class UpdateService : public QObject {
    Q_OBJECT
  public:
    // The parts of the platform the service uses; tests replace them.
    struct Platform {
        std::function<HttpResult(const HttpRequest&)> httpGet;
        QString installedBuild;                          // the build number compiled in, as text
        std::function<QString()> makeDownloadDirectory;  // a fresh folder only this user may write to
        // May block for a few seconds; runs on the service's worker pool.
        std::function<OpenFileResult(const QString& path)> openFile;
        // Opens a web page (the release page); null opens nothing.
        std::function<OpenFileResult(const QUrl& page)> openPage;
        std::function<void(int exitCode)> exitApplication;
        std::function<QString()> publisherKey;  // base64 or hex Ed25519 public key
        std::chrono::milliseconds checkInterval{std::chrono::hours(4)};
        std::chrono::milliseconds exitDelay{std::chrono::seconds(1)};
    };

    static constexpr std::chrono::seconds kFetchTimeout{10};

    static Platform defaultPlatform();
    // The program's one service.
    static UpdateService& instance();

    explicit UpdateService(Platform platform = defaultPlatform(), QObject* parent = nullptr);
    ~UpdateService() override;

    // Sets the configuration (from the settings), runs one check and then one every four hours. Does
    // nothing once a configuration is set. Returns at once; the check finishes in the background.
    void init();
    void init(UpdateConfig config);
    // Runs one check now, as the timer does.
    void checkNow();
    // Installs the available update; failures end up in error().
    void performUpdate();
    // Whether this program can install an update itself: only with the publisher key that packages must be
    // signed with. Without it the release page is offered instead.
    bool canInstall() const;
    // The published release page, empty when the version document names none.
    QString releasePageUrl() const;
    // Opens the release page; a failure ends up in error().
    void openReleasePage();

    // The installed build against a version document. A build text that is no integer (a build of one's
    // own) is never offered anything: nothing says the published build is newer.
    static UpdateComparison compare(const QString& installedBuild, const RemoteVersionInfo& latest);

    UpdateStatus status() const { return status_; }
    bool forced() const { return forced_; }
    // 0..1 while a package downloads, none otherwise.
    std::optional<double> progress() const { return progress_; }
    std::optional<QString> error() const { return error_; }
    const std::optional<UpdateConfig>& configuration() const { return configuration_; }
    const std::optional<RemoteVersionInfo>& latest() const { return latest_; }
    bool downloading() const { return progress_.has_value(); }

  signals:
    void statusChanged(quorvel::UpdateStatus status);
    void forcedChanged(bool forced);
    void progressChanged();
    void errorChanged();
    // After every check, successful or not.
    void checkFinished(bool succeeded);

  private:
    void applyCheck(const RemoteVersionInfo& info);
    void setProgress(std::optional<double> value);
    void setError(std::optional<QString> value);
    void failUpdate(const QString& reason);
    // Download, verify, open, then end the program; the steps of the desktop's installer path.
    void downloadAndInstall(const QString& url, const QString& fileName);
    void openAndExit(const QString& path);

    Platform platform_;
    QThreadPool pool_;
    QTimer timer_;
    std::atomic_bool cancel_{false};
    std::atomic<double> lastReported_{-1};

    UpdateStatus status_ = UpdateStatus::upToDate;
    bool forced_ = false;
    std::optional<double> progress_;
    std::optional<QString> error_;
    std::optional<UpdateConfig> configuration_;
    std::optional<RemoteVersionInfo> latest_;
};

}  // namespace quorvel
