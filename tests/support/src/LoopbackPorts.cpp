#include "zelvane/testing/LoopbackPorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

namespace zelvane::testing {

namespace {

constexpr const char* listenState = "0A";

class Socket {
public:
    Socket() : descriptor(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        if (descriptor < 0) {
            throw std::runtime_error("cannot create a socket");
        }
    }
    ~Socket() { close(descriptor); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return descriptor; }

private:
    int descriptor;
};

sockaddr_in loopbackAddress(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The socket inodes listening on `port`, from a table such as /proc/net/tcp.
void addListeningInodes(const std::filesystem::path& table, int port, std::set<std::string>& inodes)
{
    std::ifstream file(table);
    std::string line;
    std::getline(file, line);
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, user, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> user >> timeout >> inode;
        const auto colon = local.rfind(':');
        if (state == listenState && colon != std::string::npos &&
            std::stoi(local.substr(colon + 1), nullptr, 16) == port) {
            inodes.insert(inode);
        }
    }
}

bool ownsSocket(pid_t process, const std::set<std::string>& inodes)
{
    std::error_code error;
    const std::filesystem::path descriptors = "/proc/" + std::to_string(process) + "/fd";
    for (auto it = std::filesystem::directory_iterator(descriptors, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::error_code linkError;
        const auto target = std::filesystem::read_symlink(it->path(), linkError).string();
        if (target.starts_with("socket:[") && inodes.contains(target.substr(8, target.size() - 9))) {
            return true;
        }
    }
    return false;
}

}

int freeLoopbackPort()
{
    Socket probe;
    auto address = loopbackAddress(0);
    socklen_t length = sizeof address;
    if (bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot bind a loopback port");
    }
    return ntohs(address.sin_port);
}

bool acceptsConnections(int port)
{
    Socket probe;
    const auto address = loopbackAddress(port);
    return connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

PortListener portListener(int port, pid_t process)
{
    std::set<std::string> inodes;
    addListeningInodes("/proc/net/tcp", port, inodes);
    addListeningInodes("/proc/net/tcp6", port, inodes);
    if (inodes.empty()) {
        return PortListener::none;
    }
    return ownsSocket(process, inodes) ? PortListener::process : PortListener::other;
}

}
