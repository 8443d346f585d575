#pragma once

#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

namespace zelvane::testing {

class LoopbackCertificates;

// An HTTP server on 127.0.0.1 at a port the system picks, serving on a thread
// of its own from construction until destruction, over plain http or over TLS.
// Register handlers (or a folder, with byte ranges, through `serveFolder`)
// before the first request.
class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    // Serves https with the server certificate and key of `certificates`.
    explicit LoopbackHttpServer(const LoopbackCertificates& certificates);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    httplib::Server& server() { return *httpServer; }
    int port() const { return boundPort; }
    // "http://127.0.0.1:<port>" (or "https://…" over TLS) followed by `path`.
    std::string url(const std::string& path = "") const;
    // Serves the files below `folder` under the URL prefix `mountPoint` ("/" or "/files").
    void serveFolder(const std::string& mountPoint, const std::string& folder);

private:
    explicit LoopbackHttpServer(std::unique_ptr<httplib::Server> server, const char* scheme);

    std::unique_ptr<httplib::Server> httpServer;
    std::string origin;
    int boundPort = 0;
    std::thread thread;
};

}
