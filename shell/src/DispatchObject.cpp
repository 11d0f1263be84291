/*
 * Turns plain C++ functions into late-bound automation members and reads the loosely typed
 * arguments they receive. Each registration wraps its function in a handler that calls it and
 * copies the answer out. The argument helpers all rest on isMissing() and valueOf(), so references
 * and omitted arguments mean the same to every member that uses them.
 */
#include "DispatchObject.h"

namespace kalmora {
void DispatchObject::property(std::u16string name, Getter get, Setter put) {
    // Numbers are given in the order of registration, starting at 1, so they cannot meet
    // DISPID_VALUE (0), which defaultMember() uses.
    members_.add(std::move(name), next_++,
               [get = std::move(get), put = std::move(put)](WORD flags, const Arguments& arguments,
                                                            VARIANT* result) -> HRESULT {
                   if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
                       if (!put) return DISP_E_MEMBERNOTFOUND;
                       if (arguments.empty()) return DISP_E_BADPARAMCOUNT;
                       // What precedes the value are the property's indexes: for three arguments,
                       // two indexes and the value.
                       const Arguments indexes(arguments.begin(), arguments.end() - 1);
                       put(indexes, *arguments.back());
                       return S_OK;
                   }
                   if (!get) return DISP_E_MEMBERNOTFOUND;
                   platform::Variant value = get(arguments);
                   // A caller that does not want the answer passes no result; the getter has run
                   // all the same. VariantCopy gives the caller its own copy, since value is
                   // destroyed on return.
                   if (result) VariantCopy(result, &value);
                   return S_OK;
               });
}

void DispatchObject::method(std::u16string name, std::function<platform::Variant(const Arguments&)> call) {
    members_.add(std::move(name), next_++,
               [call = std::move(call)](WORD, const Arguments& arguments, VARIANT* result) -> HRESULT {
                   platform::Variant value = call(arguments);
                   if (result) VariantCopy(result, &value);
                   return S_OK;
               });
}

void DispatchObject::defaultMember(Getter get) {
    members_.add(u"Item", DISPID_VALUE, [get = std::move(get)](WORD, const Arguments& arguments, VARIANT* result) {
        platform::Variant value = get(arguments);
        if (result) VariantCopy(result, &value);
        return S_OK;
    });
}

platform::Variant valueOf(const VARIANT& value) {
    if (value.vt == (VT_BYREF | VT_VARIANT) && value.pvarVal) return platform::Variant(*value.pvarVal);
    platform::Variant copy;
    // A reference to a plain type is read by converting it to that type without the flag: VT_BYREF
    // | VT_I4 becomes VT_I4. If the conversion fails, the value is passed on as it came.
    if (value.vt & VT_BYREF) {
        if (SUCCEEDED(VariantChangeType(&copy, &value, 0, static_cast<VARTYPE>(value.vt & ~VT_BYREF)))) return copy;
    }
    return platform::Variant(value);
}

bool isMissing(const std::vector<VARIANT*>& arguments, std::size_t index) {
    if (index >= arguments.size() || !arguments[index]) return true;
    const auto value = valueOf(*arguments[index]);
    // Nothing (a null object) counts as left out, as an omitted argument does.
    const bool nothing = (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) && !value.punkVal;
    // Automation passes an omitted optional argument as VT_ERROR, so a position inside the list
    // can be missing too.
    return value.vt == VT_EMPTY || value.vt == VT_ERROR || value.vt == VT_NULL || nothing;
}

std::string textArgument(const std::vector<VARIANT*>& arguments, std::size_t index, const std::string& fallback) {
    if (isMissing(arguments, index)) return fallback;
    return platform::utf16ToUtf8(valueOf(*arguments[index]).toText());
}

LONG longArgument(const std::vector<VARIANT*>& arguments, std::size_t index, LONG fallback) {
    if (isMissing(arguments, index)) return fallback;
    return valueOf(*arguments[index]).toLong(fallback);
}

bool boolArgument(const std::vector<VARIANT*>& arguments, std::size_t index, bool fallback) {
    if (isMissing(arguments, index)) return fallback;
    // Automation's True is -1, hence the converted fallback; other nonzero numbers count as true
    // as well.
    return valueOf(*arguments[index]).toLong(fallback ? -1 : 0) != 0;
}

}  // namespace kalmora
