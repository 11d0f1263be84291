// ABDistributors: distribution lists of the PC contact stores, for clients.
#pragma once

#include "AutomationObject.h"
#include "DistributorLists.h"
#include "dirvex/DirvexLib.h"

namespace dirvex {

// Automation object that answers each of its four methods from a list object it contains, with no
// model object handed in.
class CABDistributors final : public EventSourceObject<IABDistributors> {
public:
    static constexpr CLSID kClassId = CLSID_ABDistributors;
    CABDistributors();

    HRESULT getAllDistributors(SAFEARRAY** names) override;
    HRESULT isDistributorInEntry(BSTR distribname, BSTR devType, LONG entryId, LONG* result) override;
    HRESULT addEntryToDistributor(BSTR devType, LONG entryId, BSTR distribname) override;
    HRESULT removeEntryFromDistributor(BSTR devType, LONG entryId, BSTR distribname) override;

private:
    // Held by value, so an object made by the class factory works at once, without the setModel
    // step of the entry classes.
    DistributorLists lists_;
};

}  // namespace dirvex
