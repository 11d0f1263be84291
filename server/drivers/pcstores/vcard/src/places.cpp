// Texts at their places in a card: the n-th property of a name and types,
// its whole value or a component.
#include <algorithm>
#include <array>
#include <stdexcept>

#include "platform/text.h"
#include "ascii.h"
#include "vcard/vcard.h"

namespace vcard {
namespace {

std::string_view propertyName(const Place& place, Version version) {
    if (place.olderName && version != Version::V40) return place.olderName;
    return place.name;
}

// A property holds the place's text when it has the types the place
// requires (a program leaves out what is implied, as the voice type of a
// number) and none of those it excludes.
bool matches(const Place& place, const Property& property) {
    for (std::size_t i = 0; i < place.required && i < place.types.size(); ++i) {
        if (!property.hasType(place.types[i])) return false;
    }
    for (const char* type : place.notTypes) {
        if (property.hasType(type)) return false;
    }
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

// The name a card of the version does not use, where there is one.
std::string_view otherName(const Place& place, Version version) {
    if (!place.olderName) return {};
    return version == Version::V40 ? place.olderName : place.name;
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

std::string get(const Card& card, const Place& place) {
    const Property* property = findProperty(const_cast<Card&>(card), place);
    return property ? textAt(card, place, *property) : std::string();
}

std::string textAt(const Card& card, const Place& place, const Property& property) {
    if (place.component >= 0) return property.component(static_cast<std::size_t>(place.component));
    if (property.name == "TEL" && isTelUri(property, card.version)) return percentDecode(property.value().substr(4));
    return property.text();
}

void appendTextAt(std::u16string& out, const Card& card, const Place& place, const Property& property) {
    if (place.component >= 0) {
        unescapeInto(out, property.rawComponent(static_cast<std::size_t>(place.component)));
    } else if (property.name == "TEL" && isTelUri(property, card.version)) {
        platform::appendUtf8AsUtf16(out, percentDecode(property.value().substr(4)));
    } else {
        unescapeInto(out, property.value());
    }
}

PlaceFinder::PlaceFinder(std::vector<const Place*> places) : places_(std::move(places)) {
    if (places_.size() > kMostPlaces) throw std::logic_error("more places than a place finder holds");
    const auto typeBit = [this](std::string_view type) {
        auto known = std::find(types_.begin(), types_.end(), type);
        if (known == types_.end()) {
            if (types_.size() == 64) throw std::logic_error("more types than a place finder holds");
            known = types_.insert(types_.end(), type);
        }
        return std::uint64_t{1} << (known - types_.begin());
    };
    const auto readBy = [this](std::string_view name, Reader reader) {
        auto known = std::find_if(names_.begin(), names_.end(), [name](const NameReaders& n) { return n.name == name; });
        if (known == names_.end()) known = names_.insert(names_.end(), NameReaders{name, {}});
        known->readers.push_back(reader);
    };
    for (std::size_t i = 0; i < places_.size(); ++i) {
        const Place& place = *places_[i];
        std::uint64_t required = 0;
        std::uint64_t excluded = 0;
        for (std::size_t t = 0; t < place.required && t < place.types.size(); ++t) required |= typeBit(place.types[t]);
        for (const char* type : place.notTypes) excluded |= typeBit(type);
        required_.push_back(required);
        excluded_.push_back(excluded);
        readBy(place.name, Reader{i, false});
        if (place.olderName) readBy(place.olderName, Reader{i, true});
    }
}

// As findProperty: the occurrence among the properties of the version's
// name that have the types, else the same among those of the other name.
void PlaceFinder::find(const Card& card, std::vector<const Property*>& found) const {
    const std::size_t count = places_.size();
    // Per place: the matches seen so far and the one found, for its
    // version's name and, behind them, for the other name.
    found.assign(2 * count, nullptr);
    std::array<int, 2 * kMostPlaces> seen{};
    const bool v40 = card.version == Version::V40;
    for (const auto& property : card.properties) {
        const auto named =
            std::find_if(names_.begin(), names_.end(), [&](const NameReaders& n) { return n.name == property.name; });
        if (named == names_.end()) continue;
        // The types as hasType reads them, each parameter looked at once.
        std::uint64_t types = 0;
        for (const auto& parameter : property.parameters()) {
            if (parameter.name != "TYPE") continue;
            for (const auto& value : parameter.values) {
                for (std::size_t t = 0; t < types_.size(); ++t) {
                    if (equalsNoCase(value, types_[t])) types |= std::uint64_t{1} << t;
                }
            }
        }
        for (const Reader& reader : named->readers) {
            const std::size_t i = reader.place;
            if ((types & required_[i]) != required_[i] || (types & excluded_[i]) != 0) continue;
            // A 4.0 card reads a place's own name first, older cards the
            // older name, where the place has one.
            const bool versionsName = !places_[i]->olderName || reader.olderName != v40;
            const std::size_t slot = versionsName ? i : count + i;
            if (seen[slot]++ != places_[i]->occurrence) continue;
            found[slot] = &property;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!found[i]) found[i] = found[count + i];
    }
    found.resize(count);
}

namespace {

// Every property that holds the text or a later occurrence of it, in the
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
    if (text.empty() && place.emptied == Emptied::Removed && emptied == Emptied::Removed) {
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

void set(Card& card, const Place& place, std::string_view text, Emptied emptied) {
    // A place that reads as the text already is left as it stands.
    if (get(card, place) == text) return;
    if (place.component < 0) {
        setWhole(card, place, text, emptied);
    } else {
        setComponent(card, place, text);
    }
}

}  // namespace vcard
