// Connection points: how an object fires events at the sinks its clients
// connect (advise) to it.
#pragma once

#include <initializer_list>
#include <vector>

#include "platform/oleauto.h"

struct IEnumConnections;
struct IEnumConnectionPoints;
struct IConnectionPointContainer;

struct IConnectionPoint : IUnknown {
    static constexpr IID iid{0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
    using base_interface = IUnknown;
    virtual HRESULT GetConnectionInterface(IID* riid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;

protected:
    ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
    static constexpr IID iid{0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
    using base_interface = IUnknown;
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

inline constexpr IID IID_IConnectionPoint = IConnectionPoint::iid;
inline constexpr IID IID_IConnectionPointContainer = IConnectionPointContainer::iid;

namespace platform {

// The sinks of one event interface, kept inside the object that fires
// (the container); it lives and counts references with the container.
// Each sink has a place in a list and its cookie names that place; a sink
// that leaves empties its place, so a sink may unadvise itself, or another,
// while an event is being fired.
class ConnectionPoint final : public IConnectionPoint {
public:
    ConnectionPoint(IConnectionPointContainer& container, REFIID events);
    ~ConnectionPoint();
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetConnectionInterface(IID* riid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
    // The sink must offer the event interface (CONNECT_E_CANNOTCONNECT).
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;
    HRESULT EnumConnections(IEnumConnections** connections) override;

    const IID& events() const { return events_; }
    std::size_t places() const { return sinks_.size(); }
    // The sink at a place, held; empty for an empty place.
    ComPtr<IUnknown> sinkAt(std::size_t place) const;
    // Calls Invoke(id, method) on every sink connected when the firing
    // starts, each held for its call; arguments in their natural order;
    // results are ignored.
    void fire(DISPID id, const std::vector<Variant>& arguments) const;
    void unadviseAll();

private:
    IConnectionPointContainer& container_;
    IID events_;
    std::vector<ComPtr<IUnknown>> sinks_;
};

// FindConnectionPoint over an object's connection points.
HRESULT findConnectionPoint(std::initializer_list<ConnectionPoint*> points, REFIID riid, IConnectionPoint** point);

// Connects a sink to an object's events: FindConnectionPoint and Advise.
HRESULT adviseSink(IUnknown* source, REFIID events, IUnknown* sink, DWORD* cookie);
HRESULT unadviseSink(IUnknown* source, REFIID events, DWORD cookie);

}  // namespace platform
