// Late binding for the dual interfaces: a DispatchTable handler made from a
// typed method, converting the VARIANT arguments to the method's in
// parameters and its out parameter to the call's result.
#pragma once

#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/oleauto.h"

namespace dirvex::binder {

template <class T>
struct IsOut : std::false_type {};
// A trailing pointer parameter counts as the out parameter, except OLECHAR*, which is a BSTR
// passed in: (BSTR, LONG*) has one in and one out, (LONG, BSTR) two in and none out.
template <class T>
struct IsOut<T*> : std::bool_constant<!std::is_same_v<T, OLECHAR>> {};

template <class T>
struct InArg;
template <>
struct InArg<LONG> {
    LONG value = 0;
    HRESULT set(VARIANT* v) {
        // Takes whatever VariantChangeType can turn into a VT_I4, so the string "12" arrives as
        // 12; a failed conversion, overflow included, becomes a type mismatch and leaves value at
        // 0.
        platform::Variant c;
        if (FAILED(VariantChangeType(&c, v, 0, VT_I4))) return DISP_E_TYPEMISMATCH;
        value = c.lVal;
        return S_OK;
    }
    LONG get() const { return value; }
};
template <>
struct InArg<BSTR> {
    // Owns the converted string, so the BSTR from get() stays valid until the argument tuple in
    // call() goes away.
    platform::Variant text;
    HRESULT set(VARIANT* v) { return FAILED(VariantChangeType(&text, v, 0, VT_BSTR)) ? DISP_E_TYPEMISMATCH : S_OK; }
    BSTR get() const { return text.bstrVal; }
};

template <class T>
struct OutArg {  // integers and enumerations
    T value{};
    T* ptr() { return &value; }
    void store(VARIANT* result) {
        if (!result) return;
        // Clearing first releases a string or object the caller's VARIANT may still hold, which
        // the plain assignments below would leak.
        VariantClear(result);
        result->vt = VT_I4;
        result->lVal = static_cast<LONG>(value);
    }
};
template <>
struct OutArg<BSTR> {
    platform::Bstr value;
    BSTR* ptr() { return value.put(); }
    void store(VARIANT* result) {
        if (!result) return;
        VariantClear(result);
        result->vt = VT_BSTR;
        // Ownership of the string passes to the VARIANT, whose receiver has to clear it.
        result->bstrVal = value.detach();
    }
};
template <class I>
struct OutArg<I*> {  // objects: a dispatch interface, counted once
    I* value = nullptr;
    I** ptr() { return &value; }
    void store(VARIANT* result) {
        // Takes over the reference the method returned: it is released if no result was asked for,
        // and otherwise passed on without counting again.
        platform::ComPtr<I> held = platform::ComPtr<I>::adopt(value);
        if (!result) return;
        VariantClear(result);
        result->vt = VT_DISPATCH;
        result->pdispVal = static_cast<IDispatch*>(held.detach());
    }
};

template <class... A>
using Last = std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>;

template <class C, class... A, std::size_t... I>
HRESULT call(C* self, HRESULT (C::*m)(A...), const std::vector<VARIANT*>& args, VARIANT* result,
             std::index_sequence<I...>) {
    using Params = std::tuple<A...>;
    std::tuple<InArg<std::tuple_element_t<I, Params>>...> in;
    // The conversions run left to right and stop at the first failure, so the method is not called
    // with partly converted arguments.
    HRESULT h = S_OK;
    ((h = SUCCEEDED(h) ? std::get<I>(in).set(args[I]) : h), ...);
    if (FAILED(h)) return h;
    if constexpr (sizeof...(I) < sizeof...(A)) {
        OutArg<std::remove_pointer_t<Last<A...>>> out;
        h = (self->*m)(std::get<I>(in).get()..., out.ptr());
        // A failed method leaves the caller's VARIANT as it was.
        if (SUCCEEDED(h)) out.store(result);
        return h;
    } else {
        return (self->*m)(std::get<I>(in).get()...);
    }
}

template <class C, class... A>
platform::DispatchTable::Handler bind(C* self, HRESULT (C::*m)(A...)) {
    // The handler holds a bare pointer to self, so the object must outlive every call of it.
    return [self, m](WORD, const std::vector<VARIANT*>& args, VARIANT* result) -> HRESULT {
        constexpr bool hasOut = [] {
            if constexpr (sizeof...(A) == 0)
                return false;
            else
                return IsOut<Last<A...>>::value;
        }();
        // For (LONG, BSTR, LONG*) this is 3 - 1 = 2, and exactly two arguments are then required.
        constexpr std::size_t inCount = sizeof...(A) - (hasOut ? 1 : 0);
        if (args.size() != inCount) return DISP_E_BADPARAMCOUNT;
        return call(self, m, args, result, std::make_index_sequence<inCount>{});
    };
}

// A property with a get and a put under one DISPID.
inline platform::DispatchTable::Handler property(platform::DispatchTable::Handler get,
                                                 platform::DispatchTable::Handler put) {
    return [get, put](WORD flags, const std::vector<VARIANT*>& args, VARIANT* result) -> HRESULT {
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return put(flags, args, result);
        return get(flags, args, result);
    };
}

// A method filling an in-out array: a by-reference array argument is filled
// in place; otherwise the array becomes the call's result.
template <class C>
platform::DispatchTable::Handler bindArray(C* self, HRESULT (C::*m)(SAFEARRAY**), VARTYPE elementType) {
    return [self, m, elementType](WORD, const std::vector<VARIANT*>& args, VARIANT* result) -> HRESULT {
        if (args.size() > 1) return DISP_E_BADPARAMCOUNT;
        VARIANT* arg = args.empty() ? nullptr : args[0];
        // pparray is the caller's own array variable, so the method works on it directly and
        // result stays untouched.
        if (arg && (arg->vt & VT_BYREF) && (arg->vt & VT_ARRAY)) return (self->*m)(arg->pparray);
        SAFEARRAY* array = nullptr;
        HRESULT h = (self->*m)(&array);
        if (SUCCEEDED(h) && result) {
            VariantClear(result);
            // elementType must match the elements the method creates, as receivers read them by
            // it; VT_I4 gives 0x2003.
            result->vt = static_cast<VARTYPE>(VT_ARRAY | elementType);
            result->parray = array;
        } else if (array) {
            // Nobody has taken the array if the method failed or no result was asked for, so it is
            // freed here.
            SafeArrayDestroy(array);
        }
        return h;
    };
}

}  // namespace dirvex::binder
