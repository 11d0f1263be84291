// The bottom of the serial stack: one port with its line parameters, whose
// reads poll and can be cancelled, and which reports a phone that is not
// plugged in (CTS low) as a result, not as a failure.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "comm/Abortable.h"
#include "comm/SerialTimings.h"

namespace comm {

class SerialPortException : public std::runtime_error {
public:
    explicit SerialPortException(const std::string& what) : std::runtime_error(what) {}
};

enum class StreamResult { Done = 1, Disconnected = 2 };

class ByteStream : public Abortable {
public:
    virtual StreamResult write(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t& written) = 0;
    // Blocks until at least one byte is there, the line is down, or the
    // stream is aborted (AbortedException).
    virtual StreamResult readData(std::uint8_t* target, std::uint32_t capacity, std::uint32_t& read) = 0;
};

enum class ParitySelector { None = 0, Mark = 1, Odd = 2, Even = 3, Space = 4 };
enum class StopBitSelector { One = 1, Two = 2, OneAndHalf = 3 };

class SerialPort : public ByteStream {
public:
    // Port n is "COMn" (the platform maps it to a device).
    SerialPort(std::uint16_t port, std::uint16_t baudRate, ParitySelector parity, std::uint8_t dataBits,
               StopBitSelector stopBits);
    // A device named by its path (or its "COMn" text).
    SerialPort(const std::string& device, std::uint16_t baudRate, ParitySelector parity, std::uint8_t dataBits,
               StopBitSelector stopBits);
    ~SerialPort() override;

    StreamResult write(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t& written) override;
    StreamResult readData(std::uint8_t* target, std::uint32_t capacity, std::uint32_t& read) override;
    void close();

    // "COM3" for port 3, "\\.\COM12" for port 12.
    static std::string deviceName(std::uint16_t port);

private:
    struct PortRecord;
    void open(const std::string& device);
    void setup();
    void setTimeouts();
    bool isClearToSend() const;
    std::uint32_t readBytes(std::uint8_t* target, std::uint32_t capacity);

    std::unique_ptr<PortRecord> record_;
    SerialTimings timings_;
};

}  // namespace comm
