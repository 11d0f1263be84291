/*
 * Reads communication settings from the registry, each with a default for when it cannot be read,
 * and computes the handset logon digest.
 */
#include "comm/NetworkSettings.h"

#include "SettingsStore.h"
#include "comm/Md5.h"

namespace comm {

using comm_settings::Scope;

std::string GetMulticastAddress() {
    // The value is read into a 16-byte buffer: 15 characters and the zero.
    return comm_settings::readText(Scope::User, kMulticastKey, "MulticastAddress", 15).value_or("239.51.51.51");
}

std::uint32_t GetMulticastTTL() {
    // A stored 0 is returned as 0; the 3 applies only when no number can be read.
    return comm_settings::readNumber(Scope::User, kMulticastKey, "MulticastTTL").value_or(3);
}

std::string HandsetLogonConstant() {
    return comm_settings::readText(Scope::Machine, kHandsetProtocolKey, "LogonConstant", 64)
        .value_or(kDefaultHandsetLogonConstant);
}

std::uint32_t TaskRequestOriginProof() {
    return comm_settings::readNumber(Scope::Machine, kHandsetProtocolKey, "TaskOriginProof")
        .value_or(kDefaultTaskRequestOriginProof);
}

std::string HandsetLogonDigest(const std::string& pin, const std::string& constant) {
    // The two hex digests are joined as text, pin first, and digested again.
    return Md5Hex(Md5Hex(pin) + Md5Hex(constant));
}

}  // namespace comm
