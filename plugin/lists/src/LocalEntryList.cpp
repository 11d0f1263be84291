/*
 * Keeps a list of a provider's entries and narrows it down to those the provider no longer holds.
 * Create must run first: it remembers the provider and makes one record per entry, with a display
 * name and a reason chosen by device type. CheckResult then reads the ids again and strikes the
 * records still found there. The accessors read what is left by index. Runtime errors in all of
 * these pass through the error store.
 */
#include "lists/LocalEntryList.h"

#include <algorithm>
#include <unordered_set>

#include "logic/ServerCalls.h"
#include "platform/text.h"
#include "common/errlib.h"

namespace pellion::lists {
namespace {

using platform::ComPtr;

constexpr const char* kObject = "LocalEntryList";
constexpr std::int32_t kUnknownDeviceType = 9210;
constexpr const char* kUnknownReason = "kUnknownReason";
constexpr const char* kInvalidTelephoneNumber = "kInvalidTelephoneNumber";

// Every failure leaves through the error store, raised again as 9000.
template <class Body>
auto stored(const char* procedure, Body body) -> decltype(body()) {
    try {
        return body();
    } catch (const views::RuntimeError& error) {
        views::StoreError(error, procedure, kObject, views::KeepError::Keep);
    }
    views::RaiseStoredError();
    // Reached only if RaiseStoredError returns; without it a body with a result could run off the
    // end of the function.
    throw views::RuntimeError(views::kErrStored, "Unexpected end of " + std::string(procedure));
}

// The order of names is the order of preference; the result is empty when none of the properties
// has text.
std::u16string FirstNotEmpty(dirvex::IABEntry* entry, const std::vector<std::u16string>& names) {
    for (const auto& name : names) {
        std::u16string value = server::property(entry, name);
        if (!value.empty()) return value;
    }
    return {};
}

void BuildWLanEntry(dirvex::IABEntry* entry, LocalEntry& record) {
    record.DisplayName = Concatenate(entry, {u"FirstName", u"LastName"});
    record.FailureReason = kUnknownReason;
    const bool home = !FirstNotEmpty(entry, {u"NumberHomeInter", u"NumberHomeIp", u"NumberHomeUri"}).empty();
    const bool office = !FirstNotEmpty(entry, {u"NumberOfficeInter", u"NumberOfficeIp", u"NumberOfficeUri"}).empty();
    const bool mobile = !FirstNotEmpty(entry, {u"NumberMobileInter", u"NumberMobileIp", u"NumberMobileUri"}).empty();
    if (!home || !office || !mobile) record.FailureReason = kInvalidTelephoneNumber;
}

void BuildPcEntry(dirvex::IABEntry* entry, LocalEntry& record) {
    // These stores write the property names with a blank, the WLAN device without one, hence the
    // separate builders.
    record.DisplayName = Concatenate(entry, {u"First Name", u"Last Name"});
    record.FailureReason = kUnknownReason;
}

using Builder = void (*)(dirvex::IABEntry*, LocalEntry&);

// The type must match exactly. A null result means no builder is known, and Create turns it into
// an error.
Builder builderFor(const std::u16string& deviceType) {
    if (deviceType == u"DeviceWLAN") return BuildWLanEntry;
    // The PC stores and the KTL phones name their entries alike.
    for (const char16_t* pc : {u"DeviceWAB", u"DeviceOutlook", u"DeviceTemporaryStorage", u"DeviceKTL410-420",
                               u"DeviceKTL500"})
        if (deviceType == pc) return BuildPcEntry;
    return nullptr;
}

}  // namespace

std::u16string Concatenate(dirvex::IABEntry* entry, const std::vector<std::u16string>& names) {
    std::u16string text;
    for (const auto& name : names) {
        const std::u16string value = server::property(entry, name);
        // Empty properties are skipped, so they add no separator. A value that already ends in a
        // blank gets no second one after it.
        if (value.empty()) continue;
        if (text.empty() || text.back() != u' ') text += u' ';
        text += value;
    }
    return text;
}

void LocalEntryList::Create(dirvex::IABProvider* provider) {
    stored("Create", [&] {
        provider_ = ComPtr<dirvex::IABProvider>(provider);
        // Emptied before the first server call, so a failure further on does not leave records of
        // an earlier provider.
        records_.clear();
        ComPtr<dirvex::IABEntries> entries = server::entries(server::require(provider_));
        const std::vector<LONG> ids = server::idents(entries.get());
        // An empty provider is done before its device type is looked up, so an unknown type is no
        // error here.
        if (ids.empty()) return;
        const std::u16string type = server::deviceType(provider);
        const Builder build = builderFor(type);
        if (!build)
            throw views::RuntimeError(kUnknownDeviceType, "Unknown devide type " + platform::utf16ToUtf8(type));
        // Filled apart from records_ and moved in at the end: if one entry fails, the list stays
        // empty and not half built.
        std::vector<LocalEntry> records(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            records[i].EntryId = ids[i];
            // The temporary pointer from item lives until the end of this statement, so the entry
            // stays valid while build reads it.
            build(server::item(entries.get(), ids[i]).get(), records[i]);
        }
        records_ = std::move(records);
    });
}

void LocalEntryList::CheckResult() {
    stored("CheckResult", [&] {
        const std::vector<LONG> held = server::idents(server::entries(server::require(provider_)).get());
        // Nothing held means nothing to strike, so all records stay.
        if (held.empty()) return;
        // One lookup per record: a phone book of thousands is checked in linear time.
        const std::unordered_set<LONG> stillHeld(held.begin(), held.end());
        // With records 3, 4 and 5 and only 4 still held, 3 and 5 remain in that order. Indexes
        // shift, so Length must be read again afterwards.
        std::erase_if(records_, [&](const LocalEntry& r) { return stillHeld.count(r.EntryId) != 0; });
    });
}

// procedure is the accessor's name, so the error store names the accessor that was called. The
// reference holds only until Create or CheckResult changes records_.
const LocalEntry& LocalEntryList::record(LONG index, const char* procedure) const {
    return stored(procedure, [&]() -> const LocalEntry& {
        if (index < 0 || index >= Length()) throw views::RuntimeError(9, "Subscript out of range");
        return records_[static_cast<std::size_t>(index)];
    });
}

std::u16string LocalEntryList::DisplayName(LONG index) const { return record(index, "DisplayName").DisplayName; }

std::string LocalEntryList::FailureReason(LONG index) const { return record(index, "FailureReason").FailureReason; }

}  // namespace pellion::lists
