// Interfaces and identifiers of the small server library the component
// runtime tests register and create.
#pragma once

#include "platform/connpt.h"

namespace testserver {

inline constexpr CLSID CLSID_Greeter{0x6A1E0C11, 0x2B3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
inline constexpr CLSID CLSID_Ticker{0x6A1E0C12, 0x2B3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
inline constexpr CLSID CLSID_NotServed{0x6A1E0C13, 0x2B3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};

struct IGreeter : IDispatch {
    static constexpr IID iid{0x6A1E0C21, 0x2B3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
    using base_interface = IDispatch;
    // DISPID 1: "Hello, " + name
    virtual HRESULT Greet(BSTR name, BSTR* greeting) = 0;
    // DISPID 2: fails with 0x80040264 and error information holding the text
    virtual HRESULT Fail(BSTR description) = 0;

protected:
    ~IGreeter() = default;
};

struct ITicker : IDispatch {
    static constexpr IID iid{0x6A1E0C22, 0x2B3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
    using base_interface = IDispatch;
    // Fires Tick(value), DISPID 1 of the events.
    virtual HRESULT Fire(LONG value) = 0;

protected:
    ~ITicker() = default;
};

// The event interface: a dispatch interface.
inline constexpr IID DIID_TickerEvents{0x6A1E0C23, 0x2B3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};

inline constexpr HRESULT kGreeterFailure = hr(0x80040264);

}  // namespace testserver
