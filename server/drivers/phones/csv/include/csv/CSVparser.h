// Reads and writes delimited text: rows of fields, with configurable field
// and row delimiters, quotes and edge characters. One template, instanced
// for narrow and for UTF-16 texts.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class CSVparserException : public std::runtime_error {
public:
    explicit CSVparserException(const std::string& what) : std::runtime_error(what) {}
};

enum CSVrowEndMode : std::int32_t {
    // Writing: the first row delimiter follows the last row too. Reading: a
    // row delimiter at the very end starts one more (empty) row.
    WriteFinalRowDelimiter = 1,
    // Writing: nothing follows the last row. Reading: as above.
    NoFinalRowDelimiter = 2,
    // Writing: nothing follows the last row. Reading: a row delimiter at the
    // very end ends the text.
    AcceptFinalRowDelimiter = 3,
};

template <class Char>
class CSVparser {
public:
    using String = std::basic_string<Char>;
    using List = std::vector<String>;
    using Row = std::vector<String>;

    // Each text becomes a list of exactly that one text, even when empty.
    CSVparser(const String& fieldDelimiter, const String& rowDelimiter, const String& quote, const String& edge,
              std::int32_t fieldCount, CSVrowEndMode mode);
    CSVparser(const List& fieldDelimiters, const List& rowDelimiters, const List& quotes, const List& edges,
              std::int32_t fieldCount, CSVrowEndMode mode);

    void setDelimiters(const List& fieldDelimiters, const List& rowDelimiters, const List& quotes, const List& edges);

    // Appends the rows of the text to those already held.
    void parse(const String& text);
    Row getRow(std::size_t index) const;
    // The same row without a copy, valid until the rows change.
    const Row& rowAt(std::size_t index) const;
    void addRow(const Row& row);
    std::size_t rowCount() const { return rows_.size(); }
    void clear() { rows_.clear(); }
    // Appends the held rows to the output.
    void write(String& output) const;
    // Appends one row as write() would write it held alone, without holding
    // it: a writer of many rows need not copy each one in.
    void writeRow(const Row& row, String& output) const;

private:
    using View = std::basic_string_view<Char>;

    std::size_t matchAt(const List& list) const;
    void skip(std::size_t length);
    bool mayStartToken(Char c) const;
    std::size_t ordinaryRun() const;
    String readField();
    Row readRow();
    [[noreturn]] void fail(const char* message) const;
    bool needsQuotes(const String& field) const;
    void writeFields(const Row& row, String& output) const;
    bool isSpecial(Char c) const;

    CSVrowEndMode mode_;
    std::vector<Row> rows_;
    std::int32_t fieldCount_;
    List fieldDelimiters_;
    List rowDelimiters_;
    List quotes_;
    List edges_;
    bool anyEdge_ = false;  // a field's ends need looking at
    // Every character of a delimiter or quote: a field holding none of
    // them is written as it is.
    String specials_;
    std::array<bool, 256> byteSpecial_{};  // units below 256
    // The first characters of the delimiters and quotes (units above 255 in
    // starters_): a run of other
    // characters is copied into a field in one piece.
    String starters_;
    std::array<bool, 256> byteStarter_{};
    // The text being parsed, valid only during parse().
    View input_;
    std::size_t position_ = 0;
};

using NarrowCSVparser = CSVparser<char>;
using WideCSVparser = CSVparser<char16_t>;

extern template class CSVparser<char>;
extern template class CSVparser<char16_t>;
