// A stand-in for the outside application server: it keeps its handsets in a
// folder, the device list in "devices.xml" and each handset's phone book in
// "phonebook-<number>.xml", and carries out each transfer on a thread of
// its own. The folder is the "Folder" value of the current user's key
// "Software\Norvane\AppServer", or "Norvane AppServer" in the user's
// application-data folder.
#pragma once

#include <filesystem>
#include <string>

#include "borealis/AppServerLib.h"
#include "platform/comserver.h"

namespace appserver {

inline constexpr const char* kSettingsKey = "Software\\Norvane\\AppServer";

std::filesystem::path appServerFolder();
std::filesystem::path deviceListFile(const std::filesystem::path& folder);
std::filesystem::path phoneBookFile(const std::filesystem::path& folder, LONG number);

platform::ServerModule& appServerModule();

class AppServer : public platform::ComObject<appsvr::IAppServer> {
public:
    AppServer();

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    HRESULT Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argumentError) override;

    HRESULT GetVersion(BSTR* version) override;
    HRESULT GetDownloadTransfer(LONG number, appsvr::IPBTransfer** transfer) override;
    HRESULT GetUploadTransfer(LONG number, BSTR card, appsvr::IPBTransfer** transfer) override;
    HRESULT GetEnvironment(appsvr::IAppEnvironment** environment) override;

private:
    platform::ModuleLock moduleLock_;
    std::filesystem::path folder_;
};

}  // namespace appserver
