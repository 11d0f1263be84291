// The value of one field of an entry, with the name of its type: a text, or
// null. Entries keep their texts in a form of their own and hand out values
// as copies (Entry::value).
#pragma once

#include <string>

#include "core/Name.h"

namespace DS {

class Schema;

class Value {
public:
    Value() = default;  // null, untyped
    explicit Value(Name type) : type_(type) {}

    void set(const std::u16string& text);
    // Takes the text's storage over: no copy, no allocation.
    void set(std::u16string&& text);
    // Throws ENoSuchFieldFound "Value is null" for a null value.
    const std::u16string& get() const;
    void setNull();
    bool isNull() const { return null_; }

    // A new type empties the value; under its own type a text that no
    // longer validates is emptied as well.
    void setType(const Schema& schema, Name type);
    const std::string& type() const { return type_.str(); }

private:
    Name type_;
    // Kept in the value itself: a text set or replaced costs no allocation
    // of its own, and short texts none at all.
    bool null_ = true;
    std::u16string text_;  // empty while null
};

}  // namespace DS
