/*
 * Offers the Win32 serial port calls on top of termios, poll and ioctl. CreateFileA turns a port
 * name into a device path, opens it without blocking, claims it and registers a SerialFile in the
 * handle table; the other calls find that object again through lookupPort and hold a reference
 * while they work. Timeouts are kept per open port, while abort-on-error is kept per device in a
 * process-wide map. Modem status comes from a replaceable source, so a caller can put its own in
 * place of the driver's. Failures travel through errno to the last-error value.
 */
#include "platform/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "kernel_state.h"
#include "platform/registry.h"

namespace platform {
namespace {

using detail::KernelObject;
using detail::ThreadContext;

// An open port in the handle table. The descriptor is closed when the
// last user lets the object go, never under a read that still runs.
class SerialFile : public KernelObject {
public:
    // Takes over the descriptor, which nothing else may close from here on.
    explicit SerialFile(int descriptor) : fd(descriptor) {}
    ~SerialFile() override { ::close(fd); }
    SerialFile(const SerialFile&) = delete;
    SerialFile& operator=(const SerialFile&) = delete;

    // A port is no object to wait for.
    DWORD tryAcquire(ThreadContext&) override { return WAIT_TIMEOUT; }

    const int fd;
    // Guards the timeouts. The descriptor never changes after construction and is read without it.
    std::mutex settingsLock;
    COMMTIMEOUTS timeouts;
};

// Abort-on-error belongs to the device, as its line settings do, and
// outlives a handle; no termios driver acts on it.
std::mutex& deviceFlagsLock() {
    static std::mutex lock;
    return lock;
}

// Hold deviceFlagsLock for as long as the returned map is used, lookups included, since operator[]
// may insert.
std::map<dev_t, bool>& abortOnErrorByDevice() {
    static std::map<dev_t, bool> flags;
    return flags;
}

dev_t deviceOf(int fd) {
    struct stat info {};
    // The number of the device behind the node, so that different paths to one device share an
    // entry in the map.
    return ::fstat(fd, &info) == 0 ? info.st_rdev : 0;
}

// Callers return failure on null without setting an error, as it is set here. The shared pointer
// keeps the descriptor open even if the handle is closed by another thread in the meantime.
std::shared_ptr<SerialFile> lookupPort(HANDLE handle) {
    std::shared_ptr<SerialFile> port;
    {
        // Held for the lookup alone, so that a long read or write does not block the handle table.
        std::lock_guard lock(detail::kernelLock());
        port = detail::lookupAs<SerialFile>(handle);
    }
    if (!port) SetLastError(ERROR_INVALID_HANDLE);
    return port;
}

// Call it straight after the failed call, before a close or anything else can change errno. It
// returns FALSE so that callers can return its result directly.
BOOL failWithErrno() {
    switch (errno) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
            SetLastError(ERROR_FILE_NOT_FOUND);
            break;
        case EACCES:
        case EPERM:
        case EBUSY:
            SetLastError(ERROR_ACCESS_DENIED);
            break;
        case EBADF:
            SetLastError(ERROR_INVALID_HANDLE);
            break;
        case EINVAL:
            SetLastError(ERROR_INVALID_PARAMETER);
            break;
        default:
            SetLastError(31);  // ERROR_GEN_FAILURE: the device does not work
            break;
    }
    return FALSE;
}

// One row links a rate in bits per second to its termios constant, and the table is searched in
// both directions.
struct BaudEntry {
    DWORD baud;
    speed_t speed;
};

constexpr BaudEntry kBauds[] = {{110, B110},       {300, B300},       {600, B600},       {1200, B1200},
                                {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},
                                {38400, B38400},   {57600, B57600},   {115200, B115200}, {230400, B230400},
                                {460800, B460800}, {921600, B921600}};

std::optional<speed_t> speedOf(DWORD baud) {
    for (const auto& entry : kBauds)
        if (entry.baud == baud) return entry.speed;
    // A rate outside the table makes SetCommState refuse the settings instead of picking a near
    // one.
    return std::nullopt;
}

DWORD baudOf(speed_t speed) {
    for (const auto& entry : kBauds)
        if (entry.speed == speed) return entry.baud;
    // GetCommState passes this on as the baud rate when the line runs at a speed the table lacks.
    return 0;
}

// The port number of "COMn" or "\\.\COMn", 0 for anything else.
unsigned portNumber(const std::string& name) {
    std::string rest = name;
    if (rest.rfind("\\\\.\\", 0) == 0) rest = rest.substr(4);
    // At least one digit must follow the prefix, which may be all capitals or all small letters.
    if (rest.size() < 4 || (rest.compare(0, 3, "COM") != 0 && rest.compare(0, 3, "com") != 0)) return 0;
    unsigned number = 0;
    for (std::size_t i = 3; i < rest.size(); ++i) {
        // The size is tested before the next digit is added, so number stays at 655359 or less and
        // cannot overflow.
        if (rest[i] < '0' || rest[i] > '9' || number > 65535) return 0;
        number = number * 10 + static_cast<unsigned>(rest[i] - '0');
    }
    return number;
}

// Looks for a device path set for this port under the given root. A missing key or value, a value
// that is not a string and one too long for the buffer all count as not configured.
std::optional<std::string> configuredPath(HKEY root, const std::string& valueName) {
    UniqueKey key;
    if (RegOpenKeyExA(root, "Software\\Norvane\\Platform\\Serial Ports", 0, KEY_READ, key.out()) != ERROR_SUCCESS)
        return std::nullopt;
    char buffer[1024];
    DWORD size = sizeof buffer;
    DWORD type = 0;
    if (RegQueryValueExA(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ || size == 0)
        return std::nullopt;
    // A registry string may be stored with or without its terminating null, so the path is built
    // from the byte count and trailing nulls are then removed.
    std::string path(buffer, size);
    while (!path.empty() && path.back() == '\0') path.pop_back();
    if (path.empty()) return std::nullopt;
    return path;
}

class DriverModemStatus : public ModemStatusSource {
public:
    bool read(int fd, DWORD& status) override {
        int lines = 0;
        if (::ioctl(fd, TIOCMGET, &lines) == 0) {
            // Translates the driver's bits one by one; TIOCM_CAR, carrier detect, is what Win32
            // calls RLSD.
            status = ((lines & TIOCM_CTS) ? MS_CTS_ON : 0) | ((lines & TIOCM_DSR) ? MS_DSR_ON : 0) |
                     ((lines & TIOCM_RNG) ? MS_RING_ON : 0) | ((lines & TIOCM_CAR) ? MS_RLSD_ON : 0);
            return true;
        }
        // These two errors mean that the line has no modem signals to ask for. Others go back to
        // the caller with errno still set, which GetCommModemStatus relies on.
        if (errno != ENOTTY && errno != EINVAL) return false;
        // A pseudo-terminal: its peer is there while it keeps its side open.
        pollfd probe{fd, 0, 0};
        // No events are asked for because poll reports a hang-up regardless, and the zero timeout
        // makes this a look and not a wait.
        if (::poll(&probe, 1, 0) < 0) return false;
        status = (probe.revents & POLLHUP) ? 0 : (MS_CTS_ON | MS_DSR_ON);
        return true;
    }
};

std::mutex& sourceLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<ModemStatusSource>& currentSource() {
    static std::shared_ptr<ModemStatusSource> source = std::make_shared<DriverModemStatus>();
    return source;
}

// Returns a copy of the pointer, so the source can be read outside the lock and lives on even if
// it is replaced during the read.
std::shared_ptr<ModemStatusSource> modemStatusSource() {
    std::lock_guard lock(sourceLock());
    return currentSource();
}

}  // namespace

// An absolute path is taken as it is. A COM name is looked up in the user's settings, then the
// machine's, and otherwise counted from zero: COM3 becomes /dev/ttyS2. An empty result means the
// name is no port.
std::string serialDevicePath(const std::string& portName) {
    if (!portName.empty() && portName.front() == '/') return portName;
    const unsigned number = portNumber(portName);
    if (number == 0) return std::string();
    const std::string valueName = "COM" + std::to_string(number);
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        if (auto path = configuredPath(root, valueName)) return *path;
    return "/dev/ttyS" + std::to_string(number - 1);
}

// Waits without taking any bytes. A hang-up or error on the line also wakes poll and gives true,
// so a read after it may still fail.
bool waitForSerialInput(HANDLE file, DWORD milliseconds) {
    auto port = lookupPort(file);
    if (!port) return false;
    pollfd probe{port->fd, POLLIN, 0};
    const int timeout = milliseconds == INFINITE ? -1 : static_cast<int>(milliseconds);
    int ready;
    while ((ready = ::poll(&probe, 1, timeout)) < 0 && errno == EINTR) {
    }
    return ready > 0;
}

// Puts the source in place for the whole process until this object goes. Nested ones must end in
// reverse order, or an older source would be put back over a newer one.
ScopedModemStatusSource::ScopedModemStatusSource(std::shared_ptr<ModemStatusSource> source) {
    std::lock_guard lock(sourceLock());
    previous_ = std::exchange(currentSource(), std::move(source));
}

ScopedModemStatusSource::~ScopedModemStatusSource() {
    std::lock_guard lock(sourceLock());
    currentSource() = std::move(previous_);
}

// Changes the one bit atomically, so a status read on another thread sees the old or the new value
// and the other signals stay as they were.
void SettableModemStatus::setClearToSend(bool present) {
    if (present)
        status_.fetch_or(MS_CTS_ON);
    else
        status_.fetch_and(~MS_CTS_ON);
}

// Needs no device: the descriptor is ignored and the read cannot fail.
bool SettableModemStatus::read(int, DWORD& status) {
    status = status_.load();
    return true;
}

}  // namespace platform

