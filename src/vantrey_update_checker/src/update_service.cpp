/*
 * Compares a published version document with the installed build, on a timer or on request, and
 * installs the offered package when asked. Blocking work goes through runOnPool, which posts each
 * outcome back to the service's thread, where status, progress, error and the latest document
 * change. A check must have succeeded before performUpdate has anything to install; control then
 * passes to downloadAndInstall, which fetches and verifies, and on to openAndExit. progress_
 * doubles as the busy flag through that whole chain, so a path that ends it has to clear
 * progress_.
 */
#include "vantrey_update_checker/src/update_service.h"

#include "shared/platform/app_config.h"
#include "shared/platform/desktop_opener.h"
#include "vantrey_update_checker/src/package_downloader.h"
#include "vantrey_update_checker/src/package_signature.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>

namespace quorvel {

namespace {

const QString kNoReleaseInfo =
    QStringLiteral("No release information is loaded yet — please try again in a moment.");
const QString kNoPackageUrl = QStringLiteral("This release has no Linux package URL set.");
// Progress is passed to the UI thread only when it moved by at least this much, so a fast download does not
// flood the event loop.
constexpr double kProgressStep = 0.005;

// Rethrowing is the way to look inside an exception_ptr; the pointer must not be null. Exceptions
// not derived from std::exception get a fixed text, so the caller has something to show.
QString messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Runs work on the pool and hands its result (or its error text) to owner's thread; nothing arrives once the
// owner is gone. The owner waits for its pool before it goes, so owner outlives every task.
template <typename Result, typename Work, typename Then, typename Fail>
void runOnPool(QThreadPool* pool, QObject* owner, Work work, Then then, Fail fail) {
    // Exactly one of then and fail is posted for a task. The try block moves only then, so fail is
    // still intact when work throws. Exceptions have to be caught here, because one that left the
    // pool's task would end the program.
    pool->start([owner, work = std::move(work), then = std::move(then), fail = std::move(fail)]() mutable {
        try {
            auto result = std::make_shared<Result>(work());
            QMetaObject::invokeMethod(
                owner, [then = std::move(then), result]() mutable { then(std::move(*result)); },
                Qt::QueuedConnection);
        } catch (...) {
            const QString message = messageOf(std::current_exception());
            QMetaObject::invokeMethod(
                owner, [fail = std::move(fail), message]() mutable { fail(message); }, Qt::QueuedConnection);
        }
    });
}

QString freshPrivateDownloadDirectory() {
    // mkdtemp: an unguessable name, mode 0700, so nobody else can swap the package between check and open.
    QTemporaryDir dir(QDir(QDir::tempPath()).filePath(QStringLiteral("quorvel-update-XXXXXX")));
    if (!dir.isValid())
        throw std::runtime_error("no download folder could be created: " + dir.errorString().toStdString());
    // Without this the QTemporaryDir destructor would delete the folder on return, before the
    // package is saved into it.
    dir.setAutoRemove(false);
    return dir.path();
}

OpenFileResult openWithDesktop(const QUrl& url) {
    const DesktopOpener::Result result = DesktopOpener::open(url);
    return {result.opened, result.kind, result.message};
}

}  // namespace

UpdateService::Platform UpdateService::defaultPlatform() {
    Platform platform;
    // A new HttpClient for each request, so a check and a download running on two pool threads do
    // not share one.
    platform.httpGet = [](const HttpRequest& request) { return HttpClient().get(request); };
    platform.installedBuild = QStringLiteral(QUORVEL_BUILD_NUMBER);
    platform.makeDownloadDirectory = &freshPrivateDownloadDirectory;
    platform.openFile = [](const QString& path) { return openWithDesktop(QUrl::fromLocalFile(path)); };
    platform.openPage = &openWithDesktop;
    platform.exitApplication = [](int code) { QCoreApplication::exit(code); };
    platform.publisherKey = [] { return AppConfig::updatePublisherKey(); };
    return platform;
}

UpdateService& UpdateService::instance() {
    // The first call creates the service and so decides which thread its timer and its queued
    // results belong to.
    static UpdateService* service = new UpdateService();  // lives as long as the process
    return *service;
}

UpdateService::UpdateService(Platform platform, QObject* parent)
    : QObject(parent), platform_(std::move(platform)) {
    // A check and a download at once at most; idle threads go away.
    pool_.setMaxThreadCount(2);
    connect(&timer_, &QTimer::timeout, this, &UpdateService::checkNow);
}

UpdateService::~UpdateService() {
    // The flag is raised before the wait so that a running download can see it. The explicit wait
    // matters because tasks use cancel_ and lastReported_, which are declared after pool_ and
    // would be gone before the pool's own destructor waited.
    cancel_ = true;
    timer_.stop();
    pool_.waitForDone();
}

void UpdateService::init() {
    if (configuration_) return;
    init(UpdateConfig::fromSettings());
}

void UpdateService::init(UpdateConfig config) {
    // The first configuration stays, even one that turns the checks off; a later init changes
    // nothing.
    if (configuration_) return;
    configuration_ = std::move(config);
    if (!configuration_->checksEnabled()) {
        qInfo().noquote() << "Update checks are off: no update address is configured";
        return;
    }
    // The timer fires for the first time only after a full interval, hence the direct call.
    checkNow();
    timer_.start(platform_.checkInterval);
}

void UpdateService::checkNow() {
    if (!configuration_ || !configuration_->checksEnabled()) return;
    HttpRequest request;
    request.url = configuration_->versionJsonUrl();
    request.timeout = kFetchTimeout;
    request.connectTimeout = kFetchTimeout;
    // The task works on copies of the request and of httpGet and touches no member. Whatever it
    // throws, while fetching or while reading the document, ends in the failure handler, which
    // leaves status_, forced_ and latest_ as they were.
    runOnPool<RemoteVersionInfo>(
        &pool_, this,
        [request, get = platform_.httpGet] {
            const HttpResult result = get(request);
            if (!result.ok()) throw std::runtime_error(result.error.toStdString());
            if (result.response->status != 200)
                throw std::runtime_error("version.json returned " + std::to_string(result.response->status));
            return RemoteVersionInfo::fromBody(result.response->bodyAsUtf8());
        },
        [this](RemoteVersionInfo info) {
            // Applied before the signal, so slots of checkFinished already read the new state.
            applyCheck(info);
            emit checkFinished(true);
        },
        [this](const QString& message) {
            // A failed check changes nothing; the next one is due with the timer.
            qDebug().noquote() << "UpdateService._check:" << message;
            emit checkFinished(false);
        });
}

UpdateComparison UpdateService::compare(const QString& installedBuild, const RemoteVersionInfo& latest) {
    bool ok = false;
    const qint64 installed = installedBuild.trimmed().toLongLong(&ok);
    UpdateComparison result;
    if (!ok) return result;
    // Equal builds are not offered. With latest 45 and minimum 43, installed 41 is available and
    // forced, 43 is available only, and 45 is neither. Forced requires available, so a minimum
    // above the latest build cannot force an update that does not exist.
    result.available = installed < latest.linuxBuildNumber;
    result.forced = result.available && installed < latest.minLinuxBuild;
    return result;
}

void UpdateService::applyCheck(const RemoteVersionInfo& info) {
    // Stored before the signals, so their slots find the matching document. statusChanged goes out
    // while forced_ still holds its previous value; forcedChanged follows if that changes too.
    latest_ = info;
    const UpdateComparison comparison = compare(platform_.installedBuild, info);
    const UpdateStatus status = comparison.available ? UpdateStatus::linuxUpdate : UpdateStatus::upToDate;
    if (status != status_) {
        status_ = status;
        emit statusChanged(status_);
    }
    if (comparison.forced != forced_) {
        forced_ = comparison.forced;
        emit forcedChanged(forced_);
    }
}

void UpdateService::setProgress(std::optional<double> value) {
    // An empty progress differs from 0.0, so the start of a download is announced although nothing
    // has arrived yet.
    if (value == progress_) return;
    progress_ = value;
    emit progressChanged();
}

void UpdateService::setError(std::optional<QString> value) {
    if (value == error_) return;
    error_ = std::move(value);
    emit errorChanged();
}

void UpdateService::failUpdate(const QString& reason) {
    setError(QStringLiteral("Update failed: ") + reason);
}

void UpdateService::performUpdate() {
    // One download at a time; the buttons are gone while it runs.
    if (downloading()) return;
    // Clearing first also makes a repeated failure visible: setError ignores an equal value, so
    // the same text twice in a row would otherwise emit nothing.
    setError(std::nullopt);
    if (status_ == UpdateStatus::webRefresh) return;
    if (!configuration_ || !latest_) {
        setError(kNoReleaseInfo);
        return;
    }
    // Reached with upToDate when the last check found nothing newer; that is no error, so the call
    // ends silently.
    if (status_ != UpdateStatus::linuxUpdate) return;
    if (latest_->linuxPackageUrl.isEmpty()) {
        setError(kNoPackageUrl);
        return;
    }
    downloadAndInstall(latest_->linuxPackageUrl, configuration_->packageFileName());
}

bool UpdateService::canInstall() const {
    // Asks for the key on each call, so the answer follows the current setting. Only its presence
    // is tested here; decoding happens when an update starts.
    return platform_.publisherKey && !platform_.publisherKey().trimmed().isEmpty();
}

QString UpdateService::releasePageUrl() const { return latest_ ? latest_->linuxReleasePageUrl : QString(); }

void UpdateService::openReleasePage() {
    setError(std::nullopt);
    const QString page = releasePageUrl();
    if (page.isEmpty() || !platform_.openPage) return;
    runOnPool<OpenFileResult>(
        &pool_, this, [page, open = platform_.openPage] { return open(QUrl(page)); },
        [this, page](const OpenFileResult& opened) {
            // Both values go in through one arg call. Chained calls would scan inserted text
            // again, and a "%2F" inside it could be taken for placeholder %2.
            if (!opened.opened)
                setError(QStringLiteral("The release page could not be opened (%1). Its address: %2")
                             .arg(opened.message, page));
        },
        [this](const QString& message) { setError(message); });
}

void UpdateService::downloadAndInstall(const QString& url, const QString& fileName) {
    if (url.isEmpty()) return;
    // Set before the task is queued: downloading() is true from here on, which keeps a second
    // performUpdate out.
    setProgress(0.0);
    lastReported_ = 0.0;
    auto onProgress = [this](double fraction) {
        fraction = std::clamp(fraction, 0.0, 1.0);
        // After 0.120 was reported, 0.123 is dropped (0.003 is below the step) and 0.126 goes
        // through. 1.0 is exempt, so the end is shown however small the last step was.
        if (fraction - lastReported_.load() < kProgressStep && fraction < 1.0) return;
        lastReported_ = fraction;
        QMetaObject::invokeMethod(
            this,
            [this, fraction] {
                // A report counts only while a download is marked as running; storing one after
                // progress_ was cleared would make downloading() true again and block the next
                // attempt.
                if (progress_) setProgress(fraction);
            },
            Qt::QueuedConnection);
    };
    // The strings are captured by value because a check that finishes during the download may
    // replace latest_, where the address came from. cancel points into the service, which is valid
    // since the destructor waits for the pool.
    runOnPool<QString>(
        &pool_, this,
        [url, fileName, onProgress, platform = platform_, cancel = &cancel_] {
            // The key is checked first, so nothing is downloaded that could never be opened.
            const QByteArray key = PackageSignature::decodePublicKey(platform.publisherKey());
            const QString directory = platform.makeDownloadDirectory();
            const QString path = QDir(directory).filePath(fileName);
            PackageDownloader::download(url, path, onProgress, cancel);
            try {
                HttpRequest request;
                request.url = PackageSignature::signatureUrlFor(url);
                request.timeout = kFetchTimeout;
                request.connectTimeout = kFetchTimeout;
                const HttpResult result = platform.httpGet(request);
                if (!result.ok())
                    throw std::runtime_error("the signature could not be downloaded: " +
                                             result.error.toStdString());
                if (result.response->status != 200)
                    throw std::runtime_error("the signature could not be downloaded (status " +
                                             std::to_string(result.response->status) + ")");
                // The path is returned, and so can reach openAndExit, only if nothing in this
                // block throws; every failed step has to throw to keep the package from being
                // opened.
                PackageSignature::verifyFile(path, PackageSignature::decodeSignature(result.response->body),
                                             key);
            } catch (...) {
                // Nothing unverified stays behind for anyone to run.
                QFile::remove(path);
                // rmdir removes only an empty folder, so the file has to go first.
                QDir().rmdir(directory);
                // Passes the reason on to the failure handler; without it the path of a deleted
                // file would be returned as a success.
                throw;
            }
            return path;
        },
        [this](const QString& path) { openAndExit(path); },
        [this](const QString& message) {
            // Progress is cleared before the error is set, so slots of errorChanged find
            // downloading() false and a retry is possible at once.
            setProgress(std::nullopt);
            failUpdate(message);
        });
}

// Entered with progress_ still set, so no second update can start while the package is being
// opened or during the exit delay.
void UpdateService::openAndExit(const QString& path) {
    // Only a package some program really opened ends this one; otherwise the user keeps working.
    runOnPool<OpenFileResult>(
        &pool_, this, [path, open = platform_.openFile] { return open(path); },
        [this, path](const OpenFileResult& opened) {
            if (!opened.opened) {
                setProgress(std::nullopt);
                // The verified package stays where it was saved, so the user can install it by hand.
                failUpdate(QStringLiteral("Could not open the installer (%1): %2. Open %3 with your "
                                          "software installer, or run: sudo apt install %3")
                               .arg(opened.kind, opened.message, QDir::toNativeSeparators(path)));
                return;
            }
            // The package's installer has the screen now; the program ends shortly after.
            QTimer::singleShot(platform_.exitDelay, this, [this] {
                // By default this only asks the event loop to stop and then returns, so the line
                // after it still runs and ends the busy state.
                platform_.exitApplication(0);
                setProgress(std::nullopt);
            });
        },
        [this](const QString& message) {
            setProgress(std::nullopt);
            failUpdate(message);
        });
}

}  // namespace quorvel
