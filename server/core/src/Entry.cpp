#include "core/Entry.h"

#include <algorithm>

#include "core/DSException.h"
#include "core/Schema.h"

namespace DS {

namespace {

template <class Values>
auto lowerBound(Values& values, const std::string& field) {
    return std::lower_bound(values.begin(), values.end(), field,
                            [](const auto& v, const std::string& name) { return v.first.str() < name; });
}

}  // namespace

Entry::Entry(int id) : state_(Unchanged), id_(id) {}

Entry::Entry(const Entry& other) : state_(other.state()), id_(other.id_), values_(other.copyValues()) {}

Entry& Entry::operator=(const Entry& other) {
    if (this == &other) return *this;
    Values values = other.copyValues();
    Mutex::scoped_lock lock(valuesLock_);
    values_.swap(values);
    id_ = other.id_;
    state_.store(other.state());
    return *this;
}

Entry::Values Entry::copyValues() const {
    Mutex::scoped_lock lock(valuesLock_);
    return values_;
}

Value& Entry::find(const std::string& field) {
    auto it = lowerBound(values_, field);
    if (it == values_.end() || it->first.str() != field) throw ENoSuchFieldFound("No such field found: " + field);
    return it->second;
}

const Value& Entry::find(const std::string& field) const { return const_cast<Entry*>(this)->find(field); }

// Entries take their values from the schema's field list, so the field at
// a position is usually the value at the same one; names are interned, and
// comparing them is comparing pointers.
Value& Entry::at(const FieldList& fields, std::size_t i) {
    const Name name = fields[i].first;
    if (i < values_.size() && values_[i].first == name) return values_[i].second;
    return find(name.str());
}

void Entry::getTexts(const FieldList& fields, Texts& texts) const {
    texts.resize(fields.size());
    Mutex::scoped_lock lock(valuesLock_);
    auto& self = const_cast<Entry&>(*this);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Value& value = self.at(fields, i);
        if (value.isNull())
            texts[i].reset();
        else
            texts[i] = value.get();  // keeps the capacity of the previous text
    }
}

void Entry::setTexts(const FieldList& fields, Texts&& texts) {
    bool changed = false;
    {
        Mutex::scoped_lock lock(valuesLock_);
        for (std::size_t i = 0; i < fields.size() && i < texts.size(); ++i) {
            if (!texts[i]) continue;
            at(fields, i).set(std::move(*texts[i]));
            changed = true;
        }
    }
    if (!changed) return;
    EntryState expected = Unchanged;
    state_.compare_exchange_strong(expected, Modified);
}

Value Entry::value(const std::string& field) const {
    Mutex::scoped_lock lock(valuesLock_);
    return find(field);
}

void Entry::set(const std::string& field, const std::u16string& text) {
    {
        Mutex::scoped_lock lock(valuesLock_);
        find(field).set(text);
    }
    EntryState expected = Unchanged;
    state_.compare_exchange_strong(expected, Modified);
}

void Entry::get(const std::string& field, std::u16string& text) const {
    Mutex::scoped_lock lock(valuesLock_);
    text = find(field).get();
}

void Entry::getOrEmpty(const std::string& field, std::u16string& text) const {
    Mutex::scoped_lock lock(valuesLock_);
    const Value& value = find(field);
    if (value.isNull())
        text.clear();
    else
        text = value.get();
}

bool Entry::isNull(const std::string& field) const {
    Mutex::scoped_lock lock(valuesLock_);
    return find(field).isNull();
}

void Entry::setNull(const std::string& field) {
    Mutex::scoped_lock lock(valuesLock_);
    find(field).setNull();
}

void Entry::initValues(const Schema& schema) {
    const auto fields = schema.fields();
    Mutex::scoped_lock lock(valuesLock_);
    if (values_.empty()) {
        values_.reserve(fields->size());
        for (const auto& [name, type] : *fields) values_.emplace_back(name, Value(type));
        return;
    }
    for (const auto& [name, type] : *fields) {
        auto it = lowerBound(values_, name.str());
        if (it != values_.end() && it->first == name)
            it->second.setType(schema, type);
        else
            values_.emplace(it, name, Value(type));
    }
}

}  // namespace DS
