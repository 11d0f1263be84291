// SAFEARRAY: arrays of texts, integers, booleans, variants and objects.
#include <cstdlib>
#include <cstring>

#include "platform/oleauto.h"

namespace {

constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
constexpr USHORT FADF_BSTR = 0x0100;
constexpr USHORT FADF_UNKNOWN = 0x0200;
constexpr USHORT FADF_DISPATCH = 0x0400;
constexpr USHORT FADF_VARIANT = 0x0800;

// The element type sits in the block before the array.
struct Header {
    // Read back by every function that must know how to copy or release an element, as SAFEARRAY
    // itself keeps just the size and the feature flags.
    VARTYPE vt;
    // Fills the header to 8 bytes, so that the SAFEARRAY placed right after it in the block stays
    // aligned for its pointer.
    std::uint8_t padding[6];
};
static_assert(sizeof(Header) == 8);

// Valid for arrays made by SafeArrayCreate alone, since it steps back into the bytes in front of
// the array.
Header* headerOf(SAFEARRAY* array) { return reinterpret_cast<Header*>(reinterpret_cast<char*>(array) - sizeof(Header)); }

// Bytes for one element. The 0 for a type not listed is what makes SafeArrayCreate refuse it, so a
// new type needs a case here and, if it owns anything, in featuresOf, copyElement and
// releaseElement too.
ULONG elementSize(VARTYPE vt) {
    switch (vt) {
        case VT_UI1: return 1;
        case VT_I2:
        case VT_BOOL: return 2;
        case VT_I4:
        case VT_INT:
        case VT_ERROR: return 4;
        case VT_R8: return 8;
        case VT_BSTR: return sizeof(BSTR);
        case VT_UNKNOWN:
        case VT_DISPATCH: return sizeof(IUnknown*);
        case VT_VARIANT: return sizeof(VARIANT);
        default: return 0;
    }
}

USHORT featuresOf(VARTYPE vt) {
    switch (vt) {
        case VT_BSTR: return FADF_HAVEVARTYPE | FADF_BSTR;
        case VT_UNKNOWN: return FADF_HAVEVARTYPE | FADF_UNKNOWN;
        case VT_DISPATCH: return FADF_HAVEVARTYPE | FADF_DISPATCH;
        case VT_VARIANT: return FADF_HAVEVARTYPE | FADF_VARIANT;
        default: return FADF_HAVEVARTYPE;
    }
}

// The product over the dimensions: bounds of 3 and 4 give 12, and one empty dimension makes the
// whole array empty.
std::size_t elementCount(const SAFEARRAY* array) {
    std::size_t n = 1;
    for (USHORT d = 0; d < array->cDims; ++d) n *= array->rgsabound[d].cElements;
    return n;
}

// The element at the indexes; null when one is out of its bounds.
char* elementAt(SAFEARRAY* array, const LONG* indexes) {
    // The first index moves fastest. With 3 elements from 1 and 4 elements from 0, the indexes {2,
    // 3} give 1 * 1 + 3 * 3 = 10, the last but one of 12.
    std::size_t offset = 0, stride = 1;
    for (USHORT d = 0; d < array->cDims; ++d) {
        const auto& b = array->rgsabound[d];
        // Subtracted in 64 bits, as an index near the top of LONG less a negative lower bound
        // would overflow 32.
        const std::int64_t i = static_cast<std::int64_t>(indexes[d]) - b.lLbound;
        if (i < 0 || i >= static_cast<std::int64_t>(b.cElements)) return nullptr;
        offset += static_cast<std::size_t>(i) * stride;
        stride *= b.cElements;
    }
    return static_cast<char*>(array->pvData) + offset * array->cbElements;
}

// Gives up what the element owns. Text and object slots keep their old pointer, so the caller must
// overwrite the slot or free the block afterwards.
void releaseElement(VARTYPE vt, char* element) {
    switch (vt) {
        case VT_BSTR: SysFreeString(*reinterpret_cast<BSTR*>(element)); break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            if (auto p = *reinterpret_cast<IUnknown**>(element)) p->Release();
            break;
        case VT_VARIANT: VariantClear(reinterpret_cast<VARIANT*>(element)); break;
        default: break;
    }
}

// Copies one element from a value of the array's own element type.
HRESULT copyElement(VARTYPE vt, char* target, const char* source, ULONG size) {
    switch (vt) {
        case VT_BSTR: {
            BSTR text = *reinterpret_cast<const BSTR*>(source);
            // Copied by its stored length and not up to a null, so a text with nulls inside stays
            // whole. A null text stays null.
            BSTR copy = text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
            if (text && !copy) return E_OUTOFMEMORY;
            *reinterpret_cast<BSTR*>(target) = copy;
            return S_OK;
        }
        case VT_UNKNOWN:
        case VT_DISPATCH: {
            IUnknown* p = *reinterpret_cast<IUnknown* const*>(source);
            // Both slots now hold a reference, and each is released on its own.
            if (p) p->AddRef();
            *reinterpret_cast<IUnknown**>(target) = p;
            return S_OK;
        }
        case VT_VARIANT: {
            auto* v = reinterpret_cast<VARIANT*>(target);
            // The target may be raw memory, and VariantCopy clears its target first, so it has to
            // be a valid empty variant by then.
            VariantInit(v);
            return VariantCopy(v, reinterpret_cast<const VARIANT*>(source));
        }
        default: std::memcpy(target, source, size); return S_OK;
    }
}

}  // namespace

