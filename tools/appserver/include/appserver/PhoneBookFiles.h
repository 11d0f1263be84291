// The stand-in's files: phone books as XML documents of <item> elements,
// the form in which the server hands them over and takes them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace appserver {

// The items of a phone-book file, each as the UTF-8 text of its element;
// none for a missing file. Throws std::runtime_error for a file that
// cannot be read or is no well-formed XML.
std::vector<std::string> readPhoneBookItems(const std::filesystem::path& file);

// The phone-book document holding the items.
std::string phoneBookDocument(const std::vector<std::string>& items, std::size_t begin, std::size_t end);

// The items of an upload card (UTF-8); std::runtime_error when it is no
// phone-book card.
std::vector<std::string> cardItems(const std::string& card);

// Replaces the file by one holding the items: the old file or the new one
// is there, whenever the writing stops.
void writePhoneBook(const std::filesystem::path& file, const std::vector<std::string>& items);

// The file's bytes; std::runtime_error when it cannot be read.
std::string readText(const std::filesystem::path& file);

}  // namespace appserver
