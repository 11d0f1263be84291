/*
 * Exposes the distribution lists to automation clients. Each method converts the client's wide
 * texts, calls the list object and returns within the common method frame; device types become
 * narrow text while distributor names stay wide.
 */
#include "CABDistributors.h"

#include "ArrayDelivery.h"

namespace dirvex {

CABDistributors::CABDistributors() : EventSourceObject<IABDistributors>(CLSID_ABDistributors, DIID__IABDistributorsEvents) {
    // An array result needs bindArray with its element type. VT_BSTR has to agree with the type
    // deliverTexts creates.
    members_.add(u"getAllDistributors", dispid::Distributors_getAllDistributors,
                 binder::bindArray(this, &CABDistributors::getAllDistributors, VT_BSTR));
    member(u"isDistributorInEntry", dispid::Distributors_isDistributorInEntry, this,
           &CABDistributors::isDistributorInEntry);
    member(u"addEntryToDistributor", dispid::Distributors_addEntryToDistributor, this,
           &CABDistributors::addEntryToDistributor);
    member(u"removeEntryFromDistributor", dispid::Distributors_removeEntryFromDistributor, this,
           &CABDistributors::removeEntryFromDistributor);
}

HRESULT CABDistributors::getAllDistributors(SAFEARRAY** names) {
    return frame("[CABDistributors::getAllDistributors]", [&] { return deliverTexts(names, lists_.all()); });
}

// The distributor name comes first here but last in the add and remove methods, and
// DistributorLists follows the same orders. Two of the arguments are BSTR, so the compiler does
// not notice a swap.
HRESULT CABDistributors::isDistributorInEntry(BSTR distribname, BSTR devType, LONG entryId, LONG* result) {
    if (!result) return E_POINTER;
    return frame("[CABDistributors::isDistributorInEntry]", [&] {
        *result = lists_.isIn(wide(distribname), narrow(devType), entryId) ? 1 : 0;
        return S_OK;
    });
}

HRESULT CABDistributors::addEntryToDistributor(BSTR devType, LONG entryId, BSTR distribname) {
    return frame("[CABDistributors::addEntryToDistributor]", [&] {
        lists_.add(narrow(devType), entryId, wide(distribname));
        return S_OK;
    });
}

// Takes its arguments in the order of addEntryToDistributor, so a client can undo an addition with
// the same call arguments.
HRESULT CABDistributors::removeEntryFromDistributor(BSTR devType, LONG entryId, BSTR distribname) {
    return frame("[CABDistributors::removeEntryFromDistributor]", [&] {
        lists_.remove(narrow(devType), entryId, wide(distribname));
        return S_OK;
    });
}

}  // namespace dirvex
