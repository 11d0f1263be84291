/*
 * Offers handset discovery, login and task requests to COM clients, by typed methods and by name.
 * FindIPDevice and RequestTask answer directly, while discovery runs and logins report through
 * events. Such a report is first posted to the object's window, and handleMessage fires the event
 * when the message is dispatched, so clients get events while messages are being pumped. Logins
 * are numbered, which lets a cancelled login's late report be told from that of a newer one.
 */
#include "CDiscovery.h"

#include "CDeviceInfo.h"
#include "MethodFailure.h"
#include "SandrikModule.h"
#include "comm/TextConversion.h"

using comm::DeviceRecord;
using comm::Thread;
using comm::toAnsiString;
using comm::Utf8ToWide;

namespace sandrik {
namespace {

// A wide automation text as a narrow text in the system's code page.
std::string narrow(BSTR text) { return text ? toAnsiString(std::u16string(text, SysStringLen(text))) : std::string(); }

// A late-bound text argument; empty and null variants are missing texts.
class TextArgument {
public:
    // A number is accepted as well: a Pin passed as the integer 1234 becomes the text "1234".
    // Empty and null variants skip the conversion so that get answers null, which the methods tell
    // apart from an empty text.
    HRESULT set(VARIANT* v) {
        if (!v || v->vt == VT_EMPTY || v->vt == VT_NULL) return S_OK;
        if (FAILED(VariantChangeType(&value_, v, 0, VT_BSTR))) return DISP_E_TYPEMISMATCH;
        given_ = true;
        return S_OK;
    }
    // The text belongs to value_, so the pointer must not be used after this object is gone.
    BSTR get() const { return given_ ? value_.bstrVal : nullptr; }

private:
    platform::Variant value_;
    bool given_ = false;
};

// On failure value keeps what the caller put there.
HRESULT longArgument(VARIANT* v, LONG& value) {
    platform::Variant converted;
    if (!v || FAILED(VariantChangeType(&converted, v, 0, VT_I4))) return DISP_E_TYPEMISMATCH;
    value = converted.lVal;
    return S_OK;
}

void storeLong(VARIANT* result, LONG value) {
    if (!result) return;
    VariantClear(result);
    result->vt = VT_I4;
    result->lVal = value;
}

void storeObject(VARIANT* result, IDeviceInfo* object) {
    // Adopted before the check of result, so the reference is released when the caller wants no
    // result. A null object is stored as a null VT_DISPATCH, the late-bound form of "no answer"
    // from FindIPDevice.
    platform::ComPtr<IDeviceInfo> held = platform::ComPtr<IDeviceInfo>::adopt(object);
    if (!result) return;
    VariantClear(result);
    result->vt = VT_DISPATCH;
    result->pdispVal = static_cast<IDispatch*>(held.detach());
}

}  // namespace

CDiscovery::CDiscovery()
    : moduleLock_(sandrikModule()), events_(*this, DIID__IDiscoveryEvents), engine_(*this) {
    // A further message needs both an entry here and a case in handleMessage.
    for (UINT message : {WM_DEVICE_FOUND, WM_DISCOVERY_FINISHED, WM_DISCOVERY_ERROR, WM_LOGIN_FINISHED})
        window_.addHandler(message, this);
    addMembers();
}

CDiscovery::~CDiscovery() {
    // Nothing is fired from here on, also not from the messages that the
    // waits below dispatch.
    releasing_ = true;
    // An exception that left the destructor would end the process.
    try {
        cancelLogin();
        engine_.stop();
    } catch (...) {
        NV_ERROR_LINE("[DISCOVERY COM][ERROR]") << "[CDiscovery::~CDiscovery]" << std::endl;
    }
    // The texts of the reports still queued go with the window.
    MSG msg;
    // The filter takes this one message because its lParam is a BSTR to free; the others carry
    // plain numbers. It runs after the login and the engine were stopped, to include what they
    // posted until then.
    while (PeekMessageA(&msg, window_.hwnd(), WM_DEVICE_FOUND, WM_DEVICE_FOUND, PM_REMOVE))
        SysFreeString(reinterpret_cast<BSTR>(msg.lParam));
    events_.unadviseAll();
}

// --- methods ------------------------------------------------------------------

HRESULT CDiscovery::Gimme(LONG DEVTYPE) {
    return methodFrame("[CDiscovery::Gimme]", [&] {
        deviceType_ = DEVTYPE;
        engine_.start();
        return S_OK;
    });
}

HRESULT CDiscovery::invalidMac(const char* tag) {
    SANDRIK_FAILURE_LINE(tag);
    return reportFailure(SANDRIK_E_INVALID_MAC, u"Invalid MAC value.");
}

HRESULT CDiscovery::deviceInfoOf(const DeviceRecord& record, IDeviceInfo** ret) {
    return newDeviceInfo(toAnsiString(record.friendlyName), record.ipAddress, record.passwordProtected, ret);
}

// *ret is cleared before anything can fail, so a caller never finds a stale pointer after an
// error.
HRESULT CDiscovery::GetDeviceInfo(BSTR MAC, IDeviceInfo** ret) {
    if (!ret) return E_POINTER;
    *ret = nullptr;
    const char* tag = "[CDiscovery::GetDeviceInfo]";
    return methodFrame(tag, [&] {
        if (!MAC) return invalidMac(tag);
        const std::string mac = narrow(MAC);
        if (!engine_.macExists(mac)) return invalidMac(tag);
        return deviceInfoOf(engine_.getDeviceRecord(mac), ret);
    });
}

HRESULT CDiscovery::Login(BSTR MAC, BSTR Pin, BSTR Nonce, LONG task) {
    return methodFrame("[CDiscovery::Login]", [&] {
        // A refused login is no method failure: the call returns S_OK and the reason arrives as
        // OnLoginFinished. The 0 in wParam gets this answer past the check for cancelled logins.
        if (isLoginRunning()) {
            post(WM_LOGIN_FINISHED, 0, PreviousLoginWorking);
            return S_OK;
        }
        // A missing Pin is allowed and goes on as an empty text.
        if (!MAC || !Nonce) {
            post(WM_LOGIN_FINISHED, 0, LoginFailed);
            return S_OK;
        }
        LoginArguments arguments{narrow(MAC), narrow(Pin), narrow(Nonce), static_cast<std::uint16_t>(task)};
        // The new login counts as running before anything waits, so that a
        // call made during the wait below is refused.
        auto job = std::make_shared<LoginJob>(++lastLogin_, std::move(arguments), attempts_, *this);
        login_ = job;
        // The thread is moved out of the member before the join, so a call that arrives during the
        // wait finds loginThread_ empty and does not join it again.
        if (auto previous = std::move(loginThread_)) previous->join();  // it has ended
        try {
            loginThread_ = std::make_unique<Thread>(LoginThread(job));
        } catch (...) {
            // The job is already in login_. Without the cancel it would go on counting as running
            // with no thread to end it, and later logins would be refused.
            job->cancel();
            throw;
        }
        return S_OK;
    });
}

HRESULT CDiscovery::FindIPDevice(BSTR MAC, IDeviceInfo** ret) {
    if (!ret) return E_POINTER;
    *ret = nullptr;
    const char* tag = "[CDiscovery::FindIPDevice]";
    return methodFrame(tag, [&] {
        if (!MAC) return invalidMac(tag);
        DeviceRecord record;
        // A nonzero code leaves *ret null and is still a success.
        if (finder_.find(narrow(MAC), record) != 0) return S_OK;
        return deviceInfoOf(record, ret);
    });
}

HRESULT CDiscovery::RequestTask(BSTR IP, LONG TID, LONG* port, TaskRequestResult* res) {
    if (!port || !res) return E_POINTER;
    return methodFrame("[CDiscovery::TaskRequest]", [&] {
        // Starts at 0, the port handed back if the request fills in none.
        std::uint16_t answered = 0;
        const int code = requester_.request(narrow(IP), static_cast<std::uint16_t>(TID), answered);
        *res = static_cast<TaskRequestResult>(code);
        *port = answered;
        return S_OK;
    });
}

HRESULT CDiscovery::LoginCancel() {
    return methodFrame("[CDiscovery::LoginCancel]", [&] {
        cancelLogin();
        return S_OK;
    });
}

void CDiscovery::cancelLogin() {
    // The number is recorded before the cancel and the join, so a report already queued, or
    // dispatched during the wait, is dropped. After login 3 is cancelled, cancelledThrough_ is 3:
    // a message with wParam 3 fires nothing, one with 4 does. A login that has already ended is
    // not recorded, and its result still reaches the client.
    if (login_ && login_->running()) {
        cancelledThrough_ = login_->number();
        login_->cancel();
    }
    // Joined without any lock held: the thread takes the login's lock on
    // its way out.
    if (auto thread = std::move(loginThread_)) thread->join();
}

bool CDiscovery::isLoginRunning() const { return login_ && login_->running(); }

// --- posting and firing ---------------------------------------------------------

void CDiscovery::post(UINT message, WPARAM wParam, LPARAM lParam) {
    // A posted WM_DEVICE_FOUND owns its text, which handleMessage frees; if posting fails, no
    // handler will see it and it is freed here.
    if (!PostMessageA(window_.hwnd(), message, wParam, lParam) && message == WM_DEVICE_FOUND)
        SysFreeString(reinterpret_cast<BSTR>(lParam));
}

void CDiscovery::postDeviceFound(const std::string& mac) {
    BSTR text = platform::Bstr(Utf8ToWide(mac)).detach();
    post(WM_DEVICE_FOUND, 0, reinterpret_cast<LPARAM>(text));
}

void CDiscovery::postFinished() { post(WM_DISCOVERY_FINISHED, 0, 0); }

void CDiscovery::postError(LONG code) { post(WM_DISCOVERY_ERROR, 0, code); }

void CDiscovery::postLoginFinished(std::uint32_t login, LONG code) { post(WM_LOGIN_FINISHED, login, code); }

bool CDiscovery::handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (result) *result = 0;
    switch (message) {
        case WM_DEVICE_FOUND: {
            // Adopted even while releasing, so the text is freed although no event is fired.
            platform::Bstr mac = platform::Bstr::adopt(reinterpret_cast<BSTR>(lParam));
            if (!releasing_) events_.fire(dispid::OnDeviceFound, {platform::Variant(mac.wide())});
            break;
        }
        case WM_DISCOVERY_FINISHED:
            if (!releasing_) events_.fire(dispid::OnFinished, {});
            break;
        case WM_DISCOVERY_ERROR:
            if (!releasing_) events_.fire(dispid::OnError, {platform::Variant(static_cast<LONG>(lParam))});
            break;
        case WM_LOGIN_FINISHED:
            // wParam names the login; 0 is an answer of Login itself.
            if (!releasing_ && (wParam == 0 || wParam > cancelledThrough_))
                events_.fire(dispid::OnLoginFinished, {platform::Variant(static_cast<LONG>(lParam))});
            break;
        default:
            return false;
    }
    return true;
}

