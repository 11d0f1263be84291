// What the other end of a TCP connection has not read yet, when that end is
// a socket of this machine.
#pragma once

#include <optional>

namespace handsetsim {

// True when every byte sent on the connection has reached the peer and the
// peer's program has read it; false while some is under way or unread;
// nothing when the peer is not a socket of the calling thread's network
// namespace (another machine) or the kernel's table cannot be read.
std::optional<bool> peerHasReadEverything(int fd);

}  // namespace handsetsim
