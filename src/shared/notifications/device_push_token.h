#pragma once

#include <QString>

namespace quorvel {

// The token this device receives push messages under: random, kept in a file only the OS user can read, so
// that it stays the same from one run to the next until it is renewed.
class DevicePushToken {
  public:
    // "push-token" in the config folder.
    static QString defaultPath();

    // The stored token, or a fresh one stored first (also when the file holds no valid token). Throws
    // std::runtime_error when the file cannot be read or written.
    static QString loadOrCreate(const QString& path);
    // Replaces the stored token with a fresh one and returns it. Throws std::runtime_error.
    static QString renew(const QString& path);
};

}  // namespace quorvel
