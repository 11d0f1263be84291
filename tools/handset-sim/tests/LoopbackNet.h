// A small network of this test process's own on 127.0.0.0/8: one injected
// adapter 127.a.b.1/24 (a, b from the process id, so that parallel tests
// never meet), the handsets at .2, .3 ..., the directed broadcast .255, and
// the per-user multicast setting pointed at .250, where the handsets listen
// as if it were the group.
#pragma once

#include <unistd.h>

#include <string>

#include "handsetsim/HandsetConfig.h"
#include "platform/net.h"
#include "platform/registry.h"
#include "testsupport/Sandbox.h"

class LoopbackNet {
public:
    LoopbackNet()
        : base_("127." + std::to_string(1 + (getpid() >> 8) % 250) + "." + std::to_string(getpid() % 256) + "."),
          adapters_({{"lo-test", local(), "255.255.255.0", "0.0.0.0", {2, 0, 0, 0, 0, 1}}}) {
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Norvane\\Borealis\\Multicast", 0, nullptr, 0, KEY_WRITE, nullptr,
                        &key, nullptr);
        const std::string value = group();
        RegSetValueExA(key, "MulticastAddress", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
        RegCloseKey(key);
    }

    std::string local() const { return base_ + "1"; }
    std::string handset(int n) const { return base_ + std::to_string(1 + n); }
    std::string broadcast() const { return base_ + "255"; }
    std::string group() const { return base_ + "250"; }

    // Handset n on this network, with its phone book in a fresh folder.
    handsetsim::HandsetConfig config(int n, const std::string& mac) const {
        handsetsim::HandsetConfig c;
        c.mac = mac;
        c.ip = handset(n);
        c.bindAddresses = {c.ip, broadcast(), group()};
        c.phoneBook = testsupport::freshDir("handset") / "phonebook.txt";
        return c;
    }

private:
    std::string base_;
    platform::ScopedAdapterList adapters_;
};
