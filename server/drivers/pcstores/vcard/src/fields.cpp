// The one table that says where each contact field lives in a card.
#include <algorithm>
#include <array>

#include "vcard/vcard.h"

namespace vcard {
namespace {

struct Place {
    Field field;
    const char* name;  // the property
    // The types a property must have, and those it must not, to hold the
    // field; the first list is also what a new property gets.
    std::vector<const char*> types;
    std::vector<const char*> notTypes;
    int component;   // position in a structured value; -1 for the whole text
    int occurrence;  // which of the matching properties (0 the first)
};

const std::vector<Place>& places() {
    static const std::vector<Place> table = {
        {Field::LastName, "N", {}, {}, 0, 0},
        {Field::FirstName, "N", {}, {}, 1, 0},
        {Field::DisplayName, "FN", {}, {}, -1, 0},
        {Field::BusinessPhone, "TEL", {"WORK", "VOICE"}, {"FAX", "CELL", "PAGER"}, -1, 0},
        {Field::Business2Phone, "TEL", {"WORK", "VOICE"}, {"FAX", "CELL", "PAGER"}, -1, 1},
        {Field::MobilePhone, "TEL", {"CELL"}, {"FAX"}, -1, 0},
        {Field::HomePhone, "TEL", {"HOME", "VOICE"}, {"FAX", "CELL", "PAGER", "WORK"}, -1, 0},
        {Field::BusinessFax, "TEL", {"WORK", "FAX"}, {"HOME"}, -1, 0},
        {Field::BusinessStreet, "ADR", {"WORK"}, {}, 2, 0},
        {Field::BusinessPostalCode, "ADR", {"WORK"}, {}, 5, 0},
        {Field::BusinessCity, "ADR", {"WORK"}, {}, 3, 0},
        {Field::Company, "ORG", {}, {}, 0, 0},
        {Field::Department, "ORG", {}, {}, 1, 0},
        {Field::JobTitle, "TITLE", {}, {}, -1, 0},
        {Field::Email, "EMAIL", {}, {}, -1, 0},
        {Field::Notes, "NOTE", {}, {}, -1, 0},
        {Field::Anniversary, "ANNIVERSARY", {}, {}, -1, 0},
    };
    return table;
}

const Place& placeOf(Field field) {
    for (const auto& place : places()) {
        if (place.field == field) return place;
    }
    throw std::logic_error("contact field without a place");
}

// The anniversary is a 4.0 property; 3.0 and 2.1 cards carry it as an
// extension, as other contact programs do.
std::string_view propertyName(const Place& place, Version version) {
    if (place.field == Field::Anniversary && version != Version::V40) return "X-ANNIVERSARY";
    return place.name;
}

// A TEL property is a phone of one kind when it has the kind's first type
// (the voice type is implied where a program leaves it out) and none of its
// excluded ones.
bool matches(const Place& place, const Property& property) {
    if (!place.types.empty() && !property.hasType(place.types.front())) return false;
    for (const char* type : place.notTypes) {
        if (property.hasType(type)) return false;
    }
    if (place.field == Field::BusinessFax) return property.hasType("FAX");
    return true;
}

Property* findNamed(Card& card, const Place& place, std::string_view name) {
    int seen = 0;
    for (auto& property : card.properties) {
        if (property.name != name || !matches(place, property)) continue;
        if (seen++ == place.occurrence) return &property;
    }
    return nullptr;
}

// Programs disagree on the anniversary's name in each version: the other
// name is read (and changed) where the card has no property of its own.
std::string_view otherName(const Place& place, Version version) {
    if (place.field != Field::Anniversary) return {};
    return propertyName(place, version) == "ANNIVERSARY" ? "X-ANNIVERSARY" : "ANNIVERSARY";
}

Property* findProperty(Card& card, const Place& place) {
    Property* property = findNamed(card, place, propertyName(place, card.version));
    const std::string_view other = otherName(place, card.version);
    if (!property && !other.empty()) property = findNamed(card, place, other);
    return property;
}

// A number is a tel: URI where the property says its value is a URI, or in
// a 4.0 card whose value type is left out; elsewhere "tel:" is text.
bool isTelUri(const Property& property, Version version) {
    if (property.value().rfind("tel:", 0) != 0) return false;
    if (version == Version::V40) return true;
    const Parameter* type = property.parameter("VALUE");
    return type && !type->values.empty() && (type->values.front() == "uri" || type->values.front() == "URI");
}

// A URI has no backslash escapes: what would break the line or the
// percent escapes themselves is percent-encoded.
std::string percentEncode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == '%' || c == '\\') {
            out += {'%', hex[b >> 4], hex[b & 15]};
        } else {
            out.push_back(c);
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) << 4 | hexValue(text[i + 2])));
            i += 2;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string joinComponents(const std::vector<std::string>& parts) {
    std::string value;
    for (std::size_t i = 0; i < parts.size(); ++i) value += (i ? ";" : "") + parts[i];
    return value;
}

