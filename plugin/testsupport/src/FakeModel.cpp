// The scripted state of the fake server: providers, their entries, and the
// events waiting for the apartment thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "fakedirvex/FakeDirvex.h"
#include "platform/messages.h"

namespace fakedirvex {

namespace {

constexpr UINT kRunPosted = WM_APP + 41;
constexpr const char* kWindowClass = "FakeDirvexEvents";

// The user data is null until the constructor sets it, hence the check. wParam carries the ticket
// that runPosted exchanges for the queued work.
LRESULT eventWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRunPosted) {
        if (auto* owner = reinterpret_cast<FakeDirvex*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)))
            owner->runPosted(static_cast<std::uint64_t>(wParam));
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

HWND makeEventWindow() {
    static const ATOM registered = [] {
        WNDCLASSEXA wc;
        wc.lpfnWndProc = eventWindowProc;
        wc.lpszClassName = kWindowClass;
        return RegisterClassExA(&wc);
    }();
    (void)registered;
    // A message-only window gets its posted messages on the thread that made it, so that thread
    // must dispatch messages for queued events to arrive.
    return CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

}  // namespace

std::string narrow(const std::u16string& text) { return platform::utf16ToUtf8(text); }

// --- ProviderModel -------------------------------------------------------------

ProviderModel::ProviderModel(FakeDirvex& owner, LONG id, std::u16string deviceType)
    : owner_(owner), id_(id), deviceType_(std::move(deviceType)) {}

// Adds an entry as if the server already had it: not new, with its values as the committed
// baseline that revert returns to. An unknown property throws before store, so nothing is half
// added.
LONG ProviderModel::addEntry(const Values& values) {
    EntryData entry = detached();
    for (const auto& [property, value] : values) {
        if (!hasProperty(property)) throw std::invalid_argument("not in the schema: " + narrow(property));
        entry.values[property] = value;
    }
    EntryData& stored = store(std::move(entry));
    stored.isNew = false;
    stored.committed = stored.values;
    return stored.id;
}

std::vector<LONG> ProviderModel::ids() const {
    std::vector<LONG> result;
    for (const auto& entry : entries_)
        if (!entry.deleted) result.push_back(entry.id);
    return result;
}

// Properties without a value are left out; one set to empty text stays in. An entry marked deleted
// can still be read until commit erases it.
Values ProviderModel::values(LONG id) const {
    const EntryData* entry = find(id);
    if (!entry) throw std::out_of_range("no entry " + std::to_string(id));
    Values result;
    for (const auto& [property, value] : entry->values)
        if (value) result[property] = *value;
    return result;
}

// Gives no value both for an unset property and for one the entry lacks; only an unknown id
// throws.
std::optional<std::u16string> ProviderModel::value(LONG id, const std::u16string& property) const {
    const EntryData* entry = find(id);
    if (!entry) throw std::out_of_range("no entry " + std::to_string(id));
    const auto it = entry->values.find(property);
    return it == entry->values.end() ? std::nullopt : it->second;
}

// An unknown id gives false in all three, so isDeleted turns false again once commit has erased
// the entry.
bool ProviderModel::isNew(LONG id) const { return find(id) && find(id)->isNew; }
bool ProviderModel::isModified(LONG id) const { return find(id) && find(id)->modified; }
bool ProviderModel::isDeleted(LONG id) const { return find(id) && find(id)->deleted; }

bool ProviderModel::hasProperty(const std::u16string& property) const {
    for (const auto& spec : schema)
        if (spec.name == property) return true;
    return false;
}

// Finds entries marked deleted too; callers for whom that matters check the flag themselves.
ProviderModel::EntryData* ProviderModel::find(LONG id) {
    for (auto& entry : entries_)
        if (entry.id == id) return &entry;
    return nullptr;
}

const ProviderModel::EntryData* ProviderModel::find(LONG id) const {
    return const_cast<ProviderModel*>(this)->find(id);
}

// The id and flags passed in are overwritten: ids are handed out in rising order, and a stored
// entry starts as new.
ProviderModel::EntryData& ProviderModel::store(EntryData entry) {
    entry.id = nextEntryId_++;
    entry.isNew = true;
    entry.modified = false;
    entry.deleted = false;
    entries_.push_back(std::move(entry));
    return entries_.back();
}

// Gives every schema property a key with no value, which lets a lookup tell an unset property from
// an unknown one.
ProviderModel::EntryData ProviderModel::detached() const {
    EntryData entry;
    for (const auto& spec : schema) entry.values[spec.name] = std::nullopt;
    return entry;
}

// Erases the deleted entries, then makes the current values of the rest the baseline for revert.
void ProviderModel::commit() {
    std::erase_if(entries_, [](const EntryData& entry) { return entry.deleted; });
    for (auto& entry : entries_) {
        entry.isNew = entry.modified = false;
        entry.committed = entry.values;
    }
}

// Drops new entries and brings back deleted ones; edited values and modified flags are left for
// revert to reset.
void ProviderModel::discardChanges() {
    std::erase_if(entries_, [](const EntryData& entry) { return entry.isNew; });
    for (auto& entry : entries_) entry.deleted = false;
}

