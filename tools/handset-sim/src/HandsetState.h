// What the parts of one simulated handset share; guarded by `lock`.
#pragma once

#include <mutex>

#include "handsetsim/HandsetSimulator.h"

namespace handsetsim {

struct HandsetState {
    explicit HandsetState(HandsetConfig c) : config(std::move(c)), book(config.phoneBook, config.columns) {}

    const HandsetConfig config;
    mutable std::mutex lock;
    PhoneBook book;
    Counters counters;
    int pinRefusals = 0;         // blocked from the third on
    int taskRequestsIgnored = 0;
    std::uint16_t servicePort = 0;
    bool sessionActive = false;
    std::string lastUser, lastPassword;  // fields of the last log-on
};

}  // namespace handsetsim
