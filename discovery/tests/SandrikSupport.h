// A client's side of the discovery object for tests: the object made on the
// test's thread, a sink that notes each event, and message pumping.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "SandrikModule.h"
#include "platform/connpt.h"
#include "platform/messages.h"
#include "sandrik/SandrikLib.h"

namespace sandriktest {

struct Event {
    DISPID id;
    // Holds monostate when the event did not carry exactly one argument.
    std::variant<std::monostate, LONG, std::u16string> argument;
    std::chrono::steady_clock::time_point when;
};

class EventSink final : public platform::ComObject<IDispatch> {
public:
    std::vector<Event> events;
    // Runs inside Invoke, on the thread that delivers the event, so it may call back into the
    // object while the event is still being fired.
    std::function<void(const Event&)> onEvent;

    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        Event event{id, {}, std::chrono::steady_clock::now()};
        // A string argument is copied, with a null BSTR read as empty text; any other type is
        // converted to a LONG.
        if (params->cArgs == 1) {
            const VARIANT& v = params->rgvarg[0];
            if (v.vt == VT_BSTR)
                event.argument = std::u16string(v.bstrVal ? v.bstrVal : u"");
            else
                event.argument = platform::Variant(v).toLong();
        }
        // Stored before the callback runs, so counts taken inside onEvent include this event. The
        // callback gets the local copy, which stays valid if a nested event makes the vector grow.
        events.push_back(event);
        if (onEvent) onEvent(event);
        return S_OK;
    }
    int count(DISPID id) const {
        int n = 0;
        for (const auto& e : events) n += e.id == id;
        return n;
    }
    // Keeps the order of arrival and any duplicates, so a MAC reported twice shows up twice.
    // std::get throws if such an event came without a string.
    std::vector<std::u16string> found() const {
        std::vector<std::u16string> macs;
        for (const auto& e : events)
            if (e.id == sandrik::dispid::OnDeviceFound) macs.push_back(std::get<std::u16string>(e.argument));
        return macs;
    }
    std::vector<LONG> logins() const {
        std::vector<LONG> codes;
        for (const auto& e : events)
            if (e.id == sandrik::dispid::OnLoginFinished) codes.push_back(std::get<LONG>(e.argument));
        return codes;
    }

protected:
    void* findInterface(REFIID riid) override {
        // The event interface is a dispinterface, called through IDispatch alone, so the same
        // pointer serves for its id.
        if (riid == sandrik::DIID__IDiscoveryEvents) return static_cast<IDispatch*>(this);
        return ComObject<IDispatch>::findInterface(riid);
    }
};

inline void pumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

// Dispatches this thread's messages until the condition holds or the time
// is up; answers the condition.
inline bool pumpUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested after each pump, because the events it looks for arrive only through
    // dispatched messages.
    while (std::chrono::steady_clock::now() < end) {
        pumpMessages();
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last pump and test, so that an event queued during the final sleep still counts.
    pumpMessages();
    return condition();
}

inline void pumpFor(std::chrono::milliseconds time) {
    // The condition never holds, so the whole time is used; tests call this to show that nothing
    // more arrives.
    pumpUntil([] { return false; }, time);
}

// A discovery object made through the module's class factory, with a sink
// connected for the object's life.
class Client {
public:
    Client() : sink_(platform::makeObject<EventSink>()) {
        platform::ComPtr<IClassFactory> factory;
        EXPECT_EQ(sandrikModule().getClassObject(sandrik::CLSID_Discovery, IClassFactory::iid, factory.putVoid()),
                  S_OK);
        EXPECT_EQ(factory->CreateInstance(nullptr, sandrik::IDiscovery::iid, discovery_.putVoid()), S_OK);
        // The cookie names this connection and is needed again to end it in the destructor.
        EXPECT_EQ(platform::adviseSink(discovery_.get(), sandrik::DIID__IDiscoveryEvents, sink_.get(), &cookie_), S_OK);
    }
    ~Client() {
        // After release() the pointer is null and there is nothing left to disconnect from.
        if (discovery_) platform::unadviseSink(discovery_.get(), sandrik::DIID__IDiscoveryEvents, cookie_);
    }
    sandrik::IDiscovery* operator->() const { return discovery_.get(); }
    sandrik::IDiscovery* get() const { return discovery_.get(); }
    EventSink& sink() { return *sink_.get(); }
    // Lets the object go; the sink stays to be looked at.
    void release() { discovery_.reset(); }

private:
    // Declared before the object, so it is destroyed after the object's reference has been let go.
    platform::ComPtr<EventSink> sink_;
    platform::ComPtr<sandrik::IDiscovery> discovery_;
    DWORD cookie_ = 0;
};

}  // namespace sandriktest
