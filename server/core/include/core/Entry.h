// One entry of a store: a value per schema field and a change state.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comm/ThreadPrimitives.h"
#include "core/Name.h"
#include "core/Schema.h"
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

    // The texts of many fields under one lock: texts[i] belongs to
    // fields[i], nullopt for a null value. Fields in the order of a schema's
    // field list are found by position, others by name (ENoSuchFieldFound
    // as above for one the entry lacks).
    using Texts = std::vector<std::optional<std::u16string>>;
    void getTexts(const FieldList& fields, Texts& texts) const;
    // Takes over the texts that are not nullopt; an Unchanged entry becomes
    // Modified.
    void setTexts(const FieldList& fields, Texts&& texts);
    // Calls visit(i, text) for each of the fields that has a value, with
    // fields[i] found as for getTexts, all under one lock and without a
    // copy: visit must neither keep the text nor touch this entry, and
    // should do no more than take what it needs from the text.
    template <class Visit>
    void forEachText(const FieldList& fields, Visit&& visit) const {
        Mutex::scoped_lock lock(valuesLock_);
        auto& self = const_cast<Entry&>(*this);
        // Each text lies in a block of its own: asking for all of them
        // first lets their reads from memory overlap.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Value& value = self.at(fields, i);
            if (!value.isNull()) __builtin_prefetch(value.get().data());
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Value& value = self.at(fields, i);
            if (!value.isNull()) visit(i, value.get());
        }
    }

    EntryState state() const { return state_.load(); }
    void setState(EntryState state) { state_.store(state); }

    // Gives the entry a typed value for every field of the schema.
    void initValues(const Schema& schema);

private:
    using Values = std::vector<std::pair<Name, Value>>;  // ascending by name
    Values copyValues() const;
    Value& find(const std::string& field);  // values lock held
    const Value& find(const std::string& field) const;
    Value& at(const FieldList& fields, std::size_t i);  // values lock held

    std::atomic<EntryState> state_;
    int id_;
    Values values_;
    mutable Mutex valuesLock_;
};

using EntryPtr = std::shared_ptr<Entry>;

}  // namespace DS
