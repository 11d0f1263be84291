#include "comm/Logger.h"

#include <string_view>

#include "platform/debug.h"

namespace comm {

namespace TRM3 {

void DebugLogSink::put(char c) {
    char text[2] = {c, 0};
    OutputDebugStringA(text);
}

void DebugLogSink::write(const char* text, std::streamsize count) {
    std::string piece(text, static_cast<std::size_t>(count));
    // The debug output takes a zero-terminated text: it ends at a NUL.
    OutputDebugStringA(piece.c_str());
}

LogBuffer::~LogBuffer() { sync(); }

// Each inserted piece ends at its first NUL, as it would if it went to the
// debug output by itself; what follows it in the line is kept.
LogBuffer::int_type LogBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::eof();
    if (traits_type::to_char_type(c) != '\0') pending_.push_back(traits_type::to_char_type(c));
    return c;
}

std::streamsize LogBuffer::xsputn(const char* text, std::streamsize count) {
    const std::string_view piece(text, static_cast<std::size_t>(count));
    pending_.append(piece.substr(0, piece.find('\0')));
    return count;
}

int LogBuffer::sync() {
    if (pending_.empty()) return 0;
    for (auto* sink : sinks_) sink->write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    pending_.clear();
    return 0;
}

LogOStream::LogOStream() : std::ostream(nullptr) { rdbuf(&buffer_); }

LogOStream::~LogOStream() {
    flush();
    rdbuf(nullptr);
}

void LogOStream::own(std::unique_ptr<LogSink> sink) {
    sink_ = std::move(sink);
    buffer_.addSink(sink_.get());
}

}  // namespace TRM3

Logger::Logger() { own(std::make_unique<TRM3::DebugLogSink>()); }

}  // namespace comm
