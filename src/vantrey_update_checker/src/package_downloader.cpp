/*
 * Fetches one package in a single blocking libcurl call and turns a failure into an exception.
 * download() opens the target file, then curl calls back into writeBody() for received data and
 * reportProgress() for progress and cancellation, both reaching the shared Transfer through a user
 * pointer. After the call the outcome is judged in a fixed order, and a failed transfer's file is
 * removed before the throw.
 */
#include "vantrey_update_checker/src/package_downloader.h"

#include <QFile>

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace quorvel {

namespace {

constexpr long kConnectTimeoutMs = 10'000;
// A transfer that moves less than a byte a second for this long has stalled.
constexpr long kStallSeconds = 30;
constexpr long kMaxRedirects = 5;

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// Borrowed pointers handed to the callbacks; what they point to must live until
// curl_easy_perform() returns.
struct Transfer {
    QFile* file = nullptr;
    const PackageDownloader::Progress* onProgress = nullptr;
    const std::atomic_bool* cancel = nullptr;
    bool writeFailed = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* userData) {
    auto* transfer = static_cast<Transfer*>(userData);
    const qint64 bytes = static_cast<qint64>(size * count);
    if (transfer->file->write(data, bytes) != bytes) {
        transfer->writeFailed = true;
        return 0;  // makes curl stop with a write error
    }
    return static_cast<size_t>(bytes);
}

int reportProgress(void* userData, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(userData);
    // A non-zero return makes curl end with CURLE_ABORTED_BY_CALLBACK, which download() reports as
    // a cancellation.
    if (transfer->cancel && transfer->cancel->load()) return 1;
    // Without a known size there is no fraction to tell.
    if (total > 0 && *transfer->onProgress)
        (*transfer->onProgress)(static_cast<double>(received) / static_cast<double>(total));
    return 0;
}

}  // namespace

void PackageDownloader::download(const QString& url, const QString& path, const Progress& onProgress,
                                 const std::atomic_bool* cancel) {
    // Global set-up is to run once per process, and downloads may start on several threads.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) throw std::runtime_error("the download could not be started");

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("the package could not be saved: " + file.errorString().toStdString());
    Transfer transfer{&file, &onProgress, cancel, false};

    CURL* curl = handle.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Keeps curl from using signals for its timeouts, which would disturb other threads of the
    // process.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quorvel/" QUORVEL_VERSION);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // Progress is off by default; without this reportProgress() is not called and *cancel goes
    // unseen.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &reportProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // QFile buffers writes, so a full disk may show up only here, after each write() has
    // succeeded.
    const bool flushed = file.flush();
    file.close();

    std::string failure;
    // The order matters. A failed write also makes code an error, so it is tested before the
    // general curl case. The status comes last because an HTTP error is still CURLE_OK to curl:
    // the body of a 404 has been saved as the package by now and is removed below.
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        failure = "the download was cancelled";
    } else if (transfer.writeFailed || (code == CURLE_OK && !flushed)) {
        failure = "the package could not be saved: " + file.errorString().toStdString();
    } else if (code != CURLE_OK) {
        failure = "the package could not be downloaded: " +
                  std::string(errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code));
    } else if (status < 200 || status > 299) {
        failure = "the package download returned " + std::to_string(status);
    }
    if (!failure.empty()) {
        QFile::remove(path);
        throw std::runtime_error(failure);
    }
}

}  // namespace quorvel
