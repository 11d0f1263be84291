// The one entry layout of the PC contact stores. Each store registers the
// properties it has, in its own order, all of the type "any".
#pragma once

#include <string>
#include <vector>

#include "core/DataStore.h"

enum class PCContactStore {
    WAB,
    Outlook,
    TemporaryStore,
};

struct PCContactSchema {
    // The type of every property: no pattern, no length limit.
    static constexpr const char* kType = "any";
    // The store's property names in the order in which it registers them.
    static const std::vector<std::string>& properties(PCContactStore store);
    // Adds the type and the store's properties to the data store's schema.
    static void registerIn(DS::DataStore& data, PCContactStore store);
};
