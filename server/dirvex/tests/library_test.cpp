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

// Registration runs in a regsvr process of its own, so the library enters the test process only
// when a test opens it or creates one of its classes.
class RegisteredLibrary : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(waitProcess(startProcess(NV_REGSVR_TOOL, {"regsvr", "/s", NV_DIRVEX_LIBRARY})), 0);
        CoInitialize(nullptr);
    }
    void TearDown() override { CoUninitialize(); }

    // Finds an export only when the library is already loaded: RTLD_NOLOAD makes dlopen give null
    // instead of loading it. The reference dlopen adds is given back at once, so the pointer may
    // be called only while something else keeps the library loaded.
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
    // The mangled name of a C++ function, acquireServer(): internal functions must not be visible
    // beside the C entry points.
    EXPECT_FALSE(::dlsym(library, "_Z13acquireServerv"));
    auto* getClassObject = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(::dlsym(library, "DllGetClassObject"));
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(getClassObject(CLSID_ABCommand, IClassFactory::iid, factory.putVoid()), CLASS_E_CLASSNOTAVAILABLE);
    // The same unavailable class with a null output gives E_POINTER, so the output pointer has to
    // be checked before the class is looked up.
    EXPECT_EQ(getClassObject(CLSID_ABCommand, IClassFactory::iid, nullptr), E_POINTER);
    ::dlclose(library);
}

}  // namespace

namespace {

// Reads the default value of a key. The two marker texts tell a missing key from a missing value,
// and let a test expect the absence of a key.
std::string classesText(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
    char text[1024] = {};
    DWORD size = sizeof text;
    LONG rc = RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? text : "<no value>";
}

TEST_F(RegisteredLibrary, EveryClassIsRegisteredUnderItsProgIds) {
    const std::string clsid = guidToString(CLSID_ABServer);
    EXPECT_EQ(classesText("Dirvex.ABServer"), "ABServer Class");
    EXPECT_EQ(classesText("Dirvex.ABServer\\CurVer"), "Dirvex.ABServer.1");
    EXPECT_EQ(classesText("CLSID\\" + clsid + "\\TypeLib"), guidToString(LIBID_DirvexLib));
    EXPECT_EQ(classesText("CLSID\\" + guidToString(CLSID_ABPropDef) + "\\ProgID"), "Dirvex.ABPropDef.1");
    EXPECT_EQ(classesText("CLSID\\" + guidToString(CLSID_ABCommand)), "<no key>");
}

TEST_F(RegisteredLibrary, ClassesAreCreatedByProgIdAndHoldTheLibrary) {
    auto* canUnloadNow = libraryExport<HRESULT()>("DllCanUnloadNow");
    EXPECT_FALSE(canUnloadNow);  // not loaded before the first creation

    ComPtr<IABServer> server;
    ASSERT_EQ(createObject("Dirvex.ABServer", IABServer::iid, server.putVoid()), S_OK);
    // Looked up again because the first lookup gave null; creating the server has loaded the
    // library since.
    canUnloadNow = libraryExport<HRESULT()>("DllCanUnloadNow");
    ASSERT_TRUE(canUnloadNow);
    EXPECT_EQ(canUnloadNow(), S_FALSE);

    ComPtr<IABProviders> none;
    // An unknown provider name must give both the error code and this exact description text.
    EXPECT_EQ(server->get_Providers(Bstr("DeviceNone").get(), none.put()), AB_E_INTERNAL);
    EXPECT_EQ(takeErrorDescription(), u"Driver does not exists");

    ComPtr<IUnknown> object;
    ASSERT_EQ(createObject("Dirvex.ABDownload", IUnknown::iid, object.putVoid()), S_OK);
    auto download = object.as<IABDownload>();
    ASSERT_TRUE(download);
    EXPECT_FALSE(object.as<IABUpload>());
    EXPECT_TRUE(object.as<IConnectionPointContainer>());

    // The download still holds the library after the server has gone. Both download and object
    // refer to it, so S_OK is due only when both are reset.
    server.reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    download.reset();
    object.reset();
    EXPECT_EQ(canUnloadNow(), S_OK);
}

}  // namespace
