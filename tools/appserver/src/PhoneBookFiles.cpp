/*
 * Reads and writes phone books as lists of strings, each string being the XML text of one item
 * element. The items of a stored book or of an uploaded card are cut out by parsing, and put
 * together again by plain concatenation between fixed tags. A text that cannot be parsed is
 * reported by an exception.
 */
#include "appserver/PhoneBookFiles.h"

#include <fstream>
#include <iterator>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>

#include "platform/replacement_file.h"

namespace appserver {
namespace {

// No DOCTYPE is looked at: nothing from outside the text is ever loaded.
constexpr unsigned kParseOptions = pugi::parse_default & ~pugi::parse_doctype;

pugi::xml_document parse(const std::string& text, const std::string& what) {
    pugi::xml_document document;
    // load_buffer parses a copy of its own, so the document may outlive the text.
    const pugi::xml_parse_result result = document.load_buffer(text.data(), text.size(), kParseOptions,
                                                              pugi::encoding_utf8);
    if (!result) throw std::runtime_error(what + " is no well-formed XML: " + result.description());
    return document;
}

std::string elementText(const pugi::xml_node& node) {
    std::ostringstream out;
    // Raw format adds no indentation or line breaks, and special characters are escaped again:
    // "&amp;" comes out as "&amp;".
    node.print(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

std::vector<std::string> itemsOf(const pugi::xml_node& parent) {
    std::vector<std::string> items;
    for (const pugi::xml_node& item : parent.children("item")) items.push_back(elementText(item));
    return items;
}

}  // namespace

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> readPhoneBookItems(const std::filesystem::path& file) {
    std::error_code error;
    // A book that was never written counts as empty, while one that is there but malformed throws.
    if (!std::filesystem::exists(file, error)) return {};
    const pugi::xml_document document = parse(readText(file), file.string());
    return itemsOf(document.child("phonebook"));
}

std::string phoneBookDocument(const std::vector<std::string>& items, std::size_t begin, std::size_t end) {
    std::string text = R"(<?xml version="1.0" encoding="UTF-8"?><phonebook>)";
    // An end past the list is cut off: with 250 items, 200 to 300 gives the last 50. A begin past
    // it gives an empty phonebook element. Items go in unescaped, so they must already be XML
    // text.
    for (std::size_t i = begin; i < end && i < items.size(); ++i) text += items[i];
    text += "</phonebook>";
    return text;
}

std::vector<std::string> cardItems(const std::string& card) {
    const pugi::xml_document document = parse(card, "the card");
    const pugi::xml_node root = document.child("card");
    // A missing attribute reads as "", so a card without a type is refused here too.
    if (!root || std::string(root.attribute("type").value()) != "phonebook") {
        throw std::runtime_error("the card is no phone-book card");
    }
    return itemsOf(root.child("items"));
}

void writePhoneBook(const std::filesystem::path& file, const std::vector<std::string>& items) {
    platform::replaceFile(file, phoneBookDocument(items, 0, items.size()));
}

}  // namespace appserver
