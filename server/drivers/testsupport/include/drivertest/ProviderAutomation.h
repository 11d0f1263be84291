// A client's side of a driver for tests, as the directory plug-in meets it:
// a registered libdirvex.so, the providers of one device type, their
// commands run synchronously, an event sink on a provider, and a child
// process that reads back what a test stored.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dirvex/DirvexLib.h"
#include "platform/connpt.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "testsupport/ChildProcess.h"

namespace drivertest {

using namespace platform;
using namespace dirvex;
using namespace dirvex::dispid;

inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A per-user text setting below HKEY_CURRENT_USER, where a driver looks for
// its store, file or server.
inline void setUserSetting(const char* keyName, const char* name, const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CURRENT_USER, keyName, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                            static_cast<DWORD>(value.size() + 1)));
    RegCloseKey(key);
}

// The folder of the process's per-user application data (in the sandbox of
// the shared test main).
inline std::filesystem::path appDataFolder() {
    char appData[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appData);
    return appData;
}

// Runs test (Suite.Name, of a suite whose name ends in "Child") of this
// program in a process of its own, with the given environment variables set
// while it starts, and gives its exit code. The child has a sandbox of its
// own: what it must find of the parent's, the parent passes in environment.
inline int runChild(const std::string& test, const std::vector<std::pair<const char*, std::string>>& environment) {
    for (const auto& [name, value] : environment) ::setenv(name, value.c_str(), 1);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const int code = waitProcess(startProcess(self, testsupport::childArguments(self, test)));
    for (const auto& [name, value] : environment) ::unsetenv(name);
    return code;
}

// Where a read-back child writes what it read: a file in the parent's sandbox.
inline std::filesystem::path readBackOutput() {
    return std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "read-back.txt";
}

// While it lives, no file of the process may grow beyond a few bytes: a
// store's writes fail (EFBIG) while it can still be read.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
};

inline std::vector<LONG> idents(SAFEARRAY* array) {
    std::vector<LONG> ids;
    LONG low = 0, high = -1;
    SafeArrayGetLBound(array, 1, &low);
    SafeArrayGetUBound(array, 1, &high);
    for (LONG i = low; i <= high; ++i) {
        LONG id = 0;
        SafeArrayGetElement(array, &i, &id);
        ids.push_back(id);
    }
    SafeArrayDestroy(array);
    return ids;
}

inline void pumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

// Dispatches this thread's messages for the given time.
inline void pumpFor(int milliseconds) {
    for (int i = 0; i < milliseconds; i += 5) {
        pumpMessages();
        Sleep(5);
    }
    pumpMessages();
}

inline bool pumpUntil(const std::function<bool()>& condition, int milliseconds = 10000) {
    for (int i = 0; i < milliseconds; ++i) {
        pumpMessages();
        if (condition()) return true;
        Sleep(1);
    }
    return condition();
}

// Notes each event: its id and its integer arguments.
class EventSink final : public ComObject<IDispatch> {
public:
    explicit EventSink(const IID& eventsIid) : events_(eventsIid) {}
    std::vector<std::pair<DISPID, std::vector<LONG>>> events;

    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        std::vector<LONG> args;
        for (UINT i = params->cArgs; i-- > 0;) args.push_back(Variant(params->rgvarg[i]).toLong());
        events.emplace_back(id, args);
        return S_OK;
    }
    int count(DISPID id) const {
        int n = 0;
        for (const auto& e : events) n += e.first == id;
        return n;
    }

protected:
    void* findInterface(REFIID riid) override {
        if (riid == events_) return static_cast<IDispatch*>(this);
        return ComObject<IDispatch>::findInterface(riid);
    }

private:
    IID events_;
};

class Connection {
public:
    Connection(IUnknown* source, const IID& eventsIid)
        : sink_(makeObject<EventSink>(eventsIid)), source_(source), events_(eventsIid) {
        EXPECT_EQ(adviseSink(source, eventsIid, sink_.get(), &cookie_), S_OK);
    }
    ~Connection() { unadviseSink(source_.get(), events_, cookie_); }
    EventSink& sink() { return *sink_.get(); }

private:
    ComPtr<EventSink> sink_;
    ComPtr<IUnknown> source_;
    IID events_;
    DWORD cookie_ = 0;
};

struct Result {
    ABCommandResult result = CommandReady;
    LONG code = -1;
    bool operator==(const Result&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Result& r) {
    return out << "{result " << r.result << ", code " << r.code << "}";
}
inline const Result kDone{CommandFinished, 0};

template <class Command>
Result runCommand(const ComPtr<Command>& command) {
    Result r;
    EXPECT_EQ(S_OK, command->Start(1, &r.result));
    command->get_LastErrorCode(&r.code);
    return r;
}

// How entryLines shows a property that holds no value, and in which order
// it lists the entries.
enum class NoValue { AsStored, ShownAsNone };
enum class LineOrder { AsListed, Sorted };

// The server and the providers of one device type. Each test sets where
// the driver finds its devices before it calls connect.
class ProviderAutomation : public testing::Test {
protected:
    explicit ProviderAutomation(const char* deviceType) : deviceType_(deviceType) {}

    void SetUp() override {
        registerServer();
        if (HasFatalFailure()) return;
        CoInitialize(nullptr);
    }
    void TearDown() override {
        provider_.reset();
        providers_.reset();
        server_.reset();
        CoUninitialize();
    }

