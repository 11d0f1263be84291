// The module of libdirvex.so: its ProgIDs, its type library and the lock
// count that decides when the library may be unloaded.
#include "core/DirvexModule.h"

#include "dirvex/DirvexLib.h"

platform::ServerModule& dirvexModule() {
    static platform::ServerModule module("Dirvex", automationClasses(), dirvex::LIBID_DirvexLib);
    return module;
}
