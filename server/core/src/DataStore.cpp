/*
 * Keeps entries in a vector of slots sorted by id, so that lookups are binary searches. Removing
 * an entry just empties its slot; emptySlots_ counts such slots until a later pass squeezes them
 * out. New entries go through enter, which settles their id and marks them New, and commit later
 * accepts the changes and lists the erased ids. entriesLock_ guards the slots and idLock_ the id
 * counter; where both are held, entriesLock_ is taken first.
 */
#include "core/DataStore.h"

#include <algorithm>
#include <utility>

#include "core/DSException.h"

using comm::Mutex;

namespace DS {

namespace {

[[noreturn]] void noSuchEntry() { throw ENoSuchFieldFound("Entry:  not found"); }

}  // namespace

DataStore::DataStore(const DataStore& other) : entries_(other.copyEntries()), schema_(other.schema_) {
    Mutex::scoped_lock lock(other.idLock_);
    // Read after the entries were copied: an id handed out in between merely leaves a gap in the
    // copy's numbering.
    nextId_ = other.nextId_;
}

// Locks of the two stores are never held together, so two threads assigning in opposite directions
// cannot deadlock.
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
    // Declared after entries, so it is released before the old entries swapped into that vector
    // are let go.
    Mutex::scoped_lock lock(entriesLock_);
    entries_.swap(entries);
    emptySlots_ = 0;
    return *this;  // the old entries go when their last reader lets go
}

// Clones each entry, so that the two stores share none, and leaves empty slots behind; the copy
// thus starts with none to count.
DataStore::Entries DataStore::copyEntries() const {
    Mutex::scoped_lock lock(entriesLock_);
    Entries copy;
    copy.reserve(entries_.size() - emptySlots_);
    for (const auto& slot : entries_)
        if (slot.entry) copy.push_back({slot.id, std::make_shared<Entry>(*slot.entry)});
    return copy;
}

// Finds the first slot whose id is not below the wanted one. That may be the end, a slot with a
// higher id or an empty slot, so callers test for all three. The caller holds entriesLock_.
DataStore::Entries::iterator DataStore::slotOf(int id) {
    return std::lower_bound(entries_.begin(), entries_.end(), id,
                            [](const Slot& slot, int wanted) { return slot.id < wanted; });
}

DataStore::Entries::const_iterator DataStore::slotOf(int id) const {
    return std::lower_bound(entries_.begin(), entries_.end(), id,
                            [](const Slot& slot, int wanted) { return slot.id < wanted; });
}

int DataStore::nextId() {
    Mutex::scoped_lock lock(idLock_);
    return nextId_++;
}

EntryPtr DataStore::newEntry() { return addEntry(nextId()); }

EntryPtr DataStore::newEntry(const FieldList& fields, const Entry::TextViews& texts) {
    return store(std::make_shared<Entry>(nextId(), schema_.fields(), fields, texts));
}

// Made in place: there is nothing to copy from.
EntryPtr DataStore::addEntry(int id) {
    auto entry = std::make_shared<Entry>(id);
    entry->initValues(schema_);
    return store(std::move(entry));
}

// Stores a copy and leaves the caller's entry alone. The copy keeps its id if that is free, so
// read the id from the returned pointer.
EntryPtr DataStore::insert(const Entry& entry) {
    auto stored = std::make_shared<Entry>(entry);
    stored->initValues(schema_);
    return store(std::move(stored));
}

EntryPtr DataStore::store(EntryPtr entry) {
    Mutex::scoped_lock lock(entriesLock_);
    enter(entry);
    return entry;
}

void DataStore::enterNew(std::vector<EntryPtr>& entries) {
    Mutex::scoped_lock lock(entriesLock_);
    // The id lock once for all, in the order store takes the two.
    Mutex::scoped_lock ids(idLock_);
    const std::size_t needed = entries_.size() + entries.size();
    // Doubling keeps small batches from reallocating each time: with 100 slots full at capacity
    // 100, one new entry reserves 200, not 101.
    if (entries_.capacity() < needed) entries_.reserve(std::max(needed, 2 * entries_.capacity()));
    // enter may call nextId, which locks idLock_ again on this thread, so the mutex has to allow
    // that.
    for (EntryPtr& entry : entries) enter(std::move(entry));
    entries.clear();
}

// Needs entriesLock_ held. With slots 3, 5 (empty) and 9 and a next number of 9, an entry with id
// 5 refills its slot, while one with id 3 is offered 9, finds it taken and is appended as 10.
void DataStore::enter(EntryPtr entry) {
    // Most come new already: the state is stored only where it changes.
    if (entry->state() != New) entry->setState(New);
    int id = entry->id();
    Entries::iterator at;
    // Entries stored under their own ids may already hold the next number.
    for (;; id = nextId()) {
        // -1 means no id yet, so a number is drawn.
        if (id == -1) continue;
        // Fresh ids lie past every slot: no search for them.
        at = entries_.empty() || entries_.back().id < id ? entries_.end() : slotOf(id);
        if (at == entries_.end() || at->id != id || !at->entry) break;
    }
    entry->setId(id);
    // The loop lets a matching id through only if its slot is empty. Refilling it keeps ids unique
    // in the vector; otherwise the insertion point found keeps the order.
    if (at != entries_.end() && at->id == id) {
        at->entry = std::move(entry);
        --emptySlots_;
    } else {
        entries_.insert(at, Slot{id, std::move(entry)});
    }
}

