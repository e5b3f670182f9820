#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quorvel {

// Files only the OS user may read (mode 0600): session tokens, keys, mails carrying one-time links.
class PrivateFile {
  public:
    // The file's bytes, or none when it does not exist. Throws std::runtime_error when it cannot be read.
    static std::optional<QByteArray> read(const QString& path);
    // Replaces the file atomically; it is never readable by others, not even while being written.
    // Creates the parent folder. Throws std::runtime_error on failure.
    static void write(const QString& path, const QByteArray& bytes);
    // Creates the file only when it does not exist yet; false when another writer got there first.
    static bool create(const QString& path, const QByteArray& bytes);
    static void remove(const QString& path);
    // Creates the folder and any missing parents readable by the OS user alone (0700, whatever the umask);
    // folders that exist keep their mode. Throws std::runtime_error on failure.
    static void makeDirectories(const QString& path);
};

}  // namespace quorvel
