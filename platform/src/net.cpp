/*
 * Offers Winsock-style calls over POSIX sockets and lists the machine's IPv4 adapters. Socket
 * errors are taken from errno and translated through one table. Adapter queries go through
 * localAdapters, which returns the list installed by a ScopedAdapterList if there is one and
 * otherwise asks the kernel. GetAdaptersInfo groups that list by interface name and lays it out,
 * linked by pointers, in the caller's single buffer.
 */
#include "platform/net.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

int WSAStartup(WORD version, WSADATA* data) {
    // There is no library to load, so the call only reports versions: the requested one is echoed
    // and 2.2 is given as the highest.
    if (data) {
        data->wVersion = version;
        data->wHighVersion = MAKEWORD(2, 2);
    }
    return 0;
}

int WSACleanup() { return 0; }

int closesocket(SOCKET s) { return ::close(s); }

int wsaErrorFromErrno(int error) {
    // Several errno values may share one code: EPERM joins EACCES, and EPIPE is reported as a
    // reset connection. EAGAIN needs no entry because on Linux it equals EWOULDBLOCK.
    static const std::map<int, int> table = {
        {EINTR, WSAEINTR},
        {EACCES, WSAEACCES},
        {EPERM, WSAEACCES},
        {EFAULT, WSAEFAULT},
        {EINVAL, WSAEINVAL},
        {EMFILE, WSAEMFILE},
        {ENFILE, WSAEMFILE},
        {EWOULDBLOCK, WSAEWOULDBLOCK},
        {EINPROGRESS, WSAEINPROGRESS},
        {EALREADY, WSAEALREADY},
        {EBADF, WSAENOTSOCK},
        {ENOTSOCK, WSAENOTSOCK},
        {EMSGSIZE, WSAEMSGSIZE},
        {EPROTOTYPE, WSAEPROTOTYPE},
        {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
        {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
        {EOPNOTSUPP, WSAEOPNOTSUPP},
        {EAFNOSUPPORT, WSAEAFNOSUPPORT},
        {EADDRINUSE, WSAEADDRINUSE},
        {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
        {ENETDOWN, WSAENETDOWN},
        {ENETUNREACH, WSAENETUNREACH},
        {ENETRESET, WSAENETRESET},
        {ECONNABORTED, WSAECONNABORTED},
        {ECONNRESET, WSAECONNRESET},
        {EPIPE, WSAECONNRESET},
        {ENOBUFS, WSAENOBUFS},
        {ENOMEM, WSAENOBUFS},
        {EISCONN, WSAEISCONN},
        {ENOTCONN, WSAENOTCONN},
        {ESHUTDOWN, WSAESHUTDOWN},
        {ETIMEDOUT, WSAETIMEDOUT},
        {ECONNREFUSED, WSAECONNREFUSED},
        {EHOSTUNREACH, WSAEHOSTUNREACH},
    };
    auto it = table.find(error);
    // A number without an entry passes through unchanged, so 0 stays 0.
    return it == table.end() ? error : it->second;
}

// Reads errno as it stands now, so it must be called straight after the failing call, before
// another library call changes it.
int WSAGetLastError() { return wsaErrorFromErrno(errno); }

namespace platform {
namespace {

std::mutex& overrideLock() {
    static std::mutex lock;
    return lock;
}

// No value means the real interfaces are used; an empty list is a real override that says there
// are no adapters. Access needs overrideLock().
std::optional<std::vector<AdapterAddress>>& adapterOverride() {
    static std::optional<std::vector<AdapterAddress>> list;
    return list;
}

std::string dotted(const sockaddr* address) {
    // A missing netmask or an address of another family gives the all-zero text instead of
    // failing.
    if (!address || address->sa_family != AF_INET) return "0.0.0.0";
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    return text;
}

// The default gateway of each interface, from the kernel's routing table.
std::map<std::string, std::string> defaultGateways() {
    std::map<std::string, std::string> gateways;
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line);  // column titles
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway;
        if (!(fields >> name >> destination >> gateway)) continue;
        // An all-zero destination marks a default route; the first one listed for an interface is
        // kept.
        if (destination != "00000000" || gateways.count(name)) continue;
        in_addr address{};
        // The kernel prints the address word as it lies in memory, so the parsed number is already
        // in network order. On a little-endian machine "0100000A" is stored as the bytes 0A 00 00
        // 01, and a byte swap would reverse them.
        address.s_addr = static_cast<in_addr_t>(std::stoul(gateway, nullptr, 16));
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address, text, sizeof text);
        gateways[name] = text;
    }
    return gateways;
}

std::vector<AdapterAddress> systemAdapters() {
    std::vector<AdapterAddress> result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return result;
    std::map<std::string, std::vector<BYTE>> macs;
    // Hardware addresses come as list entries of their own, so they are gathered by name before
    // the IPv4 entries are turned into adapters.
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        // sll_addr has room for 8 bytes while sll_halen may name a longer address, hence the
        // limit.
        macs[entry->ifa_name].assign(link->sll_addr, link->sll_addr + std::min<int>(link->sll_halen, 8));
    }
    const auto gateways = defaultGateways();
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        // Loopback interfaces and those that are down are left out.
        if ((entry->ifa_flags & IFF_LOOPBACK) || !(entry->ifa_flags & IFF_UP)) continue;
        AdapterAddress adapter;
        adapter.name = entry->ifa_name;
        adapter.ip = dotted(entry->ifa_addr);
        adapter.mask = dotted(entry->ifa_netmask);
        auto gateway = gateways.find(adapter.name);
        adapter.gateway = gateway == gateways.end() ? "0.0.0.0" : gateway->second;
        // An interface without a hardware address gets an empty vector from the map.
        adapter.mac = macs[adapter.name];
        // One element per IPv4 address: an interface with two addresses appears twice under the
        // same name.
        result.push_back(std::move(adapter));
    }
    freeifaddrs(list);
    return result;
}

