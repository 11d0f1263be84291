// A scripted application server for the driver's tests: it is registered in
// this process under "AppSvr.AppServer", answers the device list it is
// given, and fires the events of its script for each transfer, from a
// thread of its own, on the thread that starts the transfer.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "appserver/EventTransfer.h"
#include "borealis/AppServerLib.h"

namespace borealistest {

struct ScriptedEvent {
    DISPID id;
    std::u16string text;
};

inline ScriptedEvent data(std::u16string text) { return {appsvr::DISPID_PBData, std::move(text)}; }
inline ScriptedEvent done() { return {appsvr::DISPID_PBData, u""}; }
inline ScriptedEvent error() { return {appsvr::DISPID_PBError, u"failed"}; }

enum class OnCancel { AnswerWithError, StaySilent };

// What the server answers; shared by every object of the fake.
struct Script {
    std::mutex lock;
    std::optional<std::u16string> deviceList = u"<handsets/>";  // none: GetDeviceList fails
    std::vector<ScriptedEvent> events;                           // of the next transfer
    bool silent = false;                                         // no event at all
    OnCancel onCancel = OnCancel::AnswerWithError;
    // What the driver handed over.
    std::vector<LONG> numbers;
    std::u16string lastCard;
    std::atomic<int> cancels{0};
    std::atomic<int> started{0};
};

// Registers the fake for the life of the object.
class FakeAppServer {
public:
    FakeAppServer();
    ~FakeAppServer();
    FakeAppServer(const FakeAppServer&) = delete;
    FakeAppServer& operator=(const FakeAppServer&) = delete;

    Script& script() { return script_; }
    // From now on nothing serves the class, and the ProgID is unknown.
    void withdraw();

private:
    Script script_;
    DWORD cookie_ = 0;
};

}  // namespace borealistest
