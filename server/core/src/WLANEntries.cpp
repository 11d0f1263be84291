/*
 * Lists, edits, adds, deletes and matches a device's entries through its data store. A stored
 * entry is reached by id, while a new one is filled in privately with the same field calls and
 * handed to the store by add. Deleting sets a state instead of taking the entry out here, so
 * listing and matching ask for live states only.
 */
#include <stdexcept>

#include "WLANModel.h"

namespace WLAN {

namespace {

// Leaves out DS::Deleted, so entries marked by remove or removeAll are not listed or matched.
constexpr std::uint16_t kLiveEntries = DS::Unchanged | DS::Modified | DS::New;

// The C library's upper-casing in the default locale: a to z only.
std::u16string upper(std::u16string text) {
    for (auto& c : text)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return text;
}

// A stored text cut to the field's length still matches the longer text
// it was made from; letters a to z compare without case.
bool fieldMatches(const std::u16string& wanted, const std::u16string& stored, int length) {
    const auto a = upper(wanted);
    const auto b = upper(stored);
    // Wanted "OfficeNet" against stored "office" with length 6 is cut to "OFFICE" and matches;
    // stored "off" does not, as the cut is still "OFFICE".
    if (b.size() < a.size()) return b == a.substr(0, static_cast<std::size_t>(length));
    return a == b;
}

bool entryMatches(const DS::Entry& wanted, const DS::Entry& candidate, const DS::Schema& schema,
                  const std::vector<std::string>& fields) {
    for (const auto& field : fields) {
        // A null field in the wanted entry matches anything, while a field that is set never
        // matches a null one.
        if (wanted.isNull(field)) continue;
        if (candidate.isNull(field)) return false;
        std::u16string a, b;
        wanted.get(field, a);
        candidate.get(field, b);
        if (!fieldMatches(a, b, fieldMaxLength(schema, field))) return false;
    }
    return true;
}

}  // namespace

Entries::Entries(DeviceKey key) : key_(std::move(key)) {}

std::unique_ptr<AB::Entry> Entries::item(int entryId) {
    // Checked only when the handle is made; the handle looks the entry up by id again at each
    // later access.
    if (!getDeviceData(key_.type, key_.id)->hasEntry(entryId))
        throw std::runtime_error("Entry not with id=" + std::to_string(entryId) + " does not exists!.");
    return std::make_unique<NormalEntry>(key_, entryId);
}

void Entries::remove(int entryId) { getDeviceData(key_.type, key_.id)->entry(entryId)->setState(DS::Deleted); }

std::unique_ptr<AB::Entry> Entries::create() { return std::make_unique<TemporaryEntry>(key_); }

void Entries::idents(std::vector<int>& ids) const { getDeviceData(key_.type, key_.id)->idents(ids, kLiveEntries); }

bool Entries::exists(int entryId) const { return getDeviceData(key_.type, key_.id)->hasEntry(entryId); }

void Entries::removeAll() { getDeviceData(key_.type, key_.id)->setAllStates(DS::Deleted); }

std::u16string CommonEntry::get(const std::string& field) const {
    std::u16string text;
    entry()->get(field, text);
    return text;
}

void CommonEntry::set(const std::string& field, const std::u16string& text) { entry()->set(field, text); }

bool CommonEntry::isEmpty(const std::string& field) const { return entry()->isNull(field); }

void CommonEntry::setEmpty(const std::string& field, bool empty) {
    // Passing false changes nothing: a field gets a value through set.
    if (empty) entry()->setNull(field);
}

DS::EntryPtr NormalEntry::entry() const { return getDeviceData(key().type, key().id)->entry(id_); }

std::unique_ptr<AB::Entry> NormalEntry::add() { throw std::runtime_error("Cannot add entry which already exists"); }

std::unique_ptr<AB::Entry> NormalEntry::match() { return std::make_unique<NormalEntry>(key(), id_); }

TemporaryEntry::TemporaryEntry(DeviceKey key) : CommonEntry(std::move(key)) {
    // The id -1 is a placeholder; the real id comes from the store in add.
    entry_ = std::make_shared<DS::Entry>(-1);
    entry_->setState(DS::Unchanged);
    // The parameter key has been moved from and hides the accessor of the same name, hence
    // this->key().
    entry_->initValues(*getDeviceSchema(this->key().type, this->key().id));
}

std::unique_ptr<AB::Entry> TemporaryEntry::add() {
    auto data = getDeviceData(key().type, key().id);
    const int id = data->insert(*entry_)->id();
    data->entry(id);
    return std::make_unique<NormalEntry>(key(), id);
}

// Returns the first live entry that agrees with every field set here, or null when there is none.
// The own entry is only read.
std::unique_ptr<AB::Entry> TemporaryEntry::match() {
    auto data = getDeviceData(key().type, key().id);
    std::vector<int> ids;
    data->idents(ids, kLiveEntries);
    std::vector<std::string> fields;
    data->schema().fieldNames(fields);
    if (ids.empty()) return nullptr;
    for (int id : ids) {
        // An entry may have gone since the ids were listed; it is skipped.
        if (!data->hasEntry(id)) continue;
        // A schema without fields has nothing to compare, so the first live entry is taken.
        if (fields.empty() || entryMatches(*entry_, *data->entry(id), data->schema(), fields))
            return std::make_unique<NormalEntry>(key(), id);
    }
    return nullptr;
}

}  // namespace WLAN
