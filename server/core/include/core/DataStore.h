// The entries of one provider, typed by a schema, each with a change state
// so that a transfer writes exactly what changed. Entries are shared: a
// reader keeps the entry it holds even when a driver thread erases it from
// the store meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "comm/ThreadPrimitives.h"
#include "core/Entry.h"
#include "core/Schema.h"

namespace DS {

class DataStore {
public:
    DataStore() = default;
    DataStore(const DataStore& other);
    DataStore& operator=(const DataStore& other);

    Schema& schema() { return schema_; }
    const Schema& schema() const { return schema_; }

    int nextId();
    EntryPtr newEntry();
    // A new entry that enters the store with the given texts already set
    // (see Entry::setTexts): no reader ever sees it half filled.
    EntryPtr newEntry(const FieldList& fields, const Entry::TextViews& texts);
    EntryPtr addEntry(int id);
    // Enters entries made for this store (typed by its schema's field list,
    // as the Entry constructor that takes one types them), each under a
    // fresh id and in state New, in their order: readers see them all at
    // once, and many cost the locks of one. Leaves the vector empty.
    void enterNew(std::vector<EntryPtr>& entries);
    // Stores a copy of the entry, under a fresh id when its own is -1 or
    // taken, typed by the schema and in state New.
    EntryPtr insert(const Entry& entry);
    EntryPtr entry(int id) const;
    bool hasEntry(int id) const;
    void removeEntry(int id);

    // Clears ids, then appends the ids of the entries whose state has a bit
    // in the mask, ascending.
    void idents(std::vector<int>& ids, std::uint16_t mask) const;
    // The same selection as the entries themselves, taken under one lock.
    void entries(std::vector<EntryPtr>& entries, std::uint16_t mask) const;
    void setAllStates(EntryState state);
    void setStates(const std::vector<int>& ids, EntryState state);
    int removeEntriesInState(EntryState state);
    // Erases the Deleted entries (their ids go to the vector) and makes the
    // rest Unchanged.
    void commit(std::vector<int>& erased);
    void acceptChanges();

private:
    // An entry under its id, the slots ascending by id. A removed entry
    // leaves its slot empty until empty slots are half of them, so that a
    // removal moves no slots behind it; an entry stored under that id again
    // takes the slot.
    struct Slot {
        int id;
        EntryPtr entry;  // null: empty
    };
    using Entries = std::vector<Slot>;
    Entries copyEntries() const;  // deep, without the empty slots
    // All below: entries lock held.
    Entries::iterator slotOf(int id);  // the first slot not below id
    Entries::const_iterator slotOf(int id) const;
    EntryPtr find(int id) const;
    void dropEmptySlotsIfMany();
    // Enters an entry typed by the schema, in state New, under its own id
    // unless that is -1 or taken.
    EntryPtr store(EntryPtr entry);
    void enter(EntryPtr entry);  // store's work, entries lock held

    int nextId_ = 0;
    Entries entries_;
    std::size_t emptySlots_ = 0;
    Schema schema_;
    mutable comm::Mutex idLock_;
    mutable comm::Mutex entriesLock_;
};

}  // namespace DS
