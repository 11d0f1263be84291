#include "borealis/PhoneBookXml.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <pugixml.hpp>

#include "borealis/CommandException.h"
#include "comm/TextConversion.h"
#include "temporary_storage/StoreXml.h"

using comm::Utf8ToWide;

namespace borealis {
namespace {

constexpr unsigned kParseOptions = pugi::parse_default & ~pugi::parse_doctype;
constexpr std::uint16_t kLive = DS::Unchanged | DS::Modified | DS::New;

std::u16string fromUtf8(const char* text) { return Utf8ToWide(text); }

// The text of the child's first child node; none when either is missing.
std::optional<std::string> childText(const pugi::xml_node& node, const char* name) {
    const pugi::xml_node child = node.child(name);
    if (!child || !child.first_child()) return std::nullopt;
    return std::string(child.first_child().value());
}

bool load(pugi::xml_document& document, std::u16string_view text, std::string& problem) {
    // pugixml takes the UTF-16 text as it is and keeps it as UTF-8.
    const pugi::xml_parse_result result =
        document.load_buffer(text.data(), text.size() * sizeof(char16_t), kParseOptions, pugi::encoding_utf16);
    if (!result) problem = std::string(result.description()) + " at offset " + std::to_string(result.offset);
    return static_cast<bool>(result);
}

void appendValue(std::string& card, const std::optional<std::u16string>& value) {
    if (value) temporary_storage::appendStoreValue(*value, card);
}

}  // namespace

void registerBorealisSchema(DS::DataStore& store) {
    DS::Schema& schema = store.schema();
    if (schema.types().has(kValueType)) return;
    schema.types().add(kValueType, u"", kValueTypeMaxLength);
    for (const char* property : kProperties) schema.addField(property, kValueType);
}

std::vector<Handset> parseDeviceListXml(std::u16string_view text) {
    pugi::xml_document document;
    std::string problem;
    if (!load(document, text, problem)) {
        throw CommandException("The device list is no well-formed XML: " + problem, kErrorServer);
    }
    std::vector<Handset> handsets;
    for (const pugi::xpath_node& found : document.select_nodes("//handset")) {
        const auto number = childText(found.node(), "intnum");
        const auto name = childText(found.node(), "name");
        if (!number || !name) throw CommandException("Invalid pointer: a handset without intnum or name", kErrorServer);
        handsets.push_back({fromUtf8(name->c_str()), *number});
    }
    return handsets;
}

int readPhoneBook(std::u16string_view text, DS::DataStore& store) {
    pugi::xml_document document;
    std::string problem;
    if (!load(document, text, problem)) {
        throw CommandException("The phone book is no well-formed XML: " + problem, kErrorDownload);
    }
    // Each entry enters the store with all its values at once, the values
    // found by their place in the schema's field list.
    const auto fields = store.schema().fields();
    constexpr std::size_t kCount = std::size(kProperties);
    std::array<std::size_t, kCount> place{};
    for (std::size_t p = 0; p < kCount; ++p) {
        const auto found = std::find_if(fields->begin(), fields->end(),
                                        [&](const auto& field) { return field.first.str() == kProperties[p]; });
        if (found == fields->end()) throw std::runtime_error(std::string("No such field found: ") + kProperties[p]);
        place[p] = static_cast<std::size_t>(found - fields->begin());
    }
    std::array<std::u16string, kCount> values;
    DS::Entry::TextViews views(fields->size());
    auto take = [&](std::size_t p, const char* value) {
        values[p] = fromUtf8(value);
        views[place[p]] = values[p];
    };
    int count = 0;
    for (const pugi::xpath_node& found : document.select_nodes("//item")) {
        const pugi::xml_node item = found.node();
        std::fill(views.begin(), views.end(), std::nullopt);
        if (const auto name = childText(item, "name")) take(0, name->c_str());
        if (const auto number = childText(item, "number")) take(1, number->c_str());
        if (const pugi::xml_node anniversary = item.child("anniversary")) {
            if (const auto date = anniversary.attribute("date")) take(2, date.value());
            if (const auto time = anniversary.attribute("time")) take(3, time.value());
            if (const auto signal = anniversary.attribute("signal")) take(4, signal.value());
        }
        if (const pugi::xml_node vip = item.child("vip")) {
            take(5, "true");
            if (const auto signal = vip.attribute("signal")) take(6, signal.value());
        }
        store.newEntry(*fields, views);
        ++count;
    }
    return count;
}

std::string buildCard(const DS::DataStore& store, int& count) {
    std::vector<DS::EntryPtr> entries;
    store.entries(entries, kLive);
    std::string card =
        "<?xml version = \"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<card type=\"phonebook\" replace=\"yes\">\r\n"
        "\t<items>\r\n";
    DS::FieldList fields;
    for (const char* property : kProperties) fields.emplace_back(DS::Name(property), DS::Name(kValueType));
    DS::Entry::Texts texts;
    for (const auto& entry : entries) {
        entry->getTexts(fields, texts);
        const auto& [name, number, date, time, signal, vip, vipSignal] =
            std::tie(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5], texts[6]);
        card += "\t\t<item>\r\n\t\t\t<name>";
        appendValue(card, name);
        card += "</name>\r\n\t\t\t<number>";
        appendValue(card, number);
        card += "</number>\r\n\t\t\t<anniversary date=\"";
        appendValue(card, date);
        card += "\" time=\"";
        appendValue(card, time);
        card += "\" signal=\"";
        appendValue(card, signal);
        card += "\"/>\r\n";
        if (vip && !vip->empty()) {
            if (vipSignal && !vipSignal->empty()) {
                card += "\t\t\t<vip signal=\"";
                appendValue(card, vipSignal);
                card += "\"/>\r\n";
            } else {
                card += "\t\t\t<vip/>\r\n";
            }
        }
        card += "\t\t</item>\r\n";
    }
    card += "\t</items>\r\n</card>\r\n";
    count = static_cast<int>(entries.size());
    return card;
}

}  // namespace borealis