EntryPtr DataStore::find(int id) const {
    const auto it = slotOf(id);
    if (it == entries_.end() || it->id != id || !it->entry) noSuchEntry();
    return it->entry;
}

// The shared pointer stays valid for the caller even if the entry is removed from the store
// afterwards.
EntryPtr DataStore::entry(int id) const {
    Mutex::scoped_lock lock(entriesLock_);
    return find(id);
}

bool DataStore::hasEntry(int id) const {
    Mutex::scoped_lock lock(entriesLock_);
    const auto it = slotOf(id);
    return it != entries_.end() && it->id == id && it->entry;
}

void DataStore::removeEntry(int id) {
    EntryPtr gone;  // freed after the lock is released
    Mutex::scoped_lock lock(entriesLock_);
    const auto it = slotOf(id);
    if (it == entries_.end() || it->id != id || !it->entry) noSuchEntry();
    gone = std::move(it->entry);
    it->entry = nullptr;
    ++emptySlots_;
    // Comes last, because squeezing out slots invalidates the iterator.
    dropEmptySlotsIfMany();
}

// Waits until more than half the slots are empty, so that the cost of shifting is spread over many
// removals. Of 10 slots, 5 empty ones stay; the sixth removal shrinks the vector to 4.
void DataStore::dropEmptySlotsIfMany() {
    if (emptySlots_ * 2 <= entries_.size()) return;
    std::erase_if(entries_, [](const Slot& slot) { return !slot.entry; });
    emptySlots_ = 0;
}

// The mask is tested bit by bit, so one call can ask for several states. The ids come out
// ascending, in slot order.
void DataStore::idents(std::vector<int>& ids, std::uint16_t mask) const {
    ids.clear();
    Mutex::scoped_lock lock(entriesLock_);
    for (const auto& slot : entries_)
        if (slot.entry && (slot.entry->state() & mask)) ids.push_back(slot.id);
}

void DataStore::entries(std::vector<EntryPtr>& entries, std::uint16_t mask) const {
    entries.clear();
    Mutex::scoped_lock lock(entriesLock_);
    for (const auto& slot : entries_)
        if (slot.entry && (slot.entry->state() & mask)) entries.push_back(slot.entry);
}

void DataStore::setAllStates(EntryState state) {
    Mutex::scoped_lock lock(entriesLock_);
    for (const auto& slot : entries_)
        if (slot.entry) slot.entry->setState(state);
}

void DataStore::setStates(const std::vector<int>& ids, EntryState state) {
    Mutex::scoped_lock lock(entriesLock_);
    // Ids usually come ascending, as idents lists them: then each one is
    // mostly the next slot after the one before.
    auto at = entries_.begin();
    // With slots 3, 4, 6 and 8, the ids 3, 4, 8 need one search, for 8. An unknown id throws at
    // its turn, and the states set before it stay set.
    for (int id : ids) {
        if (at == entries_.end() || at->id != id || !at->entry) {
            at = slotOf(id);
            if (at == entries_.end() || at->id != id || !at->entry) noSuchEntry();
        }
        at->entry->setState(state);
        ++at;
    }
}

int DataStore::removeEntriesInState(EntryState state) {
    Mutex::scoped_lock lock(entriesLock_);
    // Slots already empty are dropped too but must not be counted: 10 slots with 2 empty and 3
    // matching give 8 live, 5 left and a result of 3.
    const std::size_t live = entries_.size() - emptySlots_;
    std::erase_if(entries_, [state](const Slot& slot) { return !slot.entry || slot.entry->state() == state; });
    emptySlots_ = 0;
    return static_cast<int>(live - entries_.size());
}

void DataStore::commit(std::vector<int>& erased) {
    erased.clear();
    std::vector<EntryPtr> gone;  // freed after the lock is released
    Mutex::scoped_lock lock(entriesLock_);
    // Marks where the next surviving slot goes. If 2 is deleted among 1, 2 and 3, slot 3 moves
    // into second place and the tail is erased, all in one pass that keeps the order.
    auto kept = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (!it->entry) continue;
        // Noted before the state is overwritten. Deleted entries become Unchanged as well, which a
        // reader still holding one will see.
        const bool deleted = it->entry->state() == Deleted;
        it->entry->setState(Unchanged);
        if (deleted) {
            erased.push_back(it->id);
            gone.push_back(std::move(it->entry));
            continue;
        }
        // Until the first gap both iterators point at the same slot, which must not be moved onto
        // itself.
        if (kept != it) *kept = std::move(*it);
        ++kept;
    }
    entries_.erase(kept, entries_.end());
    emptySlots_ = 0;
}

// For callers with no use for the list of erased ids.
void DataStore::acceptChanges() {
    std::vector<int> erased;
    commit(erased);
}

}  // namespace DS
