// A small in-process server with two classes, for the component runtime
// tests: a greeter (calls, late binding, error information) and a ticker
// (events through a connection point).
#include "test_server.h"

#include "platform/automation.h"
#include "platform/comserver.h"

using namespace platform;

namespace testserver {
namespace {

// Declared ahead because the module's table names these functions, while the classes they create
// need the module for their locks.
HRESULT createGreeter(REFIID riid, void** object);
HRESULT createTicker(REFIID riid, void** object);

ServerModule module("NvTest",
                    {{CLSID_Greeter, "Greeter", createGreeter}, {CLSID_Ticker, "Ticker", createTicker}});

// Reached in two ways: directly through IGreeter, or late bound through members_, whose entries
// call the same methods.
class Greeter final : public DispatchObject<IGreeter, ISupportErrorInfo> {
public:
    Greeter() {
        members_.add(u"Greet", 1, [this](WORD, const std::vector<VARIANT*>& args, VARIANT* result) -> HRESULT {
            if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
            Variant text;
            // Converts into a local Variant, so the caller's argument stays as it was and anything
            // convertible to text is accepted, not just strings.
            if (FAILED(VariantChangeType(&text, args[0], 0, VT_BSTR))) return DISP_E_TYPEMISMATCH;
            BSTR greeting = nullptr;
            HRESULT h = Greet(text.bstrVal, &greeting);
            // The greeting has one owner at the end: the result takes it over after its old
            // content is cleared, or it is freed here when no result is wanted.
            if (result && SUCCEEDED(h)) {
                VariantClear(result);
                result->vt = VT_BSTR;
                result->bstrVal = greeting;
            } else {
                SysFreeString(greeting);
            }
            return h;
        });
        members_.add(u"Fail", 2, [this](WORD, const std::vector<VARIANT*>&, VARIANT*) { return Fail(nullptr); });
    }

    HRESULT Greet(BSTR name, BSTR* greeting) override {
        if (!greeting) return E_POINTER;
        *greeting = Bstr(u"Hello, " + Bstr(std::u16string_view(name ? name : u"")).wide()).detach();
        return S_OK;
    }
    HRESULT Fail(BSTR description) override {
        // A null description counts as empty text, as SysStringLen gives 0 for null. Otherwise the
        // length comes from the BSTR, so the text is not cut at an embedded NUL.
        return reportError(kGreeterFailure, IGreeter::iid, u"NvTest.Greeter.1",
                           std::u16string_view(description ? description : u"", SysStringLen(description)));
    }
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IGreeter::iid ? S_OK : S_FALSE; }

private:
    ModuleLock lock_{module};
};

class Ticker final : public DispatchObject<ITicker, IConnectionPointContainer> {
public:
    HRESULT Fire(LONG value) override {
        events_.fire(1, {Variant(value)});
        return S_OK;
    }
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override {
        // The out pointer is cleared even though the call fails, so a caller that releases it
        // regardless does not use a stray value.
        if (points) *points = nullptr;
        return E_NOTIMPL;
    }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
        return findConnectionPoint({&events_}, riid, point);
    }

private:
    ModuleLock lock_{module};
    // Declared after lock_ and therefore destroyed before it: the module stays locked while the
    // connection point is torn down.
    ConnectionPoint events_{*this, DIID_TickerEvents};
};

// Defined down here because createAs needs the complete classes.
HRESULT createGreeter(REFIID riid, void** object) { return createAs<Greeter>(riid, object); }
HRESULT createTicker(REFIID riid, void** object) { return createAs<Ticker>(riid, object); }

}  // namespace
}  // namespace testserver

extern "C" {
// C linkage keeps the exported names unmangled, so a loader can look them up by name. All four
// entry points pass straight to the one module object.
HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    return testserver::module.getClassObject(clsid, riid, object);
}
HRESULT DllCanUnloadNow() { return testserver::module.canUnloadNow(); }
HRESULT DllRegisterServer() { return testserver::module.registerServer(); }
HRESULT DllUnregisterServer() { return testserver::module.unregisterServer(); }
}
