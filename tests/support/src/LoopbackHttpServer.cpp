#include "zelvane/testing/LoopbackHttpServer.h"

#include <chrono>
#include <stdexcept>

namespace zelvane::testing {

LoopbackHttpServer::LoopbackHttpServer() : httpServer(std::make_unique<httplib::Server>())
{
    boundPort = httpServer->bind_to_any_port("127.0.0.1");
    if (boundPort <= 0) {
        throw std::runtime_error("cannot bind a loopback port");
    }
    thread = std::thread([this] { httpServer->listen_after_bind(); });
    while (!httpServer->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    httpServer->stop();
    thread.join();
}

std::string LoopbackHttpServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(boundPort) + path;
}

void LoopbackHttpServer::serveFolder(const std::string& mountPoint, const std::string& folder)
{
    if (!httpServer->set_mount_point(mountPoint, folder)) {
        throw std::runtime_error("cannot serve " + folder);
    }
}

}
