// Settings of the handset network protocols, shared by everything that
// talks to a handset (drivers, the discovery server, the handset simulator).
#pragma once

#include <cstdint>
#include <string>

namespace comm {

// The handsets' discovery and task-request port.
inline constexpr std::uint16_t kHandsetDiscoveryPort = 5100;

// Per-user multicast group of the handset search, default "239.51.51.51";
// a value of 16 or more characters is not taken. Read at each call.
std::string GetMulticastAddress();
// Per-user time to live of the search's multicast datagrams, default 3.
std::uint32_t GetMulticastTTL();

// The 8-character constant mixed into the handset log-on digest. It must
// match the handsets' firmware, so it is a machine-wide setting with the
// firmware's value as default.
std::string HandsetLogonConstant();
inline constexpr const char* kDefaultHandsetLogonConstant = "Nv7Xq2Lp";

// The 32-bit value by which a handset accepts a task request as coming
// from this software; a setting like the log-on constant.
std::uint32_t TaskRequestOriginProof();
inline constexpr std::uint32_t kDefaultTaskRequestOriginProof = 0x4E564252;

// The handset log-on digest of a PIN: Md5Hex(Md5Hex(pin) + Md5Hex(constant)).
std::string HandsetLogonDigest(const std::string& pin, const std::string& constant);

// Registry key and value names of these settings.
inline constexpr const char* kMulticastKey = "Software\\Norvane\\Borealis\\Multicast";
inline constexpr const char* kHandsetProtocolKey = "Software\\Norvane\\Borealis\\Handsets";

}  // namespace comm
