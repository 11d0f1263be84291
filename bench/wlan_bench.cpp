// Download and upload of a WLAN handset's phone book over loopback, in
// entries per second, and the ratio of the driver's time to that of a plain
// client that exchanges the same rows with a second, identical simulated
// handset: the protocol's and the driver's own overhead.
//
// Everything runs in a sandbox of its own (registry, config and data
// folders) on 127.0.0.0/8 with an injected adapter list; nothing reaches a
// real interface.
#include <benchmark/benchmark.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "comm/HandsetMessage.h"
#include "comm/NetworkSettings.h"
#include "comm/TaskRequest.h"
#include "core/WinRegistry.h"
#include "handsetsim/HandsetSimulator.h"
#include "phonesettings/PairingSettings.h"
#include "platform/net.h"
#include "wlan/Driver.h"

using comm::HandsetLogonConstant;
using comm::HandsetLogonDigest;
using comm::kDirectoryExchangeTask;
using comm::kMulticastKey;
using comm::TaskRequest;
using comm::TaskRequestOK;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPin = "739164";
constexpr const char* kDriverMac = "00:01:3E:00:00:01";
constexpr const char* kPlainMac = "00:01:3E:00:00:02";

fs::path& sandbox() {
    static fs::path dir;
    return dir;
}

void makeSandbox() {
    std::string pattern = (fs::temp_directory_path() / "norvane-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    sandbox() = pattern;
    for (const char* name : {"NORVANE_REGISTRY_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        const fs::path dir = sandbox() / name;
        fs::create_directories(dir);
        ::setenv(name, dir.c_str(), 1);
    }
    ::setenv("NORVANE_DEBUG_OUTPUT", "none", 0);
}

// 127.a.b.0/24 of this process: the PC at .1, the handsets at .2 and .3,
// the directed broadcast .255 and the search's group address .250.
class LoopbackNetwork {
public:
    LoopbackNetwork()
        : base_("127." + std::to_string(1 + (getpid() >> 8) % 250) + "." + std::to_string(getpid() % 256) + "."),
          adapters_({{"lo-bench", base_ + "1", "255.255.255.0", "0.0.0.0", {2, 0, 0, 0, 0, 1}}}) {
        Win::Registry::Key key(HKEY_CURRENT_USER, kMulticastKey, true, KEY_WRITE);
        const std::string group = base_ + "250";
        key.set("MulticastAddress", REG_SZ, reinterpret_cast<const BYTE*>(group.c_str()),
                static_cast<DWORD>(group.size() + 1));
    }

    handsetsim::HandsetConfig handset(int n, const std::string& mac, const fs::path& phoneBook) const {
        handsetsim::HandsetConfig c;
        c.mac = mac;
        c.ip = base_ + std::to_string(1 + n);
        // Only the driver's handset answers the search: two sockets bound to
        // one unicast address would share its datagrams.
        c.bindAddresses = {c.ip};
        if (n == 1) c.bindAddresses = {c.ip, base_ + "255", base_ + "250"};
        c.passwordActive = true;
        c.pin = kPin;
        c.capacity = 0xFFFF;
        c.phoneBook = phoneBook;
        return c;
    }

private:
    std::string base_;
    platform::ScopedAdapterList adapters_;
};

std::vector<std::string> fieldsOf(int i) {
    return {"Annika" + std::to_string(i), "Lindqvist", "+4989" + std::to_string(100000 + i), "0", "", "0",
            "+49171" + std::to_string(100000 + i), "0", "0", "0"};
}

// A handset is a machine of its own: the simulated handsets run on one CPU,
// the PC's side (driver and plain client) on the others, as they would with
// a network between them. Sharing all CPUs, a client that the simulator
// happened to keep from running got the whole phone book in one burst, and
// the same read of 1,000 rows took from 3 to 16 ms from one run to the next.
// Threads keep the CPUs of the thread that starts them, so the split puts
// this thread on the handsets' CPU as it is made, for the simulators to
// start theirs there, and pcSide then moves it to the others. On a single
// CPU nothing is split.
class CpuSplit {
public:
    CpuSplit() {
        if (::sched_getaffinity(0, sizeof all_, &all_) != 0 || CPU_COUNT(&all_) < 2) return;
        CPU_ZERO(&handset_);
        pc_ = all_;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &all_)) continue;
            CPU_SET(cpu, &handset_);
            CPU_CLR(cpu, &pc_);
            split_ = true;
            break;
        }
        onto(handset_);
    }
    ~CpuSplit() { onto(all_); }
    CpuSplit(const CpuSplit&) = delete;
    CpuSplit& operator=(const CpuSplit&) = delete;

    void pcSide() { onto(pc_); }

