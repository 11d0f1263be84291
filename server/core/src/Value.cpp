#include "core/Value.h"

#include <utility>

#include "core/DSException.h"
#include "core/Schema.h"

namespace DS {

Value::Value(const Value& other)
    : type_(other.type_), text_(other.text_ ? std::make_unique<std::u16string>(*other.text_) : nullptr) {}

Value& Value::operator=(const Value& other) {
    if (this != &other) *this = Value(other);
    return *this;
}

void Value::set(const std::u16string& text) {
    if (text_)
        *text_ = text;
    else
        text_ = std::make_unique<std::u16string>(text);
}

void Value::set(std::u16string&& text) {
    if (text_)
        *text_ = std::move(text);
    else
        text_ = std::make_unique<std::u16string>(std::move(text));
}

const std::u16string& Value::get() const {
    if (!text_) throw ENoSuchFieldFound("Value is null");
    return *text_;
}

void Value::setType(const Schema& schema, Name type) {
    if (type.empty()) return;
    if (!(type == type_))
        setNull();
    else if (text_ && schema.validate(type.str(), *text_) != 0)
        setNull();
    type_ = type;
}

}  // namespace DS
