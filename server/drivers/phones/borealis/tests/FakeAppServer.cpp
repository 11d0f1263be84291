/*
 * Plays the application server through COM's own activation. The constructor links the ProgID to
 * the class id in the registry and registers a factory; the factory makes servers, and these make
 * environments and transfers. All of them refer to the one Script in FakeAppServer, which must
 * outlive them. Its plain fields are read and written under its lock, while the two counters are
 * atomic. A transfer works from a copy of its script and looks for a cancel before each event.
 */
#include "FakeAppServer.h"

#include "platform/registry.h"

namespace borealistest {
namespace {

using platform::ComPtr;

class FakeTransfer : public appserver::EventTransfer {
public:
    // The base is constructed before script_, so the lambda captures the constructor's parameter
    // rather than the member.
    FakeTransfer(REFIID events, Script& script)
        : appserver::EventTransfer(events, [&script](appserver::TransferChannel& channel) { play(script, channel); }),
          script_(script) {}

    HRESULT CancelTransfer() override {
        ++script_.cancels;
        return appserver::EventTransfer::CancelTransfer();
    }
    HRESULT StartTransfer() override {
        // Counted before the base class starts the transfer, so a test waiting on the counter may
        // go on while the start is still under way.
        ++script_.started;
        return appserver::EventTransfer::StartTransfer();
    }

private:
    static void play(Script& script, appserver::TransferChannel& channel) {
        std::vector<ScriptedEvent> events;
        bool silent = false;
        OnCancel onCancel = OnCancel::AnswerWithError;
        {
            // The script is copied under the lock and played without it, so posting never holds up
            // a test that sets new values. Such changes, onCancel included, reach only transfers
            // that have not yet made their copy.
            std::lock_guard<std::mutex> lock(script.lock);
            events = script.events;
            silent = script.silent;
            onCancel = script.onCancel;
        }
        // With StaySilent a cancelled transfer ends without a further event, so the driver gets no
        // answer to its cancel.
        auto cancelled = [&] {
            if (onCancel == OnCancel::AnswerWithError) channel.post(appsvr::DISPID_PBError, u"canceled");
        };
        if (silent) {
            // Waits for a cancel for at most ten minutes; if none comes, the transfer ends without
            // having posted anything.
            if (channel.waitCancelled(std::chrono::minutes(10))) cancelled();
            return;
        }
        for (const auto& event : events) {
            // With three events and a cancel noticed after the first, the second and third are
            // dropped and the cancel is answered instead. A cancel that comes after the last check
            // gets no answer from here.
            if (channel.cancelled()) return cancelled();
            channel.post(event.id, event.text);
        }
    }

    Script& script_;
};

class FakeEnvironment : public platform::ComObject<appsvr::IAppEnvironment> {
public:
    explicit FakeEnvironment(Script& script) : script_(script) {}
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    // On success the caller owns the returned string and has to free it.
    HRESULT GetDeviceList(BSTR* list) override {
        std::lock_guard<std::mutex> lock(script_.lock);
        if (!script_.deviceList) {
            ComPtr<ICreateErrorInfo> info;
            CreateErrorInfo(info.put());
            std::u16string text = u"no list today";
            info->SetDescription(text.data());
            // COM keeps error information per thread, so the description is there for a caller on
            // this thread once it sees E_FAIL.
            SetErrorInfo(0, info.as<IErrorInfo>().get());
            return E_FAIL;
        }
        *list = platform::Bstr(std::u16string_view(*script_.deviceList)).detach();
        return S_OK;
    }

private:
    Script& script_;
};

class FakeServer : public platform::ComObject<appsvr::IAppServer> {
public:
    explicit FakeServer(Script& script) : script_(script) {}
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT GetVersion(BSTR* version) override {
        *version = platform::Bstr("fake").detach();
        return S_OK;
    }
    HRESULT GetDownloadTransfer(LONG number, appsvr::IPBTransfer** transfer) override {
        {
            std::lock_guard<std::mutex> lock(script_.lock);
            // Recorded when the transfer is requested, even if it is never started; started counts
            // the starts.
            script_.numbers.push_back(number);
        }
        // The reference that QueryInterface adds is the one handed to the caller, and it keeps the
        // transfer alive after this call.
        return platform::makeObject<FakeTransfer>(appsvr::IPBDownloadEvents::iid, script_)
            ->QueryInterface(appsvr::IPBTransfer::iid, reinterpret_cast<void**>(transfer));
    }
    HRESULT GetUploadTransfer(LONG number, BSTR card, appsvr::IPBTransfer** transfer) override {
        {
            std::lock_guard<std::mutex> lock(script_.lock);
            script_.numbers.push_back(number);
            // A null BSTR stands for an empty string in COM, so it is recorded as an empty card.
            script_.lastCard = card ? std::u16string(card, SysStringLen(card)) : u"";
        }
        return platform::makeObject<FakeTransfer>(appsvr::IPBUploadEvents::iid, script_)
            ->QueryInterface(appsvr::IPBTransfer::iid, reinterpret_cast<void**>(transfer));
    }
    HRESULT GetEnvironment(appsvr::IAppEnvironment** environment) override {
        return platform::makeObject<FakeEnvironment>(script_)->QueryInterface(appsvr::IAppEnvironment::iid,
                                                                              reinterpret_cast<void**>(environment));
    }

private:
    Script& script_;
};

class FakeFactory : public platform::ComObject<IClassFactory> {
public:
    explicit FakeFactory(Script& script) : script_(script) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        // The fake cannot be made part of an outer object, and COM has this error code for
        // refusing that.
        if (outer) return CLASS_E_NOAGGREGATION;
        return platform::makeObject<FakeServer>(script_)->QueryInterface(riid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    Script& script_;
};

}  // namespace

FakeAppServer::FakeAppServer() {
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Classes\\AppSvr.AppServer\\CLSID", 0, nullptr, 0, KEY_WRITE,
                    nullptr, &key, nullptr);
    const std::string clsid = platform::guidToString(appsvr::CLSID_AppServer);
    // The empty name addresses the key's default value, which is where COM looks up the class id
    // of a ProgID.
    RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid.c_str()),
                   static_cast<DWORD>(clsid.size() + 1));
    RegCloseKey(key);
    auto factory = platform::makeObject<FakeFactory>(script_);
    // REGCLS_MULTIPLEUSE lets this one registration serve any number of creations until withdraw
    // revokes it. cookie_ identifies it for that call.
    CoRegisterClassObject(appsvr::CLSID_AppServer, factory.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                          &cookie_);
}

FakeAppServer::~FakeAppServer() { withdraw(); }

void FakeAppServer::withdraw() {
    // A zero cookie means there is nothing to revoke, so the destructor can call this again after
    // a test has withdrawn the server.
    if (cookie_ == 0) return;
    CoRevokeClassObject(cookie_);
    cookie_ = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Classes", 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
    // The subkey goes first, because RegDeleteKey does not delete a key that still has subkeys.
    RegDeleteKeyA(key, "AppSvr.AppServer\\CLSID");
    RegDeleteKeyA(key, "AppSvr.AppServer");
    RegCloseKey(key);
}

}  // namespace borealistest
