/*
 * Runs the phone on one thread that polls the pseudo-terminal and feeds each byte to either the AT
 * line reader or the frame reader, depending on pipe mode. Checked frames go on to local-mode
 * commands or to application messages, which lead to the phone-book requests; the answers go back
 * through write(). Callers on other threads may send and inspect meanwhile: lock_ guards what they
 * can read, writeLock_ keeps each message in one piece, and the remaining reader state belongs to
 * the thread alone. Phone-book changes reach the file before they reach memory.
 */
#include "phonesim/PhoneSimulator.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "platform/replacement_file.h"

namespace phonesim {
namespace {

constexpr std::uint8_t DLE = 0x10;
constexpr std::uint8_t STX = 0x02;
constexpr std::uint8_t ETX = 0x03;
constexpr std::uint8_t ENQ = 0x05;
constexpr std::uint8_t kLocalMode = 0x46;
constexpr std::uint8_t kPrefixL = 0x4C;
constexpr std::uint8_t kPrefixP = 0x50;
constexpr std::uint8_t kId = 0xBD;
constexpr std::uint8_t kShortForm = 0x40;
constexpr std::uint8_t kStateRequest = 19;
constexpr std::uint8_t kStateIndication = 13;
constexpr std::uint8_t kLinkSubAddress = 7;
// The largest link payload after the opcode byte. A first part spends 3 bytes on type and
// position, leaving 23 for text; a later part spends 1, leaving 25.
constexpr std::size_t kLinkFrame = 26;

std::string upper(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The phone book's entries from its file, one a line; none when the file
// is not there yet and can be made at the first change.
std::vector<std::string> loadBook(const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto status = fs::status(file, ec);
    // A missing file is not an error here; it is handled below. Other failures must stop the
    // start.
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw std::runtime_error("cannot read the phone book " + file.string() + ": " + ec.message());
    if (!fs::exists(status)) {
        // A bare file name has an empty parent path, which means the current folder.
        const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
        if (!fs::is_directory(folder, ec))
            throw std::runtime_error("cannot make the phone book " + file.string() + ": there is no folder " +
                                     folder.string());
        // Found out now rather than at the first change, when the PC would merely get a failure
        // code.
        if (::access(folder.c_str(), W_OK) != 0)
            throw std::runtime_error("cannot make the phone book " + file.string() + ": " + std::strerror(errno));
        return {};
    }
    if (fs::is_directory(status)) throw std::runtime_error("the phone book " + file.string() + " is a folder");
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read the phone book " + file.string() + ": " + std::strerror(errno));
    std::vector<std::string> entries;
    // Empty lines count as entries, since dropping one would shift the positions of those after
    // it.
    for (std::string line; std::getline(in, line);) entries.push_back(line);
    if (in.bad()) throw std::runtime_error("cannot read the phone book " + file.string() + ": " + std::strerror(errno));
    return entries;
}

}  // namespace

PhoneSimulator::PhoneSimulator(PhoneOptions options) : options_(std::move(options)) {
    // Checked before anything is opened: a book that cannot be read is
    // never replaced by an empty one.
    book_ = options_.phoneBook.empty() ? options_.entries : loadBook(options_.phoneBook);
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    // Copied into a string at once, because ptsname may reuse its buffer on a later call.
    slavePath_ = ::ptsname(master_);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Raw from the start: the line discipline must neither echo nor
    // translate what either side writes before the PC sets the line up.
    termios tio{};
    ::tcgetattr(master_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(master_, TCSANOW, &tio);
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    // Started last: the thread uses the descriptors and the book set up above.
    thread_ = std::thread([this] { run(); });
}

PhoneSimulator::~PhoneSimulator() {
    // Set before the wake byte, so that a write() waiting for room gives up as well. The byte is
    // never read from the pipe, which keeps it visible to whichever poll in run() comes next. The
    // descriptors are closed only after the join, as the thread uses them until then.
    stopping_ = true;
    const char stop = 'x';
    [[maybe_unused]] auto ignored = ::write(wake_[1], &stop, 1);
    thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
    ::close(master_);
}

void PhoneSimulator::run() {
    std::uint8_t buffer[512];
    for (;;) {
        pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        // Input is read before a hang-up is looked at, so bytes sent just before the PC closed the
        // line are still handled.
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0) {
                connected_ = true;
                for (ssize_t i = 0; i < n; ++i) consume(buffer[i]);
                continue;
            }
        }
        // No one has the port open: wait for the PC to open it again.
        if (fds[0].revents & (POLLHUP | POLLERR)) {
            // Clears connected_, so the reset runs once per connection and not on every round
            // while the line stays closed.
            if (connected_) hangUp();
            pollfd wake{wake_[0], POLLIN, 0};
            // POLLHUP stays set while the port is closed and would make the main poll return at
            // once each time. Waiting 20 ms on the wake pipe avoids a busy loop and still notices
            // a stop.
            if (::poll(&wake, 1, 20) > 0) return;
        }
    }
}

// The PC let go of the line: the adapter is back in its command mode with
// its defaults, and the phone left local mode and closed its book.
void PhoneSimulator::hangUp() {
    connected_ = false;
    {
        // Only these two flags are read from other threads; the fields reset further down are used
        // by the simulator's thread alone.
        std::lock_guard lock(lock_);
        pipeMode_ = false;
        localMode_ = false;
    }
    changed_.notify_all();
    echo_ = true;
    quiet_ = false;
    line_.clear();
    frameState_ = FrameState::Idle;
    bookOpen_ = false;
}

void PhoneSimulator::consume(std::uint8_t byte) {
    bool pipe;
    {
        std::lock_guard lock(lock_);
        raw_.push_back(byte);
        // The mode is looked up for each byte, since one read can hold the line that switches to
        // pipe mode and the first frame after it. If that line ends in CR LF, the LF already goes
        // to the frame reader, which skips it while idle. The lock is released before the byte is
        // handled, because the handlers take it again.
        pipe = pipeMode_;
    }
    if (pipe)
        consumeFrameByte(byte);
    else
        consumeAt(byte);
}

void PhoneSimulator::consumeAt(std::uint8_t byte) {
    // A silent phone stays out of pipe mode and records no AT lines, but rawInput() still shows
    // the bytes.
    if (options_.silent) return;
    // Echoed before the line is acted on, so ATE0 itself is still echoed, including its line end.
    if (echo_) write({byte});
    if (byte == '\r' || byte == '\n') {
        // Either CR or LF ends a line; the second of a CR LF pair finds it empty and is skipped.
        if (!line_.empty()) atLine(line_);
        line_.clear();
        return;
    }
    line_.push_back(static_cast<char>(byte));
}

void PhoneSimulator::atLine(const std::string& line) {
    {
        std::lock_guard lock(lock_);
        atLines_.push_back(line);
    }
    changed_.notify_all();
    const std::string command = upper(line);
    auto result = [this](const char* code) {
        // Quiet mode holds back result codes only; the identity text after ATI1 is written
        // directly and still goes out.
        if (quiet_) return;
        const std::string text = std::string("\r\n") + code + "\r\n";
        write(Bytes(text.begin(), text.end()));
    };
    if (command == "ATE0") {
        echo_ = false;
        result("OK");
    } else if (command == "ATQ1") {
        quiet_ = true;
    } else if (command == "ATI1") {
        const std::string text = options_.beforeIdentity + "\r\n" + options_.identity + "\r\n";
        write(Bytes(text.begin(), text.end()));
        result("OK");
    } else if (command == "ATDLOCALUSE") {
        result("OK");
    } else if (command == "AT%SETPIPE$A") {
        // Sent before lock_ is taken, because write() may wait for the PC to make room and would
        // block the readers meanwhile.
        result("OK");
        std::lock_guard lock(lock_);
        pipeMode_ = true;
    } else {
        result("ERROR");
    }
}

void PhoneSimulator::consumeFrameByte(std::uint8_t byte) {
    switch (frameState_) {
        case FrameState::Idle:
            if (byte == DLE) frameState_ = FrameState::AfterDle;
            break;
        case FrameState::AfterDle:
            if (byte == STX) {
                frameState_ = FrameState::InData;
                frameData_.clear();
                // The sum covers the whole frame from its first DLE, including both bytes of a
                // doubled DLE and the closing DLE ETX.
                frameSum_ = DLE + STX;
            } else {
                // A repeated DLE may itself be the start of a frame, so DLE DLE STX still opens
                // one. Anything else, such as the ENQ of an acknowledgement, returns to idle.
                frameState_ = byte == DLE ? FrameState::AfterDle : FrameState::Idle;
            }
            break;
        case FrameState::InData:
            frameSum_ = static_cast<std::uint8_t>(frameSum_ + byte);
            if (byte == DLE)
                frameState_ = FrameState::InDataDle;
            else
                frameData_.push_back(byte);
            break;
        case FrameState::InDataDle:
            frameSum_ = static_cast<std::uint8_t>(frameSum_ + byte);
            if (byte == DLE) {
                // DLE DLE inside the data stands for one data byte 0x10.
                frameData_.push_back(DLE);
                frameState_ = FrameState::InData;
            } else if (byte == ETX) {
                frameState_ = FrameState::Checksum;
            } else {
                frameState_ = FrameState::Idle;
            }
            break;
        case FrameState::Checksum:
            frameState_ = FrameState::Idle;
            // The checksum brings the sum to 0 modulo 256. For the data 46 01 the bytes 10 02 46
            // 01 10 03 add up to 0x6C, so 0x94 must follow. A frame that fails is dropped without
            // an answer or a record.
            if (static_cast<std::uint8_t>(frameSum_ + byte) == 0) frameReceived(frameData_);
            break;
    }
}

// Records the frame before acting on it, so a waiter can wake before the phone's reply has gone
// out. An empty frame is recorded but gets no reply.
void PhoneSimulator::frameReceived(const Bytes& data) {
    {
        std::lock_guard lock(lock_);
        frames_.push_back({data, std::chrono::steady_clock::now()});
    }
    changed_.notify_all();
    if (data.empty()) return;
    if (data[0] == kLocalMode)
        localModeCommand(data);
    else
        applicationMessage(data);
}

void PhoneSimulator::localModeCommand(const Bytes& data) {
    if (data.size() < 2) return;
    switch (data[1]) {
        case 0x01:
            {
                std::lock_guard lock(lock_);
                // Set before the acknowledgement, so a PC side that has seen the acknowledgement
                // finds inLocalMode() already true. The flag is only reported: application
                // messages are answered in either mode.
                localMode_ = true;
            }
            if (options_.acknowledge) sendAck();
            break;
        case 0x02:
            {
                std::lock_guard lock(lock_);
                localMode_ = false;
            }
            if (options_.acknowledge) sendAck();
            break;
        default:  // keep-alive: no acknowledgement
            break;
    }
}

// The PC sends its requests with the prefix 'L' and waits for nothing; a
// message without prefix (an echo of the phone's 'P' message, a restart
// acknowledgement) is acknowledged.
void PhoneSimulator::applicationMessage(const Bytes& data) {
    std::size_t at = 0;
    const bool prefixL = data[0] == kPrefixL;
    if (data[0] == kPrefixL || data[0] == kPrefixP) ++at;
    if (!prefixL) {
        if (options_.acknowledge) sendAck();
        return;
    }
    if (data.size() < at + 2 || data[at] != kId) return;
    // Bit 0x80 is the address bit, returned unchanged in the reply; 0x40 marks the short form; the
    // low six bits hold the code or sub-address. A state request is 0x53 (0x40 + 19) and its
    // answer carries 0x4D (0x40 + 13); with the address bit set they are 0xD3 and 0xCD.
    const std::uint8_t header = data[at + 1];
    const std::uint8_t addressBit = header & 0x80;
    if (header & kShortForm) {
        if ((header & 0x3F) == kStateRequest && options_.answerStateRequest) {
            if (options_.beforeStateIndication) sendFrame(*options_.beforeStateIndication);
            sendFrame({kPrefixL, kId, static_cast<std::uint8_t>(addressBit | kShortForm | kStateIndication), 0x00});
        }
        return;
    }
    if ((header & 0x3F) != kLinkSubAddress || data.size() < at + 3) return;
    linkRequest(data[at + 2], Bytes(data.begin() + static_cast<long>(at) + 3, data.end()), addressBit);
}

void PhoneSimulator::setLinkAnswers(LinkAnswers answers) {
    std::lock_guard lock(lock_);
    linkAnswers_ = std::move(answers);
}

std::vector<Bytes> PhoneSimulator::linkRequests() const {
    std::lock_guard lock(lock_);
    return linkRequests_;
}

void PhoneSimulator::linkRequest(std::uint8_t code, const Bytes& payload, std::uint8_t addressBit) {
    LinkAnswers answers;
    {
        std::lock_guard lock(lock_);
        Bytes request{code};
        request.insert(request.end(), payload.begin(), payload.end());
        linkRequests_.push_back(std::move(request));
        // The function is copied under the lock and called without it, so it may itself call
        // linkRequests() or setLinkAnswers(). It runs on the simulator's thread and holds up all
        // input until it returns.
        answers = linkAnswers_;
    }
    changed_.notify_all();
    if (answers) {
        // No value falls through to the phone's own handling, while an empty list returns with
        // nothing sent. Replaced answers leave the book and its open state untouched.
        if (auto messages = answers(code, payload)) {
            for (const auto& message : *messages) {
                if (!message.empty()) answer(message[0], Bytes(message.begin() + 1, message.end()), addressBit);
            }
            return;
        }
    }
    switch (code) {
        case 0x80:
            bookOpen_ = true;
            answer(0x80, {0}, addressBit);
            break;
        case 0x81:
            bookOpen_ = false;
            break;
        case 0x83: {
            if (!bookOpen_) return answer(0x83, {1}, addressBit);
            std::vector<std::string> entries;
            {
                std::lock_guard lock(lock_);
                // Works on a copy, so the lock is not held while the frames go out and they all
                // match the count sent first.
                entries = book_;
            }
            const auto count = static_cast<std::uint16_t>(entries.size());
            // Status 0, then the count with its low byte first: 300 entries give 2C 01.
            answer(0x83, {0, static_cast<std::uint8_t>(count & 0xFF), static_cast<std::uint8_t>(count >> 8)},
                   addressBit);
            for (std::uint16_t position = 0; position < count; ++position) {
                const std::string& text = entries[position];
                std::size_t sent = 0;
                bool first = true;
                // A do-while, so that an empty entry still gets its one frame.
                do {
                    const std::size_t room = first ? kLinkFrame - 3 : kLinkFrame - 1;
                    const std::size_t take = std::min(room, text.size() - sent);
                    const bool last = sent + take == text.size();
                    // Part types: 0 is a whole entry, 1 the first part, 2 a middle one, 3 the
                    // last. A text of 60 bytes goes out as 23 + 25 + 12 with types 1, 2, 3; one of
                    // 23 bytes fits in a single frame of type 0.
                    Bytes frame{static_cast<std::uint8_t>(first ? (last ? 0 : 1) : (last ? 3 : 2))};
                    if (first) {
                        frame.push_back(static_cast<std::uint8_t>(position & 0xFF));
                        frame.push_back(static_cast<std::uint8_t>(position >> 8));
                    }
                    frame.insert(frame.end(), text.begin() + static_cast<long>(sent),
                                 text.begin() + static_cast<long>(sent + take));
                    answer(0x84, frame, addressBit);
                    sent += take;
                    first = false;
                } while (sent < text.size());
            }
            break;
        }
        case 0x85: {
            if (payload.empty()) return;
            const std::uint8_t type = payload[0];
            std::size_t textStart = 1;
            // Types 0 and 1 begin an entry: they carry its position, low byte first, and discard
            // text left from an unfinished write. Later parts only append.
            if (type == 0 || type == 1) {
                if (payload.size() < 3) return;
                pendingPosition_ = static_cast<std::uint16_t>(payload[1] | (payload[2] << 8));
                pendingWrite_.clear();
                textStart = 3;
            }
            pendingWrite_.append(payload.begin() + static_cast<long>(textStart), payload.end());
            // Parts before the last get no answer, so a closed book is reported once, at the end
            // of the entry.
            if (type == 1 || type == 2) return;
            if (!bookOpen_) return answer(0x85, {1}, addressBit);
            const bool written = changeBook([&](std::vector<std::string>& book) {
                // With 3 entries, positions 0 to 2 replace, 3 appends and 4 is refused, so the
                // book has no gaps. Code 2 answers both a refused position and a failed save.
                if (pendingPosition_ < book.size())
                    book[pendingPosition_] = pendingWrite_;
                else if (pendingPosition_ == book.size())
                    book.push_back(pendingWrite_);
                else
                    return false;
                return true;
            });
            answer(0x85, {static_cast<std::uint8_t>(written ? 0 : 2)}, addressBit);
            break;
        }
        case 0x86: {
            if (!bookOpen_) return answer(0x86, {1}, addressBit);
            if (payload.size() < 2) return answer(0x86, {2}, addressBit);
            const auto position = static_cast<std::uint16_t>(payload[0] | (payload[1] << 8));
            const bool deleted = changeBook([&](std::vector<std::string>& book) {
                // The last entry moves into the hole: the others keep their
                // positions.
                if (position >= book.size()) return false;
                // Deleting position 1 of A B C D leaves A D C. The test avoids moving the last
                // entry onto itself when it is the one deleted.
                if (position + 1u < book.size()) book[position] = std::move(book.back());
                book.pop_back();
                return true;
            });
            answer(0x86, {static_cast<std::uint8_t>(deleted ? 0 : 2)}, addressBit);
            break;
        }
        default:  // 0x82 keep-alive and anything unknown: no answer
            break;
    }
}

void PhoneSimulator::answer(std::uint8_t code, const Bytes& payload, std::uint8_t addressBit) {
    Bytes data;
    data.reserve(4 + payload.size());
    data.push_back(kPrefixL);
    data.push_back(kId);
    data.push_back(static_cast<std::uint8_t>(addressBit | kLinkSubAddress));
    data.push_back(code);
    for (auto b : payload) data.push_back(b);
    sendFrame(data);
}

bool PhoneSimulator::changeBook(const std::function<bool(std::vector<std::string>&)>& change) {
    std::vector<std::string> changed = phoneBookEntries();
    // A change that does not apply never reaches the file. No lock is held during the save;
    // nothing is lost by that, because only the simulator's thread changes the book.
    if (!change(changed) || !saveBook(changed)) return false;
    std::lock_guard lock(lock_);
    book_ = std::move(changed);
    return true;
}

bool PhoneSimulator::saveBook(const std::vector<std::string>& entries) {
    // A book in memory has nothing to write, so the change counts as saved.
    if (options_.phoneBook.empty()) return true;
    std::string text;
    for (const auto& entry : entries) text += entry + '\n';
    try {
        platform::replaceFile(options_.phoneBook, text);
        // Caught here because an exception leaving the simulator's thread would end the whole
        // process.
        return true;
    } catch (const std::exception& e) {
        std::cerr << "phone-sim: cannot save the phone book " << options_.phoneBook.string() << ": " << e.what()
                  << std::endl;
        return false;
    }
}

Bytes PhoneSimulator::encodeFrame(const Bytes& data) {
    Bytes frame{DLE, STX};
    for (auto b : data) {
        frame.push_back(b);
        if (b == DLE) frame.push_back(DLE);
    }
    frame.push_back(DLE);
    frame.push_back(ETX);
    std::uint8_t sum = 0;
    for (auto b : frame) sum = static_cast<std::uint8_t>(sum + b);
    // The two's complement of the sum over all bytes so far, doubled ones included. The data byte
    // 10 becomes 10 02 10 10 10 03, sum 0x45, checksum 0xBB. The checksum is not doubled even when
    // it equals DLE, as the reader takes the byte after ETX as it is.
    frame.push_back(static_cast<std::uint8_t>(-sum));
    return frame;
}

void PhoneSimulator::sendFrame(const Bytes& data) { write(encodeFrame(data)); }

void PhoneSimulator::sendRaw(const Bytes& bytes) { write(bytes); }

// Two bare bytes, not a frame: no data and no checksum.
void PhoneSimulator::sendAck() { write({DLE, ENQ}); }

void PhoneSimulator::sendRestartNotice() { sendFrame({kId, static_cast<std::uint8_t>(kShortForm | 14)}); }

void PhoneSimulator::write(const Bytes& bytes) {
    // Held for the whole message, so an answer and a sendFrame() from another thread cannot mix
    // their bytes. It is separate from lock_, which leaves the state readable while a write waits.
    std::lock_guard lock(writeLock_);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // The descriptor does not block, so a write may take only part of the bytes; the loop goes
        // on from there.
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            bytesSent_ += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            // The PC reads nothing: wait for room, but not past the end.
            if (stopping_) return;
            // The wait is kept short so that stopping_ is looked at again about every 50 ms.
            pollfd room{master_, POLLOUT, 0};
            ::poll(&room, 1, 50);
        } else if (n < 0 && errno != EINTR) {
            return;  // no one listens: the bytes are lost, as on a line
        }
    }
}

