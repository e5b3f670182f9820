#pragma once

#include <QString>

namespace quorvel::server {

// A lock on a file in the server's data folder. Every running server holds it shared; a restore holds it
// alone, so it never replaces the store under a running server and no server starts during it.
class DataFolderLock {
  public:
    enum class Mode { shared, exclusive };

    // Takes the lock without waiting; throws std::runtime_error when it is held in the other way.
    DataFolderLock(const QString& folder, Mode mode);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

  private:
    int descriptor_ = -1;
};

}  // namespace quorvel::server
