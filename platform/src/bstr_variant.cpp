// BSTR texts and VARIANT values.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/oleauto.h"

// --- BSTR --------------------------------------------------------------------

namespace {

// The length in bytes sits in the four bytes before the text.
std::uint32_t& byteLength(BSTR text) { return *reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(text) - 4); }

}  // namespace

// One block holds a four-byte length, the text and a terminator, and the result points at the
// text. For "Hi" that is 4 + 4 + 2 = 10 bytes with 4 stored as the length. The length rules, so
// zeros inside the text are kept.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    const std::size_t bytes = static_cast<std::size_t>(length) * sizeof(OLECHAR);
    auto* block = static_cast<char*>(std::malloc(4 + bytes + sizeof(OLECHAR)));
    if (!block) return nullptr;
    auto result = reinterpret_cast<BSTR>(block + 4);
    byteLength(result) = static_cast<std::uint32_t>(bytes);
    // Without a text the caller gets a zeroed buffer of the requested length to fill.
    if (text)
        std::memcpy(result, text, bytes);
    else
        std::memset(result, 0, bytes);
    // The terminator is not part of the stored length.
    result[length] = 0;
    return result;
}

// Null stays null, which differs from an empty text: that one gets a block of its own. The text
// ends at its first zero.
BSTR SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(platform::wideLength(text)));
}

BOOL SysReAllocString(BSTR* target, const OLECHAR* text) {
    if (!target) return FALSE;
    // The new text is made before the old one is freed, so text may point into the old one, and a
    // failed allocation leaves the target as it was.
    BSTR fresh = SysAllocString(text);
    if (text && !fresh) return FALSE;
    SysFreeString(*target);
    *target = fresh;
    return TRUE;
}

void SysFreeString(BSTR text) {
    // The allocation began four bytes before the text, and that is the address free needs.
    if (text) std::free(reinterpret_cast<char*>(text) - 4);
}

UINT SysStringLen(BSTR text) { return text ? byteLength(text) / sizeof(OLECHAR) : 0; }
UINT SysStringByteLen(BSTR text) { return text ? byteLength(text) : 0; }

// --- VARIANT -------------------------------------------------------------------

void VariantInit(VARIANT* v) {
    // Overwrites without releasing anything, so it is meant for fresh memory or for a value whose
    // contents were already let go.
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    v->llVal = 0;
}

// Releases what the variant owns and leaves it empty. Values marked VT_BYREF belong to someone
// else, so they are only forgotten. If an array can't be destroyed, the variant is left unchanged.
HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    if (v->vt & VT_ARRAY) {
        if (!(v->vt & VT_BYREF) && v->parray) {
            HRESULT h = SafeArrayDestroy(v->parray);
            if (FAILED(h)) return h;
        }
    } else if (!(v->vt & VT_BYREF)) {
        switch (v->vt) {
            case VT_BSTR: SysFreeString(v->bstrVal); break;
            case VT_UNKNOWN:
                if (v->punkVal) v->punkVal->Release();
                break;
            case VT_DISPATCH:
                if (v->pdispVal) v->pdispVal->Release();
                break;
            default: break;
        }
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* target, const VARIANT* source) {
    if (!target || !source) return E_INVALIDARG;
    if (target == source) return S_OK;
    HRESULT h = VariantClear(target);
    if (FAILED(h)) return h;
    // Starts as a plain copy of all fields; the branches then replace whatever is owned with a
    // copy or a reference of its own. The target is written only at the end, so when a step fails
    // it stays empty and shares nothing with the source.
    VARIANT copy = *source;
    if (source->vt & VT_BYREF) {
        // a reference stays a reference
    } else if (source->vt & VT_ARRAY) {
        if (source->parray) {
            h = SafeArrayCopy(source->parray, &copy.parray);
            if (FAILED(h)) return h;
        }
    } else if (source->vt == VT_BSTR) {
        if (source->bstrVal) {
            // Copied by stored length, so zeros inside the text survive.
            copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
            if (!copy.bstrVal) return E_OUTOFMEMORY;
        }
    } else if (source->vt == VT_UNKNOWN || source->vt == VT_DISPATCH) {
        // The object pointers share storage in the union, so punkVal serves VT_DISPATCH as well.
        if (source->punkVal) source->punkVal->AddRef();
    }
    *target = copy;
    return S_OK;
}

