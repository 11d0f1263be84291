// The fields of a store's entries, each with the name of its value type.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comm/ThreadPrimitives.h"
#include "core/Name.h"
#include "core/TypeDefs.h"

namespace DS {

class FieldDef {
public:
    FieldDef() = default;
    FieldDef(std::string name, std::string typeName) : name_(std::move(name)), typeName_(std::move(typeName)) {}
    const std::string& name() const { return name_; }
    const std::string& typeName() const { return typeName_; }

private:
    std::string name_;
    std::string typeName_;
};

// Field name and type name, ascending by field name.
using FieldList = std::vector<std::pair<Name, Name>>;

class Schema {
public:
    Schema();
    Schema(const Schema& other);
    Schema& operator=(const Schema& other);

    void addField(const std::string& name, const std::string& typeName);
    FieldDef field(const std::string& name) const;
    bool hasField(const std::string& name) const;
    // Appends every field name in ascending byte order; does not clear.
    void fieldNames(std::vector<std::string>& names) const;
    int validate(const std::string& typeName, std::u16string_view text) const;
    int count() const;

    TypeDefs& types() { return types_; }
    const TypeDefs& types() const { return types_; }

    // The fields as they stand now; later additions do not change it.
    std::shared_ptr<const FieldList> fields() const;

private:
    int fieldCount_ = 0;
    TypeDefs types_;
    std::shared_ptr<const FieldList> fields_;  // replaced, never changed
    mutable comm::Mutex lock_;
};

}  // namespace DS
