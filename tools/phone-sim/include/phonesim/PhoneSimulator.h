// Plays a KTL 500 phone behind its terminal adapter on the master side of a
// pseudo-terminal: the adapter's AT dialogue, then API2 frames with their
// acknowledgements, the phone's local command mode and its phone-book link,
// over a phone book kept in a file (one entry text a line) or in memory.
// The PC side opens slavePath() as its serial port.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace phonesim {

using Bytes = std::vector<std::uint8_t>;

struct PhoneOptions {
    // What the adapter answers to ATI1 (framed by CR LF); nothing at all
    // when silent.
    std::string identity = "StdTA-API2";
    std::string beforeIdentity;  // junk sent before the answer
    bool silent = false;
    // Answers the state request with a state indication.
    bool answerStateRequest = true;
    // A message of the phone, sent right before the state indication.
    std::optional<Bytes> beforeStateIndication;
    // Acknowledges local-mode activation and deactivation and every frame
    // that wants it.
    bool acknowledge = true;
    // Empty: in memory. A file that is not there yet is made at the first
    // change, in a folder that must exist.
    std::filesystem::path phoneBook;
    std::vector<std::string> entries;  // the phone book at start when in memory
};

// Replaces the phone's own answer to a phone-book request: each message
// returned (its opcode byte first, then its payload) is sent in order; an
// empty list sends nothing, as a phone that stopped answering. No value
// lets the phone answer as it would.
using LinkAnswers = std::function<std::optional<std::vector<Bytes>>(std::uint8_t opcode, const Bytes& payload)>;

// One frame as the phone received it.
struct ReceivedFrame {
    Bytes data;
    std::chrono::steady_clock::time_point at;
};

class PhoneSimulator {
public:
    // Throws std::runtime_error saying why the phone book file cannot be
    // used (cannot be read, or no folder to make it in).
    explicit PhoneSimulator(PhoneOptions options = {});
    ~PhoneSimulator();
    PhoneSimulator(const PhoneSimulator&) = delete;
    PhoneSimulator& operator=(const PhoneSimulator&) = delete;

    const std::string& slavePath() const { return slavePath_; }

    // The AT command lines received so far, without their line ends.
    std::vector<std::string> atLines() const;
    // Every byte received, in order (AT dialogue and frames).
    Bytes rawInput() const;
    // How many bytes the phone has sent.
    std::size_t bytesSent() const { return bytesSent_.load(); }
    // The data frames received so far.
    std::vector<ReceivedFrame> frames() const;
    bool inPipeMode() const;
    bool inLocalMode() const;

    // Waits until the frames received satisfy the predicate.
    bool waitFor(const std::function<bool(const std::vector<ReceivedFrame>&)>& done,
                 std::chrono::milliseconds timeout) const;
    bool waitForFrame(const Bytes& data, std::chrono::milliseconds timeout) const;

    // Sends one data frame with the given data, as the phone.
    void sendFrame(const Bytes& data);
    // Sends bytes as they stand (broken frames, garbage).
    void sendRaw(const Bytes& bytes);
    void sendAck();
    // The phone's notice that it restarts (short form, code 14).
    void sendRestartNotice();

    std::vector<std::string> phoneBookEntries() const;
    // Replaces (or, with an empty function, restores) the phone's answers.
    void setLinkAnswers(LinkAnswers answers);
    // The phone-book requests received so far: opcode, then payload.
    std::vector<Bytes> linkRequests() const;

    // Frames encoded as the terminal adapter does.
    static Bytes encodeFrame(const Bytes& data);

private:
    void run();
    void hangUp();
    void consume(std::uint8_t byte);
    void consumeAt(std::uint8_t byte);
    void atLine(const std::string& line);
    void consumeFrameByte(std::uint8_t byte);
    void frameReceived(const Bytes& data);
    void localModeCommand(const Bytes& data);
    void applicationMessage(const Bytes& data);
    void linkRequest(std::uint8_t code, const Bytes& payload, std::uint8_t addressBit);
    void answer(std::uint8_t code, const Bytes& payload, std::uint8_t addressBit);
    void write(const Bytes& bytes);
    // Makes the change on a copy of the phone book and keeps it only when
    // the file took it: false when the change does not apply or the file
    // could not be written (said on the error output).
    bool changeBook(const std::function<bool(std::vector<std::string>&)>& change);
    bool saveBook(const std::vector<std::string>& entries);

    PhoneOptions options_;
    int master_ = -1;
    int wake_[2] = {-1, -1};
    std::string slavePath_;

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::mutex writeLock_;
    std::vector<std::string> atLines_;
    Bytes raw_;
    std::vector<ReceivedFrame> frames_;
    bool pipeMode_ = false;
    bool localMode_ = false;
    bool echo_ = true;
    bool quiet_ = false;
    bool connected_ = false;  // the PC sent something since it opened the line
    std::string line_;

    // Frame reader state.
    enum class FrameState { Idle, AfterDle, InData, InDataDle, Checksum };
    FrameState frameState_ = FrameState::Idle;
    Bytes frameData_;
    std::uint8_t frameSum_ = 0;

    // Phone book link.
    std::vector<std::string> book_;
    bool bookOpen_ = false;
    std::string pendingWrite_;
    std::uint16_t pendingPosition_ = 0;
    LinkAnswers linkAnswers_;
    std::vector<Bytes> linkRequests_;

    std::atomic<std::size_t> bytesSent_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace phonesim
