/*
 * Keeps a symmetric key in a private file and uses it with libsodium's secretbox to seal and open
 * small secrets. loadOrCreate reads the key or writes a new one, and seal produces the nonce-first
 * layout that open takes apart. Sealed data depends on this one key: if the file is lost or
 * replaced, what was sealed before cannot be opened.
 */
#include "shared/auth/device_key.h"

#include "shared/auth/auth_crypto.h"
#include "shared/platform/private_file.h"

#include <stdexcept>

#include <sodium.h>

namespace quorvel {

namespace {

// Marks the file format. Changing this text makes existing key files unrecognised.
const QByteArray kHeader = QByteArrayLiteral("quorvel-device-key-v1\n");

QByteArray keyFromFile(const QByteArray& contents, const QString& path) {
    if (!contents.startsWith(kHeader))
        throw std::runtime_error("Unrecognised device key file " + path.toStdString());
    // trimmed drops the newline written after the key. fromBase64 skips characters it does not
    // know instead of failing, so the size check below is what catches a damaged key.
    QByteArray key = QByteArray::fromBase64(contents.mid(kHeader.size()).trimmed());
    if (key.size() != crypto_secretbox_KEYBYTES) {
        throw std::runtime_error("Damaged device key file " + path.toStdString());
    }
    return key;
}

}  // namespace

DeviceKey DeviceKey::loadOrCreate(const QString& path) {
    if (auto contents = PrivateFile::read(path)) return DeviceKey(keyFromFile(*contents, path));
    const QByteArray key = AuthCrypto::randomBytes(crypto_secretbox_KEYBYTES);
    // When two processes start together, the loser must adopt the winner's key, or each would seal
    // secrets the other cannot open. If the file cannot be read back, the empty contents fail the
    // header check and throw.
    if (PrivateFile::create(path, kHeader + key.toBase64() + '\n')) return DeviceKey(key);
    // Another process created it first: use theirs.
    return DeviceKey(keyFromFile(PrivateFile::read(path).value_or(QByteArray()), path));
}

QByteArray DeviceKey::seal(const QByteArray& plain) const {
    // A nonce must not repeat under the same key. At 24 bytes it is long enough to be drawn at
    // random, without a stored counter.
    const QByteArray nonce = AuthCrypto::randomBytes(crypto_secretbox_NONCEBYTES);
    QByteArray cipher(plain.size() + static_cast<qsizetype>(crypto_secretbox_MACBYTES), Qt::Uninitialized);
    crypto_secretbox_easy(reinterpret_cast<unsigned char*>(cipher.data()),
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()),
                          reinterpret_cast<const unsigned char*>(nonce.constData()),
                          reinterpret_cast<const unsigned char*>(key_.constData()));
    // The nonce is not secret but open needs it, so it travels in front. A 20-byte secret becomes
    // 24 + 16 + 20 = 60 bytes.
    return nonce + cipher;
}

QByteArray DeviceKey::open(const QByteArray& sealed) const {
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Below 40 bytes the plain size would come out negative. Exactly 40 is valid and holds an
    // empty secret.
    if (sealed.size() < overhead) throw std::runtime_error("Sealed secret is too short");
    const QByteArray nonce = sealed.left(crypto_secretbox_NONCEBYTES);
    const QByteArray cipher = sealed.mid(crypto_secretbox_NONCEBYTES);
    QByteArray plain(cipher.size() - static_cast<qsizetype>(crypto_secretbox_MACBYTES), Qt::Uninitialized);
    // The authentication tag is checked before anything is decrypted, so a wrong key and altered
    // data give the same error and no partial output.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   reinterpret_cast<const unsigned char*>(cipher.constData()),
                                   static_cast<unsigned long long>(cipher.size()),
                                   reinterpret_cast<const unsigned char*>(nonce.constData()),
                                   reinterpret_cast<const unsigned char*>(key_.constData())) != 0) {
        throw std::runtime_error("The secret cannot be opened with this device key");
    }
    return plain;
}

}  // namespace quorvel
