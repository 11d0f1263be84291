// The distribution lists of the fake address-book server: an ABDistributors
// object over the fake's PC stores ("DeviceWAB", then "DeviceOutlook"), which
// keeps every list as the text property "Distributors" of the entries, as
// the real server does. Edits change the entries in the providers' stores
// only; an upload of the provider writes them.
#pragma once

#include <set>
#include <string>

#include "dirvex/DirvexLib.h"
#include "fakedirvex/FakeDirvex.h"

namespace fakedirvex {

// What a test scripts and reads of the distributor objects it serves.
struct DistributorsScript {
    // Methods that fail with AB_E_INTERNAL: "getAllDistributors",
    // "isDistributorInEntry", "addEntryToDistributor",
    // "removeEntryFromDistributor".
    std::set<std::string> failing;
    long isDistributorInEntryCalls = 0;
};

platform::ComPtr<dirvex::IABDistributors> distributors(FakeDirvex& fake, DistributorsScript& script);

// While one lives, every ABDistributors the process creates by its class
// identifier is one over the fake.
class ServedDistributors {
public:
    explicit ServedDistributors(FakeDirvex& fake);
    ~ServedDistributors();
    ServedDistributors(const ServedDistributors&) = delete;
    ServedDistributors& operator=(const ServedDistributors&) = delete;

    DistributorsScript script;

private:
    DWORD cookie_ = 0;
};

}  // namespace fakedirvex
