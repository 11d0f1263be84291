// The PC's side of the KTL 500 phone-book link: opens the phone book, keeps
// it open with a keep-alive, reads the count and the entries, writes and
// deletes single entries by their position, and closes it again. Every
// request and its answer travel as application messages of local command
// mode; the exchange lock keeps whole exchanges apart, so that a keep-alive
// never falls inside one.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "comm/Abortable.h"
#include "comm/ByteBuffer.h"
#include "comm/ComApi2Layer.h"
#include "comm/ComLocalModeLayer.h"
#include "comm/SerialTimings.h"
#include "comm/ThreadPrimitives.h"

class KTLDirExchangeException : public std::runtime_error {
public:
    explicit KTLDirExchangeException(const std::string& what) : std::runtime_error(what) {}
};

enum KTL500LinkOpcode : std::uint8_t {
    OP_KTL_OPEN = 0x80,
    OP_KTL_CLOSE = 0x81,
    OP_KTL_KEEP_ALIVE = 0x82,
    OP_KTL_READ = 0x83,
    OP_KTL_READ_DATA = 0x84,
    OP_KTL_WRITE = 0x85,
    OP_KTL_DELETE = 0x86,
};

enum class KTLFrameType : std::uint8_t { Only = 0, First = 1, Middle = 2, Last = 3 };

inline constexpr std::size_t kKTLFrameBytes = 26;
// The phone's row buffer: an entry text that grows past it is no entry.
inline constexpr std::size_t kKTLMaxEntryBytes = 650;

namespace ktl500 {

class DisconnectionListenerSink {
public:
    virtual void onDisconnected() = 0;
    virtual ~DisconnectionListenerSink() = default;
};

class AliveKeeperThread;

}  // namespace ktl500

// The data frames of a write (type, position in the first, text).
std::vector<comm::ByteBuffer> KTLWriteFrames(std::uint16_t position, const std::string& text);

class KTLDirExchange {
public:
    // Enters local mode and opens the phone book; a status other than 0
    // fails with ktl500::CommandException "Error while opening device" and
    // 1500 + status.
    KTLDirExchange(std::unique_ptr<comm::ComApi2Layer> layer, ktl500::DisconnectionListenerSink* listener);
    ~KTLDirExchange();
    KTLDirExchange(const KTLDirExchange&) = delete;
    KTLDirExchange& operator=(const KTLDirExchange&) = delete;

    std::uint8_t Open();
    void Close();
    void keepAlive();
    // The count is written only when the status is 0.
    std::uint8_t Read(std::uint16_t& count);
    // The next entry the phone sends after a successful Read. A frame out of
    // its order (a first frame inside an entry, a following one at its
    // start) means the line lost one: KTLDirExchangeException.
    void ReadData(std::string& text);
    // Takes the rest of a read off the line without a word: the end of an
    // entry that ReadData left unfinished, then the given number of entries.
    // Stops early at the first wait for the phone that runs out or at a
    // message of another kind, so the next request starts clean.
    void SkipReadData(std::uint16_t entries);
    std::uint8_t Write(std::uint16_t position, const std::string& text);
    std::uint8_t Delete(std::uint16_t position);
    bool isOpened() const;

private:
    friend class ktl500::AliveKeeperThread;

    // The next message, which must carry the opcode, with at least the
    // payload bytes the caller reads.
    comm::ByteBuffer expect(std::uint8_t opcode, const char* name, int seconds, std::int32_t minimumPayload);
    void waitForStop();

    comm::ComLocalModeLayer layer_;
    comm::Mutex exchangeLock_;
    ktl500::DisconnectionListenerSink* listener_;
    // The last frame ReadData took began or continued an entry.
    bool entryOpen_ = false;
    bool stopped_ = false;
    bool opened_ = false;
    mutable comm::Mutex stateLock_;
    comm::Condition stopCondition_;
    comm::SerialTimings timings_;
    comm::AbortableGroup sleeps_;
    std::unique_ptr<ktl500::AliveKeeperThread> keeper_;
    std::unique_ptr<comm::Thread> keeperThread_;
};

namespace ktl500 {

class AliveKeeperThread {
public:
    AliveKeeperThread(KTLDirExchange& exchange, int periodSeconds) : exchange_(exchange), period_(periodSeconds) {}
    void run();

private:
    KTLDirExchange& exchange_;
    int period_;
};

}  // namespace ktl500
