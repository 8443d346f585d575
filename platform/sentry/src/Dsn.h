#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelvane::sentry {

// "<scheme>://<public key>[:<secret>]@<host>[:<port>]/[<path>/]<project>", scheme http or https.
struct Dsn {
    std::string text;
    std::string scheme;
    std::string publicKey;
    std::string host;
    std::string pathPrefix;
    std::string projectId;

    // "<scheme>://<host>[:<port>]/[<path>/]api/<project>/envelope/"
    std::string envelopeUrl() const;
    // The value of the "X-Sentry-Auth" header.
    std::string authHeader() const;
};

// The key, host and project are checked character by character, since they end up in a URL and a header.
std::optional<Dsn> parseDsn(std::string_view text);

}
