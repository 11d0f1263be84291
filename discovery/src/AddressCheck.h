// Addresses that come from the network are used only as IPv4 literals:
// a name would be resolved, and a malformed text read by inet_addr turns
// into the broadcast address.
#pragma once

#include <string>

namespace sandrik {

// Four decimal numbers of at most 255, separated by dots, nothing else.
bool isDottedQuad(const std::string& text);

}  // namespace sandrik
