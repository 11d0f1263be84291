/*
 * Lists the machine's IPv4 addresses with mask, gateway and MAC address, and tests a peer against
 * them. Each question reads the system's table again, so the answers follow adapters that come and
 * go. A failed query gives an empty list rather than an exception, and a peer then matches
 * nothing.
 */
#include "comm/Adapters.h"

#include <memory>

#include "platform/net.h"

namespace comm {

std::string ByteToHex(std::uint8_t byte) {
    static const char kDigits[] = "0123456789abcdef";
    return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

bool IsDottedQuad(const std::string& text) {
    in_addr address{};
    // inet_pton takes exactly the dotted-quad form: no octal, hexadecimal
    // or shortened forms, no trailing text.
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

namespace {

std::string broadcastOf(const std::string& ip, const std::string& mask) {
    in_addr address{};
    address.s_addr = inet_addr(ip.c_str()) | ~inet_addr(mask.c_str());
    return inet_ntoa(address);
}

std::string macText(const IP_ADAPTER_INFO& adapter) {
    std::string text;
    for (UINT i = 0; i < adapter.AddressLength && i < 6; ++i) {
        if (i > 0) text += ':';
        text += ByteToHex(adapter.Address[i]);
    }
    return text;
}

}  // namespace

std::vector<AdapterInfo> EnumerateAdapters() {
    std::vector<AdapterInfo> result;
    ULONG size = 0;
    // Asked without a buffer, the call only reports the size it needs; any other result, such as
    // that of a machine with no adapters, ends in an empty list.
    if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW) return result;
    // IP_ADAPTER_INFO-aligned storage of the size the system asked for.
    std::vector<IP_ADAPTER_INFO> storage(size / sizeof(IP_ADAPTER_INFO) + 1);
    size = static_cast<ULONG>(storage.size() * sizeof(IP_ADAPTER_INFO));
    if (GetAdaptersInfo(storage.data(), &size) != ERROR_SUCCESS) return result;
    for (const IP_ADAPTER_INFO* adapter = storage.data(); adapter; adapter = adapter->Next) {
        // An adapter with several addresses yields one entry for each, all with its first gateway
        // and its MAC address.
        for (const IP_ADDR_STRING* address = &adapter->IpAddressList; address; address = address->Next) {
            AdapterInfo info;
            info.ipAddress = address->IpAddress.String;
            info.subnetMask = address->IpMask.String;
            info.broadcastAddress = broadcastOf(info.ipAddress, info.subnetMask);
            info.gateway = adapter->GatewayList.IpAddress.String;
            info.macAddress = macText(*adapter);
            result.push_back(std::move(info));
        }
    }
    return result;
}

bool FindAdapterForAddress(const std::string& peer) {
    const in_addr_t peerAddress = inet_addr(peer.c_str());
    for (const auto& adapter : EnumerateAdapters()) {
        const in_addr_t broadcast = inet_addr(adapter.ipAddress.c_str()) | ~inet_addr(adapter.subnetMask.c_str());
        if ((peerAddress & broadcast) == peerAddress) return true;
    }
    return false;
}

}  // namespace comm
