/*
 * Builds a one-dimensional, zero-based SAFEARRAY from a vector and stores it in the caller's
 * variable. Both public functions share one template and differ in the element type and in the
 * small function that puts one element.
 */
#include "ArrayDelivery.h"

#include <stdexcept>

namespace dirvex {

namespace {

template <class Put>
HRESULT deliver(SAFEARRAY** target, VARTYPE type, std::size_t count, Put put) {
    if (!target) return E_POINTER;
    if (*target) {
        // A locked array cannot be destroyed. Throwing here leaves the client's pointer as it was;
        // after a successful destroy it is cleared at once, so a later failure leaves null and no
        // dangling pointer.
        if (FAILED(SafeArrayDestroy(*target))) throw std::runtime_error("The array passed is in use");
        *target = nullptr;
    }
    // A count of 0 gives a valid array without elements, not a null pointer.
    SAFEARRAY* array = SafeArrayCreateVector(type, 0, static_cast<ULONG>(count));
    if (!array) throw std::runtime_error("Cannot create the array");
    for (std::size_t i = 0; i < count; ++i) {
        const LONG index = static_cast<LONG>(i);
        if (FAILED(put(array, index, i))) {
            SafeArrayDestroy(array);
            throw std::runtime_error("Cannot fill the array");
        }
    }
    *target = array;
    return S_OK;
}

}  // namespace

HRESULT deliverIds(SAFEARRAY** target, const std::vector<int>& ids) {
    return deliver(target, VT_I4, ids.size(), [&](SAFEARRAY* array, LONG index, std::size_t i) {
        LONG value = ids[i];
        return SafeArrayPutElement(array, &index, &value);
    });
}

HRESULT deliverTexts(SAFEARRAY** target, const std::vector<std::u16string>& texts) {
    return deliver(target, VT_BSTR, texts.size(), [&](SAFEARRAY* array, LONG index, std::size_t i) {
        // SafeArrayPutElement copies a BSTR into the array, so the local text still owns its own
        // and frees it after each element.
        platform::Bstr text(texts[i]);
        return SafeArrayPutElement(array, &index, text.get());
    });
}

}  // namespace dirvex
