// Serial ports on termios.
//
// CreateFileA opens a port by its "COMn" (or "\\.\COMn") name, which a
// setting maps to a device path: the value "COMn" of the key
// "Software\Norvane\Platform\Serial Ports", the user's first, then the
// machine's; without it COMn is /dev/ttyS(n-1). A name that is an absolute
// path is that device itself, so a pseudo-terminal's slave can be opened.
//
// A pseudo-terminal has no modem lines, so the modem status is read through
// a source that tests replace (ScopedModemStatusSource). The default source
// asks the driver (TIOCMGET); a device without modem lines counts as having
// CTS on while its other side is open.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/messages.h"
#include "platform/types.h"

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD OPEN_EXISTING = 3;

inline constexpr BYTE NOPARITY = 0;
inline constexpr BYTE ODDPARITY = 1;
inline constexpr BYTE EVENPARITY = 2;
inline constexpr BYTE MARKPARITY = 3;
inline constexpr BYTE SPACEPARITY = 4;

inline constexpr BYTE ONESTOPBIT = 0;
inline constexpr BYTE ONE5STOPBITS = 1;
inline constexpr BYTE TWOSTOPBITS = 2;

inline constexpr DWORD MS_CTS_ON = 0x10;
inline constexpr DWORD MS_DSR_ON = 0x20;
inline constexpr DWORD MS_RING_ON = 0x40;
inline constexpr DWORD MS_RLSD_ON = 0x80;

inline constexpr DWORD MAXDWORD = 0xFFFFFFFFu;

// The device-control block. Of the flags, binary mode, parity checking and
// CTS flow control reach the line; abort-on-error is kept for the device
// and read back, but no termios driver latches errors, so it stops nothing
// here.
struct DCB {
    DWORD DCBlength = sizeof(DCB);
    DWORD BaudRate = 0;
    DWORD fBinary : 1 = 0;
    DWORD fParity : 1 = 0;
    DWORD fOutxCtsFlow : 1 = 0;
    DWORD fOutxDsrFlow : 1 = 0;
    DWORD fDtrControl : 2 = 0;
    DWORD fDsrSensitivity : 1 = 0;
    DWORD fTXContinueOnXoff : 1 = 0;
    DWORD fOutX : 1 = 0;
    DWORD fInX : 1 = 0;
    DWORD fErrorChar : 1 = 0;
    DWORD fNull : 1 = 0;
    DWORD fRtsControl : 2 = 0;
    DWORD fAbortOnError : 1 = 0;
    DWORD fDummy2 : 17 = 0;
    BYTE ByteSize = 8;
    BYTE Parity = NOPARITY;
    BYTE StopBits = ONESTOPBIT;
};

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout = 0;
    DWORD ReadTotalTimeoutMultiplier = 0;
    DWORD ReadTotalTimeoutConstant = 0;
    DWORD WriteTotalTimeoutMultiplier = 0;
    DWORD WriteTotalTimeoutConstant = 0;
};

struct OVERLAPPED;

// The handle is closed with CloseHandle; a read or write that runs on
// another thread meanwhile finishes on the descriptor it started with.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* attributes, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
BOOL GetCommState(HANDLE file, DCB* dcb);
BOOL SetCommState(HANDLE file, DCB* dcb);
BOOL GetCommTimeouts(HANDLE file, COMMTIMEOUTS* timeouts);
BOOL SetCommTimeouts(HANDLE file, COMMTIMEOUTS* timeouts);
BOOL GetCommModemStatus(HANDLE file, DWORD* status);
// Synchronous: returns when every byte is out.
BOOL WriteFile(HANDLE file, const void* bytes, DWORD count, DWORD* written, OVERLAPPED* overlapped);
// With read time-outs MAXDWORD, 0, 0 it returns at once with what has
// arrived, possibly nothing.
BOOL ReadFile(HANDLE file, void* bytes, DWORD count, DWORD* read, OVERLAPPED* overlapped);

namespace platform {

// The device path that a port name leads to (see above).
std::string serialDevicePath(const std::string& portName);

// Waits at most the milliseconds for received bytes of the port; true when
// some are there (or the line has hung up, so that a read reports it).
bool waitForSerialInput(HANDLE file, DWORD milliseconds);

class ModemStatusSource {
public:
    virtual ~ModemStatusSource() = default;
    // The MS_* bits of the port open on the descriptor; false when the
    // lines cannot be read.
    virtual bool read(int fd, DWORD& status) = 0;
};

// While it lives, every port of the process reads its modem lines from the
// given source. They nest; the innermost wins.
class ScopedModemStatusSource {
public:
    explicit ScopedModemStatusSource(std::shared_ptr<ModemStatusSource> source);
    ~ScopedModemStatusSource();
    ScopedModemStatusSource(const ScopedModemStatusSource&) = delete;
    ScopedModemStatusSource& operator=(const ScopedModemStatusSource&) = delete;

private:
    std::shared_ptr<ModemStatusSource> previous_;
};

// Lines that a test sets: a phone plugged in (CTS present), pulled out
// (dropped) and back.
class SettableModemStatus : public ModemStatusSource {
public:
    explicit SettableModemStatus(DWORD status = MS_CTS_ON | MS_DSR_ON) : status_(status) {}
    void setClearToSend(bool present);
    bool read(int fd, DWORD& status) override;

private:
    std::atomic<DWORD> status_;
};

}  // namespace platform
