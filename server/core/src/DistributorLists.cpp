/*
 * Keeps named lists of contacts as separated text in a property of each entry. Lookups and edits
 * fetch the entry afresh through the first provider of its device type and split the text into a
 * set of names; an edit then writes the new text back. Collecting the names walks the entries of
 * every provider instead. No names are kept here between calls, so the entries are the sole
 * record.
 */
#include "DistributorLists.h"

#include <stdexcept>

namespace dirvex {

namespace {

const std::string kProperty = "Distributors";
constexpr char16_t kSeparator = u',';

// A name that is empty or holds the separator could never be found again.
void checkName(const std::u16string& name) {
    if (name.empty() || name.find(kSeparator) != std::u16string::npos)
        throw std::invalid_argument("A distributor name must not be empty or contain \",\"");
}

std::u16string join(const std::set<std::u16string>& names) {
    std::u16string value;
    for (const auto& name : names) {
        if (!value.empty()) value += kSeparator;
        value += name;
    }
    return value;
}

}  // namespace

DistributorLists::DistributorLists() = default;

const std::vector<std::string>& DistributorLists::pcDeviceTypes() {
    static const std::vector<std::string> types{"DeviceWAB", "DeviceOutlook"};
    return types;
}

std::set<std::u16string> DistributorLists::split(const std::u16string& value) {
    std::set<std::u16string> names;
    std::size_t start = 0;
    // After the last piece start is size() + 1, which ends the loop: "a,,b" runs with start 0, 2
    // and 3, stops at 5 and yields a and b.
    while (start <= value.size()) {
        std::size_t end = value.find(kSeparator, start);
        if (end == std::u16string::npos) end = value.size();
        if (end > start) names.insert(value.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

std::vector<std::u16string> DistributorLists::all() {
    std::set<std::u16string> names;
    for (const auto& type : pcDeviceTypes()) {
        // A store whose driver is not part of the build has no lists.
        if (!ServerSingleton::instance().hasDriver(type)) continue;
        auto providers = server_.providers(type);
        std::vector<int> deviceIds;
        providers->idents(deviceIds);
        for (int deviceId : deviceIds) {
            auto entries = providers->item(deviceId)->entries();
            std::vector<int> entryIds;
            entries->idents(entryIds);
            for (int entryId : entryIds) {
                auto entry = entries->item(entryId);
                if (entry->isEmpty(kProperty)) continue;
                // merge takes over just the names not yet present, so a list shared by many
                // entries appears once.
                names.merge(split(entry->get(kProperty)));
            }
        }
    }
    return {names.begin(), names.end()};
}

std::unique_ptr<AB::Entry> DistributorLists::entryOf(const std::string& deviceType, int entryId) {
    auto providers = server_.providers(deviceType);
    std::vector<int> deviceIds;
    providers->idents(deviceIds);
    // front() below needs at least one provider; the entry id is resolved in the first one listed.
    if (deviceIds.empty()) throw std::runtime_error("No provider of type " + deviceType + " is present");
    return providers->item(deviceIds.front())->entries()->item(entryId);
}

bool DistributorLists::isIn(const std::u16string& name, const std::string& deviceType, int entryId) {
    auto entry = entryOf(deviceType, entryId);
    if (entry->isEmpty(kProperty)) return false;
    return split(entry->get(kProperty)).count(name) != 0;
}

void DistributorLists::add(const std::string& deviceType, int entryId, const std::u16string& name) {
    checkName(name);
    if (isIn(name, deviceType, entryId)) return;
    auto entry = entryOf(deviceType, entryId);
    if (entry->isEmpty(kProperty)) {
        entry->set(kProperty, name);
        return;
    }
    const std::u16string old = entry->get(kProperty);
    // An old value of separators alone, such as ",", is replaced. Otherwise the name goes behind
    // the old text, whose order is kept: "b,a" plus "c" gives "b,a,c".
    entry->set(kProperty, split(old).empty() ? name : old + kSeparator + name);
}

void DistributorLists::remove(const std::string& deviceType, int entryId, const std::u16string& name) {
    checkName(name);
    auto entry = entryOf(deviceType, entryId);
    if (entry->isEmpty(kProperty)) return;
    auto names = split(entry->get(kProperty));
    if (names.erase(name) == 0) return;
    // Unlike add(), this rewrites the whole value sorted and without duplicates: "c,a,b,a" less
    // "b" becomes "a,c". Removing the last name sets an empty text.
    entry->set(kProperty, join(names));
}

}  // namespace dirvex
