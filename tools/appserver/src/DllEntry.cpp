// The entry points of the stand-in application server's library.
#include "appserver/AppServer.h"

extern "C" {

// The entry points share the module object that the server's objects lock, so the answer about
// unloading can take living objects into account.
HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    return appserver::appServerModule().getClassObject(clsid, riid, object);
}
HRESULT DllCanUnloadNow() { return appserver::appServerModule().canUnloadNow(); }
HRESULT DllRegisterServer() { return appserver::appServerModule().registerServer(); }
HRESULT DllUnregisterServer() { return appserver::appServerModule().unregisterServer(); }
}
