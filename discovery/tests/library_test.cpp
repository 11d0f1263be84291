// libsandrik.so as its clients meet it: registered by regsvr into this
// test's own registry, created by ProgID in a fresh process, unregistered.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/registry.h"
#include "sandrik/SandrikLib.h"

using namespace platform;
using namespace sandrik;

namespace {

// Reads one string value below the classes root; a null value name means the key's default value.
// A missing key and a missing value give different marker texts, so a test can tell which of the
// two is absent.
std::string classesText(const std::string& path, const char* value = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
    // Zero-filled, so the text is terminated even if the stored value is not, as long as it is
    // shorter than the buffer.
    char text[1024] = {};
    DWORD size = sizeof text;
    LONG rc = RegQueryValueExA(key, value, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? text : "<no value>";
}

int regsvr(std::vector<std::string> arguments) {
    // The program's own name goes first, as argv[0], and the library last: {"/s"} becomes regsvr,
    // /s, library path.
    arguments.insert(arguments.begin(), "regsvr");
    arguments.push_back(NV_SANDRIK_LIBRARY);
    return waitProcess(startProcess(NV_REGSVR_TOOL, arguments));
}

class RegisteredLibrary : public testing::Test {
protected:
    void SetUp() override {
        // Registering again before each test makes the tests independent of their order. A failure
        // here is fatal, so the test body is not run.
        ASSERT_EQ(regsvr({"/s"}), 0);
        CoInitialize(nullptr);
    }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(RegisteredLibrary, BothClassesAreRegisteredAsTheTypeLibrarySays) {
    struct Class {
        std::string name;
        GUID clsid;
    };
    for (const Class& c : {Class{"Discovery", CLSID_Discovery}, Class{"DeviceInfo", CLSID_DeviceInfo}}) {
        SCOPED_TRACE(c.name);
        const std::string clsid = guidToString(c.clsid);
        const std::string description = c.name + " Class";
        // For Discovery these are Sandrik.Discovery and Sandrik.Discovery.1; the first points to
        // the second through CurVer.
        const std::string independent = "Sandrik." + c.name, versioned = independent + ".1";
        const std::string key = "CLSID\\" + clsid;
        EXPECT_EQ(classesText(versioned), description);
        EXPECT_EQ(classesText(versioned + "\\CLSID"), clsid);
        EXPECT_EQ(classesText(independent), description);
        EXPECT_EQ(classesText(independent + "\\CLSID"), clsid);
        EXPECT_EQ(classesText(independent + "\\CurVer"), versioned);
        EXPECT_EQ(classesText(key), description);
        EXPECT_EQ(classesText(key + "\\ProgID"), versioned);
        EXPECT_EQ(classesText(key + "\\VersionIndependentProgID"), independent);
        // The key is a mere marker, so its presence is checked and a missing default value is
        // accepted.
        EXPECT_NE(classesText(key + "\\Programmable"), "<no key>");
        EXPECT_EQ(classesText(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
        // The directory depends on the build, so only the file name is looked for.
        EXPECT_NE(classesText(key + "\\InprocServer32").find("libsandrik.so"), std::string::npos);
        EXPECT_EQ(classesText(key + "\\TypeLib"), "{5F5E1318-4944-44CD-BC72-32A622630C05}");
    }
    // Written out as text because clients carry these ids in their own binaries: a changed
    // constant would otherwise pass every check above, which compares the registry with the same
    // constant.
    EXPECT_EQ(guidToString(CLSID_Discovery), "{8794C6FB-D176-4C57-809B-4EE77B6372F6}");
    EXPECT_EQ(guidToString(CLSID_DeviceInfo), "{DB30A9C4-69D0-4314-B4E8-FB5BF4E5F3F9}");
    EXPECT_EQ(guidToString(IID_IDiscovery), "{70F5FCF7-A722-4CB3-B490-C11461748674}");
    EXPECT_EQ(guidToString(IID_IDeviceInfo), "{FD1738C1-208C-4C8D-B196-153CB0B569F0}");
    EXPECT_EQ(guidToString(DIID__IDiscoveryEvents), "{C3813695-C0E1-4F6D-9CD3-4B2D2FF1E34A}");
}

TEST_F(RegisteredLibrary, DiscoveryIsCreatedByProgIdAndHoldsTheLibrary) {
    ComPtr<IDiscovery> discovery;
    ASSERT_EQ(createObject("Sandrik.Discovery", IDiscovery::iid, discovery.putVoid()), S_OK);
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so a non-null
    // result proves that creating the object by its ProgID loaded it.
    void* library = ::dlopen(NV_SANDRIK_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(library);
    auto* canUnloadNow = reinterpret_cast<HRESULT (*)()>(::dlsym(library, "DllCanUnloadNow"));
    ASSERT_TRUE(canUnloadNow);
    // The mangled name of sandrikModule(), which has external linkage in the source and must still
    // be hidden from the library's users.
    EXPECT_FALSE(::dlsym(library, "_Z13sandrikModulev")) << "only the four entry points leave the library";
    // The live object holds the module's lock count, so the library must refuse to be unloaded.
    EXPECT_EQ(canUnloadNow(), S_FALSE);

    EXPECT_TRUE(discovery.as<IConnectionPointContainer>());
    auto errors = discovery.as<ISupportErrorInfo>();
    ASSERT_TRUE(errors);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IDiscovery), S_OK);
    // The object vouches for error information on its own interface only, not on that of the class
    // it hands out.
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IDeviceInfo), S_FALSE);

    // Late bound, as the shell calls: a missing MAC fails with its number.
    VARIANT result;
    VariantInit(&result);
    // An empty variant stands for the MAC, so the failure has to pass through the late-bound call
    // with its code and description intact.
    EXPECT_EQ(invokeByName(discovery.get(), "GetDeviceInfo", DISPATCH_METHOD, {Variant()}, &result),
              SANDRIK_E_INVALID_MAC);
    EXPECT_EQ(takeErrorDescription(), u"Invalid MAC value.");
    EXPECT_EQ(invokeByName(discovery.get(), "NoSuchMember", DISPATCH_METHOD, {}, &result), DISP_E_MEMBERNOTFOUND);

    ComPtr<IDeviceInfo> info;
    ASSERT_EQ(createObject("Sandrik.DeviceInfo", IDeviceInfo::iid, info.putVoid()), S_OK);
    LONG flag = -1;
    // An object made directly, not by a run, starts out as unprotected.
    EXPECT_EQ(info->get_PasswordProtected(&flag), S_OK);
    EXPECT_EQ(flag, 0);

    // Both pointers refer to the same object, so each has to be let go, along with the device
    // info, before the lock count can reach zero.
    discovery.reset();
    errors.reset();
    info.reset();
    EXPECT_EQ(canUnloadNow(), S_OK);
    ::dlclose(library);
}

TEST(UnregisteredLibrary, UnregistrationRemovesTheProgIdsAndClassKeysOnly) {
    // Registers first, so that the removal has something to remove whatever ran before.
    ASSERT_EQ(regsvr({"/s"}), 0);
    ASSERT_EQ(regsvr({"/s", "/u"}), 0);
    for (const char* key : {"Sandrik.Discovery", "Sandrik.Discovery.1", "Sandrik.DeviceInfo", "Sandrik.DeviceInfo.1"})
        EXPECT_EQ(classesText(key), "<no key>") << key;
    EXPECT_EQ(classesText("CLSID\\" + guidToString(CLSID_Discovery)), "<no key>");
    EXPECT_EQ(classesText("CLSID\\" + guidToString(CLSID_DeviceInfo)), "<no key>");
    HKEY clsid = nullptr;
    // The CLSID parent key is shared with other classes and has to survive the removal.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &clsid), ERROR_SUCCESS);
    if (clsid) RegCloseKey(clsid);
    // This test does without the fixture, which would only register the library, and so sets up
    // COM itself.
    CoInitialize(nullptr);
    ComPtr<IDiscovery> discovery;
    // Any failure will do: the point is that the ProgID no longer leads to a class.
    EXPECT_NE(createObject("Sandrik.Discovery", IDiscovery::iid, discovery.putVoid()), S_OK);
    CoUninitialize();
}

}  // namespace
