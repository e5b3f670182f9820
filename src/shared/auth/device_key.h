#pragma once

#include <QByteArray>
#include <QString>

namespace quorvel {

// A symmetric key kept in a file only the OS user can read, outside the database, that seals secrets the
// database must hold (TOTP secrets). Whoever copies the database alone cannot open them.
class DeviceKey {
  public:
    // Reads the key file, creating it with a fresh random key the first time. Throws std::runtime_error.
    static DeviceKey loadOrCreate(const QString& path);

    // nonce + ciphertext (XSalsa20-Poly1305).
    QByteArray seal(const QByteArray& plain) const;
    // Throws std::runtime_error when the box was not sealed with this key or was altered.
    QByteArray open(const QByteArray& sealed) const;

  private:
    explicit DeviceKey(QByteArray key) : key_(std::move(key)) {}
    QByteArray key_;
};

}  // namespace quorvel