namespace {

// A reference followed to the value it names (not owning).
HRESULT dereference(const VARIANT& source, VARIANT& value) {
    // Values that are not references are taken over as they are. The result borrows texts, arrays
    // and objects from the source and must not be cleared.
    value = source;
    if (!(source.vt & VT_BYREF)) return S_OK;
    if (!source.byref) return E_POINTER;
    const VARTYPE base = source.vt & ~VT_BYREF;
    if (base & VT_ARRAY) {
        value.parray = *source.pparray;
    } else {
        switch (base) {
            // A reference to another variant is followed further, so the caller gets the inner
            // value with its own type.
            case VT_VARIANT: return dereference(*source.pvarVal, value);
            case VT_I4:
            case VT_ERROR:
            case VT_INT: value.lVal = *source.plVal; break;
            case VT_I2:
            case VT_BOOL: value.iVal = *source.piVal; break;
            case VT_UI1: value.bVal = *source.pbVal; break;
            case VT_R8: value.dblVal = *reinterpret_cast<double*>(source.byref); break;
            case VT_BSTR: value.bstrVal = *source.pbstrVal; break;
            case VT_UNKNOWN:
            case VT_DISPATCH: value.punkVal = *source.ppunkVal; break;
            default: return DISP_E_BADVARTYPE;
        }
    }
    value.vt = base;
    return S_OK;
}

bool asInteger(const VARIANT& v, std::int64_t& out) {
    switch (v.vt) {
        case VT_EMPTY: out = 0; return true;
        case VT_I2: out = v.iVal; return true;
        // True is -1 as a number, matching VARIANT_TRUE.
        case VT_BOOL: out = v.boolVal ? -1 : 0; return true;
        case VT_I4:
        case VT_INT:
        case VT_ERROR: out = v.lVal; return true;
        case VT_UI1: out = v.bVal; return true;
        // Rounds to the nearest whole number with halves away from zero: 2.5 gives 3 and -2.5
        // gives -3, because the cast cuts off the fraction after the half is added or taken away.
        case VT_R8: out = static_cast<std::int64_t>(v.dblVal < 0 ? v.dblVal - 0.5 : v.dblVal + 0.5); return true;
        default: return false;
    }
}

HRESULT parseInteger(BSTR text, std::int64_t& out) {
    // A null text has length zero and is read as empty, which is a type mismatch below.
    std::string narrow = platform::utf16ToUtf8(std::u16string_view(text ? text : u"", SysStringLen(text)));
    auto first = narrow.find_first_not_of(" \t");
    auto last = narrow.find_last_not_of(" \t");
    if (first == std::string::npos) return DISP_E_TYPEMISMATCH;
    // In " 42 " the first character kept is at 1 and the last at 2, so two characters remain.
    narrow = narrow.substr(first, last - first + 1);
    if (narrow == "True" || narrow == "true" || narrow == "TRUE") {
        out = -1;
        return S_OK;
    }
    if (narrow == "False" || narrow == "false" || narrow == "FALSE") {
        out = 0;
        return S_OK;
    }
    char* end = nullptr;
    // strtoll sets errno only on failure, so an old value would look like an overflow.
    errno = 0;
    long long value = std::strtoll(narrow.c_str(), &end, 10);
    // The whole text must be a number: "12a" is a mismatch. A row of digits too long for 64 bits
    // is read to its end and so reaches the overflow check.
    if (!end || *end) return DISP_E_TYPEMISMATCH;
    if (errno == ERANGE) return DISP_E_OVERFLOW;
    out = value;
    return S_OK;
}

HRESULT toText(const VARIANT& v, BSTR& out) {
    std::int64_t number = 0;
    std::string text;
    if (v.vt == VT_BSTR) {
        out = SysAllocStringLen(v.bstrVal, SysStringLen(v.bstrVal));
        return S_OK;
    }
    if (v.vt == VT_BOOL) {
        text = v.boolVal ? "True" : "False";
    } else if (v.vt == VT_R8) {
        text = std::to_string(v.dblVal);
    } else if (asInteger(v, number)) {
        // An empty variant counts as 0 in asInteger but becomes an empty text here, not "0".
        text = v.vt == VT_EMPTY ? "" : std::to_string(number);
    } else {
        return DISP_E_TYPEMISMATCH;
    }
    auto wide = platform::utf8ToUtf16(text);
    out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return S_OK;
}

}  // namespace

