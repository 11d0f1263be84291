// The phone simulator on a pseudo-terminal with every wait of the serial
// stack and of the phone-book link shortened, and a link to it.
#pragma once

#include <atomic>
#include <memory>

#include "SerialFixture.h"
#include "comm/ComApi2Layer.h"
#include "comm/ComPipeLayer.h"
#include "ktl500/DirExchange.h"

namespace ktl500test {

using namespace serialtest;

inline comm::SerialTimings linkTimings() {
    comm::SerialTimings t = shortTimings();
    t.linkOpenSeconds = 1;
    t.linkReadSeconds = 1;
    t.linkWriteSeconds = 1;
    t.linkKeepAliveSeconds = 1;
    t.linkClosePause = 20ms;
    t.linkStopPause = 20ms;
    return t;
}

struct CountingListener : ktl500::DisconnectionListenerSink {
    void onDisconnected() override { ++calls; }
    std::atomic<int> calls{0};
};

class LinkFixture : public SerialFixture {
protected:
    explicit LinkFixture(phonesim::PhoneOptions options = {}) : SerialFixture(std::move(options)) {}

    std::unique_ptr<KTLDirExchange> makeLink() {
        return std::make_unique<KTLDirExchange>(
            std::make_unique<comm::ComApi2Layer>(std::make_unique<comm::ComPipeLayer>(openPort(), 0)), &listener_);
    }

    comm::ScopedSerialTimings linkTimings_{linkTimings()};
    CountingListener listener_;
};

inline phonesim::PhoneOptions bookOf(std::vector<std::string> entries) {
    phonesim::PhoneOptions options;
    options.entries = std::move(entries);
    return options;
}

}  // namespace ktl500test
