// Late binding: calls by name and the member tables of objects that take them.
#include <algorithm>
#include <exception>
#include <new>

#include "platform/oleauto.h"

namespace platform {
namespace {

// Folds only the ASCII letters A to Z, for example 65 + 32 = 97; other characters must match
// exactly.
bool sameMemberName(std::u16string_view a, std::u16string_view b) {
    auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) {
               return fold(x) == fold(y);
           });
}

}  // namespace

namespace {

HRESULT call(IDispatch* object, DISPID member, WORD flags, const std::vector<Variant>& arguments, VARIANT* result,
             EXCEPINFO* exception) {
    if (!object) return E_POINTER;
    // Automation passes the arguments last first.
    std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params;
    params.rgvarg = reversed.empty() ? nullptr : reversed.data();
    params.cArgs = static_cast<UINT>(reversed.size());
    // A property put must name its new value with DISPID_PROPERTYPUT. Named arguments come first
    // in rgvarg, so after the reversal the value is the last element of the caller's list.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    return object->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, exception, nullptr);
}

}  // namespace

HRESULT invokeById(IDispatch* object, DISPID member, WORD flags, const std::vector<Variant>& arguments,
                   VARIANT* result) {
    return call(object, member, flags, arguments, result, nullptr);
}

// Looks up the id first, then invokes it. Failures of the lookup are returned without calling the
// member.
HRESULT invokeByName(IDispatch* object, std::u16string_view name, WORD flags, const std::vector<Variant>& arguments,
                     VARIANT* result, EXCEPINFO* exception) {
    if (!object) return E_POINTER;
    // GetIDsOfNames takes a writable, zero-terminated string, which a view does not promise.
    std::u16string text(name);
    LPOLESTR names[] = {text.data()};
    DISPID id = DISPID_UNKNOWN;
    HRESULT h = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    // Objects report a missing member in different ways; callers get a single code to test for.
    if (h == DISP_E_UNKNOWNNAME || h == DISP_E_MEMBERNOTFOUND || h == E_NOTIMPL) return DISP_E_MEMBERNOTFOUND;
    if (FAILED(h)) return h;
    return call(object, id, flags, arguments, result, exception);
}

HRESULT invokeByName(IDispatch* object, std::string_view name, WORD flags, const std::vector<Variant>& arguments,
                     VARIANT* result, EXCEPINFO* exception) {
    // The converted temporary lives until the whole call returns, so the view on it stays valid.
    return invokeByName(object, std::u16string_view(utf8ToUtf16(name)), flags, arguments, result, exception);
}

void DispatchTable::add(std::u16string name, DISPID id, Handler handler) {
    members_.push_back({std::move(name), id, std::move(handler)});
}

// With three names, ids[0] can still be filled while ids[1] and ids[2] stay DISPID_UNKNOWN and the
// result is DISP_E_UNKNOWNNAME.
HRESULT DispatchTable::getIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const {
    if (!names || !ids) return E_POINTER;
    HRESULT result = S_OK;
    for (UINT i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        // Only the member's own name is looked up; argument names are unknown.
        auto it = i == 0 && names[i] ? std::find_if(members_.begin(), members_.end(),
                                                    [&](const Member& m) { return sameMemberName(m.name, names[i]); })
                                     : members_.end();
        if (it == members_.end())
            result = DISP_E_UNKNOWNNAME;
        else
            ids[i] = it->id;
    }
    return result;
}

// Finds the handler by id, the first one added winning for duplicates. Nothing may be thrown
// across the interface, so every exception becomes an HRESULT here.
HRESULT DispatchTable::invoke(DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result) const noexcept {
    auto it = std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.id == member; });
    if (it == members_.end()) return DISP_E_MEMBERNOTFOUND;
    try {
        std::vector<VARIANT*> arguments;
        if (params) {
            // Undoes the last-first order: with three arguments, the handler's first is rgvarg[2].
            // The handler gets pointers to the caller's own VARIANTs.
            for (UINT i = params->cArgs; i > 0; --i) arguments.push_back(&params->rgvarg[i - 1]);
        }
        return it->handler(flags, arguments, result);
    } catch (...) {
        // convert_ runs inside the catch block, so it can rethrow and inspect the current
        // exception. If it throws itself, the standard conversion takes that exception instead.
        if (!convert_) return resultOfCurrentException();
        try {
            return convert_();
        } catch (...) {
            return resultOfCurrentException();
        }
    }
}

// Call this only from within a catch block: the bare throw below ends the process when no
// exception is being handled.
HRESULT resultOfCurrentException(std::u16string_view source) noexcept {
    try {
        try {
            throw;
        } catch (const std::bad_alloc&) {
            // Caught before std::exception, its base class. No error information is made, since
            // that would need memory again.
            return E_OUTOFMEMORY;
        } catch (const std::exception& error) {
            return reportError(E_FAIL, IID_IDispatch, source, utf8ToUtf16(error.what()));
        } catch (...) {
            return reportError(E_UNEXPECTED, IID_IDispatch, source, u"An unknown exception");
        }
    } catch (...) {
        // Even the error information could not be made.
        return E_UNEXPECTED;
    }
}

}  // namespace platform
