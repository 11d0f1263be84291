/*
 * Converts an entry's texts into one shared byte buffer, noting where each ends.
 */
#include "EntryXml.h"

#include "temporary_storage/StoreXml.h"

namespace temporary_storage {

void EntryXml::take(const DS::Entry& entry, const DS::FieldList& fields) {
    bytes_.clear();
    values_.clear();
    entry.forEachText(fields, [this](std::size_t field, std::u16string_view text) {
        appendStoreValue(text, bytes_);
        // Values "ab" and "<" give ends 2 and 6, the second being "&lt;".
        values_.emplace_back(field, bytes_.size());
    });
}

}  // namespace temporary_storage
