// One directory-exchange connection of a simulated handset.
#pragma once

#include <cstdint>
#include <vector>

#include "HandsetState.h"
#include "comm/ByteBuffer.h"

namespace handsetsim {

// Message types of the directory exchange.
enum DirExType : std::uint16_t {
    DirExClose = 0,
    DirExHello = 1,
    DirExHelloResponse = 2,
    DirExLogon = 7,
    DirExLogonResponse = 8,
    DirExRead = 32,
    DirExReadResponse = 33,
    DirExWrite = 34,
    DirExWriteResponse = 35,
    DirExDelete = 36,
    DirExDeleteResponse = 37,
    DirExStatistic = 39,
    DirExStatisticResponse = 40,
};

inline constexpr std::uint16_t kLogonOk = 0;
inline constexpr std::uint16_t kLogonBlocked = 0x1104;
inline constexpr std::uint16_t kLogonWrongUser = 0x1107;
inline constexpr std::uint16_t kLogonWrongPassword = 0x1108;
inline constexpr std::uint16_t kCloseByHandset = 0x1105;
inline constexpr std::uint16_t kReadMore = 1;
inline constexpr std::uint16_t kReadLast = 0;
inline constexpr std::uint16_t kReadNoMore = 16;
inline constexpr std::uint16_t kReadGeneralError = 15;
inline constexpr std::uint16_t kReadAll = 0xFFAA;
inline constexpr std::uint16_t kStatusFailed = 1;
inline constexpr std::uint16_t kStatusFull = 2;

class DirExSession {
public:
    DirExSession(int fd, HandsetState& state);
    ~DirExSession();
    DirExSession(const DirExSession&) = delete;
    DirExSession& operator=(const DirExSession&) = delete;

    int fd() const { return fd_; }
    // Reads what arrived and answers every whole message; false when the
    // connection is to end.
    bool onReadable();
    // Messages held back to be merged go out when the handset falls idle.
    bool hasPending() const { return !pending_.empty(); }
    // The first write may be cut shorter than the others.
    void flush(std::size_t firstWrite = 0);

private:
    bool handle(std::uint16_t type, const comm::ByteBuffer& payload);
    bool answeredWrite();
    bool protocolError();
    bool logon(const comm::ByteBuffer& payload);
    void statistic();
    bool read(std::uint16_t index);
    void write(const comm::ByteBuffer& payload);
    void remove(std::uint16_t index);
    void reply(std::uint16_t type, const std::vector<std::uint16_t>& words, const std::u16string& text = {});
    // Adds a message to what goes out next; counted, it may send it.
    void queue(const comm::ByteBuffer& message, bool count = true);
    void awaitPeerRead() const;

    int fd_;
    HandsetState& state_;
    std::vector<std::uint8_t> input_;
    std::vector<std::uint8_t> pending_;
    int pendingCount_ = 0;
    int writesAnswered_ = 0;
    bool loggedOn_ = false;
    bool broken_ = false;
};

}  // namespace handsetsim
