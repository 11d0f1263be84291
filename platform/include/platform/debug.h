// The process-wide debug channel.
//
// OutputDebugStringA writes each call as one piece: to stderr by default, to
// the file named by NORVANE_DEBUG_OUTPUT, or nowhere when that variable is
// "none". Tests capture it with DebugCapture.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/types.h"

void OutputDebugStringA(LPCSTR text);

namespace platform {

// While one lives, every piece written to the debug channel is also kept
// here (in addition to the configured output). Captures may nest.
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    std::vector<std::string> pieces() const;
    std::string text() const;  // all pieces joined
    bool contains(const std::string& needle) const;
    void clear();

private:
    friend void deliverDebugPiece(const std::string&);
    void add(const std::string& piece);
    mutable std::mutex mutex_;
    std::vector<std::string> pieces_;
};

}  // namespace platform
