#pragma once

#include <QString>

namespace quorvel {

// A look at an existing SQLite database file before anything opens it for writing: opening one for writing
// already changes it (the journal mode lives in its header), and neither a file of a newer version nor a
// damaged one may be changed.
class StoreFileCheck {
  public:
    enum class State { usable, newerVersion, damaged };

    // A missing or empty file is usable (it is created). Never writes to the file.
    static State inspect(const QString& path, int schemaVersion);
};

}  // namespace quorvel
