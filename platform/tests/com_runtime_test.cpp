/*
 * These tests run the COM runtime against a real server library. The registration tool runs as a
 * child process, the registry is read back through the classes root, and objects are created both
 * in this process and in a fresh helper process. Tests of the fixture start with the server
 * registered and COM initialised on the test thread; the plain tests do their own setup.
 * Unloading, error information, late binding and event connections are then checked on the created
 * objects. The last tests write registry keys by hand or count initialisations, so they need no
 * server.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/comserver.h"
#include "platform/connpt.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "test_server.h"
#include "testsupport/Sandbox.h"

using namespace platform;
using namespace testserver;

namespace {

// Puts the tool name in front as argv[0] and the test server at the end, so {"/u", "/s"} runs as
// regsvr /u /s <server>. Returns what waitProcess reports for the child; the tests take 0 as
// success and 1 as bad arguments.
int runRegsvr(std::vector<std::string> args) {
    args.insert(args.begin(), "regsvr");
    args.push_back(NV_TEST_SERVER);
    return waitProcess(startProcess(NV_REGSVR_TOOL, args));
}

// Reads one text value below the classes root; a null value name reads the key's default value. A
// missing key and a missing value give different markers, which lets a test tell "the key is there
// but has no text" from "the key is gone". Any read error on an open key, not just absence, ends
// as "<no value>".
std::string classesText(const std::string& path, const char* value = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
    char text[1024] = {};
    DWORD size = sizeof text;
    LONG rc = RegQueryValueExA(key, value, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? text : "<no value>";
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Registers the server through the tool before each test and joins the test thread to COM.
// TearDown balances only the CoInitialize; it leaves the registration in place.
class Registered : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(runRegsvr({"/s"}), 0);
        CoInitialize(nullptr);
    }
    void TearDown() override { CoUninitialize(); }

    template <class F>
    F* serverExport(const char* name) {
        // RTLD_NOLOAD finds the library only if it is already in the process, so this returns null
        // until COM has loaded the server by creating an object. The returned function stays valid
        // only while that earlier load lasts.
        void* library = ::dlopen(NV_TEST_SERVER, RTLD_NOW | RTLD_NOLOAD);
        if (!library) return nullptr;
        auto* f = reinterpret_cast<F*>(::dlsym(library, name));
        ::dlclose(library);  // only drops the reference just taken
        return f;
    }
};

// Unknown options and a second library are errors: nothing is registered,
// not even the library that was named.
TEST(RegsvrTool, BadArgumentsRegisterNothing) {
    // In order: an unknown slash option, an unknown dash option, two libraries, an option without
    // a library, and no arguments at all.
    const std::vector<std::vector<std::string>> bad = {
        {"/x", NV_TEST_SERVER}, {"-q", NV_TEST_SERVER}, {NV_TEST_SERVER, NV_TEST_SERVER}, {"/s"}, {}};
    for (const auto& arguments : bad) {
        std::vector<std::string> args{"regsvr"};
        args.insert(args.end(), arguments.begin(), arguments.end());
        // The argument count is printed to help find the failing case: 3, 3, 3, 2 and 1 with the
        // program name included.
        EXPECT_EQ(waitProcess(startProcess(NV_REGSVR_TOOL, args)), 1) << args.size();
        EXPECT_EQ(classesText("NvTest.Greeter"), "<no key>");
    }
}

// Follows the links between the keys: the version-independent ProgID leads to the current one
// through CurVer, both ProgIDs lead to the class identifier, and the class key names both ProgIDs
// in return.
TEST_F(Registered, RegistrationHasTheShapeOfTheClassTable) {
    const std::string clsid = guidToString(CLSID_Greeter);
    EXPECT_EQ(classesText("NvTest.Greeter"), "Greeter Class");
    EXPECT_EQ(classesText("NvTest.Greeter\\CLSID"), clsid);
    EXPECT_EQ(classesText("NvTest.Greeter\\CurVer"), "NvTest.Greeter.1");
    EXPECT_EQ(classesText("NvTest.Greeter.1\\CLSID"), clsid);
    EXPECT_EQ(classesText("CLSID\\" + clsid), "Greeter Class");
    EXPECT_EQ(classesText("CLSID\\" + clsid + "\\ProgID"), "NvTest.Greeter.1");
    EXPECT_EQ(classesText("CLSID\\" + clsid + "\\VersionIndependentProgID"), "NvTest.Greeter");
    // This marker means the key exists without a default value; "<no key>" would mean it was not
    // created.
    EXPECT_EQ(classesText("CLSID\\" + clsid + "\\Programmable"), "<no value>");
    EXPECT_EQ(classesText("CLSID\\" + clsid + "\\InprocServer32"),
              std::filesystem::path(NV_TEST_SERVER).lexically_normal().string());
    EXPECT_EQ(classesText("CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
    // Registered by a user: in the user's store, not the machine's.
    HKEY key = nullptr;
    // Opens the user's store directly, because a read through HKEY_CLASSES_ROOT would not show
    // which store holds the key.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Classes\\NvTest.Ticker.1", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(Registered, AFreshProcessCreatesTheClassByProgIdAndByClassIdentifier) {
    const auto dir = testsupport::freshDir("greet");
    for (const std::string& name : {std::string("NvTest.Greeter"), guidToString(CLSID_Greeter)}) {
        const auto output = dir / "out.txt";
        // Both rounds expect the same text, so a file left by the first could hide a second round
        // that wrote nothing.
        std::filesystem::remove(output);
        // The helper ends with 5 when the object cannot be created and with 6 when the call to
        // Greet fails, so the exit code shows which step broke.
        pid_t child = startProcess(NV_TEST_HELPER, {"helper", "com-greet", name, "Anna", output.string()});
        ASSERT_EQ(waitProcess(child), 0) << name;
        EXPECT_EQ(readFile(output), "Hello, Anna") << name;
    }
}

TEST_F(Registered, UnregisteringRemovesTheClassesButKeepsTheClsidKey) {
    ASSERT_EQ(runRegsvr({"/u", "/s"}), 0);
    CLSID clsid{};
    // The two lookups fail differently: the ProgID no longer resolves to a class identifier, while
    // the known identifier resolves to no registered server.
    EXPECT_EQ(CLSIDFromProgID(u"NvTest.Greeter", &clsid), CO_E_CLASSSTRING);
    ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(CLSID_Greeter, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid, object.putVoid()),
              REGDB_E_CLASSNOTREG);
    // "<no value>" rather than "<no key>" is the point here: the shared parent key must survive,
    // since other classes live under it.
    EXPECT_EQ(classesText("CLSID"), "<no value>");
}

// Two installations of one library register the same classes: removing
// the first leaves the second's registration, which it last wrote.
TEST(RegsvrTool, UnregisteringOneCopyKeepsAnotherCopysRegistration) {
    const auto first = testsupport::freshDir("first") / "libserver.so";
    const auto second = testsupport::freshDir("second") / "libserver.so";
    const auto platformLibrary = std::filesystem::path(NV_TEST_SERVER).parent_path() / "libplatform.so";
    for (const auto& copy : {first, second}) {
        std::filesystem::copy_file(NV_TEST_SERVER, copy);
        std::filesystem::create_symlink(platformLibrary, copy.parent_path() / "libplatform.so");
    }
    // A separate runner is needed because runRegsvr always appends the one fixed server path, and
    // here each call names its own copy.
    const auto regsvr = [](std::vector<std::string> args) {
        args.insert(args.begin(), "regsvr");
        return waitProcess(startProcess(NV_REGSVR_TOOL, args));
    };
    const std::string server = "CLSID\\" + guidToString(CLSID_Greeter) + "\\InprocServer32";
    ASSERT_EQ(regsvr({"/s", first.string()}), 0);
    ASSERT_EQ(regsvr({"/s", second.string()}), 0);
    // At this point InprocServer32 holds the second path, so unregistering the first copy must
    // leave both the class key and the ProgID alone.
    ASSERT_EQ(regsvr({"/u", "/s", first.string()}), 0);
    EXPECT_EQ(classesText(server), second.string());
    EXPECT_EQ(classesText("NvTest.Greeter\\CLSID"), guidToString(CLSID_Greeter));
    ASSERT_EQ(regsvr({"/u", "/s", second.string()}), 0);
    EXPECT_EQ(classesText(server), "<no key>");
    EXPECT_EQ(classesText("NvTest.Greeter"), "<no key>");
}

TEST_F(Registered, CanUnloadNowOnlyWithoutLiveObjectsOrLocks) {
    ComPtr<IGreeter> greeter;
    // Creating the object also loads the server into this process, which serverExport depends on;
    // it has to come before the two lookups below.
    ASSERT_EQ(createObject("NvTest.Greeter", IGreeter::iid, greeter.putVoid()), S_OK);
    auto* canUnload = serverExport<HRESULT()>("DllCanUnloadNow");
    auto* getClassObject = serverExport<HRESULT(REFCLSID, REFIID, void**)>("DllGetClassObject");
    ASSERT_TRUE(canUnload && getClassObject);
    EXPECT_EQ(canUnload(), S_FALSE);
    // The copy is a second reference to the same object, so the first reset does not destroy it.
    // Only the second reset ends the object and lets the answer change to S_OK.
    auto second = greeter;
    greeter.reset();
    EXPECT_EQ(canUnload(), S_FALSE);
    second.reset();
    EXPECT_EQ(canUnload(), S_OK);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_Ticker, IClassFactory::iid, factory.putVoid()), S_OK);
    EXPECT_EQ(canUnload(), S_OK);  // a factory alone holds no lock
    // A lock keeps the library in use with no object alive; each LockServer(TRUE) needs its
    // matching FALSE.
    factory->LockServer(TRUE);
    EXPECT_EQ(canUnload(), S_FALSE);
    factory->LockServer(FALSE);
    EXPECT_EQ(canUnload(), S_OK);

    ComPtr<IClassFactory> none;
    EXPECT_EQ(getClassObject(CLSID_NotServed, IClassFactory::iid, none.putVoid()), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(getClassObject(CLSID_Greeter, IClassFactory::iid, nullptr), E_POINTER);
    ComPtr<IUnknown> aggregated;
    // Any non-null outer object asks for aggregation, and the factory merely serves as one that is
    // at hand. IUnknown is requested so that the refusal comes from the outer object and not from
    // the interface asked for.
    EXPECT_EQ(factory->CreateInstance(factory.get(), IUnknown::iid, aggregated.putVoid()), CLASS_E_NOAGGREGATION);
}

TEST_F(Registered, ErrorInformationRoundTrips) {
    ComPtr<IGreeter> greeter;
    ASSERT_EQ(createObject(guidToString(CLSID_Greeter), IGreeter::iid, greeter.putVoid()), S_OK);
    auto support = greeter.as<ISupportErrorInfo>();
    ASSERT_TRUE(support);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IGreeter::iid), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IDispatch::iid), S_FALSE);

    Bstr text(u"Driver does not exists");
    // The failing call returns its own code and also leaves an error object on this thread,
    // carrying the text passed in, the ProgID as source and the interface identifier.
    EXPECT_EQ(greeter->Fail(text.get()), kGreeterFailure);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    Bstr description, source;
    GUID guid{};
    info->GetDescription(description.put());
    info->GetSource(source.put());
    info->GetGUID(&guid);
    EXPECT_EQ(description.wide(), u"Driver does not exists");
    EXPECT_EQ(source.wide(), u"NvTest.Greeter.1");
    EXPECT_EQ(guid, IGreeter::iid);
    ComPtr<IErrorInfo> again;
    EXPECT_EQ(GetErrorInfo(0, again.put()), S_FALSE);  // taken by the first read
    EXPECT_FALSE(again);

    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_Greeter, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), u"NvTest.Greeter.1");
    // ProgIDFromCLSID hands over a task-allocated string, which the caller must free.
    CoTaskMemFree(progId);
}

TEST_F(Registered, LateBindingByNameAndMissingMembers) {
    ComPtr<IDispatch> greeter;
    ASSERT_EQ(createObject("NvTest.Greeter.1", IDispatch::iid, greeter.putVoid()), S_OK);
    Variant result;
    // The member name is found in spite of its different case, and the number 42 is turned into
    // text before it is greeted.
    ASSERT_EQ(invokeByName(greeter.get(), "GREET", DISPATCH_METHOD, {Variant(42)}, &result), S_OK);
    EXPECT_EQ(result.toText(), u"Hello, 42");
    EXPECT_EQ(invokeByName(greeter.get(), "NoSuchMember", DISPATCH_METHOD, {}, &result), DISP_E_MEMBERNOTFOUND);
    // A call by number skips the name lookup, so this checks that the dispatch itself refuses an
    // unknown member.
    EXPECT_EQ(invokeById(greeter.get(), 99, DISPATCH_METHOD, {}), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(invokeByName(greeter.get(), "Greet", DISPATCH_METHOD, {}, &result), DISP_E_BADPARAMCOUNT);
}

// A sink of the ticker's events that records what it hears and may leave
// (or make another sink leave) while the event is being fired.
class RecordingSink final : public ComObject<IDispatch> {
public:
    std::vector<LONG> heard;
    // Not an owned reference. It must be set before leaveOnEvent becomes non-zero, because Invoke
    // then calls through it, and the connection point must outlive that use.
    IConnectionPoint* point = nullptr;
    DWORD leaveOnEvent = 0;  // cookie to unadvise on the first event

    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        // Accepts only event 1 with exactly one argument, which is then read as a LONG. Anything
        // else is refused and not recorded.
        if (id != 1 || !params || params->cArgs != 1) return DISP_E_MEMBERNOTFOUND;
        heard.push_back(params->rgvarg[0].lVal);
        // The cookie is cleared before Unadvise runs, so the connection is removed once: later
        // events, or one arriving during the call, find zero and skip this step.
        if (leaveOnEvent) point->Unadvise(std::exchange(leaveOnEvent, 0));
        return S_OK;
    }

protected:
    void* findInterface(REFIID riid) override {
        // The event interface is a dispatch interface with no methods of its own, so its
        // identifier is answered with the IDispatch pointer. Without this the connection point
        // would not accept the sink.
        return riid == DIID_TickerEvents ? static_cast<IDispatch*>(this) : ComObject::findInterface(riid);
    }
};

TEST_F(Registered, SinksMayLeaveWhileAnEventIsFired) {
    ComPtr<ITicker> ticker;
    ASSERT_EQ(createObject("NvTest.Ticker", ITicker::iid, ticker.putVoid()), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(ticker.as<IConnectionPointContainer>()->FindConnectionPoint(DIID_TickerEvents, point.put()), S_OK);

    auto self = makeObject<RecordingSink>();
    auto other = makeObject<RecordingSink>();
    auto victim = makeObject<RecordingSink>();
    DWORD selfCookie = 0, otherCookie = 0, victimCookie = 0;
    // The order of these calls matters: the test expects events to reach the sinks in the order
    // they connected, with the victim after the sink that removes it.
    ASSERT_EQ(point->Advise(self.get(), &selfCookie), S_OK);
    ASSERT_EQ(point->Advise(other.get(), &otherCookie), S_OK);
    ASSERT_EQ(point->Advise(victim.get(), &victimCookie), S_OK);
    self->point = other->point = point.get();
    self->leaveOnEvent = selfCookie;     // leaves itself
    other->leaveOnEvent = victimCookie;  // removes the one after it

    // On the first event self hears 1 and leaves, then other hears 1 and disconnects victim before
    // its turn. On the second only other is still connected, so it ends with {1, 2}, self with {1}
    // and victim with nothing.
    ticker->Fire(1);
    ticker->Fire(2);
    EXPECT_EQ(self->heard, std::vector<LONG>{1});
    EXPECT_EQ(other->heard, (std::vector<LONG>{1, 2}));
    EXPECT_TRUE(victim->heard.empty());
    // The sink gave this cookie up during the first event, so a second removal finds no
    // connection.
    EXPECT_EQ(point->Unadvise(selfCookie), CONNECT_E_NOCONNECTION);

    // A sink without the event interface cannot connect.
    auto plain = ComPtr<IUnknown>(static_cast<IDispatch*>(makeObject<RecordingSink>().get()));
    DWORD cookie = 0;
    ComPtr<IUnknown> greeter;
    ASSERT_EQ(createObject("NvTest.Greeter", IUnknown::iid, greeter.putVoid()), S_OK);
    // The greeter is a live COM object but does not offer the ticker's event interface, so the
    // refusal concerns the interface and not the pointer.
    EXPECT_EQ(point->Advise(greeter.get(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(adviseSink(ticker.get(), DIID_TickerEvents, plain.get(), &cookie), S_OK);
    EXPECT_EQ(unadviseSink(ticker.get(), DIID_TickerEvents, cookie), S_OK);
}

TEST(ComRuntime, CurVerLeadsToTheCurrentVersion) {
    // ASSERT_EQ inside a lambda leaves only the lambda, so a failed write is reported but the test
    // body goes on.
    auto write = [](const char* path, const char* text) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size of a REG_SZ value counts the terminating null, hence the added one.
        RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), std::strlen(text) + 1);
        RegCloseKey(key);
    };
    write("Vendor.App\\CLSID", "{11111111-1111-1111-1111-111111111111}");
    write("Vendor.App\\CurVer", "Vendor.App.2");
    write("Vendor.App.2\\CLSID", "{22222222-2222-2222-2222-222222222222}");
    CLSID clsid{};
    // Vendor.App has a CLSID of its own (1111...) and also a CurVer. The expected 2222... shows
    // that CurVer wins, and the lower-case name that lookup ignores case.
    ASSERT_EQ(CLSIDFromProgID(u"vendor.app", &clsid), S_OK);
    EXPECT_EQ(guidToString(clsid), "{22222222-2222-2222-2222-222222222222}");
    EXPECT_EQ(CLSIDFromProgID(u"Vendor.Missing", &clsid), CO_E_CLASSSTRING);
    ComPtr<IUnknown> object;
    // The ProgID resolved, but no key under CLSID describes that class, so creation still fails.
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IUnknown::iid, object.putVoid()), REGDB_E_CLASSNOTREG);
}

TEST(ComRuntime, ApartmentsCountPerThread) {
    // The nested call returns S_FALSE, which is still a success and counts: two initialisations
    // need two CoUninitialize calls.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    reportError(E_FAIL, IID_NULL, u"", u"left over");
    CoUninitialize();
    CoUninitialize();
    // The last uninitialise drops the thread's error.
    EXPECT_EQ(takeErrorDescription(), u"");
}

}  // namespace
