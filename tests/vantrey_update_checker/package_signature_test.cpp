/*
 * Checks how the signature's URL is derived from the package's, which spellings of a public key
 * are accepted, and that a signature holds for one file content only. PublisherKeys supplies a key
 * pair and signs with it; refusals arrive as std::runtime_error.
 */
#include "vantrey_update_checker/src/package_signature.h"
#include "update_test_world.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvel {
namespace {

// The suffix goes at the end of the path, so "?alt=media" and "#part" stay last, and an escaped
// %2F is kept as it is.
TEST(PackageSignatureTest, TheSignatureSitsBesideThePackageBeforeAnyQuery) {
    const std::pair<QString, QString> cases[] = {
        {"https://h/r/quorvel.deb", "https://h/r/quorvel.deb.sig"},
        {"https://h/o/releases%2Fquorvel%2Fquorvel.deb?alt=media",
         "https://h/o/releases%2Fquorvel%2Fquorvel.deb.sig?alt=media"},
        {"https://h/q.deb#part", "https://h/q.deb.sig#part"},
    };
    for (const auto& [package, signature] : cases)
        EXPECT_EQ(PackageSignature::signatureUrlFor(package), signature);
}

TEST(PackageSignatureTest, KeysAreReadFromBase64OrHex) {
    testing::PublisherKeys keys;
    EXPECT_EQ(PackageSignature::decodePublicKey(QString::fromLatin1(keys.publicKey.toBase64())),
              keys.publicKey);
    EXPECT_EQ(PackageSignature::decodePublicKey(QString::fromLatin1(keys.publicKey.toHex().toUpper())),
              keys.publicKey);
    EXPECT_EQ(
        PackageSignature::decodePublicKey(QStringLiteral("  ") + QString::fromLatin1(keys.publicKey.toHex())),
        keys.publicKey);
    EXPECT_THROW(PackageSignature::decodePublicKey(QString()), std::runtime_error);
    // Valid Base64, but the key is one byte short.
    EXPECT_THROW(PackageSignature::decodePublicKey(QString::fromLatin1(keys.publicKey.left(31).toBase64())),
                 std::runtime_error);
    // 64 characters is the right length for hex, but "g" is not a hex digit; read as Base64 it
    // would give 48 bytes.
    EXPECT_THROW(PackageSignature::decodePublicKey(QString(64, QLatin1Char('g'))), std::runtime_error);
}

TEST(PackageSignatureTest, AnEmptyPackageVerifiesOnlyWithItsOwnSignature) {
    testing::PublisherKeys keys;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.deb"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The file exists with no bytes, so the signature of empty data fits. The one for "x" comes
    // from the same key and must still fail.
    EXPECT_NO_THROW(PackageSignature::verifyFile(path, keys.sign({}), keys.publicKey));
    EXPECT_THROW(PackageSignature::verifyFile(path, keys.sign("x"), keys.publicKey), std::runtime_error);
}

}  // namespace
}  // namespace quorvel
