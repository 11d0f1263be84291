// The values of one entry as they stand in the store file, taken under the
// entry's lock and written after it is released: a client reading the entry
// meanwhile never waits for the file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Entry.h"

namespace temporary_storage {

class EntryXml {
public:
    // Replaces what was taken before; keeps the room it needed. Throws as
    // appendStoreValue for a text that is no valid UTF-16.
    void take(const DS::Entry& entry, const DS::FieldList& fields);

    // Calls write(i, bytes) for each field that has a value, in the order of
    // fields, with bytes its value converted and escaped.
    template <class Write>
    void forEachValue(Write&& write) const {
        std::size_t begin = 0;
        for (const auto& [field, end] : values_) {
            write(field, std::string_view(bytes_).substr(begin, end - begin));
            begin = end;
        }
    }

private:
    std::string bytes_;                                    // all values, one after the other
    std::vector<std::pair<std::size_t, std::size_t>> values_;  // field position, end in bytes_
};

}  // namespace temporary_storage
