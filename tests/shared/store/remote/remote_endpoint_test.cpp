/*
 * Checks how RemoteEndpoint ties a connection to one certificate, using real server processes on
 * loopback. A probe of an address fetches the certificate and its fingerprint, and an endpoint
 * built from that pair can then talk to the server. The other tests cover a server that shows a
 * different certificate, constructor arguments that do not fit together, and an address where
 * nothing answers.
 */
#include "shared/store/remote/remote_endpoint.h"

#include "remote_store_world.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using remotetest::ServerProcess;

TEST(RemoteEndpointTest, ProbeShowsTheFingerprintTheServerPrints) {
    QTemporaryDir folder;
    ServerProcess server(folder.path());
    server.start();

    QString error;
    const auto identity = RemoteEndpoint::probe(server.baseUrl(), &error);
    ASSERT_TRUE(identity.has_value()) << error.toStdString();
    EXPECT_EQ(identity->fingerprint, server.fingerprint());
    EXPECT_EQ(RemoteEndpoint::fingerprintOf(identity->certificatePem), server.fingerprint());

    // The accepted certificate is enough to talk to the server.
    RemoteEndpoint endpoint(server.baseUrl(), identity->certificatePem, identity->fingerprint);
    const RemoteReply reply = endpoint.request("GET", QStringLiteral("/v1/pull"));
    // A 401 is the wanted result: the request carries no token, and an HTTP status of any kind
    // means the TLS handshake went through.
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.errorCode(), QStringLiteral("unauthenticated"));
}

TEST(RemoteEndpointTest, AnotherCertificateIsRefusedBeforeAnythingIsSent) {
    QTemporaryDir firstFolder, secondFolder;
    ServerProcess first(firstFolder.path());
    ServerProcess second(secondFolder.path());
    first.start();
    second.start();
    // If both servers had the same certificate, the refusal below would prove nothing.
    ASSERT_NE(first.fingerprint(), second.fingerprint());

    // The program accepted the first server's certificate; the second answers at the address now.
    RemoteEndpoint endpoint(second.baseUrl(), first.certificatePem(), first.fingerprint());
    const RemoteReply reply =
        endpoint.request("POST", QStringLiteral("/v1/session"), R"({"email":"a@b.c","password":"x"})");
    EXPECT_FALSE(reply.answered());
    EXPECT_TRUE(reply.certificateRefused) << reply.transportError.toStdString();
}

TEST(RemoteEndpointTest, RefusesAPinThatDoesNotMatchItsCertificate) {
    QTemporaryDir folder;
    ServerProcess server(folder.path());
    server.start();
    EXPECT_THROW(RemoteEndpoint(server.baseUrl(), server.certificatePem(), QStringLiteral("AA:BB")),
                 StoreError);
    // The certificate and fingerprint belong together here, so the plain http scheme is what has
    // to cause the throw.
    EXPECT_THROW(
        RemoteEndpoint(QStringLiteral("http://127.0.0.1:1"), server.certificatePem(), server.fingerprint()),
        StoreError);
}

TEST(RemoteEndpointTest, ProbeOfNothingListeningSaysWhy) {
    QString error;
    EXPECT_FALSE(RemoteEndpoint::probe(QStringLiteral("https://127.0.0.1:1"), &error).has_value());
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
}  // namespace quorvel
