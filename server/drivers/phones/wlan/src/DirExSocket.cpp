/*
 * Opens a TCP connection to the handset on construction and throws when that fails, so an instance
 * starts out connected; the messagers it makes share its socket.
 */
#include "wlan/DirExSocket.h"

#include "platform/messages.h"

using comm::AbortableRegistry;
using comm::Sock;
using comm::SockProtocol;
using comm::SockRole;

namespace wlan {

DirExSocket::DirExSocket(std::uint16_t port, const std::string& address)
    : sock_(std::make_shared<Sock>(SockProtocol::Tcp, SockRole::Client, port, address)) {
    if (sock_->open() != 0) throw DirExSocketException("Cant't connect to: " + address);
}

DirExSocket::~DirExSocket() {
    if (!sock_->isOpen()) return;
    // The pause gives the close message time to go out before the socket is released.
    sock_->send({buildCloseMessage(kCloseByPc), 0, ""});
    Sleep(200);
}

std::shared_ptr<DirExMessager> DirExSocket::messager(AbortableRegistry* registry) {
    if (!sock_->isOpen()) throw DirExSocketException("Socket not connected");
    return std::make_shared<DirExMessager>(sock_, kMessagerTimeoutSeconds, registry);
}

}  // namespace wlan
