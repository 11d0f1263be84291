// The far end of one TCP connection on the loopback network, driven byte by
// byte: it decides how what it sends is cut into segments.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "comm/ByteBuffer.h"

class RawPeer {
public:
    RawPeer() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no loopback listener");
        port_ = ntohs(address.sin_port);
    }
    ~RawPeer() {
        closeConnection();
        ::close(listener_);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    std::uint16_t port() const { return port_; }

    // Takes the connection the other side made (within two seconds).
    bool accept() {
        pollfd ready{listener_, POLLIN, 0};
        if (::poll(&ready, 1, 2000) != 1) return false;
        connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        int on = 1;
        setsockopt(connection_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return connection_ >= 0;
    }

    // Sends the bytes in segments of the given size, each a TCP segment of
    // its own (0: all at once).
    void send(const std::vector<std::uint8_t>& bytes, std::size_t segment = 0) {
        if (segment == 0) segment = bytes.size();
        for (std::size_t done = 0; done < bytes.size(); done += segment) {
            if (done > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const std::size_t part = std::min(segment, bytes.size() - done);
            if (::send(connection_, bytes.data() + done, part, MSG_NOSIGNAL) != static_cast<ssize_t>(part))
                throw std::runtime_error("send failed");
        }
    }

    // Exactly count bytes (within two seconds), or fewer when the other side
    // closed the connection.
    std::vector<std::uint8_t> receive(std::size_t count) {
        std::vector<std::uint8_t> bytes;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{connection_, POLLIN, 0};
            if (::poll(&ready, 1, 100) != 1) continue;
            std::uint8_t chunk[2048];
            const ssize_t n = ::recv(connection_, chunk, std::min(sizeof chunk, count - bytes.size()), 0);
            if (n <= 0) break;
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        return bytes;
    }

    void closeConnection() {
        if (connection_ >= 0) ::close(connection_);
        connection_ = -1;
    }

private:
    int listener_;
    int connection_ = -1;
    std::uint16_t port_ = 0;
};

// A directory-exchange message: header, then the words, then the text.
inline std::vector<std::uint8_t> dirExBytes(std::uint16_t type, const std::vector<std::uint16_t>& words,
                                            const std::u16string& text = {}, int declaredLength = -1) {
    const std::size_t payload = 2 * (words.size() + text.size());
    const std::uint16_t length = declaredLength >= 0 ? static_cast<std::uint16_t>(declaredLength)
                                                     : static_cast<std::uint16_t>(payload);
    std::vector<std::uint8_t> bytes = {0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(length >> 8),
                                       static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(type >> 8),
                                       static_cast<std::uint8_t>(type), 0, 0};
    auto put = [&bytes](std::uint16_t unit) {
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
        bytes.push_back(static_cast<std::uint8_t>(unit));
    };
    for (auto word : words) put(word);
    for (auto unit : text) put(static_cast<std::uint16_t>(unit));
    return bytes;
}
