// What the shared test main gives every test program before its tests run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/net.h"
#include "testsupport/Sandbox.h"

namespace {

// A test that forgets to give itself a network of its own finds no
// adapter, so it sends nothing to a real interface.
TEST(TestSandbox, NoAdapterUnlessTheTestGivesOne) {
    EXPECT_TRUE(platform::localAdapters().empty());
    ULONG size = 0;
    EXPECT_EQ(GetAdaptersInfo(nullptr, &size), ERROR_NO_DATA);
}

// Nothing of the user's is read or written: the home and every XDG folder
// are the sandbox's.
TEST(TestSandbox, HomeAndXdgFoldersAreTheSandboxs) {
    const std::string sandbox = testsupport::sandboxDir().string() + "/";
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "XDG_RUNTIME_DIR", "NORVANE_REGISTRY_DIR", "NORVANE_GLOBAL_LOCK_DIR"}) {
        const char* value = std::getenv(name);
        ASSERT_NE(value, nullptr) << name;
        EXPECT_EQ(std::string(value).rfind(sandbox, 0), 0u) << name << " is " << value;
    }
}

}  // namespace
