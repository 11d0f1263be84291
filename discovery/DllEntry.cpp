// The entry points of libsandrik.so. Nothing else leaves the library.
#include "src/SandrikModule.h"

extern "C" {

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    return sandrikModule().getClassObject(clsid, riid, object);
}
HRESULT DllCanUnloadNow() { return sandrikModule().canUnloadNow(); }
HRESULT DllRegisterServer() { return sandrikModule().registerServer(); }
HRESULT DllUnregisterServer() { return sandrikModule().unregisterServer(); }
}
