// The record of one upload: just before a provider is written, a snapshot
// of every entry it holds, with a display name and a guessed reason why the
// device might refuse it; after a failed upload, only the entries the
// provider no longer holds (the server drops what the device refused).
#pragma once

#include <string>
#include <vector>

#include "control/Dialogs.h"
#include "dirvex/DirvexLib.h"
#include "platform/com.h"

namespace pellion::lists {

struct LocalEntry {
    LONG EntryId = 0;
    std::u16string DisplayName;
    std::string FailureReason;  // a translation key
};

class LocalEntryList final : public UploadedEntryList {
public:
    // Replaces the provider and the records by one record per entry the
    // provider holds, in its order. A device type without a builder leaves
    // the list empty and fails.
    void Create(dirvex::IABProvider* provider);
    // Drops every record whose entry the provider still holds; a provider
    // that holds nothing keeps every record (nothing was transferred).
    void CheckResult() override;
    long Count() const override { return Length(); }
    LONG Length() const { return static_cast<LONG>(records_.size()); }
    std::u16string DisplayName(LONG index) const;
    std::string FailureReason(LONG index) const;

private:
    const LocalEntry& record(LONG index, const char* procedure) const;

    platform::ComPtr<dirvex::IABProvider> provider_;
    std::vector<LocalEntry> records_;
};

// The text of the listed properties that have values, each after one space.
std::u16string Concatenate(dirvex::IABEntry* entry, const std::vector<std::u16string>& names);

}  // namespace pellion::lists
