/*
 * Keeps the event sinks of a component and calls them when an event fires. Advise stores a sink in
 * a numbered place and returns a cookie, Unadvise empties that place, and fire walks the places in
 * order. A connection point has no reference count of its own but lives and dies with its
 * container. The free functions at the end find the right point of a source and connect or
 * disconnect a sink there.
 */
#include "platform/connpt.h"

namespace platform {

ConnectionPoint::ConnectionPoint(IConnectionPointContainer& container, REFIID events)
    : container_(container), events_(events) {}

ConnectionPoint::~ConnectionPoint() = default;

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid != IUnknown::iid && riid != IConnectionPoint::iid) return E_NOINTERFACE;
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

// Both counts go to the container, so a client that holds only the point keeps the whole container
// alive.
ULONG ConnectionPoint::AddRef() { return container_.AddRef(); }
ULONG ConnectionPoint::Release() { return container_.Release(); }

HRESULT ConnectionPoint::GetConnectionInterface(IID* riid) {
    if (!riid) return E_POINTER;
    *riid = events_;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (!container) return E_POINTER;
    *container = &container_;
    container_.AddRef();
    return S_OK;
}

// The cookie is the sink's place plus one, which keeps 0 free to mean no connection. Empty places
// are used again: after cookie 2 of three is revoked, the next sink gets 2, not 4.
HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!sink || !cookie) return E_POINTER;
    *cookie = 0;
    IUnknown* events = nullptr;
    if (FAILED(sink->QueryInterface(events_, reinterpret_cast<void**>(&events))) || !events)
        return CONNECT_E_CANNOTCONNECT;
    // QueryInterface has already counted this reference; adopt takes it over without adding
    // another.
    auto held = ComPtr<IUnknown>::adopt(events);
    for (std::size_t i = 0; i < sinks_.size(); ++i) {
        if (!sinks_[i]) {
            sinks_[i] = std::move(held);
            *cookie = static_cast<DWORD>(i + 1);
            return S_OK;
        }
    }
    sinks_.push_back(std::move(held));
    *cookie = static_cast<DWORD>(sinks_.size());
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
    if (cookie == 0 || cookie > sinks_.size() || !sinks_[cookie - 1]) return CONNECT_E_NOCONNECTION;
    // Released after the place is empty: the sink's release may re-enter.
    auto leaving = std::move(sinks_[cookie - 1]);
    // The place is emptied, not erased, because erasing would shift later sinks and make their
    // cookies wrong.
    sinks_[cookie - 1].reset();
    return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** connections) {
    if (connections) *connections = nullptr;
    return E_NOTIMPL;
}

// Returns a reference of its own, so a sink that unadvises itself during its event stays alive
// until the call ends.
ComPtr<IUnknown> ConnectionPoint::sinkAt(std::size_t place) const {
    return place < sinks_.size() ? sinks_[place] : ComPtr<IUnknown>();
}

void ConnectionPoint::fire(DISPID id, const std::vector<Variant>& arguments) const {
    // Sinks may advise or unadvise while they are called. The fixed count leaves out places
    // appended meanwhile, and sinkAt gives null for places that have gone.
    const std::size_t count = sinks_.size();
    for (std::size_t place = 0; place < count; ++place) {
        auto sink = sinkAt(place);
        if (!sink) continue;
        auto dispatch = sink.as<IDispatch>();
        if (!dispatch) continue;
        Variant result;
        invokeById(dispatch.get(), id, DISPATCH_METHOD, arguments, &result);
    }
}

void ConnectionPoint::unadviseAll() {
    // The sinks are moved out first and released on return, when a re-entering sink already finds
    // the list empty.
    auto leaving = std::move(sinks_);
    sinks_.clear();
}

HRESULT findConnectionPoint(std::initializer_list<ConnectionPoint*> points, REFIID riid, IConnectionPoint** point) {
    if (!point) return E_POINTER;
    *point = nullptr;
    for (auto* p : points) {
        if (p->events() == riid) {
            *point = p;
            p->AddRef();
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

namespace {

HRESULT pointOf(IUnknown* source, REFIID events, ComPtr<IConnectionPoint>& point) {
    if (!source) return E_POINTER;
    ComPtr<IConnectionPointContainer> container;
    HRESULT h = source->QueryInterface(IConnectionPointContainer::iid, container.putVoid());
    if (FAILED(h)) return h;
    return container->FindConnectionPoint(events, point.put());
}

}  // namespace

// The cookie is valid only for this source and event interface; unadviseSink needs the same two to
// reach the same point.
HRESULT adviseSink(IUnknown* source, REFIID events, IUnknown* sink, DWORD* cookie) {
    ComPtr<IConnectionPoint> point;
    HRESULT h = pointOf(source, events, point);
    return FAILED(h) ? h : point->Advise(sink, cookie);
}

HRESULT unadviseSink(IUnknown* source, REFIID events, DWORD cookie) {
    ComPtr<IConnectionPoint> point;
    HRESULT h = pointOf(source, events, point);
    return FAILED(h) ? h : point->Unadvise(cookie);
}

}  // namespace platform
