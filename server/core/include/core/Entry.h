// One entry of a store: a value per schema field and a change state.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "comm/ThreadPrimitives.h"
#include "core/Name.h"
#include "core/Value.h"

namespace DS {

class Schema;

enum EntryState {
    Unchanged = 1,
    Modified = 2,
    New = 4,
    Deleted = 8,
};

class Entry {
public:
    explicit Entry(int id = -1);
    Entry(const Entry& other);
    Entry& operator=(const Entry& other);

    int id() const { return id_; }
    void setId(int id) { id_ = id; }

    // A copy of the field's value; ENoSuchFieldFound "No such field found: "
    // for a field this entry has no value of.
    Value value(const std::string& field) const;
    // Sets the text; an Unchanged entry becomes Modified.
    void set(const std::string& field, const std::u16string& text);
    void get(const std::string& field, std::u16string& text) const;
    void getOrEmpty(const std::string& field, std::u16string& text) const;
    bool isNull(const std::string& field) const;
    void setNull(const std::string& field);

    EntryState state() const { return state_.load(); }
    void setState(EntryState state) { state_.store(state); }

    // Gives the entry a typed value for every field of the schema.
    void initValues(const Schema& schema);

private:
    using Values = std::vector<std::pair<Name, Value>>;  // ascending by name
    Values copyValues() const;
    Value& find(const std::string& field);  // values lock held
    const Value& find(const std::string& field) const;

    std::atomic<EntryState> state_;
    int id_;
    Values values_;
    mutable Mutex valuesLock_;
};

using EntryPtr = std::shared_ptr<Entry>;

}  // namespace DS