private:
    void onto(const cpu_set_t& cpus) {
        if (split_) ::sched_setaffinity(0, sizeof cpus, &cpus);
    }

    cpu_set_t all_{};
    cpu_set_t handset_{};
    cpu_set_t pc_{};
    bool split_ = false;
};

fs::path seededPhoneBook(const handsetsim::HandsetConfig& config, int count) {
    const fs::path file = sandbox() / ("phonebook-" + std::to_string(count) + ".txt");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "Index";
    for (const auto& column : config.columns) out << "\t" << column;
    out << "\n";
    for (int i = 1; i <= count; ++i) {
        out << i;
        for (const auto& field : fieldsOf(i)) out << "\t" << field;
        out << "\n";
    }
    return file;
}

// A client of the directory exchange with nothing but a socket and the
// message headers.
class PlainClient {
public:
    explicit PlainClient(const handsetsim::HandsetConfig& config) {
        std::uint16_t port = 0;
        if (TaskRequest(2, 2).request(config.ip, kDirectoryExchangeTask, port) != TaskRequestOK)
            throw std::runtime_error("no phone-book service");
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        inet_pton(AF_INET, config.ip.c_str(), &address.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("no connection");
        int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        send(1, {});
        receive();
        std::vector<std::uint8_t> logon(80, 0);
        std::memcpy(logon.data(), config.e164.data(), config.e164.size());
        const std::string digest = HandsetLogonDigest(config.pin, HandsetLogonConstant());
        std::memcpy(logon.data() + 40, digest.data(), digest.size());
        send(7, logon);
        if (receive().at(1) != 0) throw std::runtime_error("log-on refused");
    }
    ~PlainClient() {
        send(0, {0x13, 0x08});
        ::close(fd_);
    }

    // Every entry, as rows; answers how many arrived.
    int readAll() {
        send(32, {0xFF, 0xAA});
        int rows = 0;
        for (;;) {
            const auto payload = receive();
            if ((payload.at(0) << 8 | payload.at(1)) == 16) return rows;
            ++rows;
        }
    }

    void write(const std::u16string& row) {
        std::vector<std::uint8_t> payload = {0, 0};
        for (char16_t unit : row) {
            payload.push_back(static_cast<std::uint8_t>(unit >> 8));
            payload.push_back(static_cast<std::uint8_t>(unit));
        }
        send(34, payload);
        if (receive().at(1) != 0) throw std::runtime_error("write refused");
    }

private:
    void send(std::uint16_t type, const std::vector<std::uint8_t>& payload) {
        std::vector<std::uint8_t> bytes = {0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(payload.size() >> 8),
                                           static_cast<std::uint8_t>(payload.size()), 0,
                                           static_cast<std::uint8_t>(type), 0, 0};
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("send failed");
    }

    std::vector<std::uint8_t> receive() {
        fill(12);
        const std::size_t length = static_cast<std::size_t>(buffer_[offset_ + 6] << 8 | buffer_[offset_ + 7]);
        fill(12 + length);
        std::vector<std::uint8_t> payload(buffer_.begin() + static_cast<std::ptrdiff_t>(offset_ + 12),
                                          buffer_.begin() + static_cast<std::ptrdiff_t>(offset_ + 12 + length));
        offset_ += 12 + length;
        return payload;
    }

    void fill(std::size_t count) {
        while (buffer_.size() - offset_ < count) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset_));
            offset_ = 0;
            std::uint8_t chunk[65536];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) throw std::runtime_error("connection lost");
            buffer_.insert(buffer_.end(), chunk, chunk + n);
        }
    }

    int fd_ = -1;
    std::vector<std::uint8_t> buffer_;
    std::size_t offset_ = 0;
};

// The driver with one opened, paired handset.
class OpenedDriver {
public:
    explicit OpenedDriver(const handsetsim::HandsetConfig& config) {
        const std::string path = std::string(kCorporateWlanDevicesKey) + "\\" + kDriverMac;
        writeProtectedPin(path, kPin);
        Win::Registry::Key key(HKEY_CURRENT_USER, path, true, KEY_WRITE);
        key.set("Friendly", REG_SZ, reinterpret_cast<const BYTE*>("Bench"), 6);
        driver_->start();
        if (run(driver_->getDeviceListCommand()) != CommandFinished) throw std::runtime_error("search failed");
        std::vector<int> ids;
        driver_->idents(ids);
        if (ids.size() != 1) throw std::runtime_error("handset " + config.mac + " not paired");
        device_ = driver_->findDevice(ids.front());
        auto open = device_->open(device_->id());
        if (run(open) != CommandFinished)
            throw std::runtime_error("open failed: " + std::to_string(open->lastErrorCode()));
    }
    ~OpenedDriver() {
        device_.reset();
        driver_->stop();
    }

