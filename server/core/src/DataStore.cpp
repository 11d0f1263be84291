#include "core/DataStore.h"

#include "core/DSException.h"

using comm::Mutex;

namespace DS {

DataStore::DataStore(const DataStore& other) : entries_(other.copyEntries()), schema_(other.schema_) {
    Mutex::scoped_lock lock(other.idLock_);
    nextId_ = other.nextId_;
}

DataStore& DataStore::operator=(const DataStore& other) {
    if (this == &other) return *this;
    Entries entries = other.copyEntries();
    int next;
    {
        Mutex::scoped_lock lock(other.idLock_);
        next = other.nextId_;
    }
    schema_ = other.schema_;
    {
        Mutex::scoped_lock lock(idLock_);
        nextId_ = next;
    }
    Mutex::scoped_lock lock(entriesLock_);
    entries_.swap(entries);
    return *this;  // the old entries go when their last reader lets go
}

DataStore::Entries DataStore::copyEntries() const {
    Mutex::scoped_lock lock(entriesLock_);
    Entries copy;
    for (const auto& [id, entry] : entries_) copy.emplace_hint(copy.end(), id, std::make_shared<Entry>(*entry));
    return copy;
}

int DataStore::nextId() {
    Mutex::scoped_lock lock(idLock_);
    return nextId_++;
}

EntryPtr DataStore::newEntry() { return addEntry(nextId()); }

EntryPtr DataStore::newEntry(const FieldList& fields, const Entry::TextViews& texts) {
    auto entry = std::make_shared<Entry>(nextId());
    entry->initValues(schema_);
    entry->setTexts(fields, texts);
    return store(std::move(entry));
}

// Made in place: there is nothing to copy from.
EntryPtr DataStore::addEntry(int id) {
    auto entry = std::make_shared<Entry>(id);
    entry->initValues(schema_);
    return store(std::move(entry));
}

EntryPtr DataStore::insert(const Entry& entry) {
    auto stored = std::make_shared<Entry>(entry);
    stored->initValues(schema_);
    return store(std::move(stored));
}

EntryPtr DataStore::store(EntryPtr entry) {
    entry->setState(New);
    Mutex::scoped_lock lock(entriesLock_);
    int id = entry->id();
    Entries::iterator at;
    // Entries stored under their own ids may already hold the next number.
    for (;; id = nextId()) {
        if (id == -1) continue;
        // Fresh ids lie past every stored one: no search for them.
        at = entries_.empty() || entries_.rbegin()->first < id ? entries_.end() : entries_.lower_bound(id);
        if (at == entries_.end() || at->first != id) break;
    }
    entry->setId(id);
    entries_.emplace_hint(at, id, entry);
    return entry;
}

EntryPtr DataStore::find(int id) const {
    auto it = entries_.find(id);
    if (it == entries_.end()) throw ENoSuchFieldFound("Entry:  not found");
    return it->second;
}

EntryPtr DataStore::entry(int id) const {
    Mutex::scoped_lock lock(entriesLock_);
    return find(id);
}

bool DataStore::hasEntry(int id) const {
    Mutex::scoped_lock lock(entriesLock_);
    return entries_.count(id) != 0;
}

void DataStore::removeEntry(int id) {
    EntryPtr gone;  // freed after the lock is released
    Mutex::scoped_lock lock(entriesLock_);
    gone = find(id);
    entries_.erase(id);
}

void DataStore::idents(std::vector<int>& ids, std::uint16_t mask) const {
    ids.clear();
    Mutex::scoped_lock lock(entriesLock_);
    for (const auto& [id, entry] : entries_)
        if (entry->state() & mask) ids.push_back(id);
}

void DataStore::entries(std::vector<EntryPtr>& entries, std::uint16_t mask) const {
    entries.clear();
    Mutex::scoped_lock lock(entriesLock_);
    for (const auto& [id, entry] : entries_)
        if (entry->state() & mask) entries.push_back(entry);
}

void DataStore::setAllStates(EntryState state) {
    Mutex::scoped_lock lock(entriesLock_);
    for (const auto& [id, entry] : entries_) entry->setState(state);
}

void DataStore::setStates(const std::vector<int>& ids, EntryState state) {
    Mutex::scoped_lock lock(entriesLock_);
    // Ids usually come ascending, as idents lists them: then each one is
    // the next entry after the one before.
    auto at = entries_.begin();
    for (int id : ids) {
        if (at == entries_.end() || at->first != id) {
            at = entries_.find(id);
            if (at == entries_.end()) throw ENoSuchFieldFound("Entry:  not found");
        }
        at->second->setState(state);
        ++at;
    }
}

int DataStore::removeEntriesInState(EntryState state) {
    Mutex::scoped_lock lock(entriesLock_);
    return static_cast<int>(std::erase_if(entries_, [state](const auto& item) { return item.second->state() == state; }));
}

void DataStore::commit(std::vector<int>& erased) {
    erased.clear();
    std::vector<EntryPtr> gone;  // freed after the lock is released
    Mutex::scoped_lock lock(entriesLock_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        const bool deleted = it->second->state() == Deleted;
        it->second->setState(Unchanged);
        if (!deleted) {
            ++it;
            continue;
        }
        erased.push_back(it->first);
        gone.push_back(std::move(it->second));
        it = entries_.erase(it);
    }
}

void DataStore::acceptChanges() {
    std::vector<int> erased;
    commit(erased);
}

}  // namespace DS
