// A WLAN handset simulated on the loopback network of the test process and
// paired in the sandbox registry, and helpers to look at what it stores.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LoopbackNet.h"
#include "core/ABSinks.h"
#include "core/WinRegistry.h"
#include "handsetsim/HandsetSimulator.h"
#include "handsetsim/PhoneBook.h"
#include "phonesettings/PairingSettings.h"

namespace wlantest {

inline constexpr const char* kMac = "00:01:3E:00:00:01";
inline constexpr const char* kPin = "739164";

// Pairs the handset in the Corporate list with its PIN protected.
inline void pairHandset(const std::string& mac, const std::string& pin, const std::string& friendly = "Paired",
                        const char* list = kCorporateWlanDevicesKey) {
    const std::string path = std::string(list) + "\\" + mac;
    writeProtectedPin(path, pin);
    Win::Registry::Key key(HKEY_CURRENT_USER, path, true, KEY_WRITE);
    key.set("Friendly", REG_SZ, reinterpret_cast<const BYTE*>(friendly.c_str()),
            static_cast<DWORD>(friendly.size() + 1));
}

inline void unpairHandset(const std::string& mac, const char* list = kCorporateWlanDevicesKey) {
    RegDeleteTreeA(HKEY_CURRENT_USER, (std::string(list) + "\\" + mac).c_str());
}

// The handset's fields of entry i: first and last name, a home number of
// the Ip kind, the other numbers empty.
inline std::vector<std::string> seedFields(int i) {
    return {"First" + std::to_string(i), "Last" + std::to_string(i), "0301" + std::to_string(i), "1", "", "0", "",
            "0", "0", "0"};
}

// Writes the simulator's phone-book file with entries 1..count.
inline void seedPhoneBook(const handsetsim::HandsetConfig& config, int count) {
    std::ofstream out(config.phoneBook, std::ios::binary | std::ios::trunc);
    out << "Index";
    for (const auto& column : config.columns) out << "\t" << column;
    out << "\n";
    for (int i = 1; i <= count; ++i) {
        out << i;
        for (const auto& field : seedFields(i)) out << "\t" << field;
        out << "\n";
    }
}

inline std::map<std::uint16_t, handsetsim::Fields> phoneBookFile(const handsetsim::HandsetConfig& config) {
    return handsetsim::PhoneBook::readFile(config.phoneBook, config.columns);
}

// A protected handset with the PIN, on this test's loopback network.
inline handsetsim::HandsetConfig protectedHandset(const LoopbackNet& net, int entries = 0) {
    auto config = net.config(1, kMac);
    config.friendlyName = "Desk phone";
    config.passwordActive = true;
    config.pin = kPin;
    config.capacity = 5000;
    if (entries > 0) seedPhoneBook(config, entries);
    return config;
}

// What a command reports, from any thread.
class CommandEvents : public AB::CommandSink {
public:
    void finished(ABCommandResult result) override {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_.push_back(result);
    }
    void progress(int val, int size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        progress_.emplace_back(val, size);
    }
    std::vector<std::pair<int, int>> progress() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return progress_;
    }
    std::vector<ABCommandResult> finished() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return finished_;
    }
private:
    mutable std::mutex mutex_;
    std::vector<std::pair<int, int>> progress_;
    std::vector<ABCommandResult> finished_;
};

}  // namespace wlantest
