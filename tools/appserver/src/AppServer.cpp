/*
 * Serves a device list and phone books from one folder through COM objects. AppServer settles the
 * folder when it is constructed and hands out transfers and an environment object, which carry
 * their own copy of the path and their own module lock and so do not depend on the server object
 * staying alive. A transfer wraps download or upload as its work, and that work reports only
 * through events posted to its channel: data events closed by an empty one on success, or an error
 * event as the last. Direct calls report failure by their HRESULT instead.
 */
#include "appserver/AppServer.h"

#include <cstdlib>
#include <vector>

#include "appserver/EventTransfer.h"
#include "appserver/PhoneBookFiles.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace appserver {
namespace {

// Items per phone-book event of a download.
constexpr std::size_t kItemsPerEvent = 100;

std::u16string wide(const std::string& utf8) { return platform::Bstr(std::string_view(utf8)).wide(); }

// Leaves the description as the calling thread's COM error object and returns E_FAIL, so a caller
// can return the result directly. If the error object cannot be created, the code alone is
// returned.
HRESULT fail(const std::string& description) {
    platform::ComPtr<ICreateErrorInfo> info;
    if (SUCCEEDED(CreateErrorInfo(info.put()))) {
        // SetDescription takes a pointer to non-const characters, hence the named, writable
        // string.
        std::u16string text = wide(description);
        info->SetDescription(text.data());
        SetErrorInfo(0, info.as<IErrorInfo>().get());
    }
    return E_FAIL;
}

std::string readFolderSetting() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    char value[4096] = {};
    // One byte of the zeroed buffer is held back, so a value stored without its null still ends in
    // one. Text longer than 4095 bytes makes the query fail and counts as no setting.
    DWORD size = sizeof(value) - 1;
    DWORD type = 0;
    const LONG status = RegQueryValueExA(key, "Folder", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return {};
    return std::string(value);
}

void download(const std::filesystem::path& file, TransferChannel& channel) {
    std::vector<std::string> items;
    try {
        // The whole file is read before the first event, so an unreadable phone book gives a
        // single error event and never a partial list.
        items = readPhoneBookItems(file);
    } catch (const std::exception& e) {
        channel.post(appsvr::DISPID_PBError, wide(e.what()));
        return;
    }
    // 250 items give three documents, beginning at 0, 100 and 200. The last call passes 300 as its
    // end, so phoneBookDocument has to accept an end beyond the list.
    for (std::size_t begin = 0; begin < items.size(); begin += kItemsPerEvent) {
        if (channel.cancelled()) {
            channel.post(appsvr::DISPID_PBError, u"Transfer canceled");
            return;
        }
        channel.post(appsvr::DISPID_PBData, wide(phoneBookDocument(items, begin, begin + kItemsPerEvent)));
    }
    // The empty text marks the end. A missing or empty phone book posts this event alone.
    channel.post(appsvr::DISPID_PBData, u"");
}

void upload(const std::filesystem::path& file, const std::string& card, TransferChannel& channel) {
    try {
        const std::vector<std::string> items = cardItems(card);
        // This is the last look at cancellation: once the file is being replaced, the upload runs
        // to its end and reports every item.
        if (channel.cancelled()) {
            channel.post(appsvr::DISPID_PBError, u"Transfer canceled");
            return;
        }
        writePhoneBook(file, items);
        // The numbers are posted only after the file is written. Three items give "1", "2" and
        // "3", then the empty end mark.
        for (std::size_t i = 0; i < items.size(); ++i) channel.post(appsvr::DISPID_PBData, wide(std::to_string(i + 1)));
    } catch (const std::exception& e) {
        // A bad card or a failed write gets here before any item number has been posted.
        channel.post(appsvr::DISPID_PBError, wide(e.what()));
        return;
    }
    channel.post(appsvr::DISPID_PBData, u"");
}

class Environment : public platform::ComObject<appsvr::IAppEnvironment> {
public:
    explicit Environment(std::filesystem::path folder)
        : moduleLock_(appServerModule()), folder_(std::move(folder)) {}

