// The TCP connection to a handset's phone-book service. Dropping it tells
// the handset goodbye.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "comm/Abortable.h"
#include "comm/Sock.h"
#include "wlan/DirExMessager.h"

namespace wlan {

class DirExSocket {
public:
    // Connects; throws DirExSocketException "Cant't connect to: " + address.
    DirExSocket(std::uint16_t port, const std::string& address);
    // Sends the close message and gives it 200 milliseconds while the
    // connection is still open.
    ~DirExSocket();
    DirExSocket(const DirExSocket&) = delete;
    DirExSocket& operator=(const DirExSocket&) = delete;

    // A new messager, with the usual time-out, registered in the registry.
    // Throws DirExSocketException "Socket not connected" once the connection
    // is gone.
    std::shared_ptr<DirExMessager> messager(comm::AbortableRegistry* registry);

    void addListener(comm::DataReaderSink* sink) { sock_->addListener(sink); }
    void removeListener(comm::DataReaderSink* sink) { sock_->removeListener(sink); }

private:
    std::shared_ptr<comm::Sock> sock_;
};

}  // namespace wlan
