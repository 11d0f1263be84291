// The simulated handset's phone book, kept in a text file that a test or a
// person can read: a title line "Index", TAB, the column names, then one
// line per entry with its index and its fields, TAB-separated, UTF-8.
// Backslash, CR and LF inside a field are written as \\, \r and \n.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace handsetsim {

using Fields = std::vector<std::u16string>;

class PhoneBook {
public:
    // Loads the file when it exists; an empty path keeps the book in memory.
    // Throws std::runtime_error saying why a file that is there cannot be
    // used: a book it could not read is never replaced by an empty one.
    PhoneBook(std::filesystem::path file, std::vector<std::string> columns);

    const std::vector<std::string>& columns() const { return columns_; }
    std::size_t size() const { return entries_.size(); }
    const std::map<std::uint16_t, Fields>& entries() const { return entries_; }
    std::optional<Fields> get(std::uint16_t index) const;

    // A change stays only when the file took it (a file that cannot be
    // written is said on the error output): the new entry's index, or
    // nothing; false for no such entry or a file that refused the change.
    std::optional<std::uint16_t> add(const Fields& fields);
    bool replace(std::uint16_t index, const Fields& fields);
    bool remove(std::uint16_t index);

    // Reads the file of the given columns.
    static std::map<std::uint16_t, Fields> readFile(const std::filesystem::path& file,
                                                    const std::vector<std::string>& columns);

private:
    // The whole book, written atomically: the file is either the old one or
    // the new one, never a part of it.
    bool save() const;

    std::filesystem::path file_;
    std::vector<std::string> columns_;
    std::map<std::uint16_t, Fields> entries_;
};

}  // namespace handsetsim
