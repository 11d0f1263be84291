/*
 * Builds the module object that hands out both COM classes. Its table pairs each class id with an
 * instance of one creation template, so a constructor that throws is reported the same way for
 * either class.
 */
#include "SandrikModule.h"

#include "CDeviceInfo.h"
#include "CDiscovery.h"
#include "MethodFailure.h"

namespace sandrik {
namespace {

// A class that cannot be made (no window, no thread) fails with the
// reason as its error information.
template <class T>
HRESULT create(REFIID riid, void** object) {
    return platform::createAs<T>(riid, object, [] {
        try {
            // The bare throw raises the exception being handled again to sort it by type, so this
            // callback may run only inside a catch block.
            throw;
        } catch (const std::exception& e) {
            return reportFailure(SANDRIK_E_INTERNAL, platform::Bstr(std::string_view(e.what())).wide());
        } catch (...) {
            return reportFailure(SANDRIK_E_INTERNAL, describeFailure(SANDRIK_E_INTERNAL));
        }
    });
}

}  // namespace
}  // namespace sandrik

platform::ServerModule& sandrikModule() {
    using namespace sandrik;
    static platform::ServerModule module("Sandrik",
                                         {
                                             {CLSID_Discovery, "Discovery", create<CDiscovery>},
                                             {CLSID_DeviceInfo, "DeviceInfo", create<CDeviceInfo>},
                                         },
                                         LIBID_SandrikLib);
    return module;
}
