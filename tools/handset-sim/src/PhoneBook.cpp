/*
 * Keeps numbered entries of text fields in memory and mirrors them in a tab-separated UTF-8 file
 * under a title line. The constructor loads the file; add, replace and remove change the map
 * first, then call save, which writes the whole book anew, and they undo the change when save
 * returns false, so the map does not run ahead of the file. With an empty path the book lives in
 * memory alone.
 */
#include "handsetsim/PhoneBook.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "comm/TextConversion.h"
#include "platform/replacement_file.h"

using comm::Utf8ToWide;
using comm::WideToUtf8;

namespace handsetsim {
namespace {

// The backslash is escaped as well as the line breaks; otherwise a text holding a backslash and an
// n would come back from unescape as a line break.
std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to combine with and is kept; the test also keeps
        // the read of the next character in range.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
    }
    return out;
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(line);
    while (std::getline(stream, part, '\t')) parts.push_back(part);
    // getline yields no part after a final tab, so "1\tAnna\t" would give two parts instead of
    // three, and readFile would refuse an entry whose last field is empty.
    if (!line.empty() && line.back() == '\t') parts.emplace_back();
    return parts;
}

std::string titleLine(const std::vector<std::string>& columns) {
    std::string line = "Index";
    for (const auto& column : columns) line += "\t" + column;
    return line;
}

}  // namespace

PhoneBook::PhoneBook(std::filesystem::path file, std::vector<std::string> columns)
    : file_(std::move(file)), columns_(std::move(columns)) {
    if (file_.empty()) return;
    std::error_code ec;
    const auto status = std::filesystem::status(file_, ec);
    // A missing file is no error: the book starts empty, and the first change that is saved
    // creates the file.
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw std::runtime_error("cannot read the phone book " + file_.string() + ": " + ec.message());
    if (std::filesystem::is_directory(status))
        throw std::runtime_error("the phone book " + file_.string() + " is a folder");
    if (std::filesystem::exists(status)) entries_ = readFile(file_, columns_);
}

std::map<std::uint16_t, Fields> PhoneBook::readFile(const std::filesystem::path& file,
                                                    const std::vector<std::string>& columns) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the phone book " + file.string() + ": " + std::strerror(errno));
    std::string line;
    // The titles must match exactly, in order too, because fields are stored by position and not
    // by name.
    if (!std::getline(in, line) || line != titleLine(columns))
        throw std::runtime_error("phone book " + file.string() + " does not have the handset's columns");
    std::map<std::uint16_t, Fields> entries;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        auto parts = splitTabs(line);
        if (parts.size() != columns.size() + 1)
            throw std::runtime_error("phone book line with a wrong number of fields: " + line);
        Fields fields;
        for (std::size_t i = 1; i < parts.size(); ++i) fields.push_back(Utf8ToWide(unescape(parts[i])));
        // If an index occurs twice, the later line wins.
        entries[static_cast<std::uint16_t>(std::stoul(parts[0]))] = std::move(fields);
    }
    return entries;
}

bool PhoneBook::save() const {
    if (file_.empty()) return true;
    // Everything that can fail is inside: a change is taken back on any
    // failure, a text that cannot be written as well as a refusing file.
    try {
        std::string text = titleLine(columns_) + "\n";
        for (const auto& [index, fields] : entries_) {
            text += std::to_string(index);
            for (const auto& field : fields) text += "\t" + escape(WideToUtf8(field));
            text += "\n";
        }
        platform::replaceFile(file_, text);
        return true;
    } catch (const std::exception& e) {
        std::cerr << "handset-sim: cannot save the phone book " << file_.string() << ": " << e.what() << std::endl;
        return false;
    }
}

std::optional<Fields> PhoneBook::get(std::uint16_t index) const {
    auto it = entries_.find(index);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

// Each change is made in the book in place and taken back when the file
// refuses it: copying the book for every change made an upload of n entries
// cost n squared.
std::optional<std::uint16_t> PhoneBook::add(const Fields& fields) {
    // The lowest free index; without gaps that is the one after the last.
    std::uint16_t index = 1;
    // Keys are sorted, so for entries numbered from 1 the count equals the last key when there is
    // no gap: 1, 2, 3 gives 4 at once, while 1, 3 goes through the loop and gives 2.
    if (!entries_.empty() && entries_.size() == entries_.rbegin()->first)
        index = static_cast<std::uint16_t>(entries_.size() + 1);
    while (entries_.count(index)) ++index;
    const auto added = entries_.emplace(index, fields).first;
    if (save()) return index;
    entries_.erase(added);
    return std::nullopt;
}

bool PhoneBook::replace(std::uint16_t index, const Fields& fields) {
    auto it = entries_.find(index);
    if (it == entries_.end()) return false;
    Fields previous = std::exchange(it->second, fields);
    if (save()) return true;
    it->second = std::move(previous);
    return false;
}

bool PhoneBook::remove(std::uint16_t index) {
    // extract takes the node out without destroying it, so a failed save can put the same entry
    // back.
    auto removed = entries_.extract(index);
    if (removed.empty()) return false;
    if (save()) return true;
    entries_.insert(std::move(removed));
    return false;
}

}  // namespace handsetsim
