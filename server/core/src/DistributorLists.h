// Distribution lists over the PC contact stores: membership is the
// "Distributors" property of each entry, list names separated by ",".
// Edits change the provider's store only; its next upload writes them.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "WLANModel.h"

namespace dirvex {

class DistributorLists {
public:
    // Holds a server reference from here on (the drivers start if no other
    // model object exists).
    DistributorLists();

    // Every list name of the PC stores' downloaded entries, in ascending
    // order of their UTF-16 code units.
    std::vector<std::u16string> all();
    bool isIn(const std::u16string& name, const std::string& deviceType, int entryId);
    void add(const std::string& deviceType, int entryId, const std::u16string& name);
    void remove(const std::string& deviceType, int entryId, const std::u16string& name);

    // The device types searched, in order.
    static const std::vector<std::string>& pcDeviceTypes();
    // A value split at "," without empty pieces; nothing is trimmed.
    static std::set<std::u16string> split(const std::u16string& value);

private:
    std::unique_ptr<AB::Entry> entryOf(const std::string& deviceType, int entryId);

    WLAN::Server server_;
};

}  // namespace dirvex