// Makes one block for header, descriptor and bounds, and a second for the elements. Null stands
// for bad arguments, an unsupported type and lack of memory alike.
SAFEARRAY* SafeArrayCreate(VARTYPE type, UINT dims, const SAFEARRAYBOUND* bounds) {
    const ULONG size = elementSize(type);
    if (dims == 0 || !bounds || size == 0) return nullptr;
    // SAFEARRAY already has room for one bound, so only the further dimensions add to the block.
    const std::size_t block = sizeof(Header) + sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND);
    auto* memory = static_cast<char*>(std::calloc(1, block));
    if (!memory) return nullptr;
    reinterpret_cast<Header*>(memory)->vt = type;
    auto* array = reinterpret_cast<SAFEARRAY*>(memory + sizeof(Header));
    array->cDims = static_cast<USHORT>(dims);
    array->fFeatures = featuresOf(type);
    array->cbElements = size;
    for (UINT d = 0; d < dims; ++d) array->rgsabound[d] = bounds[d];
    const std::size_t count = elementCount(array);
    // An empty array still asks for one element, because calloc may return null for a size of zero
    // and that would look like lack of memory.
    array->pvData = std::calloc(count ? count : 1, size);  // zero: null texts, null pointers, empty variants
    if (!array->pvData) {
        std::free(memory);
        return nullptr;
    }
    return array;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lowerBound, ULONG elements) {
    // The bound lists the count before the lower bound, the reverse of this function's parameters.
    SAFEARRAYBOUND bound{elements, lowerBound};
    return SafeArrayCreate(type, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (!array) return S_OK;
    // Someone may still hold the data pointer from SafeArrayAccessData, so nothing is released
    // until the locks are gone.
    if (array->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    const VARTYPE vt = headerOf(array)->vt;
    const std::size_t count = elementCount(array);
    for (std::size_t i = 0; i < count; ++i)
        releaseElement(vt, static_cast<char*>(array->pvData) + i * array->cbElements);
    std::free(array->pvData);
    // The allocation began at the header, so that address has to be freed and not the array's own.
    std::free(headerOf(array));
    return S_OK;
}

// Makes a deep copy with the same type and bounds. The copy starts unlocked, whatever the lock
// count of the source.
HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** target) {
    if (!source || !target) return E_INVALIDARG;
    const VARTYPE vt = headerOf(source)->vt;
    *target = SafeArrayCreate(vt, source->cDims, source->rgsabound);
    if (!*target) return E_OUTOFMEMORY;
    const std::size_t count = elementCount(source);
    for (std::size_t i = 0; i < count; ++i) {
        HRESULT h = copyElement(vt, static_cast<char*>((*target)->pvData) + i * source->cbElements,
                                static_cast<const char*>(source->pvData) + i * source->cbElements, source->cbElements);
        if (FAILED(h)) {
            // The elements not reached yet are still zero from SafeArrayCreate, so destroying the
            // half-filled copy releases just what was copied.
            SafeArrayDestroy(*target);
            *target = nullptr;
            return h;
        }
    }
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) { return array ? array->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array ? array->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* type) {
    if (!array || !type) return E_INVALIDARG;
    *type = headerOf(array)->vt;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    if (!array || !bound) return E_INVALIDARG;
    // Dimensions are counted from 1 here, while rgsabound starts at 0.
    if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
    *bound = array->rgsabound[dim - 1].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    if (!array || !bound) return E_INVALIDARG;
    if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
    // The upper bound is inclusive: 5 elements from 1 end at 5, and an empty dimension from 0
    // gives -1.
    const auto& b = array->rgsabound[dim - 1];
    *bound = b.lLbound + static_cast<LONG>(b.cElements) - 1;
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indexes, void* element) {
    if (!array || !indexes || !element) return E_INVALIDARG;
    char* at = elementAt(array, indexes);
    if (!at) return DISP_E_BADINDEX;
    // The caller gets its own copy and must release it. What the buffer held before is overwritten
    // without being released.
    return copyElement(headerOf(array)->vt, static_cast<char*>(element), at, array->cbElements);
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indexes, const void* element) {
    if (!array || !indexes) return E_INVALIDARG;
    const VARTYPE vt = headerOf(array)->vt;
    // Null is a proper value for a text or an object; for the other types it would be an address
    // to read from.
    if (!element && vt != VT_BSTR && vt != VT_UNKNOWN && vt != VT_DISPATCH) return E_INVALIDARG;
    char* at = elementAt(array, indexes);
    if (!at) return DISP_E_BADINDEX;
    // Texts and objects are passed as themselves, every other type by address.
    const void* source = element;
    // copyElement expects the address of a slot holding the pointer, and the parameter itself
    // serves as that slot.
    if (vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH) source = &element;
    // The copy is made aside before the old element goes. A failed copy leaves the array as it
    // was, and an element may be put back over itself.
    std::vector<char> fresh(array->cbElements);
    HRESULT h = copyElement(vt, fresh.data(), static_cast<const char*>(source), array->cbElements);
    if (FAILED(h)) return h;
    releaseElement(vt, at);
    // Ownership moves with the bytes; the vector holds plain chars and releases nothing when it
    // goes.
    std::memcpy(at, fresh.data(), array->cbElements);
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* array) {
    if (!array) return E_INVALIDARG;
    // The count keeps SafeArrayDestroy away; reading and writing elements does not look at it.
    ++array->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
    if (!array) return E_INVALIDARG;
    if (array->cLocks == 0) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (!array || !data) return E_INVALIDARG;
    // Stays locked until the matching SafeArrayUnaccessData.
    SafeArrayLock(array);
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) { return SafeArrayUnlock(array); }
