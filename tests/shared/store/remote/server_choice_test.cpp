/*
 * Checks how the choice of server is stored, read back and cleaned up from typed text. Every
 * fixture test points `XDG_CONFIG_HOME` at its own temporary folder, so `save`, `load` and
 * `filePath` work there and not on the user's real settings. Loading falls back to this computer
 * when the file is absent or unusable, whereas saving reports failure by throwing. The address
 * tests need no folder, as they only turn one string into another.
 */
#include "shared/store/remote/server_choice.h"

#include "shared/store/remote/remote_endpoint.h"
#include "shared/store/store_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// A throw-away config folder for the duration of one test.
class ServerChoiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        // Must be read before the variable is overwritten in the next step, or there would be
        // nothing to restore.
        previous_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home_.path().toLocal8Bit());
    }
    void TearDown() override {
        // `qgetenv` returns an empty array both for an unset and for an empty variable, so either
        // one ends up unset.
        if (previous_.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", previous_);
    }

    // Puts arbitrary bytes where `load` looks, going round `save`, which would only write
    // well-formed content. `QFile` creates no folders, so the folder of `filePath()` has to exist
    // by then.
    static void writeRaw(const QByteArray& bytes) {
        QFile file(ServerChoice::filePath());
        // Truncating matters when cases follow each other: a short one must not keep the tail of a
        // longer one before it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QTemporaryDir home_;
    QByteArray previous_;
};

// A self-signed certificate made once for these tests; only its fingerprint matters.
const QByteArray kPem = QByteArrayLiteral(
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBfTCCASOgAwIBAgIUI7gloOP+3ZFxf0FM1jZtVo67414wCgYIKoZIzj0EAwIw\n"
    "FDESMBAGA1UEAwwJbG9jYWxob3N0MB4XDTI2MTIxNTE3MTkyMloXDTM2MTIxMjE3\n"
    "MTkyMlowFDESMBAGA1UEAwwJbG9jYWxob3N0MFkwEwYHKoZIzj0CAQYIKoZIzj0D\n"
    "AQcDQgAEqALynf/gC4AZe0PKC1e9bJJqN6sW2Y8iysH8rCvzVdV1uNli9RyItIKw\n"
    "EbcFaNuVF6j8Y8kdr4g0OVco0eger6NTMFEwHQYDVR0OBBYEFEGFt1TkEp7NK2bk\n"
    "pyAQGvR/TjvrMB8GA1UdIwQYMBaAFEGFt1TkEp7NK2bkpyAQGvR/TjvrMA8GA1Ud\n"
    "EwEB/wQFMAMBAf8wCgYIKoZIzj0EAwIDSAAwRQIgXxohb1lQFco/qospTt5b5nxp\n"
    "0QBtvUCMcjLfzDLqK0QCIQCl5eFkYuME8hV20yMGy20IpFYTCYdcY4t/XRKCLb+K\n"
    "gw==\n"
    "-----END CERTIFICATE-----\n");

// The folder is new and empty, so this covers a first start: a missing file is a normal state and
// not an error.
TEST_F(ServerChoiceTest, NothingStoredMeansThisComputer) {
    const ServerChoice choice = ServerChoice::load();
    EXPECT_TRUE(choice.isLocal());
    EXPECT_EQ(choice.label(), QStringLiteral("This computer"));
}

TEST_F(ServerChoiceTest, ASavedChoiceComesBackPrivately) {
    ServerChoice choice;
    choice.baseUrl = QStringLiteral("https://house.lan:8443");
    choice.certificatePem = kPem;
    choice.fingerprint = RemoteEndpoint::fingerprintOf(kPem);
    // An empty fingerprint would make the comparison after loading meaningless, so the test stops
    // here if the sample cannot be parsed.
    ASSERT_FALSE(choice.fingerprint.isEmpty()) << "the sample certificate must parse";
    choice.save();

    const ServerChoice loaded = ServerChoice::load();
    EXPECT_FALSE(loaded.isLocal());
    EXPECT_EQ(loaded.baseUrl, choice.baseUrl);
    EXPECT_EQ(loaded.certificatePem, kPem);
    EXPECT_EQ(loaded.fingerprint, choice.fingerprint);
    // The label leaves out the scheme but keeps a port other than the default one.
    EXPECT_EQ(loaded.label(), QStringLiteral("house.lan:8443"));
    // Shows that the file lies directly in the organisation's folder below the temporary one, so
    // the changed variable really took effect.
    EXPECT_EQ(QFileInfo(ServerChoice::filePath()).dir().absolutePath(),
              QDir(home_.path()).absoluteFilePath(QCoreApplication::organizationName()));
    // The mask keeps just the read and write bits of group and others, and none may be set. Mode
    // 0600 passes; 0640 leaves `ReadGroup` and fails.
    EXPECT_EQ(QFile::permissions(ServerChoice::filePath()) &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    // Back to this computer: saving the empty choice replaces the file.
    ServerChoice().save();
    EXPECT_TRUE(ServerChoice::load().isLocal());
}

// For https, port 443 is the default, so an address with it and one without it must give the same
// label.
TEST_F(ServerChoiceTest, TheDefaultPortIsLeftOutOfTheLabel) {
    ServerChoice choice;
    choice.baseUrl = QStringLiteral("https://quorvel.example.org");
    EXPECT_EQ(choice.label(), QStringLiteral("quorvel.example.org"));
    choice.baseUrl = QStringLiteral("https://quorvel.example.org:443");
    EXPECT_EQ(choice.label(), QStringLiteral("quorvel.example.org"));
}

TEST_F(ServerChoiceTest, ADamagedFileMeansThisComputer) {
    const QString fingerprint = RemoteEndpoint::fingerprintOf(kPem);
    // A JSON string may not contain a raw line break, so each one becomes a backslash and an n.
    // Otherwise the cases built from the certificate would fail as broken JSON and not for the
    // field they are meant to test.
    const QByteArray pemJson =
        QString::fromUtf8(kPem).replace(QStringLiteral("\n"), QStringLiteral("\\n")).toUtf8();
    // `QByteArrayLiteral` takes its length from the array, so the case that starts with a zero
    // byte keeps the bytes after it.
    const QList<QByteArray> damaged{
        QByteArrayLiteral("{\"baseUrl\": \"https://house.lan:8443\", \"certif"),  // cut off mid-write
        QByteArrayLiteral("[1, 2, 3]"),
        QByteArrayLiteral("\x00\x01\x02garbage"),
        // a plain-http address is never used, whatever the file says
        "{\"baseUrl\":\"http://house.lan\",\"certificatePem\":\"" + pemJson + "\",\"fingerprint\":\"" +
            fingerprint.toUtf8() + "\"}",
        // a fingerprint that is not the certificate's
        "{\"baseUrl\":\"https://house.lan\",\"certificatePem\":\"" + pemJson +
            "\",\"fingerprint\":\"AA:BB\"}",
    };
    for (const QByteArray& bytes : damaged) {
        writeRaw(bytes);
        const ServerChoice choice = ServerChoice::load();
        EXPECT_TRUE(choice.isLocal()) << bytes.toStdString();
    }
    // The same file with matching fields is taken, so the cases above fail for the reason they name.
    writeRaw("{\"baseUrl\":\"https://house.lan\",\"certificatePem\":\"" + pemJson + "\",\"fingerprint\":\"" +
             fingerprint.toUtf8() + "\"}");
    EXPECT_EQ(ServerChoice::load().baseUrl, QStringLiteral("https://house.lan"));
}

TEST_F(ServerChoiceTest, SavingWhereNoFileCanBeWrittenFailsClearly) {
    // The config folder is a file: nothing can be written below it.
    QFile blocker(QDir(home_.path()).filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Overrides the folder set in `SetUp`. `TearDown` still restores the value from before the
    // test, because `previous_` is not touched.
    qputenv("XDG_CONFIG_HOME", blocker.fileName().toLocal8Bit());
    ServerChoice choice;
    choice.baseUrl = QStringLiteral("https://house.lan");
    try {
        choice.save();
        FAIL() << "saving succeeded";
    } catch (const StoreError& error) {
        // The caller gets a `StoreError` with a code it can act on; any other exception type
        // counts as a failure below.
        EXPECT_EQ(error.code(), QStringLiteral("unavailable"));
    } catch (const std::exception& error) {
        FAIL() << "unexpected error: " << error.what();
    }
}

// An accepted address gets https when no scheme was typed, loses outer spaces and a trailing
// slash, and has scheme and host in lower case, while a path such as `/quorvel` stays. The empty
// string means refused: another scheme, no host, a space inside the host, a user name, a query or
// a fragment.
TEST(ServerChoiceUrlTest, TypedAddressesAreNormalised) {
    const struct {
        const char* typed;
        const char* expected;
    } cases[] = {
        {"house.lan:8443", "https://house.lan:8443"},
        {"  house.lan:8443/  ", "https://house.lan:8443"},
        {"https://house.lan/", "https://house.lan"},
        {"HTTPS://House.LAN:8443", "https://house.lan:8443"},
        {"192.168.1.20:8443", "https://192.168.1.20:8443"},
        {"https://[::1]:8443", "https://[::1]:8443"},
        {"https://house.lan/quorvel/", "https://house.lan/quorvel"},
        {"http://house.lan", ""},
        {"ftp://house.lan", ""},
        {"", ""},
        {"   ", ""},
        {"https://", ""},
        {"https:///path", ""},
        {"house lan", ""},
        {"https://user:pw@house.lan", ""},
        {"https://house.lan/?x=1", ""},
        {"https://house.lan/#top", ""},
    };
    for (const auto& c : cases) {
        // Qt treats a null and an empty `QString` as equal, so a refusal may come back as either.
        EXPECT_EQ(ServerChoice::normalisedUrl(QString::fromUtf8(c.typed)), QString::fromUtf8(c.expected))
            << "typed: '" << c.typed << "'";
    }
}

}  // namespace
}  // namespace quorvel
