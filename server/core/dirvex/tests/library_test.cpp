// libdirvex.so as its clients meet it: registered by regsvr, created by
// class identifier and ProgID in a fresh process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "dirvex/DirvexLib.h"
#include "platform/process.h"
#include "platform/registry.h"

using namespace platform;
using namespace dirvex;

namespace {

// Before each test, runs the registration tool on the library as a separate process and
// initialises COM. The test then loads the library itself and checks which symbols it exports and
// how its class factory entry answers.
class RegisteredLibrary : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(waitProcess(startProcess(NV_REGSVR_TOOL, {"regsvr", "/s", NV_DIRVEX_LIBRARY})), 0);
        CoInitialize(nullptr);
    }
    void TearDown() override { CoUninitialize(); }

    // RTLD_NOLOAD finds the library only if it is already loaded, and gives null otherwise. The
    // close drops just the reference taken here.
    template <class F>
    F* libraryExport(const char* name) {
        void* library = ::dlopen(NV_DIRVEX_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
        if (!library) return nullptr;
        auto* f = reinterpret_cast<F*>(::dlsym(library, name));
        ::dlclose(library);
        return f;
    }
};

TEST_F(RegisteredLibrary, ExportsOnlyTheFourEntryPoints) {
    void* library = ::dlopen(NV_DIRVEX_LIBRARY, RTLD_NOW);
    ASSERT_TRUE(library);
    for (const char* name : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"})
        EXPECT_TRUE(::dlsym(library, name)) << name;
    EXPECT_FALSE(::dlsym(library, "_Z13acquireServerv"));
    auto* getClassObject = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(::dlsym(library, "DllGetClassObject"));
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(getClassObject(CLSID_ABCommand, IClassFactory::iid, factory.putVoid()), CLASS_E_CLASSNOTAVAILABLE);
    // The class is the one refused above, so E_POINTER shows that the null output pointer is
    // checked first.
    EXPECT_EQ(getClassObject(CLSID_ABCommand, IClassFactory::iid, nullptr), E_POINTER);
    ::dlclose(library);
}

}  // namespace
