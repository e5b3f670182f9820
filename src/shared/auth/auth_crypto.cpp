/*
 * Wraps libsodium for random ids and tokens, SHA-256 digests, Argon2id password hashes and
 * comparisons. The functions that draw random bytes or hash run ensureSodium, directly or through
 * another one, before they touch the library. A token goes out as text and is stored as the digest
 * of that text, so a lookup must hash exactly the same characters.
 */
#include "shared/auth/auth_crypto.h"

#include <stdexcept>

#include <sodium.h>

namespace quorvel {

namespace {

void ensureSodium() {
    // sodium_init returns 0 the first time and 1 when it has already run, so both count as ready.
    // The static runs it once even with several threads, and a failure is remembered: later calls
    // throw too.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace

AuthCrypto::PasswordCost AuthCrypto::interactiveCost() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

QString AuthCrypto::newUserId() {
    ensureSodium();
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id(28, Qt::Uninitialized);
    // randombytes_uniform picks without modulo bias. The bound is 62 because the array's 63rd
    // element is the terminating NUL.
    for (int i = 0; i < 28; ++i) id[i] = QLatin1Char(alphabet[randombytes_uniform(62)]);
    return id;
}

QByteArray AuthCrypto::randomBytes(int count) {
    ensureSodium();
    QByteArray bytes(count, Qt::Uninitialized);
    randombytes_buf(bytes.data(), static_cast<size_t>(count));
    return bytes;
}

// 32 bytes are 256 bits, at 6 bits a character 43 characters without padding. The email link
// service checks for exactly this length, so the two must change together.
QString AuthCrypto::newToken() { return base64Url(randomBytes(32)); }

QByteArray AuthCrypto::tokenHash(const QString& token) { return sha256(token.toUtf8()); }

QByteArray AuthCrypto::sha256(const QByteArray& bytes) {
    ensureSodium();
    QByteArray digest(crypto_hash_sha256_BYTES, Qt::Uninitialized);
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(digest.data()),
                       reinterpret_cast<const unsigned char*>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()));
    return digest;
}

QString AuthCrypto::hashPassword(const QString& password, PasswordCost cost) {
    ensureSodium();
    QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const int rc = crypto_pwhash_str_alg(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                                         cost.opsLimit, cost.memLimit, crypto_pwhash_ALG_ARGON2ID13);
    // Comes before the check of rc, so the UTF-8 copy is wiped when hashing fails as well.
    sodium_memzero(utf8.data(), static_cast<size_t>(utf8.size()));
    if (rc != 0) throw std::runtime_error("Out of memory while hashing a password");
    // The string is NUL-terminated ASCII and carries its own salt and cost, which is why
    // verifyPassword takes no cost and older hashes still verify after the cost changes.
    return QString::fromLatin1(out);
}

bool AuthCrypto::verifyPassword(const QString& storedHash, const QString& password) {
    ensureSodium();
    const QByteArray hash = storedHash.toLatin1();
    QByteArray utf8 = password.toUtf8();
    const bool ok = crypto_pwhash_str_verify(hash.constData(), utf8.constData(),
                                             static_cast<unsigned long long>(utf8.size())) == 0;
    sodium_memzero(utf8.data(), static_cast<size_t>(utf8.size()));
    return ok;
}

bool AuthCrypto::equalConstantTime(const QByteArray& a, const QByteArray& b) {
    // sodium_memcmp takes a single length for both buffers, so the sizes must agree first. Two
    // empty arrays count as equal.
    if (a.size() != b.size()) return false;
    if (a.isEmpty()) return true;
    return sodium_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

QString AuthCrypto::base64Url(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace quorvel
