// The log stream: every line written to a Logger reaches the debug output
// as one piece when the line is flushed (std::endl) or the Logger ends.
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace comm {

namespace TRM3 {

class LogSink {
public:
    virtual void put(char c) = 0;
    virtual void write(const char* text, std::streamsize count) = 0;
    virtual ~LogSink() = default;
};

// Writes each piece it is given to the debug output in one call.
class DebugLogSink : public LogSink {
public:
    void put(char c) override;
    void write(const char* text, std::streamsize count) override;
};

// Collects the characters of the current line and hands the line to every
// sink in one piece, so that lines of different threads never interleave.
class LogBuffer : public std::streambuf {
public:
    ~LogBuffer() override;
    void addSink(LogSink* sink) { sinks_.push_back(sink); }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    std::vector<LogSink*> sinks_;
    std::string pending_;
};

class LogOStream : public std::ostream {
public:
    LogOStream();
    ~LogOStream() override;
    void own(std::unique_ptr<LogSink> sink);

private:
    std::unique_ptr<LogSink> sink_;  // outlives the buffer that writes to it
    LogBuffer buffer_;
};

}  // namespace TRM3

class Logger : public TRM3::LogOStream {
public:
    Logger();
};

}  // namespace comm

// Starts an error line: tag, "[ERROR][", "(", the source line, ")]". The
// site adds the bracketed place and the text, then std::endl.
#define NV_ERROR_LINE(tag) (::comm::Logger() << tag << "[ERROR][" << "(" << __LINE__ << ")]")
