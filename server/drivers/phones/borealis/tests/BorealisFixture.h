// A running Borealis driver and the scripted server it finds.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "FakeAppServer.h"
#include "borealis/Driver.h"
#include "core/WinRegistry.h"
#include "platform/messages.h"
#include "testsupport/BoundedWait.h"

namespace borealistest {

using Values = std::map<std::string, std::u16string>;

// State and error code are compared together, so an expected failure must also match in its code.
struct Outcome {
    int state;
    int code;
    bool operator==(const Outcome&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    return out << "{state " << outcome.state << ", code " << outcome.code << "}";
}
inline Outcome finished() { return {CommandFinished, 0}; }
inline Outcome failed(int code) { return {CommandFailed, code}; }
inline Outcome canceled() { return {CommandCanceled, 0}; }

// How a started command ended, waited for with a limit: a command that
// never ends fails the test with "<what> never ended".
inline Outcome endOf(drv::Command& command, const std::string& what) {
    // Polls status() under a time limit first, because wait() is called here without one. Only a
    // command seen to have ended gets as far as wait().
    testsupport::awaitOrEnd(
        [&] {
            const int state = command.status();
            return state == CommandFinished || state == CommandFailed || state == CommandCanceled;
        },
        what + " never ended");
    const int state = command.wait();
    return {state, command.lastErrorCode()};
}

// The caller's shared pointer keeps the command alive until endOf has read its error code.
inline Outcome run(const std::shared_ptr<drv::Command>& command, const std::string& what = "the command") {
    command->start(command, true);
    return endOf(*command, what);
}

inline void setSilenceLimit(const std::string& seconds) {
    Win::Registry::Key key(HKEY_LOCAL_MACHINE, "Software\\Norvane\\Borealis\\TOVUdrivers\\borealis", true, KEY_WRITE);
    // A REG_SZ value's size includes the closing NUL: "30" is written as 3 bytes.
    key.set("EventTimeout", REG_SZ, reinterpret_cast<const BYTE*>(seconds.c_str()),
            static_cast<DWORD>(seconds.size() + 1));
}

// Numbers and names go in unescaped, so one with an ampersand or a less-than sign makes the list
// malformed unless the caller escapes it. The root's name does not matter to parseDeviceListXml,
// which finds handset elements at any depth.
inline std::u16string handsetList(const std::vector<std::pair<std::u16string, std::u16string>>& handsets) {
    std::u16string list = u"<?xml version=\"1.0\"?><devices>";
    for (const auto& [number, name] : handsets) {
        list += u"<handset><intnum>" + number + u"</intnum><name>" + name + u"</name></handset>";
    }
    return list + u"</devices>";
}

// Starts the driver before each test and stops it afterwards. server_ is declared before driver_,
// so the fake is registered before the driver is constructed and withdrawn only after the driver
// is destroyed.
class BorealisTest : public testing::Test {
protected:
    void SetUp() override { driver_.start(); }
    void TearDown() override {
        if (running_) driver_.stop();
    }
    // For tests that stop the driver themselves; clearing running_ keeps TearDown from stopping it
    // a second time.
    void stopDriver() {
        driver_.stop();
        running_ = false;
    }

    Script& script() { return server_.script(); }
    // Waits until the server was asked to start a transfer after the given
    // number of them.
    void awaitTransferStart(int startedBefore) {
        // The earlier count must be read before the command is started. Read afterwards, it may
        // already include this start, and the wait would run to its limit.
        testsupport::awaitOrEnd([&] { return script().started.load() != startedBefore; },
                                "the server was never asked to start the transfer");
    }
    void setList(std::optional<std::u16string> list) {
        std::lock_guard<std::mutex> lock(script().lock);
        script().deviceList = std::move(list);
    }
    // Each call sets both values, so leaving out silent ends an earlier silent script. The events
    // are not used up: later transfers play them again until they are replaced.
    void setEvents(std::vector<ScriptedEvent> events, bool silent = false) {
        std::lock_guard<std::mutex> lock(script().lock);
        script().events = std::move(events);
        script().silent = silent;
    }

    Outcome search() { return run(driver_.getDeviceListCommand()); }
    std::vector<int> ids() {
        std::vector<int> result;
        driver_.idents(result);
        return result;
    }
    // The result of findDevice is dereferenced unchecked, so id must belong to a device the driver
    // knows, such as one from ids().
    borealis::Device& device(int id) { return *driver_.findDevice(id); }

    // One listed handset, opened.
    int openHandset(const std::u16string& number = u"12") {
        setList(handsetList({{number, u"Desk"}}));
        // A failed EXPECT does not leave the function, and front() below needs at least one
        // device.
        EXPECT_EQ(finished(), search());
        const int id = ids().front();
        EXPECT_EQ(finished(), run(device(id).open(id)));
        return id;
    }

    std::vector<Values> entries(int id) {
        DS::DataStore& store = device(id).data();
        std::vector<int> entryIds;
        store.idents(entryIds, 7);
        std::vector<std::string> fields;
        store.schema().fieldNames(fields);
        std::vector<Values> result;
        for (int entryId : entryIds) {
            Values values;
            auto entry = store.entry(entryId);
            for (const auto& field : fields) {
                // A null field gets no key in the map, so a test can tell it from a field that
                // holds an empty text.
                if (!entry->isNull(field)) entry->get(field, values[field]);
            }
            result.push_back(values);
        }
        return result;
    }

    FakeAppServer server_;
    borealis::Driver driver_{1};
    bool running_ = true;
};

}  // namespace borealistest
