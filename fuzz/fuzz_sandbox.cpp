// Every fuzz target runs in a test sandbox of its own, like every test
// program: its registry, home, XDG and lock folders are a fresh folder,
// removed at exit, made before the target's first input reaches the layer.
#include <cstdint>
#include <cstdlib>

#include "testsupport/Sandbox.h"

namespace {
void removeSandboxAtExit() { testsupport::removeSandbox(); }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testsupport::sandboxDir();
    std::atexit(removeSandboxAtExit);
    return 0;
}