// Follows references, builds the converted value in a separate result and touches the target only
// once that has succeeded. Source and target may therefore be the same variant, and a failed
// conversion leaves the target as it was.
HRESULT VariantChangeType(VARIANT* target, const VARIANT* source, USHORT, VARTYPE type) {
    if (!target || !source) return E_INVALIDARG;
    VARIANT value;
    HRESULT h = dereference(*source, value);
    if (FAILED(h)) return h;
    VARIANT result;
    VariantInit(&result);
    result.vt = type;
    std::int64_t number = 0;
    if (value.vt == type) {
        // With equal types this still makes a real copy, as value only borrows from the source.
        h = VariantCopy(&result, &value);
    } else if (value.vt == VT_NULL) {
        h = DISP_E_TYPEMISMATCH;
    } else if (type == VT_BSTR) {
        h = toText(value, result.bstrVal);
    } else if (type == VT_UNKNOWN || type == VT_DISPATCH) {
        if (value.vt != VT_UNKNOWN && value.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
        // A null object converts to a null object of the other type without being asked for an
        // interface.
        if (!value.punkVal) {
            result.punkVal = nullptr;
        } else {
            // The reference that QueryInterface hands out passes to the result. Any refusal is
            // reported as a type mismatch.
            h = value.punkVal->QueryInterface(type == VT_DISPATCH ? IDispatch::iid : IUnknown::iid,
                                              reinterpret_cast<void**>(&result.punkVal));
            if (FAILED(h)) h = DISP_E_TYPEMISMATCH;
        }
    } else {
        if (value.vt == VT_BSTR) {
            h = parseInteger(value.bstrVal, number);
        } else if (!asInteger(value, number)) {
            h = DISP_E_TYPEMISMATCH;
        }
        if (SUCCEEDED(h)) {
            switch (type) {
                case VT_I4:
                case VT_INT:
                    if (number < INT32_MIN || number > INT32_MAX) return DISP_E_OVERFLOW;
                    result.lVal = static_cast<LONG>(number);
                    break;
                case VT_I2:
                    // The text "70000" parses well but lies above 32767, so it ends here with an
                    // overflow. Returning early is fine because a numeric result owns nothing.
                    if (number < INT16_MIN || number > INT16_MAX) return DISP_E_OVERFLOW;
                    result.iVal = static_cast<SHORT>(number);
                    break;
                case VT_UI1:
                    if (number < 0 || number > 255) return DISP_E_OVERFLOW;
                    result.bVal = static_cast<BYTE>(number);
                    break;
                case VT_BOOL: result.boolVal = number ? VARIANT_TRUE : VARIANT_FALSE; break;
                case VT_R8: result.dblVal = static_cast<double>(number); break;
                default: return DISP_E_BADVARTYPE;
            }
        }
    }
    if (FAILED(h)) return h;
    VariantClear(target);  // the result is a copy, so this may be the source
    *target = result;
    return S_OK;
}

// --- owning wrappers -------------------------------------------------------------

namespace platform {

Bstr::Bstr(std::u16string_view text) : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
Bstr::Bstr(std::string_view utf8) : Bstr(utf8ToUtf16(utf8)) {}
// Takes over the text without copying it; the caller must not free it afterwards.
Bstr Bstr::adopt(BSTR text) {
    Bstr result;
    result.text_ = text;
    return result;
}
Bstr::Bstr(const Bstr& other) : text_(other.text_ ? SysAllocStringLen(other.text_, other.length()) : nullptr) {}
Bstr::Bstr(Bstr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
// The parameter is already a copy or a moved value. After the swap it carries the old text and
// frees it on the way out, which also makes assigning to oneself harmless.
Bstr& Bstr::operator=(Bstr other) noexcept {
    std::swap(text_, other.text_);
    return *this;
}
Bstr::~Bstr() { SysFreeString(text_); }
// Ownership goes to the caller, who must free the text.
BSTR Bstr::detach() { return std::exchange(text_, nullptr); }
// For calls that write a new text through a pointer: the old text is freed first, since they would
// overwrite it, and what they write belongs to this object.
BSTR* Bstr::put() {
    SysFreeString(std::exchange(text_, nullptr));
    return &text_;
}
// Passing the length keeps zeros inside the text and gives an empty string for null.
std::u16string Bstr::wide() const { return std::u16string(text_ ? text_ : u"", length()); }
std::string Bstr::utf8() const { return utf16ToUtf8(wide()); }

Variant::Variant(LONG value) {
    vt = VT_I4;
    lVal = value;
}
Variant::Variant(bool value) {
    vt = VT_BOOL;
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}
Variant::Variant(std::u16string_view text) {
    vt = VT_BSTR;
    // The temporary gives up its text, so the variant is the one that frees it.
    bstrVal = Bstr(text).detach();
}
// The converted string is a temporary that lives until the delegated constructor has returned,
// long enough for the view to be copied.
Variant::Variant(const char* utf8) : Variant(std::u16string_view(utf8ToUtf16(utf8 ? utf8 : ""))) {}
Variant::Variant(IDispatch* object) {
    vt = VT_DISPATCH;
    pdispVal = object;
    // Balanced by the Release in VariantClear when the variant is destroyed.
    if (object) object->AddRef();
}
Variant::Variant(const VARIANT& other) { VariantCopy(this, &other); }
Variant& Variant::operator=(const Variant& other) {
    VariantCopy(this, &other);
    return *this;
}
Variant::~Variant() { VariantClear(this); }

LONG Variant::toLong(LONG fallback) const {
    VARIANT out;
    VariantInit(&out);
    // Covers a wrong type as well as a number out of range. A VT_I4 owns nothing, so out needs no
    // clearing.
    if (FAILED(VariantChangeType(&out, this, 0, VT_I4))) return fallback;
    return out.lVal;
}

std::u16string Variant::toText() const {
    VARIANT out;
    VariantInit(&out);
    if (FAILED(VariantChangeType(&out, this, 0, VT_BSTR))) return {};
    // The converted text belongs to out; adopting it frees it once its characters have been
    // copied.
    return Bstr::adopt(out.bstrVal).wide();
}

}  // namespace platform
