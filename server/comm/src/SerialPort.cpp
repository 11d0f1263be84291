/*
 * Opens a serial device through the Win32 calls, sets its line parameters and moves bytes only
 * while CTS is raised. The constructor opens the device first, since setup and time-outs need the
 * handle, and each of these steps throws SerialPortException on failure. write() makes one
 * attempt, while readData() keeps trying until bytes come, CTS drops or an abort is seen. An
 * INVALID_HANDLE_VALUE in the record marks the port as closed.
 */
#include "comm/SerialPort.h"

#include <thread>

#include "platform/messages.h"
#include "platform/serial.h"
#include "platform/system.h"

namespace comm {

struct SerialPort::PortRecord {
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Stays 0 when the port was opened by device name, as only the constructor that takes a number
    // sets it.
    std::uint16_t port = 0;
    std::uint16_t baudRate = 0;
    ParitySelector parity = ParitySelector::None;
    std::uint8_t dataBits = 8;
    StopBitSelector stopBits = StopBitSelector::One;
};

namespace {

// FormatMessageA allocates the text itself, so it is given the address of the pointer, and
// LocalFree releases the text after the copy. A code without a system text gives an empty string.
std::string systemErrorText(DWORD code) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0,
                                        reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string result = length ? std::string(text, length) : std::string();
    if (text) LocalFree(text);
    return result;
}

}  // namespace

std::string SerialPort::deviceName(std::uint16_t port) {
    const std::string name = "COM" + std::to_string(port);
    // Win32 finds ports above COM9 only under the device prefix: 9 gives COM9, while 10 gives
    // \\.\COM10.
    return port > 9 ? "\\\\.\\" + name : name;
}

SerialPort::SerialPort(std::uint16_t port, std::uint16_t baudRate, ParitySelector parity, std::uint8_t dataBits,
                       StopBitSelector stopBits)
    : SerialPort(deviceName(port), baudRate, parity, dataBits, stopBits) {
    record_->port = port;
}

SerialPort::SerialPort(const std::string& device, std::uint16_t baudRate, ParitySelector parity,
                       std::uint8_t dataBits, StopBitSelector stopBits)
    : record_(std::make_unique<PortRecord>()), timings_(serialTimings()) {
    record_->baudRate = baudRate;
    record_->parity = parity;
    record_->dataBits = dataBits;
    record_->stopBits = stopBits;
    open(device);
    // The destructor does not run for an object whose constructor threw, so the open handle must
    // be closed here.
    try {
        setup();
        setTimeouts();
    } catch (...) {
        close();
        throw;
    }
}

SerialPort::~SerialPort() { close(); }

void SerialPort::open(const std::string& device) {
    record_->handle =
        CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (record_->handle == INVALID_HANDLE_VALUE) throw SerialPortException("CreateFile - Can't open specified port");
}

void SerialPort::setup() {
    DCB dcb{};
    // Starting from the current state keeps the driver's values for the fields that are not set
    // below.
    if (!GetCommState(record_->handle, &dcb))
        throw SerialPortException("GetCommState - Can't retrieve specified port information");
    dcb.BaudRate = record_->baudRate;
    dcb.ByteSize = record_->dataBits;
    switch (record_->parity) {
        case ParitySelector::None: dcb.Parity = NOPARITY; break;
        case ParitySelector::Mark: dcb.Parity = MARKPARITY; break;
        case ParitySelector::Odd: dcb.Parity = ODDPARITY; break;
        case ParitySelector::Even: dcb.Parity = EVENPARITY; break;
        case ParitySelector::Space: dcb.Parity = SPACEPARITY; break;
    }
    switch (record_->stopBits) {
        case StopBitSelector::One: dcb.StopBits = ONESTOPBIT; break;
        case StopBitSelector::Two: dcb.StopBits = TWOSTOPBITS; break;
        case StopBitSelector::OneAndHalf: dcb.StopBits = ONE5STOPBITS; break;
    }
    // Win32 supports binary mode only, so fBinary must be 1.
    dcb.fBinary = 1;
    dcb.fParity = 1;
    dcb.fAbortOnError = 0;
    // No abort-on-error: a port that latched a framing or parity error
    // would refuse every read and write until someone cleared it, and no
    // one does. A corrupted byte is caught by the frame checksum instead.
    std::this_thread::sleep_for(timings_.portSetup);
    if (!SetCommState(record_->handle, &dcb)) throw SerialPortException("SetCommState - Can't setup specified port");
}

void SerialPort::setTimeouts() {
    COMMTIMEOUTS timeouts{};
    if (!GetCommTimeouts(record_->handle, &timeouts))
        throw SerialPortException("GetCommTimeouts - Can't retrieve specified port timeouts");
    // MAXDWORD with both read totals at 0 makes ReadFile return at once with what has arrived,
    // even if that is nothing; readBytes() relies on this to end its loop. Zero write totals mean
    // that a write has no time limit.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    if (!SetCommTimeouts(record_->handle, &timeouts))
        throw SerialPortException("SetCommTimeouts - Can't setup specified port timeouts");
}

bool SerialPort::isClearToSend() const {
    DWORD status = 0;
    // A status that cannot be read counts as CTS off, so callers get Disconnected and no
    // exception.
    if (!GetCommModemStatus(record_->handle, &status)) return false;
    return (status & MS_CTS_ON) != 0;
}

StreamResult SerialPort::write(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t& written) {
    // written is left untouched on this path, so it means something only together with Done.
    if (!isClearToSend()) return StreamResult::Disconnected;
    DWORD done = 0;
    if (!WriteFile(record_->handle, bytes, count, &done, nullptr))
        throw SerialPortException("WriteFile - error " + systemErrorText(GetLastError()));
    written = done;
    return StreamResult::Done;
}

// The wait between empty attempts watches the line, so bytes are taken as
// soon as they arrive; abort and CTS are still looked at every poll step.
StreamResult SerialPort::readData(std::uint8_t* target, std::uint32_t capacity, std::uint32_t& read) {
    read = 0;
    for (;;) {
        checkAborted("SerialPort::readData - aborted");
        if (!isClearToSend()) return StreamResult::Disconnected;
        // capacity must be above 0, since with 0 no attempt could ever end in Done.
        read = readBytes(target, capacity);
        if (read > 0) return StreamResult::Done;
        platform::waitForSerialInput(record_->handle, static_cast<DWORD>(timings_.readPoll.count()));
    }
}

// Takes what is waiting, up to capacity: with room for 10 and 6 bytes waiting, the first ReadFile
// stores 6, the next gets 0 and the result is 6. A result of 0 means that nothing was waiting; a
// failure throws.
std::uint32_t SerialPort::readBytes(std::uint8_t* target, std::uint32_t capacity) {
    std::uint32_t stored = 0;
    while (stored < capacity) {
        DWORD got = 0;
        if (!ReadFile(record_->handle, target + stored, capacity - stored, &got, nullptr))
            throw SerialPortException("ReadFile - error " + systemErrorText(GetLastError()));
        if (got == 0) break;
        stored += got;
    }
    return stored;
}

void SerialPort::close() {
    // Makes a repeated call do nothing, as the handle is marked closed below.
    if (record_->handle == INVALID_HANDLE_VALUE) return;
    CloseHandle(record_->handle);
    record_->handle = INVALID_HANDLE_VALUE;
}

}  // namespace comm
