// The classes the plug-in library serves through the component runtime.
#include "control/wlanxvk.h"

namespace pellion {

platform::ServerModule& pellionModule() {
    static platform::ServerModule module("Pellion", {{CLSID_wlanxvk, "wlanxvk", platform::createAs<wlanxvk>}});
    return module;
}

}  // namespace pellion
