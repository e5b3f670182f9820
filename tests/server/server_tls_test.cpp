/*
 * Runs an HTTPS client with restricted TLS settings against a live server and checks which
 * handshakes succeed. Each HandshakeCase becomes one test: rootStatus() limits libcurl to the
 * case's version and suites, requests the root page, and the test expects 200 or 0. The server and
 * its certificate come from ServerTestBase.
 */
#include "server_test_world.h"

namespace quorvel::servertest {
namespace {

struct HandshakeCase {
    const char* name;
    long version;         // CURL_SSLVERSION_* with its MAX_ bound
    const char* ciphers;  // TLS 1.2 suites the client offers; nullptr for the default
    bool accepted;
};

void PrintTo(const HandshakeCase& c, std::ostream* out) { *out << c.name; }

// The status of GET / over a client limited to the case's protocol version and suites; 0 when the handshake
// fails.
long rootStatus(const ServerProcess& server, const HandshakeCase& c) {
    CURL* curl = curl_easy_init();
    const std::string url = QStringLiteral("https://127.0.0.1:%1/").arg(server.port()).toStdString();
    const std::string ca = server.certificate().toStdString();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, c.version);
    // This option covers suites up to TLS 1.2 only; libcurl has a separate one for TLS 1.3, so the
    // Tls13 case passes nullptr and keeps the defaults.
    if (c.ciphers) curl_easy_setopt(curl, CURLOPT_SSL_CIPHER_LIST, c.ciphers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 20000L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendToString);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    long status = 0;
    // A timeout or a certificate error leaves status at 0 just like a refused suite, so it takes
    // the accepted cases to show that the server is reachable at all.
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return status;
}

class ServerTlsTest : public ServerTestBase, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(ServerTlsTest, OnlyForwardSecretAeadSuitesAreOffered) {
    EXPECT_EQ(rootStatus(*server_, GetParam()), GetParam().accepted ? 200 : 0);
}

// The upper bound matters: without it the client could settle on TLS 1.3, whose suites the cipher
// list does not restrict, and the CBC cases would connect.
constexpr long kTls12Only = CURL_SSLVERSION_TLSv1_2 | CURL_SSLVERSION_MAX_TLSv1_2;

INSTANTIATE_TEST_SUITE_P(
    , ServerTlsTest,
    ::testing::Values(HandshakeCase{"Tls13", CURL_SSLVERSION_TLSv1_3, nullptr, true},
                      HandshakeCase{"Tls12Gcm", kTls12Only, "ECDHE-ECDSA-AES128-GCM-SHA256", true},
                      HandshakeCase{"Tls12ChaCha", kTls12Only, "ECDHE-ECDSA-CHACHA20-POLY1305", true},
                      HandshakeCase{"Tls12CbcSha1", kTls12Only,
                                    "ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA", false},
                      HandshakeCase{"Tls12CbcSha256", kTls12Only,
                                    "ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES256-SHA384", false}),
    [](const ::testing::TestParamInfo<HandshakeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::servertest
