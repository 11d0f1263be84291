// A client's side of a PC contact store for tests: what the drivers' tests
// share, and what the PC stores have of their own (one per-user key of
// settings, entries named by last and first name).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "drivertest/ProviderAutomation.h"

namespace storetest {

using namespace drivertest;

// A per-user setting of the stores, "Software\Norvane\Borealis\PCStores".
inline void setStoreSetting(const char* name, const std::string& value) {
    setUserSetting("Software\\Norvane\\Borealis\\PCStores", name, value);
}

// The server and the store's provider. Each test sets where the store lies
// before it calls connect.
class StoreAutomation : public ProviderAutomation {
protected:
    using ProviderAutomation::ProviderAutomation;

    void connectOpened() {
        ASSERT_EQ(ProviderClosed, connect());
        ASSERT_EQ(kDone, open());
    }

    // Each entry as "Last Name|First Name", sorted.
    std::vector<std::string> names() {
        std::vector<std::string> result;
        for (LONG id : entryIds()) {
            result.push_back(Bstr(std::u16string_view(property(id, "Last Name"))).utf8() + "|" +
                             Bstr(std::u16string_view(property(id, "First Name"))).utf8());
        }
        std::sort(result.begin(), result.end());
        return result;
    }

};

}  // namespace storetest
