/*
 * Turns a numeric WSAE* socket error into an English sentence for the error lines, such as the one
 * SockReceiver writes when it drops a datagram that is too long. The lookup works on a fixed table
 * and gives a general text for a code that is not in it, so a caller can pass whatever code it has
 * without checking first.
 */
#include <map>

#include "comm/Sock.h"

namespace comm {

// The text depends on the code alone and not on the call that failed. Several entries describe
// just one cause of their code: 10022 speaks of a socket already bound, though an invalid argument
// elsewhere gives the same code. Log the failed operation next to the text.
std::string WsaErrorText(int code) {
    // Built on the first call and only read afterwards. The language makes that first
    // initialization happen once even when several threads arrive together, so no lock is needed.
    // A code listed twice would keep its first text. Some texts end in a space, which is returned
    // with them.
    static const std::map<int, std::string> texts = {
        {10004, "A blocking Windows Sockets 1.1 call was canceled through WSACancelBlockingCall."},
        {10013,
         "Attempt to connect datagram socket to broadcast address failed because setsockopt option SO_BROADCAST "
         "is not enabled."},
        {10014,
         "The name or namelen parameter is not a valid part of the user address space, the namelen parameter is "
         "too small, the name parameter contains an incorrect address format for the associated address family, "
         "or the first two bytes of the memory block specified by name does not match the address family "
         "associated with the socket descriptor s."},
        {10022, "The socket is already bound to an address."},
        {10024, "No more socket descriptors are available."},
        {10035, "The socket is marked as nonblocking and no connections are present to be accepted. "},
        {10036,
         "A blocking Windows Sockets 1.1 call is in progress, or the service provider is still processing a "
         "callback function."},
        {10037, "A nonblocking connect call is in progress on the specified socket. "},
        {10038, "The descriptor is not a socket."},
        {10040, "The message was too large to fit into the specified buffer and was truncated. "},
        {10041, "The specified protocol is the wrong type for this socket."},
        {10043, "The specified protocol is not supported."},
        {10044, "The specified socket type is not supported in this address family."},
        {10045, "The referenced socket is not a type that supports connection-oriented service. "},
        {10047, "The specified address family is not supported."},
        {10048,
         "A process on the computer is already bound to the same fully-qualified address and the socket has not "
         "been marked to allow address reuse with SO_REUSEADDR. For example, the IP address and port are bound in "
         "the af_inet case). (See the SO_REUSEADDR socket option under setsockopt."},
        {10049, "The specified address is not a valid address for this computer."},
        {10050, "The network subsystem has failed."},
        {10051, "The network cannot be reached from this host at this time. "},
        {10052,
         "The connection has been broken due to the keep-alive activity detecting a failure while the operation "
         "was in progress. "},
        {10053,
         "The virtual circuit was terminated due to a time-out or other failure. The application should close "
         "the socket as it is no longer usable. "},
        {10054,
         "The virtual circuit was reset by the remote side executing a hard or abortive close. The application "
         "should close the socket as it is no longer usable. On a UPD-datagram socket this error would indicate "
         "that a previous send operation resulted in an ICMP \"Port Unreachable\" message. "},
        {10055, "Not enough buffers available, too many connections."},
        {10056, "The socket is already connected (connection-oriented sockets only). "},
        {10057, "The socket is not connected. "},
        {10058,
         "The socket has been shut down; it is not possible to receive on a socket after shutdown has been "
         "invoked with how set to SD_RECEIVE or SD_BOTH. "},
        {10060, "Attempt to connect timed out without establishing a connection. "},
        {10061, "The attempt to connect was forcefully rejected. "},
        {10065, "The remote host cannot be reached from this host at this time. "},
        {10093, "A successful WSAStartup call must occur before using this function."},
    };
    // Uses find() because the map is const, and operator[] would insert an empty text for an
    // unknown code.
    auto it = texts.find(code);
    // Returns a copy, so the caller may change it. For example, 10040 gives the text about a
    // message too large for the buffer, while 0 has no entry and gives "Error: unknown".
    return it == texts.end() ? "Error: unknown" : it->second;
}

}  // namespace comm
