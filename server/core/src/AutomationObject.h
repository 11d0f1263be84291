// What every automation object of the server has: reference counting, its
// dual interface's IDispatch over a table of members, ISupportErrorInfo for
// that interface, the method frame, and a lock on the library.
#pragma once

#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "core/DirvexModule.h"
#include "DispatchBinder.h"
#include "MethodFrame.h"
#include "platform/automation.h"
#include "platform/connpt.h"

namespace dirvex {

template <class Dual, class... Extra>
class AutomationObject : public platform::DispatchObject<Dual, ISupportErrorInfo, Extra...> {
public:
    AutomationObject(const CLSID& clsid) : origin_{clsid, Dual::iid} {}

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == Dual::iid ? S_OK : S_FALSE; }

protected:
    template <class Body>
    HRESULT frame(const char* tag, Body&& body, FailureLog log = FailureLog::WithText) {
        return methodFrame(origin_, tag, std::forward<Body>(body), log);
    }
    template <class C, class M>
    void member(const char16_t* name, DISPID id, C* self, M method) {
        this->members_.add(name, id, binder::bind(self, method));
    }

private:
    platform::ModuleLock lock_{dirvexModule()};
    ErrorOrigin origin_;
};

// An automation object with one event interface.
template <class Dual>
class EventSourceObject : public AutomationObject<Dual, IConnectionPointContainer> {
public:
    EventSourceObject(const CLSID& clsid, const IID& events)
        : AutomationObject<Dual, IConnectionPointContainer>(clsid), events_(*this, events) {}

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override {
        if (points) *points = nullptr;
        return E_NOTIMPL;
    }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
        return platform::findConnectionPoint({&events_}, riid, point);
    }

protected:
    void fire(DISPID id, LONG a) { events_.fire(id, {platform::Variant(a)}); }
    void fire(DISPID id, LONG a, LONG b) { events_.fire(id, {platform::Variant(a), platform::Variant(b)}); }

private:
    platform::ConnectionPoint events_;
};

// A wide automation text (null is empty) as a narrow text of the model.
std::string narrow(BSTR text);
std::u16string wide(BSTR text);

// The model object of an object made by a class factory is missing.
template <class M>
M& modelOf(const std::unique_ptr<M>& model) {
    if (!model) throw std::runtime_error("Object not initialized");
    return *model;
}

// A new automation object of T holding the model object, counted once for
// the caller; a null result for no model object. E_OUTOFMEMORY when it
// cannot be made (the model object goes with it).
template <class T, class I, class M>
HRESULT newObject(std::unique_ptr<M> model, I** result) {
    if (!result) return E_POINTER;
    *result = nullptr;
    if (!model) return S_OK;
    T* object = new (std::nothrow) T();
    if (!object) return E_OUTOFMEMORY;
    platform::ComPtr<T> held(object);
    object->setModel(std::move(model));
    *result = static_cast<I*>(held.detach());
    return S_OK;
}

}  // namespace dirvex
