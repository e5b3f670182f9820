/*
 * Produces the certificate and key files a server presents over TLS, and the fingerprint by which
 * clients recognise them. loadOrCreate picks the two paths, calls create when the data folder
 * lacks either file, then has fingerprintOf read the certificate back from disk. create builds
 * everything in memory with OpenSSL, and pem turns each object into bytes for writing. OpenSSL
 * objects sit in Owned, so they are freed when fail throws halfway through.
 */
#include "tls_identity.h"

#include "shared/platform/private_file.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace quorvel::server {

namespace {

// A unique_ptr whose deleter is the OpenSSL free function named as the second argument. The
// deleter has no state and is not run for null, so a failed allocation can be held and then
// tested.
template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, decltype([](T* p) { Free(p); })>;

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("TLS certificate: ") + what);
}

// The callback writes one object to an in-memory BIO and must return 1 for success. The pointer
// from BIO_get_mem_data belongs to the BIO, so the bytes are copied into the QByteArray before the
// BIO is freed.
QByteArray pem(const std::function<int(BIO*)>& write) {
    Owned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1) fail("cannot encode");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

void writePrivate(const QString& path, const QByteArray& bytes) { PrivateFile::write(path, bytes); }

void create(const QString& certificatePath, const QString& privateKeyPath, const QStringList& names) {
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    if (!key) fail("cannot make a key");
    Owned<X509, X509_free> certificate(X509_new());
    if (!certificate) fail("out of memory");
    // The version field counts from zero: 2 means X.509 v3, the version that allows the extensions
    // added below.
    X509_set_version(certificate.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the number within 127 bits, so its DER form needs no extra
    // leading zero byte: a first byte of 0xC3 becomes 0x43.
    serial[0] &= 0x7f;
    Owned<BIGNUM, BN_free> number(BN_bin2bn(serial, sizeof serial, nullptr));
    BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate.get()));
    // Starting an hour in the past lets a client whose clock runs slightly behind accept the
    // certificate at once.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    // Ten years of 365 days are 315,360,000 seconds, which still fits a 32-bit long; leap days are
    // not counted.
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Quorvel"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("quorvel-server"), -1, -1, 0);
    // Issuer equal to subject makes the certificate self-issued. The name is copied here, so both
    // subject entries must be in place first.
    X509_set_issuer_name(certificate.get(), subject);

    QStringList alt;
    for (const QString& name : names) {
        // The two wildcard addresses mean "listen on every interface"; no client connects to them
        // by name, so they are left out.
        if (name.isEmpty() || name == QLatin1String("0.0.0.0") || name == QLatin1String("::")) continue;
        alt << (QHostAddress(name).isNull() ? QStringLiteral("DNS:") : QStringLiteral("IP:")) + name;
    }
    alt.removeDuplicates();
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    // X509_add_ext stores a copy, so the local extension is freed here on success too; -1 appends
    // it after the earlier ones.
    const auto addExtension = [&](int nid, const QByteArray& value) {
        Owned<X509_EXTENSION, X509_EXTENSION_free> extension(
            X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData()));
        if (!extension || X509_add_ext(certificate.get(), extension.get(), -1) != 1)
            fail("cannot add an extension");
    };
    addExtension(NID_subject_alt_name, alt.join(QLatin1Char(',')).toLatin1());
    addExtension(NID_basic_constraints, "critical,CA:FALSE");
    addExtension(NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(NID_ext_key_usage, "serverAuth");
    // The signature covers all the fields and extensions above, so it has to come last.
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0) fail("cannot sign");

    // The key is written before the certificate. If the second write fails on a first start, the
    // certificate is still missing and the next start makes a new pair.
    writePrivate(privateKeyPath, pem([&](BIO* bio) {
                     return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
                 }));
    writePrivate(certificatePath, pem([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate.get()); }));
}

}  // namespace

// Hashes the certificate's binary form, not the PEM text, so line endings in the file do not
// change the result. If the file holds a chain, the first certificate is the one used.
QString TlsIdentity::fingerprintOf(const QString& certificatePath) {
    QFile file(certificatePath);
    if (!file.open(QIODevice::ReadOnly)) fail("cannot read the certificate");
    const QByteArray bytes = file.readAll();
    // The BIO reads straight from bytes without copying, so bytes must outlive it.
    Owned<BIO, BIO_free_all> bio(BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size())));
    Owned<X509, X509_free> certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!certificate) fail("not a PEM certificate");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (X509_digest(certificate.get(), EVP_sha256(), digest, &size) != 1) fail("cannot hash the certificate");
    // The 32 digest bytes become 64 hex digits with 31 colons between them, 95 characters in all.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), size).toHex(':').toUpper());
}

TlsIdentity TlsIdentity::loadOrCreate(const QString& dataDirectory, const QString& certificatePath,
                                      const QString& privateKeyPath, const QStringList& subjectAltNames) {
    TlsIdentity identity;
    if (!certificatePath.isEmpty() && !privateKeyPath.isEmpty()) {
        // A configured pair is not created when absent; a missing certificate makes fingerprintOf
        // throw below.
        identity.certificatePath = certificatePath;
        identity.privateKeyPath = privateKeyPath;
    } else {
        const QDir folder(dataDirectory);
        identity.certificatePath = folder.filePath(QStringLiteral("server.crt"));
        identity.privateKeyPath = folder.filePath(QStringLiteral("server.key"));
        // A key and its certificate belong together, so the loss of one replaces both, and the new
        // fingerprint no longer matches what clients pinned. The names count just at this moment:
        // changing them later leaves an existing certificate as it is.
        if (!QFile::exists(identity.certificatePath) || !QFile::exists(identity.privateKeyPath)) {
            QStringList names{QStringLiteral("localhost"), QStringLiteral("127.0.0.1"),
                              QStringLiteral("::1")};
            names << subjectAltNames;
            create(identity.certificatePath, identity.privateKeyPath, names);
        }
    }
    identity.fingerprint = fingerprintOf(identity.certificatePath);
    return identity;
}

}  // namespace quorvel::server
