#pragma once

#include <filesystem>

#include "zelvane/testing/TemporaryFolder.h"

namespace zelvane::testing {

// A certificate authority made for this run alone, and a server certificate that it signed for
// the IP address 127.0.0.1 and the name localhost (its subjectAltName), each written as PEM into
// a temporary folder of its own: what a TLS service on the loopback interface serves, by either
// name, and what a client trusts that is to trust that service. Nothing of it outlives the object.
class LoopbackCertificates {
public:
    LoopbackCertificates();

    // The authority's certificate: the file for a client's SSL_CERT_FILE.
    std::filesystem::path authorityFile() const { return folder / "authority.pem"; }
    // The server's certificate, and its private key.
    std::filesystem::path certificateFile() const { return folder / "server.pem"; }
    std::filesystem::path keyFile() const { return folder / "server-key.pem"; }

    // The certificates of the tests' HTTPS services, made once for the test process.
    static const LoopbackCertificates& shared();

private:
    TemporaryFolder folder;
};

}