using platform::lookupPort;

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, SECURITY_ATTRIBUTES*, DWORD disposition, DWORD, HANDLE) {
    const std::string path = platform::serialDevicePath(name ? name : "");
    // Ports exist already and cannot be created, so any disposition but OPEN_EXISTING is refused
    // along with unknown names.
    if (path.empty() || disposition != OPEN_EXISTING) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Also the mode when neither read nor write access is asked for.
    int mode = O_RDONLY;
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
        mode = O_RDWR;
    else if (access & GENERIC_WRITE)
        mode = O_WRONLY;
    // O_NONBLOCK keeps the open from waiting for a carrier, and lets WriteFile see a full buffer
    // as EAGAIN. O_NOCTTY keeps the port from becoming the process's controlling terminal.
    const int fd = ::open(path.c_str(), mode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        platform::failWithErrno();
        return INVALID_HANDLE_VALUE;
    }
    // No sharing: a second opener of the same device is refused, by the
    // driver (which lets a privileged opener pass) and by a lock that every
    // port of this layer takes.
    if ((::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // flock reports a lock held elsewhere as EWOULDBLOCK, which failWithErrno would turn into
        // a general failure; as EBUSY it becomes access denied.
        if (errno == EWOULDBLOCK) errno = EBUSY;
        // Before the close, which could change errno.
        platform::failWithErrno();
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    // From here the object owns the descriptor, and closing it also gives up the flock.
    return platform::detail::registerObject(std::make_shared<platform::SerialFile>(fd));
}

BOOL GetCommState(HANDLE file, DCB* dcb) {
    auto port = lookupPort(file);
    // For a bad handle lookupPort has already set the error, so just the missing dcb sets one
    // here.
    if (!port || !dcb) return port ? (SetLastError(ERROR_INVALID_PARAMETER), FALSE) : FALSE;
    termios tio{};
    if (::tcgetattr(port->fd, &tio) != 0) return platform::failWithErrno();
    *dcb = DCB{};
    dcb->BaudRate = platform::baudOf(::cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE) {
        case CS5: dcb->ByteSize = 5; break;
        case CS6: dcb->ByteSize = 6; break;
        case CS7: dcb->ByteSize = 7; break;
        default: dcb->ByteSize = 8; break;
    }
    // CMSPAR makes the parity bit constant, and PARODD then chooses mark over space instead of odd
    // over even.
    if (!(tio.c_cflag & PARENB))
        dcb->Parity = NOPARITY;
    else if (tio.c_cflag & CMSPAR)
        dcb->Parity = (tio.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
    else
        dcb->Parity = (tio.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
    dcb->StopBits = (tio.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    dcb->fBinary = 1;  // a termios line in raw mode always is
    dcb->fParity = (tio.c_iflag & INPCK) ? 1 : 0;
    dcb->fOutxCtsFlow = (tio.c_cflag & CRTSCTS) ? 1 : 0;
    std::lock_guard lock(platform::deviceFlagsLock());
    // A device that was never configured gets an entry here, with the flag off.
    dcb->fAbortOnError = platform::abortOnErrorByDevice()[platform::deviceOf(port->fd)] ? 1 : 0;
    return TRUE;
}

BOOL SetCommState(HANDLE file, DCB* dcb) {
    auto port = lookupPort(file);
    if (!port) return FALSE;
    // A null dcb yields no speed and so fails the check below, before any of its fields is read.
    const auto speed = dcb ? platform::speedOf(dcb->BaudRate) : std::nullopt;
    // The limits on ByteSize also keep the index into kSizes within 0 to 3.
    if (!speed || dcb->ByteSize < 5 || dcb->ByteSize > 8 || dcb->Parity > SPACEPARITY ||
        dcb->StopBits > TWOSTOPBITS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    termios tio{};
    // Starts from the settings in force, so that what is not changed below keeps its value.
    if (::tcgetattr(port->fd, &tio) != 0) return platform::failWithErrno();
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, *speed);
    ::cfsetospeed(&tio, *speed);
    // CLOCAL makes the line ignore the modem's carrier, and CREAD turns the receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    // Cleared first, since the new values are only added with OR and would mix with the old ones:
    // CS8 left set would swallow a CS7.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag |= kSizes[dcb->ByteSize - 5];
    switch (dcb->Parity) {
        case ODDPARITY: tio.c_cflag |= PARENB | PARODD; break;
        case EVENPARITY: tio.c_cflag |= PARENB; break;
        case MARKPARITY: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
        case SPACEPARITY: tio.c_cflag |= PARENB | CMSPAR; break;
        default: break;
    }
    // One and a half stop bits exist only for 5 data bits; two is nearest.
    if (dcb->StopBits != ONESTOPBIT) tio.c_cflag |= CSTOPB;
    if (dcb->fOutxCtsFlow) tio.c_cflag |= CRTSCTS;
    if (dcb->fParity) tio.c_iflag |= INPCK;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(port->fd, TCSANOW, &tio) != 0) return platform::failWithErrno();
    // The flag is stored after the driver has taken the settings, so a failed call leaves it
    // unchanged.
    std::lock_guard lock(platform::deviceFlagsLock());
    platform::abortOnErrorByDevice()[platform::deviceOf(port->fd)] = dcb->fAbortOnError != 0;
    return TRUE;
}

BOOL GetCommTimeouts(HANDLE file, COMMTIMEOUTS* timeouts) {
    auto port = lookupPort(file);
    if (!port) return FALSE;
    std::lock_guard lock(port->settingsLock);
    *timeouts = port->timeouts;
    return TRUE;
}

BOOL SetCommTimeouts(HANDLE file, COMMTIMEOUTS* timeouts) {
    auto port = lookupPort(file);
    if (!port) return FALSE;
    std::lock_guard lock(port->settingsLock);
    port->timeouts = *timeouts;
    return TRUE;
}

BOOL GetCommModemStatus(HANDLE file, DWORD* status) {
    auto port = lookupPort(file);
    if (!port) return FALSE;
    DWORD lines = 0;
    // The source is called without sourceLock held, and a false result must leave its reason in
    // errno.
    if (!platform::modemStatusSource()->read(port->fd, lines)) return platform::failWithErrno();
    *status = lines;
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void* bytes, DWORD count, DWORD* written, OVERLAPPED*) {
    auto port = lookupPort(file);
    if (!port) return FALSE;
    const auto* next = static_cast<const std::uint8_t*>(bytes);
    DWORD done = 0;
    // The descriptor does not block, so a write may take part of the data; the loop goes on from
    // there until everything is handed over.
    while (done < count) {
        const ssize_t n = ::write(port->fd, next + done, count - done);
        if (n > 0) {
            done += static_cast<DWORD>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            // Bytes sent before the failure are still reported.
            if (written) *written = done;
            return platform::failWithErrno();
        }
        // The output buffer is full. The wait has no time limit, but a hang-up ends it too, and
        // the next write then shows the error.
        pollfd room{port->fd, POLLOUT, 0};
        ::poll(&room, 1, -1);
    }
    if (written) *written = done;
    return TRUE;
}

namespace {

// The time a read may wait for its bytes, -1 without limit, 0 none.
int readWaitMs(const COMMTIMEOUTS& t, DWORD count) {
    // The Win32 way to ask for a read that returns at once with whatever has arrived.
    if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0)
        return 0;
    // Worked out in 64 bits, where the product of two DWORDs fits. A multiplier of 10, a count of
    // 100 and a constant of 500 give 1500 ms.
    const std::uint64_t total =
        static_cast<std::uint64_t>(t.ReadTotalTimeoutMultiplier) * count + t.ReadTotalTimeoutConstant;
    // Two zero totals mean no limit. Larger sums are cut to what the int that poll takes can hold.
    return total == 0 ? -1 : static_cast<int>(std::min<std::uint64_t>(total, 0x7FFFFFFF));
}

// A line that is gone (the other side of a pseudo-terminal closed, an
// adapter pulled out) reads as empty for ever; it is a failure instead.
bool hungUp(int fd) {
    // Asks for no events, as poll reports POLLHUP by itself, and does not wait.
    pollfd probe{fd, 0, 0};
    return ::poll(&probe, 1, 0) > 0 && (probe.revents & POLLHUP);
}

}  // namespace

BOOL ReadFile(HANDLE file, void* bytes, DWORD count, DWORD* read, OVERLAPPED*) {
    auto port = lookupPort(file);
    if (!port) return FALSE;
    COMMTIMEOUTS timeouts;
    {
        // Copied so that the lock is not held during the read; timeouts changed meanwhile count
        // from the next read on.
        std::lock_guard lock(port->settingsLock);
        timeouts = port->timeouts;
    }
    const int waitMs = readWaitMs(timeouts, count);
    // Fixed once for the whole call, so bytes that trickle in do not extend it. Without a limit
    // the value is not used.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
    auto* target = static_cast<std::uint8_t*>(bytes);
    DWORD done = 0;
    while (done < count) {
        const ssize_t n = ::read(port->fd, target + done, count - done);
        if (n > 0) {
            done += static_cast<DWORD>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            // A failure after some bytes returns FALSE but still tells how many are in the buffer.
            if (read) *read = done;
            return platform::failWithErrno();
        }
        // Tested only while nothing has been read, so bytes that came before the hang-up are
        // delivered first and the failure waits for a later call.
        if (n == 0 && done == 0 && hungUp(port->fd)) {
            if (read) *read = 0;
            // The read itself reported no error, so errno is given one, which failWithErrno turns
            // into the general failure.
            errno = EIO;
            return platform::failWithErrno();
        }
        if (n == 0 || waitMs == 0) break;
        int left = -1;
        if (waitMs > 0) {
            const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Must stop here, because a negative timeout would make poll wait without limit. A
            // rest below one millisecond rounds down to 0 and counts as over.
            if (remaining.count() <= 0) break;
            left = static_cast<int>(remaining.count());
        }
        pollfd input{port->fd, POLLIN, 0};
        ::poll(&input, 1, left);
    }
    // Running out of time is a success, so callers must compare this count with what they asked
    // for; it may be 0.
    if (read) *read = done;
    return TRUE;
}
