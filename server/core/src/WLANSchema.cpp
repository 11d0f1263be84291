/*
 * Describes a device's fields to clients: their names, maximum lengths and whether a text fits. A
 * field leads to its type name and the type to its limits, read from the device's present schema
 * at each call; only the list of names is kept.
 */
#include <stdexcept>

#include "WLANModel.h"

namespace WLAN {

int fieldMaxLength(const DS::Schema& schema, const std::string& field) {
    // Goes from field to type name to type; a type name without a definition throws.
    return schema.types().get(schema.field(field).typeName()).maxLength();
}

Schema::Schema(DeviceKey key) : key_(std::move(key)) {
    getDeviceSchema(key_.type, key_.id)->fieldNames(names_);
}

std::unique_ptr<AB::PropDef> Schema::item(int index) {
    // The cast folds both bounds into one test: -1 becomes 4294967295, which is past any list.
    if (static_cast<unsigned>(index) >= names_.size()) throw std::runtime_error("PropDef not found - index out of bound");
    return propDef(names_[static_cast<std::size_t>(index)]);
}

std::unique_ptr<AB::PropDef> Schema::propDef(const std::string& field) {
    if (!getDeviceSchema(key_.type, key_.id)->hasField(field))
        throw std::runtime_error("PropDef with name='" + field + "' does not exists!.");
    return std::make_unique<PropDef>(key_, field);
}

bool Schema::hasPropDef(const std::string& field) const { return getDeviceSchema(key_.type, key_.id)->hasField(field); }

PropDef::PropDef(DeviceKey key, std::string field) : key_(std::move(key)), field_(std::move(field)) {}

int PropDef::length() const {
    return fieldMaxLength(*getDeviceSchema(key_.type, key_.id), field_);
}

ABValidateResult PropDef::validate(const std::u16string& text) {
    // Held in a variable so that the schema stays alive through both calls below.
    auto schema = getDeviceSchema(key_.type, key_.id);
    // The cast needs the validation codes and ABValidateResult to keep the same numbers.
    return static_cast<ABValidateResult>(schema->validate(schema->field(field_).typeName(), text));
}

}  // namespace WLAN
