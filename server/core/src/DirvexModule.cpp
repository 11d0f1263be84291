/*
 * Hands out a single server module object, built on the first call.
 */
#include "core/DirvexModule.h"

#include "dirvex/DirvexLib.h"

platform::ServerModule& dirvexModule() {
    static platform::ServerModule module("Dirvex", {}, dirvex::LIBID_DirvexLib);
    return module;
}
