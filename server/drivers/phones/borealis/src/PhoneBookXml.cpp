#include "borealis/PhoneBookXml.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <pugixml.hpp>

#include "borealis/CommandException.h"
#include "comm/TextConversion.h"
#include "platform/text.h"
#include "temporary_storage/StoreXml.h"

using comm::Utf8ToWide;

namespace borealis {
namespace {

constexpr unsigned kParseOptions = pugi::parse_default & ~pugi::parse_doctype;
// A phone book's many short texts are kept as the values of their elements
// rather than as nodes of their own (see PhoneBookItems::putText).
constexpr unsigned kPhoneBookParseOptions = kParseOptions | pugi::parse_embed_pcdata;
constexpr std::uint16_t kLive = DS::Unchanged | DS::Modified | DS::New;

std::u16string fromUtf8(const char* text) { return Utf8ToWide(text); }

// The text of the child's first child node; none when either is missing.
std::optional<std::string> childText(const pugi::xml_node& node, const char* name) {
    const pugi::xml_node child = node.child(name);
    if (!child || !child.first_child()) return std::nullopt;
    return std::string(child.first_child().value());
}

// The document is parsed in buffer, which must outlive it. The text is made
// UTF-8 here rather than by pugixml, whose conversion of UTF-16 takes twice
// as long as the parse itself.
bool load(pugi::xml_document& document, std::u16string_view text, std::string& buffer, std::string& problem,
          unsigned options = kParseOptions) {
    buffer = platform::utf16ToUtf8(text);
    const pugi::xml_parse_result result =
        document.load_buffer_inplace(buffer.data(), buffer.size(), options, pugi::encoding_utf8);
    if (!result) problem = std::string(result.description()) + " at offset " + std::to_string(result.offset);
    return static_cast<bool>(result);
}

void appendValue(std::string& card, const std::optional<std::u16string>& value) {
    if (value) temporary_storage::appendStoreValue(*value, card);
}

// Most names differ from the wanted one in their first letter: this is
// decided there, without a call.
bool isNamed(const char* name, std::string_view wanted) {
    for (const char c : wanted) {
        if (*name++ != c) return false;
    }
    return *name == '\0';
}

// Makes an entry of every element "item" of a phone book, at any depth and in
// document order (as "//item" selects them), with all its values at once.
// A book holds thousands of items, so an item's values are converted into one
// buffer that every item reuses, each property is found by its place in the
// schema's field list once for the whole book, and the entries enter the
// store together.
class PhoneBookItems {
public:
    explicit PhoneBookItems(DS::DataStore& store) : store_(store), fields_(store.schema().fields()) {
        for (std::size_t p = 0; p < kCount; ++p) {
            const auto found = std::find_if(fields_->begin(), fields_->end(),
                                            [&](const auto& field) { return field.first.str() == kProperties[p]; });
            if (found == fields_->end())
                throw std::runtime_error(std::string("No such field found: ") + kProperties[p]);
            place_[p] = static_cast<std::size_t>(found - fields_->begin());
        }
        views_.resize(fields_->size());
    }

    // Visits the nodes below root in document order. An item's children were
    // looked at when it was taken: the walk goes below it only where one of
    // them may hold an item, so that a plain item's children are not
    // visited a second time.
    void takeAll(const pugi::xml_node& root) {
        pugi::xml_node node = root.first_child();
        while (node) {
            bool below = true;
            if (isNamed(node.name(), "item") && node.type() == pugi::node_element) below = take(node);
            if (const pugi::xml_node first = below ? node.first_child() : pugi::xml_node()) {
                node = first;
                continue;
            }
            while (node != root && !node.next_sibling()) node = node.parent();
            if (node == root) break;
            node = node.next_sibling();
        }
    }

    // Enters the entries made so far into the store; answers how many.
    int enter() {
        const auto count = static_cast<int>(made_.size());
        store_.enterNew(made_);
        return count;
    }

private:
    enum Property : std::size_t { Name, Number, AnniversaryDate, AnniversaryTime, AnniversarySignal, Vip, VipSignal };
    static constexpr std::size_t kCount = std::size(kProperties);
    struct Span {
        std::size_t begin;
        std::size_t length;
    };

