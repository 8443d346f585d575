#include "zelvane/testing/LoopbackHttpServer.h"

#include <chrono>
#include <stdexcept>

#include "zelvane/testing/LoopbackCertificates.h"

namespace zelvane::testing {
namespace {

std::unique_ptr<httplib::Server> tlsServer(const LoopbackCertificates& certificates)
{
    auto server = std::make_unique<httplib::SSLServer>(certificates.certificateFile().c_str(),
                                                       certificates.keyFile().c_str());
    // is_valid is false when the certificate or the key file cannot be loaded.
    if (!server->is_valid()) {
        throw std::runtime_error("cannot serve TLS with " + certificates.certificateFile().string());
    }
    return server;
}

}

LoopbackHttpServer::LoopbackHttpServer() : LoopbackHttpServer(std::make_unique<httplib::Server>(), "http") {}

LoopbackHttpServer::LoopbackHttpServer(const LoopbackCertificates& certificates)
    : LoopbackHttpServer(tlsServer(certificates), "https")
{
}

LoopbackHttpServer::LoopbackHttpServer(std::unique_ptr<httplib::Server> server, const char* scheme)
    : httpServer(std::move(server))
{
    // Binding before listening makes the port known here, so the origin can be built before the
    // thread starts; a failed bind returns a value of zero or below.
    boundPort = httpServer->bind_to_any_port("127.0.0.1");
    if (boundPort <= 0) {
        throw std::runtime_error("cannot bind a loopback port");
    }
    origin = std::string(scheme) + "://127.0.0.1:" + std::to_string(boundPort);
    thread = std::thread([this] { httpServer->listen_after_bind(); });
    // The constructor returns only once the server loop is running.
    while (!httpServer->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // stop makes listen_after_bind return, so the join below finishes.
    httpServer->stop();
    thread.join();
}

std::string LoopbackHttpServer::url(const std::string& path) const
{
    return origin + path;
}

void LoopbackHttpServer::serveFolder(const std::string& mountPoint, const std::string& folder)
{
    // httplib refuses a mount point whose folder is not a directory.
    if (!httpServer->set_mount_point(mountPoint, folder)) {
        throw std::runtime_error("cannot serve " + folder);
    }
}

}