std::vector<std::string> PhoneSimulator::atLines() const {
    std::lock_guard lock(lock_);
    return atLines_;
}

Bytes PhoneSimulator::rawInput() const {
    std::lock_guard lock(lock_);
    return raw_;
}

std::vector<ReceivedFrame> PhoneSimulator::frames() const {
    std::lock_guard lock(lock_);
    return frames_;
}

bool PhoneSimulator::inPipeMode() const {
    std::lock_guard lock(lock_);
    return pipeMode_;
}

bool PhoneSimulator::inLocalMode() const {
    std::lock_guard lock(lock_);
    return localMode_;
}

// Takes lock_ itself, so changeBook() calls it before locking.
std::vector<std::string> PhoneSimulator::phoneBookEntries() const {
    std::lock_guard lock(lock_);
    return book_;
}

bool PhoneSimulator::waitFor(const std::function<bool(const std::vector<ReceivedFrame>&)>& done,
                             std::chrono::milliseconds timeout) const {
    std::unique_lock lock(lock_);
    // The predicate runs with lock_ held and must not call frames() or another method that locks.
    // It is tested before the first wait, so frames already received count; on a timeout its last
    // result is returned.
    return changed_.wait_for(lock, timeout, [&] { return done(frames_); });
}

bool PhoneSimulator::waitForFrame(const Bytes& data, std::chrono::milliseconds timeout) const {
    return waitFor(
        [&](const std::vector<ReceivedFrame>& frames) {
            // Compares the decoded data with every frame since the start, so waiting for a second
            // identical frame returns at once; count them through waitFor() instead.
            return std::any_of(frames.begin(), frames.end(), [&](const ReceivedFrame& f) { return f.data == data; });
        },
        timeout);
}

}  // namespace phonesim
