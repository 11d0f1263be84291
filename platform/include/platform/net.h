// Sockets and the local adapter list.
//
// The sockets are the POSIX ones; this header adds the few names of the
// other system's socket library that callers use (SOCKET, closesocket,
// WSAStartup, WSAGetLastError with its WSAE* codes) and the adapter list of
// GetAdaptersInfo, read from getifaddrs. Tests replace the adapter list with
// ScopedAdapterList so that nothing ever reaches a real interface.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;
inline constexpr int SD_RECEIVE = SHUT_RD;
inline constexpr int SD_SEND = SHUT_WR;
inline constexpr int SD_BOTH = SHUT_RDWR;

inline constexpr WORD MAKEWORD(BYTE low, BYTE high) { return static_cast<WORD>(low | (high << 8)); }

struct WSADATA {
    WORD wVersion = 0;
    WORD wHighVersion = 0;
};

// Nothing to start on this system; the calls are kept so that every open
// is paired with its cleanup as callers expect. Both answer 0.
int WSAStartup(WORD version, WSADATA* data);
int WSACleanup();
// The last socket error of the calling thread (errno) as a WSAE* code.
int WSAGetLastError();
int closesocket(SOCKET s);

inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAESOCKTNOSUPPORT = 10044;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSANOTINITIALISED = 10093;

// Maps an errno value to its WSAE* code (unknown values pass through).
int wsaErrorFromErrno(int error);

// --- adapters ----------------------------------------------------------------

inline constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
inline constexpr DWORD ERROR_NO_DATA = 232;
inline constexpr std::size_t MAX_ADAPTER_NAME_LENGTH = 256;
inline constexpr std::size_t MAX_ADAPTER_ADDRESS_LENGTH = 8;

struct IP_ADDRESS_STRING {
    char String[16];
};
using IP_MASK_STRING = IP_ADDRESS_STRING;

struct IP_ADDR_STRING {
    IP_ADDR_STRING* Next;
    IP_ADDRESS_STRING IpAddress;
    IP_MASK_STRING IpMask;
    DWORD Context;
};

struct IP_ADAPTER_INFO {
    IP_ADAPTER_INFO* Next;
    DWORD ComboIndex;
    char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
    UINT AddressLength;
    BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
    DWORD Index;
    IP_ADDR_STRING IpAddressList;
    IP_ADDR_STRING GatewayList;
};

// Fills the caller's buffer with a linked list of the IPv4 adapters, all in
// that one buffer. When the buffer is missing or too small, writes the size
// it needs into *size and answers ERROR_BUFFER_OVERFLOW; ERROR_NO_DATA when
// there is no adapter; ERROR_SUCCESS otherwise.
DWORD GetAdaptersInfo(IP_ADAPTER_INFO* info, ULONG* size);

namespace platform {

// One IPv4 address of one adapter, as GetAdaptersInfo reports it.
struct AdapterAddress {
    std::string name;       // the interface name
    std::string ip;         // dotted
    std::string mask;       // dotted
    std::string gateway;    // dotted, "0.0.0.0" when none is known
    std::vector<BYTE> mac;  // hardware address, may be empty
};

// The adapter list of the machine (getifaddrs, up interfaces with an IPv4
// address, loopback excluded), or the one a ScopedAdapterList installed.
std::vector<AdapterAddress> localAdapters();

// The machine's own adapter list, where a scope asks for it back. (Not
// made from empty braces, so that ScopedAdapterList({}) stays the empty list.)
struct MachineAdapters {
    struct Tag {};
    explicit constexpr MachineAdapters(Tag) {}
};
inline constexpr MachineAdapters kMachineAdapters{MachineAdapters::Tag{}};

// While one lives, GetAdaptersInfo answers the given list (process-wide),
// or the machine's own where a scope around it had replaced that.
class ScopedAdapterList {
public:
    explicit ScopedAdapterList(std::vector<AdapterAddress> adapters);
    explicit ScopedAdapterList(MachineAdapters);
    ~ScopedAdapterList();
    ScopedAdapterList(const ScopedAdapterList&) = delete;
    ScopedAdapterList& operator=(const ScopedAdapterList&) = delete;

private:
    std::vector<AdapterAddress> previous_;
    bool hadPrevious_ = false;
};

}  // namespace platform