void copyText(char (&target)[16], const std::string& text) {
    // Zeroing first guarantees a terminator: at most 15 characters are copied into the 16.
    std::memset(target, 0, sizeof target);
    std::memcpy(target, text.data(), std::min(text.size(), sizeof target - 1));
}

}  // namespace

std::vector<AdapterAddress> localAdapters() {
    {
        // The override is copied under the lock; the kernel is asked only after the lock is
        // released.
        std::lock_guard<std::mutex> guard(overrideLock());
        if (adapterOverride()) return *adapterOverride();
    }
    return systemAdapters();
}

ScopedAdapterList::ScopedAdapterList(std::vector<AdapterAddress> adapters) {
    std::lock_guard<std::mutex> guard(overrideLock());
    // Keeps the outer override so that nested lists can be restored, which works only if they end
    // in reverse order of creation.
    if (adapterOverride()) {
        hadPrevious_ = true;
        previous_ = *adapterOverride();
    }
    adapterOverride() = std::move(adapters);
}

ScopedAdapterList::ScopedAdapterList(MachineAdapters) {
    std::lock_guard<std::mutex> guard(overrideLock());
    if (adapterOverride()) {
        hadPrevious_ = true;
        previous_ = *adapterOverride();
    }
    // Lifts any override, so the real interfaces are visible while this object lives.
    adapterOverride().reset();
}

ScopedAdapterList::~ScopedAdapterList() {
    std::lock_guard<std::mutex> guard(overrideLock());
    // hadPrevious_ tells an earlier override with an empty list from no override at all.
    if (hadPrevious_)
        adapterOverride() = previous_;
    else
        adapterOverride().reset();
}

}  // namespace platform

// Each adapter (one interface name) becomes one record whose address list
// holds all of its IPv4 addresses, as the other system reports them.
DWORD GetAdaptersInfo(IP_ADAPTER_INFO* info, ULONG* size) {
    if (!size) return ERROR_INVALID_PARAMETER;
    // byName keeps pointers into this vector, so it must stay unchanged until the records are
    // filled.
    const auto adapters = platform::localAdapters();
    if (adapters.empty()) return ERROR_NO_DATA;
    std::vector<std::string> names;
    std::map<std::string, std::vector<const platform::AdapterAddress*>> byName;
    for (const auto& adapter : adapters) {
        // names keeps the order of first appearance, which iterating over the map would lose;
        // records and their Index follow it.
        if (!byName.count(adapter.name)) names.push_back(adapter.name);
        byName[adapter.name].push_back(&adapter);
    }
    // Each record already contains room for one address, so only further ones need space. Three
    // addresses on two interfaces take two records and one extra IP_ADDR_STRING.
    const std::size_t extraAddresses = adapters.size() - names.size();
    const std::size_t needed = names.size() * sizeof(IP_ADAPTER_INFO) + extraAddresses * sizeof(IP_ADDR_STRING);
    // A caller may pass null first to learn the size. Nothing is written to info in this case.
    if (!info || *size < needed) {
        *size = static_cast<ULONG>(needed);
        return ERROR_BUFFER_OVERFLOW;
    }
    std::memset(static_cast<void*>(info), 0, needed);
    auto* records = info;
    // The extra address slots follow the last record in the same buffer, so the caller has one
    // block to free.
    auto* spare = reinterpret_cast<IP_ADDR_STRING*>(records + names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        IP_ADAPTER_INFO& record = records[i];
        const auto& members = byName[names[i]];
        record.Next = i + 1 < names.size() ? &records[i + 1] : nullptr;
        record.Index = static_cast<DWORD>(i + 1);
        std::strncpy(record.AdapterName, names[i].c_str(), MAX_ADAPTER_NAME_LENGTH);
        // Hardware address and gateway belong to the interface, so its first entry speaks for all
        // of them.
        const auto& mac = members.front()->mac;
        record.AddressLength = static_cast<UINT>(std::min(mac.size(), MAX_ADAPTER_ADDRESS_LENGTH));
        // An adapter without a hardware address (loopback, a tunnel) has an
        // empty vector, whose data() may be null: memcpy must not see it.
        std::copy_n(mac.begin(), record.AddressLength, record.Address);
        platform::copyText(record.GatewayList.IpAddress.String, members.front()->gateway);
        platform::copyText(record.GatewayList.IpMask.String, "255.255.255.255");
        IP_ADDR_STRING* slot = &record.IpAddressList;
        for (std::size_t k = 0; k < members.size(); ++k) {
            // The first address fills the slot inside the record, later ones are chained from the
            // spare area. The last Next stays null from the memset.
            if (k > 0) {
                slot->Next = spare;
                slot = spare++;
            }
            platform::copyText(slot->IpAddress.String, members[k]->ip);
            platform::copyText(slot->IpMask.String, members[k]->mask);
        }
    }
    return ERROR_SUCCESS;
}