    static int run(const std::shared_ptr<drv::Command>& command) {
        command->start(command, true);
        return command->wait();
    }

    wlan::Device& device() { return *device_; }

private:
    std::shared_ptr<wlan::Driver> driver_ = std::make_shared<wlan::Driver>(1);
    std::shared_ptr<wlan::Device> device_;
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void report(benchmark::State& state, int entries, double driverSeconds, double plainSeconds) {
    const double total = static_cast<double>(entries) * static_cast<double>(state.iterations());
    state.counters["entries_per_s"] = benchmark::Counter(total / driverSeconds);
    state.counters["plain_entries_per_s"] = benchmark::Counter(total / plainSeconds);
    state.counters["ratio"] = benchmark::Counter(driverSeconds / plainSeconds);
}

void BM_Download(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    LoopbackNetwork net;
    auto driverConfig = net.handset(1, kDriverMac, {});
    driverConfig.phoneBook = seededPhoneBook(driverConfig, entries);
    auto plainConfig = net.handset(2, kPlainMac, driverConfig.phoneBook);
    CpuSplit cpus;
    handsetsim::HandsetSimulator driverHandset(driverConfig);
    handsetsim::HandsetSimulator plainHandset(plainConfig);
    cpus.pcSide();
    OpenedDriver driver(driverConfig);
    PlainClient plain(plainConfig);
    Clock::duration driverTime{}, plainTime{};
    for (auto _ : state) {
        auto start = Clock::now();
        if (OpenedDriver::run(driver.device().download(driver.device().id())) != CommandFinished)
            state.SkipWithError("download failed");
        driverTime += Clock::now() - start;
        state.PauseTiming();
        start = Clock::now();
        if (plain.readAll() != entries) state.SkipWithError("plain read incomplete");
        plainTime += Clock::now() - start;
        state.ResumeTiming();
    }
    report(state, entries, seconds(driverTime), seconds(plainTime));
}

void BM_Upload(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    LoopbackNetwork net;
    const auto driverConfig = net.handset(1, kDriverMac, {});
    const auto plainConfig = net.handset(2, kPlainMac, {});
    CpuSplit cpus;
    handsetsim::HandsetSimulator driverHandset(driverConfig);
    handsetsim::HandsetSimulator plainHandset(plainConfig);
    cpus.pcSide();
    OpenedDriver driver(driverConfig);
    PlainClient plain(plainConfig);
    std::vector<std::u16string> rows;
    for (int i = 1; i <= entries; ++i) {
        std::u16string row;  // the index field first, empty for a new entry
        for (const auto& field : fieldsOf(i)) {
            row += u'\t';
            row.append(field.begin(), field.end());
        }
        rows.push_back(row + u"\r\n");
    }
    DS::DataStore& store = driver.device().data();
    Clock::duration driverTime{}, plainTime{};
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 1; i <= entries; ++i) {
            DS::Entry entry;
            entry.initValues(store.schema());
            const auto fields = fieldsOf(i);
            entry.set("FirstName", std::u16string(fields[0].begin(), fields[0].end()));
            entry.set("LastName", u"Lindqvist");
            entry.set("NumberHomeInter", std::u16string(fields[2].begin(), fields[2].end()));
            entry.set("NumberMobileInter", std::u16string(fields[6].begin(), fields[6].end()));
            entry.set("VIP", u"0");
            entry.set("ArchiveFlag", u"0");
            store.insert(entry);
        }
        state.ResumeTiming();
        auto start = Clock::now();
        if (OpenedDriver::run(driver.device().upload(driver.device().id())) != CommandFinished)
            state.SkipWithError("upload failed");
        driverTime += Clock::now() - start;
        state.PauseTiming();
        start = Clock::now();
        for (const auto& row : rows) plain.write(row);
        plainTime += Clock::now() - start;
        state.ResumeTiming();
    }
    if (driverHandset.phoneBook().size() != plainHandset.phoneBook().size())
        state.SkipWithError("the two handsets differ");
    report(state, entries, seconds(driverTime), seconds(plainTime));
}

BENCHMARK(BM_Download)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
// Each entry written is one round trip: a repetition of the 5,000 writes
// 20,000 entries through each client and takes about 20 seconds here, so
// the uploads are repeated five times.
BENCHMARK(BM_Upload)
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4)
    ->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    makeSandbox();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(sandbox(), ignored);
    return 0;
}
