// A client's side of the automation objects for tests: a server made over
// book drivers, an event sink that notes each event with its thread, and
// message pumping on the test's (apartment) thread.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BookDriver.h"
#include "comm/DispatchWindow.h"
#include "core/DirvexModule.h"
#include "core/ServerSingleton.h"
#include "dirvex/DirvexLib.h"
#include "platform/connpt.h"

namespace coretest {

// One call to EventSink::Invoke, kept by value so a test can look at it after the command and its
// objects are gone.
struct FiredEvent {
    // The event's DISPID, which tests compare with the dispid::Event_ constants.
    DISPID id;
    std::vector<LONG> args;
    // The thread Invoke ran on. Tests hold it against the apartment thread to show that an event
    // raised on a driver's thread was carried over first.
    DWORD thread;
};

// A bare IDispatch that needs no type information, because events arrive by DISPID. It has no lock
// of its own: events is filled on the thread that calls Invoke, and tests read it from the
// apartment thread.
class EventSink final : public platform::ComObject<IDispatch> {
public:
    explicit EventSink(const IID& eventsIid) : events_(eventsIid) {}
    std::function<void(const FiredEvent&)> onEvent;
    std::vector<FiredEvent> events;

    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        FiredEvent event{id, {}, GetCurrentThreadId()};
        // COM passes arguments last first, so counting down restores their declared order: for an
        // event (DeviceAdded, 3) rgvarg[0] holds 3, and args becomes {DeviceAdded, 3}. Testing i--
        // > 0 keeps the unsigned index from wrapping when there are no arguments.
        for (UINT i = params->cArgs; i-- > 0;) event.args.push_back(platform::Variant(params->rgvarg[i]).toLong());
        events.push_back(event);
        // Called after the event is stored, so a callback already finds it in events.
        if (onEvent) onEvent(event);
        return S_OK;
    }
    int count(DISPID id) const {
        int n = 0;
        for (const auto& e : events) n += e.id == id;
        return n;
    }

protected:
    void* findInterface(REFIID riid) override {
        // A source asks its sink for the events interface, not for IDispatch. A dispinterface has
        // the same vtable as IDispatch, so this pointer can answer for both.
        if (riid == events_) return static_cast<IDispatch*>(this);
        return ComObject<IDispatch>::findInterface(riid);
    }

private:
    IID events_;
};

// A sink connected to an object's events for the sink's life.
class Connection {
public:
    Connection(IUnknown* source, const IID& events)
        : sink_(platform::makeObject<EventSink>(events)), source_(source), events_(events) {
        // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used
        // in a constructor. If advising fails, the test is marked failed and goes on.
        EXPECT_EQ(platform::adviseSink(source, events, sink_.get(), &cookie_), S_OK);
    }
    ~Connection() { platform::unadviseSink(source_.get(), events_, cookie_); }
    EventSink& sink() { return *sink_.get(); }

private:
    platform::ComPtr<EventSink> sink_;
    // A counted reference, so the source still exists when the destructor unadvises. It also means
    // that a Connection keeps its command or provider alive.
    platform::ComPtr<IUnknown> source_;
    IID events_;
    DWORD cookie_ = 0;
};

// Empties the queue and returns; PeekMessage does not wait for more. The null window takes in
// messages of all windows of this thread.
inline void pumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

// Dispatches this thread's messages until the condition holds; false after
// about ten seconds.
inline bool pumpUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 10000; ++i) {
        // Pumping comes before the check, since the conditions tests pass here count events that
        // reach the sink through these messages.
        pumpMessages();
        if (condition()) return true;
        Sleep(1);
    }
    // One last look after the final sleep.
    return condition();
}

// Goes the way of a COM client: class object first, then the instance. On failure the returned
// pointer is null, and result holds the HRESULT of the step that failed.
template <class I>
platform::ComPtr<I> createByFactory(const CLSID& clsid, HRESULT* result = nullptr) {
    platform::ComPtr<IClassFactory> factory;
    HRESULT h = dirvexModule().getClassObject(clsid, IClassFactory::iid, factory.putVoid());
    platform::ComPtr<I> object;
    if (SUCCEEDED(h)) h = factory->CreateInstance(nullptr, I::iid, object.putVoid());
    if (result) *result = h;
    return object;
}

// Copies the elements and leaves the array to the caller, who still has to destroy it.
inline std::vector<LONG> longsOf(SAFEARRAY* array) {
    std::vector<LONG> values;
    // The bounds start as an empty range, so the loop does nothing if they are not filled in. The
    // upper bound is inclusive: two ids in a zero-based array give 0 and 1.
    LONG low = 0, high = -1;
    SafeArrayGetLBound(array, 1, &low);
    SafeArrayGetUBound(array, 1, &high);
    for (LONG i = low; i <= high; ++i) {
        LONG value = 0;
        SafeArrayGetElement(array, &i, &value);
        values.push_back(value);
    }
    return values;
}

inline std::vector<std::u16string> textsOf(SAFEARRAY* array) {
    std::vector<std::u16string> values;
    LONG low = 0, high = -1;
    SafeArrayGetLBound(array, 1, &low);
    SafeArrayGetUBound(array, 1, &high);
    for (LONG i = low; i <= high; ++i) {
        // A new holder for each element, since SafeArrayGetElement hands out a copy of the BSTR
        // that the caller owns.
        platform::Bstr value;
        SafeArrayGetElement(array, &i, value.put());
        values.push_back(value.wide());
    }
    return values;
}

inline std::u16string text(const platform::Bstr& b) { return b.wide(); }

// The drivers under the PC and handset keys, kept for the test to look at.
struct BookDrivers {
    // Empty until the server calls the matching factory from table(). The shared pointers keep the
    // drivers readable after the server has let go of them, so a test can still ask whether they
    // were stopped.
    std::shared_ptr<BookDriver> wab, outlook, wlan;
    // Fill these before calling table(), which copies them into the factories.
    Book wabBook, wlanBook;
    std::vector<std::pair<std::u16string, Book>> outlookDevices;

    DriverTable table() {
        // The factory writes through a reference to the slot, so this struct must outlive the
        // returned table. The device list is captured by value, and each driver made gets its own
        // copy.
        auto make = [](std::shared_ptr<BookDriver>& slot, std::vector<std::pair<std::u16string, Book>> devices) {
            return [&slot, devices](int capacity) {
                slot = std::make_shared<BookDriver>(capacity);
                slot->devices = devices;
                return std::static_pointer_cast<abstract::Driver>(slot);
            };
        };
        // Devices get their ids in list order when the driver starts, so "Handset 1" is id 1 with
        // wlanBook and "Handset 2" is id 2 with an empty book.
        return {{"DeviceWAB", make(wab, {{u"Address Book", wabBook}})},
                {"DeviceOutlook", make(outlook, outlookDevices)},
                {"DeviceWLAN", make(wlan, {{u"Handset 1", wlanBook}, {u"Handset 2", {}}})}};
    }
};

}  // namespace coretest
