// Networks of this test process's own on 127.0.0.0/8: within 127.a.b.0/24
// (a, b from the process id, so that parallel tests never meet), network k
// is the /26 from 64k, with an injected adapter at 64k+1, handsets from
// 64k+2 and its directed broadcast at 64k+63. The per-user multicast
// setting points at .250, where the handsets listen as if it were the group.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "handsetsim/HandsetConfig.h"
#include "platform/net.h"
#include "platform/registry.h"
#include "testsupport/Sandbox.h"

class LoopbackNets {
public:
    explicit LoopbackNets(int count = 1)
        : base_("127." + std::to_string(1 + (getpid() >> 8) % 250) + "." + std::to_string(getpid() % 256) + "."),
          adapters_(adapterList(base_, count)) {
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Norvane\\Borealis\\Multicast", 0, nullptr, 0, KEY_WRITE, nullptr,
                        &key, nullptr);
        const std::string value = group();
        RegSetValueExA(key, "MulticastAddress", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
        RegCloseKey(key);
    }

    std::string local(int net = 0) const { return at(64 * net + 1); }
    std::string handset(int n, int net = 0) const { return at(64 * net + 1 + n); }
    std::string broadcast(int net = 0) const { return at(64 * net + 63); }
    std::string group() const { return at(250); }
    std::string unused() const { return at(240); }

    // Handset n of a network, listening on its own, the broadcast and the
    // group address.
    handsetsim::HandsetConfig config(int n, const std::string& mac, int net = 0) const {
        handsetsim::HandsetConfig c;
        c.mac = mac;
        c.ip = handset(n, net);
        c.bindAddresses = {c.ip, broadcast(net), group()};
        c.phoneBook = testsupport::freshDir("handset") / "phonebook.txt";
        return c;
    }

private:
    std::string at(int host) const { return base_ + std::to_string(host); }
    static std::vector<platform::AdapterAddress> adapterList(const std::string& base, int count) {
        std::vector<platform::AdapterAddress> list;
        for (int k = 0; k < count; ++k)
            list.push_back({"lo-test" + std::to_string(k), base + std::to_string(64 * k + 1), "255.255.255.192",
                            "0.0.0.0", {2, 0, 0, 0, 0, static_cast<BYTE>(k + 1)}});
        return list;
    }

    std::string base_;
    platform::ScopedAdapterList adapters_;
};
