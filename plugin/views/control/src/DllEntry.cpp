// The entry points of libpellion.so. Nothing else leaves the library.
#include "wlanxvk.h"

extern "C" {

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    return pellion::pellionModule().getClassObject(clsid, riid, object);
}
HRESULT DllCanUnloadNow() { return pellion::pellionModule().canUnloadNow(); }
HRESULT DllRegisterServer() { return pellion::pellionModule().registerServer(); }
HRESULT DllUnregisterServer() { return pellion::pellionModule().unregisterServer(); }
}
