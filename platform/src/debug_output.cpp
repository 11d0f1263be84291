// The process-wide debug channel.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/debug.h"

namespace platform {
namespace {

// Pieces go to every registered capture and to one descriptor, stderr by default. The mutex guards
// the capture list and keeps the pieces of different threads from mixing.
struct Channel {
    std::mutex mutex;
    std::vector<DebugCapture*> captures;
    int fd = 2;
    bool enabled = true;

    Channel() {
        const char* where = std::getenv("NORVANE_DEBUG_OUTPUT");
        if (!where || !*where || std::strcmp(where, "stderr") == 0) return;
        if (std::strcmp(where, "none") == 0) {
            enabled = false;
            return;
        }
        // If the file can't be opened, output stays on stderr.
        int f = ::open(where, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (f >= 0) fd = f;
    }
};

// Created on first use and not destroyed, so code running during process exit can still write.
Channel& channel() {
    static Channel* c = new Channel;
    return *c;
}

// Goes on after a short write: if 60 of 100 bytes are taken, the next call offers the other 40. An
// error other than EINTR drops the rest.
void writeAll(int fd, const std::string& piece) {
    const char* p = piece.data();
    std::size_t left = piece.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

// Captures receive each piece even when output is disabled or the piece is empty. Locks are taken
// in the order channel, then capture.
void deliverDebugPiece(const std::string& piece) {
    auto& c = channel();
    std::lock_guard lk(c.mutex);
    for (auto* capture : c.captures) capture->add(piece);
    if (c.enabled && !piece.empty()) writeAll(c.fd, piece);
}

DebugCapture::DebugCapture() {
    auto& c = channel();
    std::lock_guard lk(c.mutex);
    c.captures.push_back(this);
}

// Taking the channel lock waits for a delivery in progress, so none can still be using this
// capture afterwards.
DebugCapture::~DebugCapture() {
    auto& c = channel();
    std::lock_guard lk(c.mutex);
    std::erase(c.captures, this);
}

void DebugCapture::add(const std::string& piece) {
    std::lock_guard lk(mutex_);
    pieces_.push_back(piece);
}

std::vector<std::string> DebugCapture::pieces() const {
    std::lock_guard lk(mutex_);
    return pieces_;
}

std::string DebugCapture::text() const {
    std::lock_guard lk(mutex_);
    std::string all;
    for (auto& p : pieces_) all += p;
    return all;
}

// Searches the joined text, so a match may span pieces: "ab" followed by "cd" contains "bc".
bool DebugCapture::contains(const std::string& needle) const { return text().find(needle) != std::string::npos; }

void DebugCapture::clear() {
    std::lock_guard lk(mutex_);
    pieces_.clear();
}

}  // namespace platform

void OutputDebugStringA(LPCSTR text) { platform::deliverDebugPiece(text ? text : ""); }
