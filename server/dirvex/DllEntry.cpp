// The entry points of libdirvex.so. Nothing else leaves the library.
#include "DriverTable.h"
#include "core/DirvexModule.h"

namespace {

// Runs when the library is loaded, before any class can be asked for.
__attribute__((constructor)) void attachProcess() { installDriverTable(dirvexDriverTable()); }

}  // namespace

extern "C" {

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    return dirvexModule().getClassObject(clsid, riid, object);
}
HRESULT DllCanUnloadNow() { return dirvexModule().canUnloadNow(); }
HRESULT DllRegisterServer() { return dirvexModule().registerServer(); }
HRESULT DllUnregisterServer() { return dirvexModule().unregisterServer(); }
}
