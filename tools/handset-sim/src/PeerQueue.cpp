#include "PeerQueue.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace handsetsim {
namespace {

// An IPv4 end point as the kernel's table writes it: the address's four
// bytes as one number in the machine's order, then the port.
std::optional<std::string> tableEndpoint(int fd, bool peer) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? ::getpeername(fd, raw, &length) : ::getsockname(fd, raw, &length)) != 0) return std::nullopt;
    if (address.sin_family != AF_INET) return std::nullopt;
    char text[16];
    std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(address.sin_addr.s_addr),
                  static_cast<unsigned>(ntohs(address.sin_port)));
    return text;
}

}  // namespace

std::optional<bool> peerHasReadEverything(int fd) {
    const auto self = tableEndpoint(fd, false);
    const auto peer = tableEndpoint(fd, true);
    if (!self || !peer) return std::nullopt;
    // One line per socket: slot, local and remote end point, state, then
    // "tx_queue:rx_queue". For a connection, tx_queue counts the bytes sent
    // and not yet acknowledged, rx_queue the bytes received and not yet read.
    std::ifstream table("/proc/thread-self/net/tcp");
    std::string line;
    std::optional<unsigned long> unacknowledged;
    std::optional<unsigned long> unread;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        if (!(fields >> slot >> local >> remote >> state >> queues)) continue;
        const auto colon = queues.find(':');
        if (colon == std::string::npos) continue;
        if (local == *self && remote == *peer)
            unacknowledged = std::stoul(queues.substr(0, colon), nullptr, 16);
        else if (local == *peer && remote == *self)
            unread = std::stoul(queues.substr(colon + 1), nullptr, 16);
    }
    if (!unacknowledged || !unread) return std::nullopt;
    return *unacknowledged == 0 && *unread == 0;
}

}  // namespace handsetsim
