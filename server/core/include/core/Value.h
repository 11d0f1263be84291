// The value of one field in one entry: a text, or null. A value is guarded
// by the lock of the entry that holds it.
#pragma once

#include <memory>
#include <string>

#include "core/Name.h"

namespace DS {

class Schema;

class Value {
public:
    Value() = default;  // null, untyped
    explicit Value(Name type) : type_(type) {}
    Value(const Value& other);
    Value& operator=(const Value& other);
    Value(Value&&) noexcept = default;
    Value& operator=(Value&&) noexcept = default;

    void set(const std::u16string& text);
    void set(std::u16string&& text);
    // Throws ENoSuchFieldFound "Value is null" for a null value.
    const std::u16string& get() const;
    void setNull() { text_.reset(); }
    bool isNull() const { return !text_; }

    // A new type empties the value; under its own type a text that no
    // longer validates is emptied as well.
    void setType(const Schema& schema, Name type);
    const std::string& type() const { return type_.str(); }

private:
    Name type_;
    std::unique_ptr<std::u16string> text_;  // null when empty; small when null
};

}  // namespace DS
