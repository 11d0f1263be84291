// FindIPDevice and RequestTask against simulated handsets, early and late
// bound, and the descriptions of failure codes.
#include "LoopbackNets.h"
#include "MethodFailure.h"
#include "SandrikSupport.h"
#include "handsetsim/HandsetSimulator.h"
#include "platform/debug.h"

using namespace sandrik;
using namespace sandriktest;
using namespace std::chrono_literals;

namespace {

// The handsets' directory-exchange service.
constexpr LONG kDirectoryExchange = 9;

TEST(FindIPDevice, MissingAbsentAndPresent) {
    LoopbackNets nets;
    auto config = nets.config(1, "00:01:3e:00:00:01");
    config.friendlyName = "Desk";
    config.passwordActive = true;
    handsetsim::HandsetSimulator handset(config);
    Client client;

    platform::DebugCapture debug;
    // A pointer that is neither null nor valid, so that the null check below proves that the
    // failing call cleared its output. It must not be dereferenced.
    IDeviceInfo* raw = reinterpret_cast<IDeviceInfo*>(1);
    EXPECT_EQ(client->FindIPDevice(nullptr, &raw), SANDRIK_E_INVALID_MAC);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(platform::takeErrorDescription(), u"Invalid MAC value.");
    // The log line is checked in two parts, because the text between the round brackets is left
    // open here.
    EXPECT_TRUE(debug.contains("[DISCOVERY COM][ERROR][ERROR][("));
    EXPECT_TRUE(debug.contains(")][CDiscovery::FindIPDevice]"));

    platform::ComPtr<IDeviceInfo> info;
    const auto start = std::chrono::steady_clock::now();
    // An absent handset is no failure: the call returns S_OK and leaves the pointer null. Callers
    // have to test the pointer as well as the code.
    EXPECT_EQ(client->FindIPDevice(platform::Bstr("00:01:3e:00:00:02").get(), info.put()), S_OK);
    EXPECT_FALSE(info);
    // The full search takes about 3000ms; the limit of 2800ms leaves slack for the timers.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2800ms) << "three rounds of a second";

    // The handset was configured with a small "e" in its MAC, so finding it here shows that the
    // search ignores case.
    ASSERT_EQ(client->FindIPDevice(platform::Bstr("00:01:3E:00:00:01").get(), info.put()), S_OK);
    ASSERT_TRUE(info);
    platform::Bstr name, ip;
    LONG flag = 0;
    info->get_FriendlyName(name.put());
    info->get_IP(ip.put());
    info->get_PasswordProtected(&flag);
    EXPECT_EQ(name.wide(), u"Desk");
    EXPECT_EQ(ip.utf8(), config.ip);
    EXPECT_EQ(flag, 1);

    // Late bound, as the plug-in's page may call it.
    platform::Variant result;
    // Goes through the dispatch interface by name. The device then comes back as a VT_DISPATCH
    // variant, and its properties are read by name in the same way.
    ASSERT_EQ(platform::invokeByName(client.get(), "FindIPDevice", DISPATCH_METHOD,
                                     {platform::Variant("00:01:3e:00:00:01")}, &result),
              S_OK);
    ASSERT_EQ(result.vt, VT_DISPATCH);
    platform::Variant late;
    ASSERT_EQ(platform::invokeByName(result.pdispVal, "PasswordProtected", DISPATCH_PROPERTYGET, {}, &late), S_OK);
    EXPECT_EQ(late.toLong(), 1);
    ASSERT_EQ(platform::invokeByName(result.pdispVal, "IP", DISPATCH_PROPERTYGET, {}, &late), S_OK);
    EXPECT_EQ(late.toText(), platform::Bstr(config.ip).wide());
}

TEST(FindIPDevice, AnAnswerWhoseAddressIsNoIpv4LiteralIsNotTaken) {
    LoopbackNets nets;
    auto config = nets.config(1, "00:01:3e:00:00:01");
    // The addresses to bind are listed before ip is overwritten, so the handset still hears the
    // search on real addresses and only the address it reports is a name.
    config.bindAddresses = {config.ip, nets.broadcast(), nets.group()};
    config.ip = "localhost";
    handsetsim::HandsetSimulator handset(config);
    Client client;
    platform::ComPtr<IDeviceInfo> info;
    EXPECT_EQ(client->FindIPDevice(platform::Bstr("00:01:3e:00:00:01").get(), info.put()), S_OK);
    EXPECT_FALSE(info);
    // Shows that the handset did answer. Without this check a search that never reached it would
    // pass the test too.
    EXPECT_GE(handset.counters().answers, 1);
}

TEST(FindIPDevice, AMalformedFirstAnswerGivesWayToTheSoundOne) {
    LoopbackNets nets;
    auto config = nets.config(1, "00:01:3e:00:00:01");
    // Only the first answer is spoilt. The search must not end with it but go on until an answer
    // with a usable address comes.
    config.misbehave.firstAnswerAddress = "handset.invalid";
    handsetsim::HandsetSimulator handset(config);
    Client client;
    platform::ComPtr<IDeviceInfo> info;
    ASSERT_EQ(client->FindIPDevice(platform::Bstr("00:01:3e:00:00:01").get(), info.put()), S_OK);
    ASSERT_TRUE(info) << "the sound answer after the malformed one was not taken";
    platform::Bstr ip;
    info->get_IP(ip.put());
    EXPECT_EQ(ip.utf8(), config.ip);
}

TEST(RequestTask, AnswersPortAndCodes) {
    LoopbackNets nets;
    struct Case {
        const char* what;
        std::function<void(handsetsim::HandsetConfig&)> change;
        TaskRequestResult expected;
    };
    const Case cases[] = {
        {"started", [](auto&) {}, TaskRequestOK},
        {"already registered", [](auto& c) { c.misbehave.refuseTask = 1; }, TaskRequestServiceAlreadyRegistered},
        {"unsupported", [](auto& c) { c.misbehave.refuseTask = 2; }, TaskRequestServiceUnsupported},
        {"failed to start", [](auto& c) { c.misbehave.refuseTask = 3; }, TaskRequestServiceFailedToStart},
        {"silent", [](auto& c) { c.misbehave.ignoreTaskRequests = 100; }, TaskRequestNoReply},
    };
    // One client serves all the cases, so each request must also work after the failed ones before
    // it. The handset is built anew in each pass.
    Client client;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto config = nets.config(1, "00:01:3e:00:00:01");
        c.change(config);
        handsetsim::HandsetSimulator handset(config);
        LONG port = -1;
        // Neither start value is one that a case expects, so a call that left its outputs
        // untouched would be noticed.
        TaskRequestResult result = TaskRequestInternalError;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(client->RequestTask(platform::Bstr(config.ip).get(), kDirectoryExchange, &port, &result), S_OK);
        EXPECT_EQ(result, c.expected);
        // The port is compared only after a success; for the refusals the test makes no demand on
        // it.
        if (c.expected == TaskRequestOK) {
            EXPECT_EQ(port, handset.servicePort());
            EXPECT_NE(port, 0);
        }
        // Without a reply the request has to go through its whole wait of about three seconds
        // before it gives up, not return early.
        if (c.expected == TaskRequestNoReply) {
            EXPECT_GE(std::chrono::steady_clock::now() - start, 2800ms);
        }
    }
    LONG port = 0;
    TaskRequestResult result = TaskRequestOK;
    // No adapter leads to this address. That too is reported in the result, while the method
    // itself returns S_OK. The start value TaskRequestOK makes sure that the call has to change
    // it.
    EXPECT_EQ(client->RequestTask(platform::Bstr(nets.unused()).get(), 9, &port, &result), S_OK);
    EXPECT_EQ(result, TaskRequestAdapterNotFound);

