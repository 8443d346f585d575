/*
 * Finds free loopback ports and tells which process listens on or is connected to a TCP port, on
 * Linux. socketInodes reads the IPv4 and IPv6 tables in /proc/net for the inodes of sockets that
 * match a state and a port. ownsSocket then looks for those inodes among the process's open
 * descriptors, whose links read "socket:[inode]". A port is thus tied to a process only through
 * the descriptors the process holds itself.
 */
#include "zelvane/testing/LoopbackPorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "zelvane/testing/ProcessMemory.h"

namespace zelvane::testing {

namespace {

// In /proc/net/tcp the state column is hexadecimal, and 0A (10) is TCP_LISTEN.
constexpr const char* listenState = "0A";

class Socket {
public:
    // SOCK_CLOEXEC keeps probe sockets out of child processes started while a probe is open.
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

struct SocketEntry {
    int localPort = 0;
    int remotePort = 0;
    std::string state;
    std::string inode;
};

// An address column reads like "0100007F:1F90"; the part after the last colon is the port in hex,
// so 1F90 gives 8080. Without a colon the result is -1.
int portOf(const std::string& address)
{
    const auto colon = address.rfind(':');
    return colon == std::string::npos ? -1 : std::stoi(address.substr(colon + 1), nullptr, 16);
}

// The inodes of the TCP sockets (IPv4 and IPv6) that `wanted` picks, from /proc/net/tcp*.
std::set<std::string> socketInodes(const std::function<bool(const SocketEntry&)>& wanted)
{
    std::set<std::string> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream file(table);
        std::string line;
        // The first line is the column header.
        std::getline(file, line);
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, queues, timer, retransmits, user, timeout;
            SocketEntry entry;
            // The columns are: slot, local address, remote address, state, queues, timer,
            // retransmits, uid, timeout, inode. The inode is the tenth field.
            fields >> slot >> local >> remote >> entry.state >> queues >> timer >> retransmits >> user >> timeout >>
                entry.inode;
            entry.localPort = portOf(local);
            entry.remotePort = portOf(remote);
            if (wanted(entry)) {
                inodes.insert(entry.inode);
            }
        }
    }
    return inodes;
}

bool ownsSocket(pid_t process, const std::set<std::string>& inodes)
{
    for (const auto& [descriptor, target] : openDescriptors(process)) {
        // "socket:[12345]" becomes "12345": substr drops the eight characters of "socket:[" and
        // the closing "]".
        if (target.starts_with("socket:[") && inodes.contains(target.substr(8, target.size() - 9))) {
            return true;
        }
    }
    return false;
}

}

int freeLoopbackPort()
{
    // Binding to port 0 lets the kernel pick a free port; the probe socket closes on return, so
    // the port is free only until someone else binds it.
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
    // connect succeeds only when something listens on the port.
    return connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

PortListener portListener(int port, pid_t process)
{
    const auto inodes =
        socketInodes([port](const SocketEntry& entry) { return entry.state == listenState && entry.localPort == port; });
    if (inodes.empty()) {
        return PortListener::none;
    }
    // A listener that exists but is not among the process's descriptors belongs to someone else.
    return ownsSocket(process, inodes) ? PortListener::process : PortListener::other;
}

bool connectedTo(pid_t process, int port)
{
    // Non-listening sockets whose remote end is the port, that is, client connections made to it.
    return ownsSocket(process, socketInodes([port](const SocketEntry& entry) {
                          return entry.state != listenState && entry.remotePort == port;
                      }));
}

}