// --- connection points and late binding ------------------------------------------

HRESULT CDiscovery::EnumConnectionPoints(IEnumConnectionPoints** points) {
    // Clients have to ask for the event interface by its IID through FindConnectionPoint.
    if (points) *points = nullptr;
    return E_NOTIMPL;
}

HRESULT CDiscovery::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
    return platform::findConnectionPoint({&events_}, riid, point);
}

// Each handler checks the argument count, converts the variants and calls the typed method, so
// both kinds of binding behave alike. args follows the declared order: args[0] is the first
// parameter.
void CDiscovery::addMembers() {
    using Args = std::vector<VARIANT*>;
    members_.add(u"Gimme", dispid::Discovery_Gimme, [this](WORD, const Args& args, VARIANT*) -> HRESULT {
        if (args.size() > 1) return DISP_E_BADPARAMCOUNT;
        LONG type = 0;
        // Automation passes an omitted optional argument as VT_ERROR; the type then stays 0, the
        // default of the typed method.
        if (!args.empty() && args[0]->vt != VT_EMPTY && args[0]->vt != VT_ERROR) {
            if (HRESULT h = longArgument(args[0], type); FAILED(h)) return h;
        }
        return Gimme(type);
    });
    // GetDeviceInfo and FindIPDevice share a signature, so one adapter serves both through a
    // member pointer.
    auto byMac = [this](HRESULT (CDiscovery::*method)(BSTR, IDeviceInfo**)) {
        return [this, method](WORD, const Args& args, VARIANT* result) -> HRESULT {
            if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
            TextArgument mac;
            if (HRESULT h = mac.set(args[0]); FAILED(h)) return h;
            IDeviceInfo* object = nullptr;
            HRESULT h = (this->*method)(mac.get(), &object);
            if (SUCCEEDED(h)) storeObject(result, object);
            return h;
        };
    };
    members_.add(u"GetDeviceInfo", dispid::Discovery_GetDeviceInfo, byMac(&CDiscovery::GetDeviceInfo));
    members_.add(u"Login", dispid::Discovery_Login, [this](WORD, const Args& args, VARIANT*) -> HRESULT {
        if (args.size() != 4) return DISP_E_BADPARAMCOUNT;
        TextArgument mac, pin, nonce;
        LONG task = 0;
        // The braced list converts all four arguments, left to right, before the loop looks at the
        // first result; the leftmost failure is returned and Login is not called.
        for (HRESULT h : {mac.set(args[0]), pin.set(args[1]), nonce.set(args[2]), longArgument(args[3], task)})
            if (FAILED(h)) return h;
        return Login(mac.get(), pin.get(), nonce.get(), task);
    });
    members_.add(u"FindIPDevice", dispid::Discovery_FindIPDevice, byMac(&CDiscovery::FindIPDevice));
    auto requestTask = [this](WORD, const Args& args, VARIANT* result) -> HRESULT {
        if (args.size() != 3) return DISP_E_BADPARAMCOUNT;
        TextArgument ip;
        LONG tid = 0;
        for (HRESULT h : {ip.set(args[0]), longArgument(args[1], tid)})
            if (FAILED(h)) return h;
        LONG port = 0;
        TaskRequestResult res = TaskRequestInternalError;
        HRESULT h = RequestTask(ip.get(), tid, &port, &res);
        // On failure neither the port argument nor the result is touched.
        if (FAILED(h)) return h;
        // The port goes back through a by-reference argument.
        VARIANT* out = args[2];
        // Takes a reference to a LONG or to a variant. With an argument of another kind the port
        // is not handed back, but the call still succeeds and returns the result code.
        if (out->vt == (VT_BYREF | VT_I4) && out->plVal)
            *out->plVal = port;
        else if (out->vt == (VT_BYREF | VT_VARIANT) && out->pvarVal)
            storeLong(out->pvarVal, port);
        storeLong(result, res);
        return h;
    };
    members_.add(u"RequestTask", dispid::Discovery_RequestTask, requestTask);
    members_.add(u"LoginCancel", dispid::Discovery_LoginCancel, [this](WORD, const Args& args, VARIANT*) -> HRESULT {
        return args.empty() ? LoginCancel() : DISP_E_BADPARAMCOUNT;
    });
}

}  // namespace sandrik
