#include "core/Value.h"

#include <utility>

#include "core/DSException.h"
#include "core/Schema.h"

namespace DS {

void Value::set(const std::u16string& text) {
    text_ = text;
    null_ = false;
}

void Value::set(std::u16string&& text) {
    text_ = std::move(text);
    null_ = false;
}

const std::u16string& Value::get() const {
    if (null_) throw ENoSuchFieldFound("Value is null");
    return text_;
}

// The storage goes with the text: a null value holds nothing on the heap.
void Value::setNull() {
    std::u16string().swap(text_);
    null_ = true;
}

void Value::setType(const Schema& schema, Name type) {
    if (type.empty()) return;
    if (!(type == type_))
        setNull();
    else if (!null_ && schema.validate(type.str(), text_) != 0)
        setNull();
    type_ = type;
}

}  // namespace DS