    HRESULT GetTypeInfoCount(UINT* count) override {
        // With no type information and Invoke refusing every member, clients have to call through
        // the interface itself, not by name.
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

    // The list file as it stands; an empty list when there is none.
    HRESULT GetDeviceList(BSTR* list) override {
        if (!list) return E_POINTER;
        *list = nullptr;
        const auto file = deviceListFile(folder_);
        std::error_code error;
        // The overload with an error code returns false instead of throwing, so a folder that
        // cannot be examined also yields the empty list.
        if (!std::filesystem::exists(file, error)) {
            *list = platform::Bstr("<handsets/>").detach();
            return S_OK;
        }
        // An exception must not leave a COM method, so a read failure becomes E_FAIL with its
        // text, and the list stays null.
        try {
            *list = platform::Bstr(std::string_view(readText(file))).detach();
        } catch (const std::exception& e) {
            return fail(e.what());
        }
        return S_OK;
    }

private:
    platform::ModuleLock moduleLock_;
    std::filesystem::path folder_;
};

// A transfer that keeps the module loaded while it lives.
class ServerTransfer : public EventTransfer {
public:
    ServerTransfer(REFIID events, Work work) : EventTransfer(events, std::move(work)), moduleLock_(appServerModule()) {}

private:
    platform::ModuleLock moduleLock_;
};

}  // namespace

std::filesystem::path appServerFolder() {
    const std::string setting = readFolderSetting();
    if (!setting.empty()) return setting;
    char appData[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appData);
    return std::filesystem::path(appData) / "Norvane AppServer";
}

std::filesystem::path deviceListFile(const std::filesystem::path& folder) { return folder / "devices.xml"; }

std::filesystem::path phoneBookFile(const std::filesystem::path& folder, LONG number) {
    return folder / ("phonebook-" + std::to_string(number) + ".xml");
}

// The folder setting is read once for each server object; a later change to it reaches only
// servers created afterwards.
AppServer::AppServer() : moduleLock_(appServerModule()), folder_(appServerFolder()) {}

HRESULT AppServer::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}
HRESULT AppServer::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT AppServer::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT AppServer::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return DISP_E_MEMBERNOTFOUND;
}

HRESULT AppServer::GetVersion(BSTR* version) {
    if (!version) return E_POINTER;
    *version = platform::Bstr("1.0").detach();
    return S_OK;
}

HRESULT AppServer::GetDownloadTransfer(LONG number, appsvr::IPBTransfer** transfer) {
    if (!transfer) return E_POINTER;
    const auto file = phoneBookFile(folder_, number);
    // The path is captured by value because the work runs later on another thread, when this call
    // has long returned.
    auto made = platform::makeObject<ServerTransfer>(
        appsvr::IPBDownloadEvents::iid, [file](TransferChannel& channel) { download(file, channel); });
    // QueryInterface adds the reference that the caller receives and must release.
    return made->QueryInterface(appsvr::IPBTransfer::iid, reinterpret_cast<void**>(transfer));
}

HRESULT AppServer::GetUploadTransfer(LONG number, BSTR card, appsvr::IPBTransfer** transfer) {
    if (!transfer) return E_POINTER;
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    const auto file = phoneBookFile(folder_, number);
    // A null BSTR means an empty string in COM. The text is copied because the caller owns the
    // card and may free it before the work runs.
    const std::string text = platform::Bstr(std::u16string_view(card ? card : u"")).utf8();
    auto made = platform::makeObject<ServerTransfer>(
        appsvr::IPBUploadEvents::iid, [file, text](TransferChannel& channel) { upload(file, text, channel); });
    return made->QueryInterface(appsvr::IPBTransfer::iid, reinterpret_cast<void**>(transfer));
}

HRESULT AppServer::GetEnvironment(appsvr::IAppEnvironment** environment) {
    if (!environment) return E_POINTER;
    auto made = platform::makeObject<Environment>(folder_);
    return made->QueryInterface(appsvr::IAppEnvironment::iid, reinterpret_cast<void**>(environment));
}

platform::ServerModule& appServerModule() {
    // A function-local static is built once, at first use, even when threads race for it, so it is
    // ready for the first lock or entry point that asks.
    static platform::ServerModule module("AppSvr", {{appsvr::CLSID_AppServer, "AppServer", platform::createAs<AppServer>}});
    return module;
}

}  // namespace appserver
