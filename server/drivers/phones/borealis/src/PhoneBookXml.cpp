#include "borealis/PhoneBookXml.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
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

// The UTF-8 text a document is parsed in, which must outlive the document.
// Zero bytes follow the text, so that every eight bytes from any place in the
// text on may be looked at.
struct ParseBuffer {
    static constexpr std::size_t kPadding = 8;
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;  // of the text, without the padding
    std::span<const char> padded() const { return {bytes.get(), size + kPadding}; }
};

// The text is made UTF-8 here rather than by pugixml, whose conversion of
// UTF-16 takes twice as long as the parse itself, into a buffer that has room
// for the most the text can give and is not cleared first.
bool load(pugi::xml_document& document, std::u16string_view text, ParseBuffer& buffer, std::string& problem,
          unsigned options = kParseOptions) {
    const std::size_t room = 3 * text.size();
    buffer.bytes = std::make_unique_for_overwrite<char[]>(room + ParseBuffer::kPadding);
    buffer.size = platform::utf16ToUtf8(text, std::span(buffer.bytes.get(), room));
    std::fill_n(buffer.bytes.get() + buffer.size, ParseBuffer::kPadding, '\0');
    const pugi::xml_parse_result result =
        document.load_buffer_inplace(buffer.bytes.get(), buffer.size, options, pugi::encoding_utf8);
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
// A book holds thousands of items: pugixml walks the tree itself and hands
// over one node after the other, the values of an item are converted into
// one buffer that every item reuses, each property is found by its place in
// the schema's field list once for the whole book, and the entries enter
// the store together.
class PhoneBookItems : public pugi::xml_tree_walker {
public:
    // The texts of the document's nodes lie in parsed, or are texts of
    // pugixml's own.
    PhoneBookItems(DS::DataStore& store, std::span<const char> parsed)
        : store_(store), fields_(store.schema().fields()), parsed_(parsed) {
        for (std::size_t p = 0; p < kCount; ++p) {
            const auto found = std::find_if(fields_->begin(), fields_->end(),
                                            [&](const auto& field) { return field.first.str() == kProperties[p]; });
            if (found == fields_->end())
                throw std::runtime_error(std::string("No such field found: ") + kProperties[p]);
            place_[p] = static_cast<std::size_t>(found - fields_->begin());
        }
    }

    // Each node below the document, in document order. An item is open
    // until a node that is not below it comes: the nodes right below the
    // innermost open item are its fields, and an item found below another
    // (in one of its fields, say) is an item of its own.
    bool for_each(pugi::xml_node& node) override {
        const int level = depth();
        while (open_ > 0 && items_[open_ - 1].level >= level) finish();
        const char* name = node.name();
        if (open_ > 0 && items_[open_ - 1].level == level - 1) takeField(items_[open_ - 1], node, name);
        if (isNamed(name, "item") && node.type() == pugi::node_element) open(level);
        return true;
    }

    bool end(pugi::xml_node&) override {
        while (open_ > 0) finish();
        return true;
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

    // An item whose fields are still coming. Its texts are the first used
    // units of texts, which keeps its size from item to item; spans says
    // where each field's value lies.
    struct OpenItem {
        int level = 0;
        std::size_t slot = 0;  // its entry's place in made_
        std::u16string texts;
        std::size_t used = 0;
        DS::Entry::Spans spans;
        bool seenName = false, seenNumber = false, seenAnniversary = false, seenVip = false;
    };

    // The entry's place is kept in document order; the entry is made when
    // the item ends.
    void open(int level) {
        if (open_ == items_.size()) items_.emplace_back();
        OpenItem& item = items_[open_++];
        item.level = level;
        item.slot = made_.size();
        made_.emplace_back();
        item.used = 0;
        item.spans.resize(fields_->size());
        std::fill(item.spans.begin(), item.spans.end(), DS::Entry::Span{});
        item.seenName = item.seenNumber = item.seenAnniversary = item.seenVip = false;
    }

    void finish() {
        const OpenItem& item = items_[--open_];
        made_[item.slot] =
            std::make_shared<DS::Entry>(-1, fields_, std::u16string_view(item.texts.data(), item.used), item.spans);
    }

    // Only the first child of each name counts, as node.child(name) finds
    // it, and the first attribute of each name, as node.attribute(name)
    // finds it; the attributes are looked at in one pass, as that costs
    // fewer of pugixml's calls than finding each by its name.
    void takeField(OpenItem& item, const pugi::xml_node& child, const char* name) {
        if (!item.seenName && isNamed(name, "name")) {
            item.seenName = true;
            putText(item, child, Name);
        } else if (!item.seenNumber && isNamed(name, "number")) {
            item.seenNumber = true;
            putText(item, child, Number);
        } else if (!item.seenAnniversary && isNamed(name, "anniversary")) {
            item.seenAnniversary = true;
            bool seenDate = false, seenTime = false, seenSignal = false;
            for (pugi::xml_attribute a = child.first_attribute(); a && !(seenDate && seenTime && seenSignal);
                 a = a.next_attribute()) {
                const char* attribute = a.name();
                if (isNamed(attribute, "date")) {
                    takeAttribute(item, a, seenDate, AnniversaryDate);
                } else if (isNamed(attribute, "time")) {
                    takeAttribute(item, a, seenTime, AnniversaryTime);
                } else if (isNamed(attribute, "signal")) {
                    takeAttribute(item, a, seenSignal, AnniversarySignal);
                }
            }
        } else if (!item.seenVip && isNamed(name, "vip")) {
            item.seenVip = true;
            put(item, Vip, "true");
            bool seenSignal = false;
            for (pugi::xml_attribute a = child.first_attribute(); a && !seenSignal; a = a.next_attribute()) {
                if (isNamed(a.name(), "signal")) takeAttribute(item, a, seenSignal, VipSignal);
            }
        }
    }

    // The value of the element's first child node, if it has one. A text
    // that comes first in an element was kept as the element's value rather
    // than as a child node (a text is never empty).
    void putText(OpenItem& item, const pugi::xml_node& element, Property property) {
        if (const char* value = element.value(); *value) {
            put(item, property, value);
        } else if (const pugi::xml_node first = element.first_child()) {
            put(item, property, first.value());
        }
    }

    void takeAttribute(OpenItem& item, const pugi::xml_attribute& attribute, bool& seen, Property property) {
        if (!seen) put(item, property, attribute.value());
        seen = true;
    }

    // How many of the eight bytes from value on are ASCII before the first
    // that ends the text or is not ASCII. The lowest byte marked is that
    // first one (bytes after the text's end may be marked wrongly, never
    // a byte before it).
    static std::size_t leadingAscii(const char* value) {
        constexpr std::uint64_t kHighBits = 0x8080808080808080u, kOnes = 0x0101010101010101u;
        if constexpr (std::endian::native != std::endian::little) return 0;
        std::uint64_t eight;
        std::memcpy(&eight, value, sizeof eight);
        const std::uint64_t marked = (eight | ((eight - kOnes) & ~eight)) & kHighBits;
        return marked == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(marked)) / 8;
    }

    // Whether the eight bytes from value on lie in the parsed text or its
    // padding.
    bool liesInParsed(const char* value) const {
        const auto at = reinterpret_cast<std::uintptr_t>(value);
        const auto begin = reinterpret_cast<std::uintptr_t>(parsed_.data());
        return at >= begin && at - begin + 8 <= parsed_.size();
    }

    void put(OpenItem& item, Property property, const char* value) {
        // Most values are short, and ASCII or letters of two bytes: they
        // are converted here into the room the buffer has, without being
        // measured first; what is left from the first other byte on goes
        // through the whole conversion.
        std::size_t at = item.used;
        const std::size_t room = item.texts.size();
        char16_t* const units = item.texts.data();
        while (at < room) {
            if (at + 8 <= room && liesInParsed(value)) {
                const std::size_t ascii = leadingAscii(value);
                for (std::size_t k = 0; k < ascii; ++k) units[at + k] = static_cast<unsigned char>(value[k]);
                at += ascii;
                value += ascii;
                if (ascii == 8) continue;
            }
            // A word that stopped early leaves room for the byte it stopped at.
            const unsigned char byte = static_cast<unsigned char>(*value);
            if (byte - 1u < 0x7Fu) {
                units[at++] = byte;
                ++value;
                continue;
            }
            // A lead byte C2-DF and one continuation byte are always a whole
            // character; the NUL ends the text before a missing one.
            if (byte < 0xC2 || byte > 0xDF) break;
            const unsigned char next = static_cast<unsigned char>(value[1]);
            if ((next & 0xC0) != 0x80) break;
            units[at++] = static_cast<char16_t>(((byte & 0x1F) << 6) | (next & 0x3F));
            value += 2;
        }
        if (*value != '\0') {
            const std::string_view rest(value);
            if (room - at < rest.size()) item.texts.resize(std::max(2 * room, at + rest.size()));
            at += platform::utf8ToUtf16(rest, std::span(item.texts).subspan(at));
        }
        item.spans[place_[property]] = {static_cast<std::uint32_t>(item.used),
                                        static_cast<std::uint32_t>(at - item.used)};
        item.used = at;
    }

    DS::DataStore& store_;
    const std::shared_ptr<const DS::FieldList> fields_;
    const std::span<const char> parsed_;
    std::array<std::size_t, kCount> place_{};
    // The open items, innermost last: the first open_ of items_, whose
    // buffers are kept for the items to come.
    std::vector<OpenItem> items_;
    std::size_t open_ = 0;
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
    ParseBuffer buffer;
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
    ParseBuffer buffer;
    pugi::xml_document document;
    std::string problem;
    if (!load(document, text, buffer, problem, kPhoneBookParseOptions)) {
        throw CommandException("The phone book is no well-formed XML: " + problem, kErrorDownload);
    }
    PhoneBookItems items(store, buffer.padded());
    document.traverse(items);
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
