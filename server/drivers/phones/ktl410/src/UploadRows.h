// The rows an upload writes, one entry at a time: the entry's values are
// read in one visit under its lock, at most the 25 bytes written of each,
// and its row is written straight into the caller's memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Entry.h"
#include "ktl410/TransferCsv.h"

namespace ktl {

class UploadRows {
public:
    // Fields are those of the entries' schema.
    UploadRows(const KTLColumns& columns, const DS::FieldList& fields);
    // Values point into the rooms.
    UploadRows(const UploadRows&) = delete;
    UploadRows& operator=(const UploadRows&) = delete;

    // The entry's "Index", or false when it has none; throws
    // "boost::bad_lexical_cast at convertTypes" for one that is no number.
    bool index(const DS::Entry& entry, int& index);
    // Reads the entry's values and its "Index"; false when it has neither a
    // "Last Name" nor a "First Name", and then it has no row.
    bool read(const DS::Entry& entry);
    // The "Index" of the entry read last: None, or Bad for one that is no
    // number.
    enum class IndexRead { None, Number, Bad };
    IndexRead readIndex(int& index);
    // The most bytes that write touches.
    std::size_t rowBound() const { return rowBound_; }
    // Writes the row of the entry read last and returns where it ends.
    char* write(char* out) const;

private:
    // A value's room, copied whole: its bytes, then zeros where its quotes
    // are looked for a word at a time, or whatever was there before.
    static constexpr std::size_t kSlot = 32;
    static_assert(kSlot >= kWrittenValueBytes && kSlot % 8 == 0);
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    struct Value {
        const char* bytes = nullptr;  // kSlot of them
        std::uint8_t length = 0;
        bool quoted = false;
    };

    static bool needsQuotes(const Value& value);
    bool indexNumber(int& index);
    void readIndexText(std::u16string_view text);

    std::vector<std::size_t> columnOf_;  // by field
    DS::FieldList indexField_;  // none or "Index"
    std::size_t indexPosition_ = kNone;  // in the fields
    enum class ReadIndex { None, Number, Text };  // of the entry read last
    ReadIndex readIndex_ = ReadIndex::None;
    int readNumber_ = 0;
    std::size_t lastName_ = kNone;
    std::size_t firstName_ = kNone;
    const DS::FieldList& fields_;
    std::vector<char> slots_;  // kSlot a column: the values of the entry read last, then the nulls
    std::vector<Value> nulls_;  // by column: what a null value is written as
    std::vector<Value> values_;  // of the entry read last
    std::size_t rowBound_ = 0;
    std::u16string index_;
    std::string narrowIndex_;
};

}  // namespace ktl
