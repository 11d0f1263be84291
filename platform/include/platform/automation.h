// The pieces every automation object of the program is made of: an object
// whose members are called by name (DispatchObject), a sink that hands one
// events interface's events to handlers (EventSink), and the connection of
// a sink to a source for a scope (ScopedAdvise). Each entry point answers
// an exception as an error result; none lets it reach the caller.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/connpt.h"
#include "platform/oleauto.h"

namespace platform {

// IDispatch over a member table, for a class implementing First (IDispatch
// or an interface derived from it) and Rest. The class fills members_;
// canInvoke lets it refuse every call at once (an object whose window went).
template <class First, class... Rest>
class DispatchObject : public ComObject<First, Rest...> {
public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return members_.getIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        if (const HRESULT refused = canInvoke(); FAILED(refused)) return refused;
        // Held for the call: a member may let the last other reference go.
        ComPtr<First> self(this);
        return members_.invoke(member, flags, params, result);
    }

protected:
    DispatchObject() = default;
    explicit DispatchObject(DispatchTable::Converter convert) : members_(std::move(convert)) {}
    virtual HRESULT canInvoke() const { return S_OK; }

    DispatchTable members_;
};

// A sink of one events interface: each event a handler by its DISPID with
// the arguments in their natural order; an event without a handler, or
// with another count of arguments, is ignored. After detach no handler runs
// again, so the sink may outlive its owner in a source's list.
class EventSink final : public DispatchObject<IDispatch> {
public:
    using Arguments = std::vector<VARIANT*>;
    using Handler = std::function<void(const Arguments&)>;

    explicit EventSink(const IID& events) : events_(events) {}
    EventSink& on(DISPID event, std::size_t argumentCount, Handler handler);
    void detach() { handlers_.clear(); }
    const IID& events() const { return events_; }

protected:
    void* findInterface(REFIID riid) override;

private:
    struct Entry {
        std::size_t argumentCount;
        Handler handler;
    };
    IID events_;
    std::map<DISPID, Entry> handlers_;
};

// A sink connected to a source's events while this lives: Advise when made,
// detach and Unadvise at the end. result() tells whether the connection
// was made.
class ScopedAdvise {
public:
    ScopedAdvise() = default;
    ScopedAdvise(ComPtr<IUnknown> source, ComPtr<EventSink> sink);
    ~ScopedAdvise() { reset(); }
    ScopedAdvise(ScopedAdvise&& other) noexcept;
    ScopedAdvise& operator=(ScopedAdvise&& other) noexcept;
    ScopedAdvise(const ScopedAdvise&) = delete;
    ScopedAdvise& operator=(const ScopedAdvise&) = delete;

    HRESULT result() const { return result_; }
    bool connected() const { return cookie_ != 0; }
    IUnknown* source() const { return source_.get(); }
    void reset();

private:
    ComPtr<IUnknown> source_;
    ComPtr<EventSink> sink_;
    DWORD cookie_ = 0;
    HRESULT result_ = E_POINTER;
};

}  // namespace platform