int componentCount(const char* name) {
    const std::string n = name;
    if (n == "N") return 5;
    if (n == "ADR") return 7;
    return 2;  // ORG: company and department
}

Property newProperty(const Place& place, Version version) {
    const std::string name(propertyName(place, version));
    std::vector<Parameter> parameters;
    if (!place.types.empty()) {
        Parameter type{"TYPE", {}};
        for (const char* t : place.types) {
            std::string value = t;
            if (version == Version::V40) {
                for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            type.values.push_back(value);
        }
        if (name == "TEL" && version == Version::V40 && type.values.size() == 1) type.values.push_back("voice");
        parameters.push_back(std::move(type));
    }
    std::string value;
    if (place.component >= 0) value = std::string(static_cast<std::size_t>(componentCount(place.name)) - 1, ';');
    return Property(name, std::move(parameters), std::move(value));
}

}  // namespace

std::string get(const Card& card, Field field) {
    const Place& place = placeOf(field);
    const Property* property = findProperty(const_cast<Card&>(card), place);
    if (!property) return {};
    if (place.component < 0) {
        std::string text = property->text();
        if (property->name == "TEL" && isTelUri(*property, card.version)) text = percentDecode(property->value().substr(4));
        return text;
    }
    return property->component(static_cast<std::size_t>(place.component));
}

namespace {

// Every property that holds the field or a later occurrence of it, in the
// order they are read: the card's order, those of the version's own name
// before those of the other name, which are read only after them.
std::vector<std::size_t> holders(const Card& card, const Place& place) {
    std::vector<std::size_t> found;
    for (const std::string_view name : {propertyName(place, card.version), otherName(place, card.version)}) {
        if (name.empty()) continue;
        for (std::size_t i = 0; i < card.properties.size(); ++i) {
            if (card.properties[i].name == name && matches(place, card.properties[i])) found.push_back(i);
        }
    }
    return found;
}

void removeProperties(Card& card, std::vector<std::size_t> positions) {
    std::sort(positions.begin(), positions.end());
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        card.properties.erase(card.properties.begin() + static_cast<std::ptrdiff_t>(*it));
    }
}

void setWhole(Card& card, const Place& place, std::string_view text, Emptied emptied) {
    const auto found = holders(card, place);
    const auto occurrence = static_cast<std::size_t>(place.occurrence);
    if (text.empty() && place.field != Field::DisplayName && emptied == Emptied::Removed) {
        // Whatever would be read as the field after the first goes too.
        removeProperties(card, std::vector<std::size_t>(found.begin() + static_cast<std::ptrdiff_t>(std::min(occurrence, found.size())), found.end()));
        return;
    }
    if (found.size() <= occurrence) {
        // Earlier occurrences the card lacks stand empty in their place,
        // so that this one is read back as itself.
        for (std::size_t i = found.size(); i < occurrence; ++i) card.properties.push_back(newProperty(place, card.version));
        card.properties.push_back(newProperty(place, card.version));
    }
    Property& property = card.properties[found.size() > occurrence ? found[occurrence] : card.properties.size() - 1];
    if (property.name == "TEL" && isTelUri(property, card.version)) {
        property.setValue("tel:" + percentEncode(text));
    } else {
        property.setValue(escape(text));
    }
}

void setComponent(Card& card, const Place& place, std::string_view text) {
    const auto found = holders(card, place);
    if (found.empty()) {
        card.properties.push_back(newProperty(place, card.version));
        setComponent(card, place, text);
        return;
    }
    Property& property = card.properties[found.front()];
    // The other components stay as written: a list of additional names is
    // still a list.
    auto parts = property.rawComponents();
    const auto count = static_cast<std::size_t>(std::max(componentCount(place.name), place.component + 1));
    if (parts.size() < count) parts.resize(count);
    parts[static_cast<std::size_t>(place.component)] = escape(text);
    // An address or organisation left with nothing goes, unless another
    // would then be read in its place; a name stays, as every card has one.
    const bool empty = std::all_of(parts.begin(), parts.end(), [](const std::string& p) { return p.empty(); });
    if (empty && property.name != "N" && found.size() == 1) {
        removeProperties(card, {found.front()});
        return;
    }
    // An organisation without a unit is the name alone, as programs write it.
    if (property.name == "ORG") {
        while (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    }
    property.setValue(joinComponents(parts));
}

}  // namespace

void set(Card& card, Field field, std::string_view text, Emptied emptied) {
    // A field that reads as the text already is left as it stands.
    if (get(card, field) == text) return;
    const Place& place = placeOf(field);
    if (place.component < 0) {
        setWhole(card, place, text, emptied);
    } else {
        setComponent(card, place, text);
    }
}

}  // namespace vcard
