// The test programs' own module for the automation objects, standing in for
// the one libdirvex.so defines: the same classes under the same ProgIDs, so
// that a test registers and creates them as a client of the library would.
#include "core/DirvexModule.h"

#include "dirvex/DirvexLib.h"

platform::ServerModule& dirvexModule() {
    static platform::ServerModule module("Dirvex", automationClasses(), dirvex::LIBID_DirvexLib);
    return module;
}
