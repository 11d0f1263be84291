// One simulated WLAN handset on given addresses and ports: it answers find
// queries with its description, task requests with the port of its
// directory-exchange service, and serves that exchange over TCP. It runs on
// a thread of its own from construction to destruction.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "handsetsim/HandsetConfig.h"
#include "handsetsim/PhoneBook.h"

namespace handsetsim {

struct Counters {
    int queries = 0;         // find queries that reached it
    int answers = 0;         // descriptions it sent
    int taskRequests = 0;    // task requests that reached it
    int logons = 0;          // log-ons accepted
    int refusedLogons = 0;   // log-ons refused (user, PIN or blocked)
    int dropped = 0;         // datagrams and messages it could not parse
};

class HandsetSimulator {
public:
    // Throws std::runtime_error when an address cannot be bound.
    explicit HandsetSimulator(HandsetConfig config);
    ~HandsetSimulator();
    HandsetSimulator(const HandsetSimulator&) = delete;
    HandsetSimulator& operator=(const HandsetSimulator&) = delete;

    const HandsetConfig& config() const;
    // The directory-exchange port, once a task request started the service.
    std::uint16_t servicePort() const;
    std::map<std::uint16_t, Fields> phoneBook() const;
    Counters counters() const;
    // The user name and password fields of the last log-on it received.
    std::pair<std::string, std::string> lastLogon() const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The handset's description answer: the XML text in ISO-8859-1.
std::string DescriptionXml(const HandsetConfig& config);

}  // namespace handsetsim