    // The server comes from the registered libdirvex.so, as the plug-in
    // makes it. A test that must reach the driver's own state (the waits a
    // test shortens in its static libraries) serves the same classes from a
    // module of the test program instead.
    virtual void registerServer() {
        ASSERT_EQ(0, waitProcess(startProcess(NV_REGSVR_TOOL, {"regsvr", "/s", NV_DIRVEX_LIBRARY})));
    }
    virtual ComPtr<IABServer> createServer() {
        ComPtr<IABServer> server;
        EXPECT_EQ(S_OK, createObject("Dirvex.ABServer", IABServer::iid, server.putVoid()));
        return server;
    }

    // Looks for the device type's providers, with the server and collection
    // of an earlier search where there was one; their ids.
    std::vector<LONG> lookForProviders() {
        if (!providers_) {
            server_ = createServer();
            if (!server_) return {};
            EXPECT_EQ(S_OK, server_->get_Providers(Bstr(deviceType_).get(), providers_.put()));
        }
        ComPtr<IABLookForProviders> look;
        EXPECT_EQ(S_OK, providers_->LookForProviders(look.put()));
        EXPECT_EQ(CommandFinished, runCommand(look).result);
        SAFEARRAY* array = nullptr;
        EXPECT_EQ(S_OK, providers_->getIdents(&array));
        return idents(array);
    }
    ComPtr<IABProvider> providerOf(LONG id) {
        ComPtr<IABProvider> provider;
        EXPECT_EQ(S_OK, providers_->get_Item(id, provider.put()));
        return provider;
    }
    ABProviderStates state() {
        ABProviderStates state = ProviderSearching;
        provider_->get_State(&state);
        return state;
    }

    // Looks for the one provider of the device type and waits until its
    // state is settled: the provider's state, or ProviderSearching when
    // there is none.
    ABProviderStates connect() {
        const auto ids = lookForProviders();
        if (ids.empty()) return ProviderSearching;
        EXPECT_EQ(1u, ids.size());
        provider_ = providerOf(ids.front());
        if (!provider_) return ProviderSearching;
        ABProviderStates settled = ProviderSearching;
        pumpUntil([&] {
            settled = state();
            return settled != ProviderSearching;
        });
        return settled;
    }

    Result open() {
        ComPtr<IABOpen> command;
        EXPECT_EQ(S_OK, provider_->Open(command.put()));
        return runCommand(command);
    }
    Result download() {
        ComPtr<IABDownload> command;
        EXPECT_EQ(S_OK, provider_->Download(command.put()));
        return runCommand(command);
    }
    Result upload() {
        ComPtr<IABUpload> command;
        EXPECT_EQ(S_OK, provider_->Upload(command.put()));
        return runCommand(command);
    }
    ComPtr<IABEntries> entries() {
        ComPtr<IABEntries> result;
        EXPECT_EQ(S_OK, provider_->get_Entries(result.put()));
        return result;
    }
    std::vector<LONG> entryIds() {
        SAFEARRAY* array = nullptr;
        EXPECT_EQ(S_OK, entries()->getIdents(&array));
        return idents(array);
    }
    LONG add(const std::map<std::string, std::u16string>& values) {
        ComPtr<IABEntry> fresh;
        EXPECT_EQ(S_OK, entries()->Create(fresh.put()));
        for (const auto& [name, text] : values) {
            EXPECT_EQ(S_OK, fresh->put_Property(Bstr(name).get(), Bstr(std::u16string_view(text)).get()));
        }
        ComPtr<IABEntry> stored;
        EXPECT_EQ(S_OK, fresh->Add(stored.put()));
        return entryIds().back();
    }
    std::u16string property(LONG id, const char* name) {
        ComPtr<IABEntry> entry;
        EXPECT_EQ(S_OK, entries()->get_Item(id, entry.put()));
        if (!entry) return u"<no entry>";
        Bstr text;
        EXPECT_EQ(S_OK, entry->get_Property(Bstr(name).get(), text.put()));
        return text.wide();
    }
    // The property, or "<none>" where the entry holds no value: an empty
    // value and none at all are told apart.
    std::u16string propertyOrNone(LONG id, const char* name) {
        ComPtr<IABEntry> entry;
        EXPECT_EQ(S_OK, entries()->get_Item(id, entry.put()));
        if (!entry) return u"<no entry>";
        LONG empty = 0;
        entry->get_Empty(Bstr(name).get(), &empty);
        if (empty) return u"<none>";
        return property(id, name);
    }
    // The entries as the read-back children report them: a line an entry,
    // the named properties each followed by "|".
    std::string entryLines(const std::vector<const char*>& names, NoValue noValue = NoValue::ShownAsNone,
                           LineOrder order = LineOrder::AsListed) {
        std::vector<std::string> lines;
        for (LONG id : entryIds()) {
            std::string line;
            for (const char* name : names) {
                const auto text = noValue == NoValue::ShownAsNone ? propertyOrNone(id, name) : property(id, name);
                line += Bstr(std::u16string_view(text)).utf8() + "|";
            }
            lines.push_back(line);
        }
        if (order == LineOrder::Sorted) std::sort(lines.begin(), lines.end());
        std::string all;
        for (const auto& line : lines) all += line + "\n";
        return all;
    }
    void setProperty(LONG id, const char* name, const std::u16string& text) {
        ComPtr<IABEntry> entry;
        ASSERT_EQ(S_OK, entries()->get_Item(id, entry.put()));
        ASSERT_EQ(S_OK, entry->put_Property(Bstr(name).get(), Bstr(std::u16string_view(text)).get()));
    }
    const char* deviceType_;
    ComPtr<IABServer> server_;
    ComPtr<IABProviders> providers_;
    ComPtr<IABProvider> provider_;
};

}  // namespace drivertest
