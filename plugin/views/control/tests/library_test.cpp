// libpellion.so as the host meets it: registered by regsvr, the control
// created by its ProgID through the component runtime in a fresh process,
// initialised against the real address-book server.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "QtTestApp.h"
#include "RecordingHost.h"
#include "platform/com.h"
#include "platform/modal.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace pellion {
namespace {

class RegisteredPlugin : public testing::Test {
protected:
    void SetUp() override {
        for (const char* library : {NV_PELLION_LIBRARY, NV_DIRVEX_LIBRARY})
            ASSERT_EQ(platform::waitProcess(platform::startProcess(NV_REGSVR_TOOL, {"regsvr", "/s", library})), 0)
                << library;
        CoInitialize(nullptr);
    }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(RegisteredPlugin, ExportsOnlyTheFourEntryPoints) {
    void* library = ::dlopen(NV_PELLION_LIBRARY, RTLD_NOW);
    ASSERT_TRUE(library) << ::dlerror();
    for (const char* name : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"})
        EXPECT_TRUE(::dlsym(library, name)) << name;
    EXPECT_FALSE(::dlsym(library, "_ZN7pellion10goABServerEv"));
    ::dlclose(library);
}

TEST_F(RegisteredPlugin, TheControlIsCreatedByProgIdAndInitialisesAgainstDirvex) {
    // Each pane opens its first device in the device change dialog, which
    // runs, as do the long-operation dialogs; any other modal would be a
    // reported error.
    std::vector<QString> others;
    platform::ModalCapture modals([&](QDialog& dialog) {
        if (dialog.objectName() == "DlgChangeDevice" || platform::runsItself(dialog)) return dialog.exec();
        others.push_back(dialog.windowTitle());
        return 1;
    });
    platform::ComPtr<IDispatch> control;
    ASSERT_EQ(platform::createObject("Pellion.wlanxvk", IID_IDispatch, control.putVoid()), S_OK);
    test::RecordingHost host;
    platform::Variant node;
    platform::Variant nodeRef;
    nodeRef.vt = VT_BYREF | VT_VARIANT;
    nodeRef.pvarVal = &node;
    ASSERT_EQ(platform::invokeByName(control.get(), "cp_init", DISPATCH_METHOD,
                                     {platform::Variant(host.form()), platform::Variant(u"Pellion"), nodeRef}),
              S_OK);
    nodeRef.vt = VT_EMPTY;
    EXPECT_EQ(host.nodes.size(), 3u);
    EXPECT_EQ(node.vt, VT_DISPATCH);
    platform::Variant version;
    ASSERT_EQ(platform::invokeByName(control.get(), "version", DISPATCH_PROPERTYGET, {}, &version), S_OK);
    EXPECT_EQ(version.toText(), u"1.0");
    ASSERT_EQ(platform::invokeByName(control.get(), "cp_action", DISPATCH_METHOD, {platform::Variant(u"Directories")}),
              S_OK);
    EXPECT_FALSE(host.buttons.empty());
    ASSERT_EQ(platform::invokeByName(control.get(), "Deactivate", DISPATCH_METHOD, {}), S_OK);
    EXPECT_TRUE(host.buttons.empty());
    EXPECT_TRUE(others.empty()) << others.front().toStdString();
}

}  // namespace
}  // namespace pellion