    // Only the first child of each name counts, as node.child(name) finds it;
    // a text is its first child node's value. Answers whether a child may
    // hold an item: one that is an item itself or has children of its own.
    bool take(const pugi::xml_node& item) {
        texts_.clear();
        spans_.fill(std::nullopt);
        bool seenName = false, seenNumber = false, seenAnniversary = false, seenVip = false;
        bool below = false;
        for (pugi::xml_node child = item.first_child(); child; child = child.next_sibling()) {
            const char* name = child.name();
            if (!seenName && isNamed(name, "name")) {
                seenName = true;
                putText(child, Name);
            } else if (!seenNumber && isNamed(name, "number")) {
                seenNumber = true;
                putText(child, Number);
            } else if (!seenAnniversary && isNamed(name, "anniversary")) {
                seenAnniversary = true;
                bool seenDate = false, seenTime = false, seenSignal = false;
                for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute()) {
                    takeAttribute(a, "date", seenDate, AnniversaryDate);
                    takeAttribute(a, "time", seenTime, AnniversaryTime);
                    takeAttribute(a, "signal", seenSignal, AnniversarySignal);
                }
            } else if (!seenVip && isNamed(name, "vip")) {
                seenVip = true;
                put(Vip, "true");
                bool seenSignal = false;
                for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute()) {
                    takeAttribute(a, "signal", seenSignal, VipSignal);
                }
            }
            below = below || isNamed(name, "item") || child.first_child();
        }
        // The views are made once every text is in: the buffer may move while it grows.
        std::fill(views_.begin(), views_.end(), std::nullopt);
        for (std::size_t p = 0; p < kCount; ++p) {
            if (spans_[p]) views_[place_[p]] = std::u16string_view(texts_).substr(spans_[p]->begin, spans_[p]->length);
        }
        made_.push_back(std::make_shared<DS::Entry>(-1, fields_, *fields_, views_));
        return below;
    }

    // The value of the element's first child node, if it has one. A text
    // that comes first in an element was kept as the element's value rather
    // than as a child node (a text is never empty).
    void putText(const pugi::xml_node& element, Property property) {
        if (const char* value = element.value(); *value) {
            put(property, value);
        } else if (const pugi::xml_node first = element.first_child()) {
            put(property, first.value());
        }
    }

    // The first attribute of the name counts, as node.attribute(name) finds it.
    void takeAttribute(const pugi::xml_attribute& attribute, std::string_view name, bool& seen, Property property) {
        if (seen || !isNamed(attribute.name(), name)) return;
        seen = true;
        put(property, attribute.value());
    }

    void put(Property property, const char* value) {
        const std::size_t begin = texts_.size();
        platform::appendUtf8AsUtf16(texts_, value);
        spans_[property] = Span{begin, texts_.size() - begin};
    }

    DS::DataStore& store_;
    const std::shared_ptr<const DS::FieldList> fields_;
    std::array<std::size_t, kCount> place_{};
    std::u16string texts_;
    std::array<std::optional<Span>, kCount> spans_;
    DS::Entry::TextViews views_;
    std::vector<DS::EntryPtr> made_;
};

}  // namespace

void registerBorealisSchema(DS::DataStore& store) {
    DS::Schema& schema = store.schema();
    if (schema.types().has(kValueType)) return;
    schema.types().add(kValueType, u"", kValueTypeMaxLength);
    for (const char* property : kProperties) schema.addField(property, kValueType);
}

std::vector<Handset> parseDeviceListXml(std::u16string_view text) {
    std::string buffer;
    pugi::xml_document document;
    std::string problem;
    if (!load(document, text, buffer, problem)) {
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
    std::string buffer;
    pugi::xml_document document;
    std::string problem;
    if (!load(document, text, buffer, problem, kPhoneBookParseOptions)) {
        throw CommandException("The phone book is no well-formed XML: " + problem, kErrorDownload);
    }
    PhoneBookItems items(store);
    items.takeAll(document);
    return items.enter();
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