    // Late bound, the port through a by-reference argument.
    handsetsim::HandsetSimulator handset(nets.config(1, "00:01:3e:00:00:01"));
    LONG latePort = 0;
    platform::Variant byRef;
    // With VT_BYREF the variant carries a pointer to latePort and not a number, so the method can
    // write the port straight into the local variable. latePort must therefore outlive the call.
    byRef.vt = VT_BYREF | VT_I4;
    byRef.plVal = &latePort;
    platform::Variant answer;
    ASSERT_EQ(platform::invokeByName(client.get(), "RequestTask", DISPATCH_METHOD,
                                     {platform::Variant(nets.handset(1).c_str()), platform::Variant(LONG{9}), byRef},
                                     &answer),
              S_OK);
    EXPECT_EQ(answer.toLong(), TaskRequestOK);
    EXPECT_EQ(latePort, handset.servicePort());
    byRef.vt = VT_EMPTY;  // the variant does not own the LONG
}

TEST(MethodFailure, DescriptionsOfCodesGivenAlone) {
    // The codes are given without any further context, and the texts are compared exactly,
    // spelling and punctuation included. Any change to the wording shows up here.
    EXPECT_EQ(describeFailure(hr(0x80040464)), u"Unrecognized internal error. ;)");
    EXPECT_EQ(describeFailure(hr(0x8000FFFF)), u"Unexpected error has occured, internal code = 0");
    EXPECT_EQ(describeFailure(hr(0x80040403)), u"dirvex_error_3");
}

}  // namespace
