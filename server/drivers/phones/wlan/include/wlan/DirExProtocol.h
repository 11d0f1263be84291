// The directory exchange spoken with a WLAN handset's phone-book service:
// message types, the words they carry, the errors of the protocol, and the
// table of number columns through which a handset's phone numbers become
// one property per number kind.
#pragma once

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "comm/ByteBuffer.h"

namespace wlan {

enum DirExMessageType : std::uint16_t {
    ST_DIREX_CLOSE = 0,
    ST_DIREX_HELLO = 1,
    ST_DIREX_HELLO_RESPONSE = 2,
    ST_DIREX_LOGON = 7,
    ST_DIREX_LOGON_RESPONSE = 8,
    ST_DIREX_READ = 32,
    ST_DIREX_READ_RESPONSE = 33,
    ST_DIREX_WRITE = 34,
    ST_DIREX_WRITE_RESPONSE = 35,
    ST_DIREX_DELETE = 36,
    ST_DIREX_DELETE_RESPONSE = 37,
    ST_DIREX_STATISTIC = 39,
    ST_DIREX_STATISTIC_RESPONSE = 40,
};

// A whole message is at most 1024 bytes.
inline constexpr std::uint16_t kDirExMaxPayload = 1012;
// The smallest payload of a type, or -1 for a type this side does not know.
int dirExMinimumPayload(std::uint16_t type);

inline constexpr std::uint16_t kCloseByPc = 0x1308;
inline constexpr std::uint16_t kCloseByHandset = 0x1105;

inline constexpr std::uint16_t kLogonFailed = 0x1104;
inline constexpr std::uint16_t kLogonWrongUser = 0x1107;
inline constexpr std::uint16_t kLogonWrongPassword = 0x1108;

inline constexpr std::uint16_t kReadAll = 0xFFAA;
inline constexpr std::uint16_t kReadMore = 1;
inline constexpr std::uint16_t kReadGeneralError = 15;
inline constexpr std::uint16_t kReadNoMore = 16;

inline constexpr std::uint16_t ST_DIREX_STATISTIC_OK = 0;

inline constexpr int kLogonFieldSize = 40;
inline constexpr int kMessagerTimeoutSeconds = 5;

class MessagerException : public std::runtime_error {
public:
    explicit MessagerException(const std::string& what) : std::runtime_error(what) {}
};

class TimeOutException : public MessagerException {
public:
    TimeOutException() : MessagerException("Time out") {}
};

class DirExSocketException : public std::runtime_error {
public:
    explicit DirExSocketException(const std::string& what) : std::runtime_error(what) {}
};

// A number column of the handset's rows and the type column after it that
// holds the number's kind. The kinds are those the statistic gave a length.
struct NumberColumn {
    std::string name;
    std::string typeColumn;
    std::set<int> kinds;
};
using NumberColumnTable = std::vector<NumberColumn>;

// The three number columns every handset may have, with no kind yet.
NumberColumnTable defaultNumberColumns();
const NumberColumn* findNumberColumn(const NumberColumnTable& table, const std::string& name);
NumberColumn* findNumberColumn(NumberColumnTable& table, const std::string& name);

// 0 "Inter", 1 "Ip", 2 "Uri", any other kind its decimal number.
std::string numberKindSuffix(int kind);

// Whether the bytes begin with a close message of the handset (0x1105 or
// 0x1308).
bool isCloseMessage(const comm::ByteBuffer& bytes);
comm::ByteBuffer buildCloseMessage(std::uint16_t code);

}  // namespace wlan
