/*
 * Maps field names to type names and checks texts against the registered types. The field list is
 * sorted by name and shared by pointer: adding a field builds a changed copy and swaps it in,
 * while readers fetch the pointer under the lock and search without it. A list handed out earlier
 * therefore does not change.
 */
#include "core/Schema.h"

#include <algorithm>

#include "core/DSException.h"

using comm::Mutex;

namespace DS {

namespace {

// The binary search relies on the name order that addField() keeps.
FieldList::const_iterator lowerBound(const FieldList& fields, const std::string& name) {
    return std::lower_bound(fields.begin(), fields.end(), name,
                            [](const std::pair<Name, Name>& f, const std::string& n) { return f.first.str() < n; });
}

FieldList::const_iterator findField(const FieldList& fields, const std::string& name) {
    auto it = lowerBound(fields, name);
    return it != fields.end() && it->first.str() == name ? it : fields.end();
}

}  // namespace

// Starts with an empty list, not a null pointer, because the other methods dereference it
// unchecked.
Schema::Schema() : fields_(std::make_shared<const FieldList>()) {}

Schema::Schema(const Schema& other) : types_(other.types_) {
    Mutex::scoped_lock lock(other.lock_);
    fieldCount_ = other.fieldCount_;
    fields_ = other.fields_;
}

Schema& Schema::operator=(const Schema& other) {
    if (this == &other) return *this;
    types_ = other.types_;
    // The two locks are taken one after the other, so opposite assignments on two threads cannot
    // block each other.
    std::shared_ptr<const FieldList> fields;
    int count;
    {
        Mutex::scoped_lock lock(other.lock_);
        fields = other.fields_;
        count = other.fieldCount_;
    }
    Mutex::scoped_lock lock(lock_);
    fields_ = std::move(fields);
    fieldCount_ = count;
    return *this;
}

void Schema::addField(const std::string& name, const std::string& typeName) {
    types_.get(typeName);  // throws for a type that is not registered
    Mutex::scoped_lock lock(lock_);
    auto at = lowerBound(*fields_, name);
    if (at != fields_->end() && at->first.str() == name)
        throw EEntryFieldAlreadyExists("Entry field : " + name + " already exists");
    auto fields = std::make_shared<FieldList>(*fields_);
    // The iterator belongs to the old list, so its index is carried over: "b" goes into {"a", "c"}
    // at index 1.
    fields->insert(fields->begin() + (at - fields_->begin()), {Name(name), Name(typeName)});
    fields_ = std::move(fields);
    ++fieldCount_;
}

FieldDef Schema::field(const std::string& name) const {
    // This copy of the pointer keeps the list alive for the iterator if addField() swaps in
    // another meanwhile.
    auto fields = this->fields();
    auto it = findField(*fields, name);
    if (it == fields->end()) throw ENoSuchFieldFound("Field: " + name + " not found");
    return FieldDef(it->first.str(), it->second.str());
}

bool Schema::hasField(const std::string& name) const {
    auto fields = this->fields();
    return findField(*fields, name) != fields->end();
}

void Schema::fieldNames(std::vector<std::string>& names) const {
    auto fields = this->fields();
    // Appends in name order; what the caller's vector already holds stays.
    for (const auto& f : *fields) names.push_back(f.first.str());
}

int Schema::validate(const std::string& typeName, std::u16string_view text) const {
    return types_.validate(typeName, text);
}

int Schema::count() const {
    Mutex::scoped_lock lock(lock_);
    return fieldCount_;
}

std::shared_ptr<const FieldList> Schema::fields() const {
    Mutex::scoped_lock lock(lock_);
    return fields_;
}

}  // namespace DS