// discardChanges runs first so that the loop meets only entries that were committed before; a new
// one has no baseline to go back to.
void ProviderModel::revert() {
    discardChanges();
    for (auto& entry : entries_) {
        entry.values = entry.committed;
        entry.modified = false;
    }
}

// --- FakeDirvex ----------------------------------------------------------------

FakeDirvex::FakeDirvex() : window_(makeEventWindow()) {
    SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

FakeDirvex::~FakeDirvex() {
    // Destroying the window also drops its queued messages, so work still waiting is not run.
    DestroyWindow(window_);
    // An object still held would point at a fake that is gone.
    EXPECT_EQ(liveObjects_, 0) << "objects of the fake address-book server outlive it";
}

void FakeDirvex::addDeviceType(const std::u16string& deviceType) { types_[deviceType]; }

ProviderModel& FakeDirvex::addProvider(const std::u16string& deviceType, const std::u16string& name,
                                       const std::u16string& uid, SchemaSpec schema) {
    // Each model is allocated on its own, so references to it stay valid as the list grows;
    // commands and listeners depend on that address. Ids count up across all device types, not per
    // type.
    auto& providers = types_[deviceType].providers;
    providers.push_back(std::make_unique<ProviderModel>(*this, nextProviderId_++, deviceType));
    ProviderModel& provider = *providers.back();
    provider.name = name;
    provider.uid = uid;
    provider.schema = std::move(schema);
    return provider;
}

ProviderModel& FakeDirvex::provider(const std::u16string& deviceType, LONG id) {
    if (Type* t = type(deviceType))
        for (auto& provider : t->providers)
            if (provider->id() == id) return *provider;
    throw std::out_of_range("no provider " + std::to_string(id));
}

// Creates the device type when it is unknown, unlike type(), which returns null.
CommandScript& FakeDirvex::lookForProviders(const std::u16string& deviceType) { return types_[deviceType].look; }

FakeDirvex::Type* FakeDirvex::type(const std::u16string& deviceType) {
    const auto it = types_.find(deviceType);
    return it == types_.end() ? nullptr : &it->second;
}

// A message can carry only integers, so the work waits in posted_ under a ticket and the message
// brings the ticket.
void FakeDirvex::post(std::function<void()> work) {
    const std::uint64_t ticket = nextTicket_++;
    posted_.emplace(ticket, std::move(work));
    PostMessageA(window_, kRunPosted, static_cast<WPARAM>(ticket), 0);
}

bool FakeDirvex::runPosted(std::uint64_t ticket) {
    const auto it = posted_.find(ticket);
    if (it == posted_.end()) return false;
    auto work = std::move(it->second);
    // Taken out before it runs, since the work may post more or pump messages and so re-enter this
    // function. A ticket that has run is gone, so asking for it again returns false.
    posted_.erase(it);
    work();
    return true;
}

// Runs until the queue is empty, including what the dispatched work posts meanwhile, so a chain of
// events ends within one call.
void FakeDirvex::pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

void FakeDirvex::postDevicesListChanged(const std::u16string& deviceType, ABDevicesListChanges change,
                                        LONG providerId) {
    // Listeners are read when the event runs, not when it is posted, so one that registers in
    // between is still told.
    post([this, deviceType, change, providerId] {
        // A listener may leave (or another come) while one is called.
        const auto listeners = providersListeners_;
        for (const auto& [type, listener] : listeners) {
            if (type != deviceType) continue;
            // The copy may hold a pointer to a listener destroyed during this loop, so it is
            // looked up in the live list before it is called.
            const bool still = std::find(providersListeners_.begin(), providersListeners_.end(),
                                         std::make_pair(type, listener)) != providersListeners_.end();
            if (still) listener->devicesListChanged(change, providerId);
        }
    });
}

void FakeDirvex::postEntriesChanged(const ProviderModel& provider, ABEntriesChanges change, LONG entryId) {
    // The address serves only as a key to match listeners and isn't dereferenced when the event
    // runs.
    const ProviderModel* key = &provider;
    post([this, key, change, entryId] {
        const auto listeners = providerListeners_;
        for (const auto& [model, listener] : listeners) {
            if (model != key) continue;
            const bool still = std::find(providerListeners_.begin(), providerListeners_.end(),
                                         std::make_pair(model, listener)) != providerListeners_.end();
            if (still) listener->entriesChanged(change, entryId);
        }
    });
}

void FakeDirvex::listen(const std::u16string& deviceType, ProvidersListener* listener) {
    providersListeners_.emplace_back(deviceType, listener);
}

// Listeners are held as raw pointers, so each must be forgotten before it is destroyed.
void FakeDirvex::forget(ProvidersListener* listener) {
    std::erase_if(providersListeners_, [&](const auto& pair) { return pair.second == listener; });
}

void FakeDirvex::listen(const ProviderModel* provider, ProviderListener* listener) {
    providerListeners_.emplace_back(provider, listener);
}

void FakeDirvex::forget(ProviderListener* listener) {
    std::erase_if(providerListeners_, [&](const auto& pair) { return pair.second == listener; });
}

}  // namespace fakedirvex
