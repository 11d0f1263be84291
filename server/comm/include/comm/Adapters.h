// The local IPv4 adapters, and whether an address lies in reach of one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace comm {

struct AdapterInfo {
    std::string ipAddress;
    std::string subnetMask;
    std::string broadcastAddress;  // IP address OR NOT mask
    std::string gateway;           // the adapter's first default gateway
    std::string macAddress;        // six bytes as "xx:xx:xx:xx:xx:xx"
};

// Two lower-case hexadecimal digits.
std::string ByteToHex(std::uint8_t byte);

// One record per IP address of each adapter, in the system's order; empty
// when the list cannot be read.
std::vector<AdapterInfo> EnumerateAdapters();

// True when every bit set in the peer address is also set in the broadcast
// address of at least one local adapter address.
bool FindAdapterForAddress(const std::string& peer);

// Four decimal numbers of at most 255, separated by dots, nothing else.
// Addresses that come from the network are used only in this form: a name
// would be resolved, and a malformed text read by inet_addr turns into the
// broadcast address.
bool IsDottedQuad(const std::string& text);

}  // namespace comm
