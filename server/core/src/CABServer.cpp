/*
 * Gives clients the Providers member, which asks the model server for a device type's providers
 * and wraps them in a new CABProviders.
 */
#include "CABServer.h"

#include "CABProviders.h"

namespace dirvex {

CABServer::CABServer() : AutomationObject<IABServer>(CLSID_ABServer) {
    member(u"Providers", dispid::Server_Providers, this, &CABServer::get_Providers);
}

HRESULT CABServer::get_Providers(BSTR deviceType, IABProviders** result) {
    if (!result) return E_POINTER;
    return frame("[CABServer::get_Providers]",
                 [&] { return newObject<CABProviders>(server_.providers(narrow(deviceType)), result); });
}

}  // namespace dirvex
