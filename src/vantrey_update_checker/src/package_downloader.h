#pragma once

#include <QString>

#include <atomic>
#include <functional>

namespace quorvel {

// Downloads a package to a file over http or https with libcurl. Blocking: runs on a worker thread only.
class PackageDownloader {
  public:
    // Receives received / total, only for replies that announce their size; may be called often.
    using Progress = std::function<void(double fraction)>;

    // Saves the address to path, replacing any earlier file. Throws std::runtime_error on a transport
    // error, a status other than 2xx, a write failure or cancellation; no partial file is left behind then.
    // Setting *cancel from another thread stops the transfer soon after.
    static void download(const QString& url, const QString& path, const Progress& onProgress,
                         const std::atomic_bool* cancel = nullptr);
};

}  // namespace quorvel
