#include <gtest/gtest.h>

#include "zelvane/testing/Files.h"
#include "zelvane/testing/LoopbackCertificates.h"
#include "zelvane/testing/LoopbackHttpServer.h"
#include "zelvane/testing/TemporaryFolder.h"

namespace zelvane::testing {
namespace {

TEST(LoopbackHttpServerTest, ServesAFolderWithByteRanges)
{
    TemporaryFolder folder;
    writeFile(folder / "Game" / "a.bin", "0123456789");
    LoopbackHttpServer server;
    // Paths under "/files" map to the folder root, so Game/a.bin is reached at
    // "/files/Game/a.bin".
    server.serveFolder("/files", folder.path().string());

    httplib::Client client("127.0.0.1", server.port());
    auto whole = client.Get("/files/Game/a.bin");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->body, "0123456789");
    auto range = client.Get("/files/Game/a.bin", {{"Range", "bytes=2-4"}});
    ASSERT_TRUE(range);
    // 206 is Partial Content, the status of a range reply.
    EXPECT_EQ(range->status, 206);
    EXPECT_EQ(range->body, "234");
    EXPECT_EQ(server.url("/x"), "http://127.0.0.1:" + std::to_string(server.port()) + "/x");
}

// The certificate is taken by a client that trusts its authority alone and checks the name
// 127.0.0.1 against it, and refused by one that trusts another authority.
TEST(LoopbackHttpServerTest, ServesHttpsWithACertificateForTheLoopbackAddress)
{
    const LoopbackCertificates& certificates = LoopbackCertificates::shared();
    // A second set with its own authority, which did not sign the server's certificate.
    const LoopbackCertificates other;
    LoopbackHttpServer server(certificates);
    server.server().Get("/x", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("over TLS", "text/plain");
    });
    EXPECT_EQ(server.url("/x"), "https://127.0.0.1:" + std::to_string(server.port()) + "/x");

    const auto get = [&](const std::filesystem::path& authority) {
        httplib::SSLClient client("127.0.0.1", server.port());
        client.set_ca_cert_path(authority.c_str());
        // With verification on, a certificate that does not chain to the given authority, or does
        // not match the name, fails the request.
        client.enable_server_certificate_verification(true);
        return client.Get("/x");
    };
    const auto trusted = get(certificates.authorityFile());
    ASSERT_TRUE(trusted) << httplib::to_string(trusted.error());
    EXPECT_EQ(trusted->body, "over TLS");
    const auto untrusted = get(other.authorityFile());
    ASSERT_FALSE(untrusted);
    // The failure must come from the certificate check, not from the connection.
    EXPECT_EQ(untrusted.error(), httplib::Error::SSLServerVerification);
}

}
}
