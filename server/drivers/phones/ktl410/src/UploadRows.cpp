#include "UploadRows.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "comm/TextConversion.h"

namespace ktl {
namespace {

// The transfer file's rows as transferRowWriter() writes them: a field
// holding a delimiter, CR, LF or the quote goes in quotes, with each quote
// in it doubled.
constexpr char kFieldDelimiter = ',';
constexpr char kQuote = '"';
constexpr std::string_view kRowDelimiter = "\r\n";

// Eight bytes in one word, the first lowest.
static_assert(std::endian::native == std::endian::little);
constexpr std::uint64_t kBytes = 0x0101010101010101;

// Whether any byte is zero: a zero byte borrows its top bit, and only a zero
// one does so first.
constexpr std::uint64_t anyZero(std::uint64_t bytes) { return (bytes - kBytes) & ~bytes & (kBytes * 0x80); }

constexpr std::uint64_t anyOf(std::uint64_t bytes, char c) {
    return anyZero(bytes ^ (kBytes * static_cast<unsigned char>(c)));
}

}  // namespace

UploadRows::UploadRows(const KTLColumns& columns, const DS::FieldList& fields)
    : columnOf_(fields.size(), kNone), fields_(fields), slots_(2 * columns.size() * kSlot, '\0'),
      values_(columns.size()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& name = fields[i].first.str();
        for (std::size_t k = 0; k < columns.size(); ++k) {
            if (name == columns[k].first) columnOf_[i] = k;
        }
        if (name == kIndexProperty) indexField_.push_back(fields[i]);
    }
    nulls_.resize(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (columns[k].first == kLastNameProperty) lastName_ = k;
        if (columns[k].first == kFirstNameProperty) firstName_ = k;
        const std::string null = transferValue(std::nullopt, columns[k].first == kDefaultDialProperty);
        char* slot = slots_.data() + (columns.size() + k) * kSlot;
        std::copy(null.begin(), null.end(), slot);
        nulls_[k] = {slot, static_cast<std::uint8_t>(null.size()), false};
        nulls_[k].quoted = needsQuotes(nulls_[k]);
    }
    // Every value quoted with nothing but quotes in it, and the room the
    // last one is copied with.
    rowBound_ = columns.size() * (2 * kWrittenValueBytes + 3) + kRowDelimiter.size() + kSlot;
}

// Values as the file holds them have neither CR nor LF: of what the writer
// quotes for, only the delimiter and the quote are left to look for.
bool UploadRows::needsQuotes(const Value& value) {
    std::uint64_t found = 0;
    for (std::size_t i = 0; i < value.length; i += 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, value.bytes + i, sizeof bytes);
        found |= anyOf(bytes, kFieldDelimiter) | anyOf(bytes, kQuote);
    }
    return found != 0;
}

bool UploadRows::index(const DS::Entry& entry, int& index) {
    bool indexed = false;
    entry.forEachText(indexField_, [&](std::size_t, std::u16string_view text) {
        index_.assign(text);
        indexed = true;
    });
    if (!indexed) return false;
    // Indexes are mostly plain digits, read without a conversion of the text.
    const bool plain = std::all_of(index_.begin(), index_.end(), [](char16_t c) { return c != u'\0' && c < 0x80; });
    if (!plain) {
        index = convertTypes(toAnsiString(index_));
        return true;
    }
    narrowIndex_.assign(index_.begin(), index_.end());
    index = convertTypes(narrowIndex_);
    return true;
}

bool UploadRows::read(const DS::Entry& entry) {
    std::copy(nulls_.begin(), nulls_.end(), values_.begin());
    bool named = false;
    entry.forEachText(fields_, [&](std::size_t i, std::u16string_view text) {
        const std::size_t k = columnOf_[i];
        if (k == kNone) return;
        char* slot = slots_.data() + k * kSlot;
        std::memset(slot, 0, kSlot);
        values_[k] = {slot, static_cast<std::uint8_t>(transferValue(text, slot)), false};
        named |= k == lastName_ || k == firstName_;
    });
    for (std::size_t k = 0; k < values_.size(); ++k) {
        if (values_[k].bytes != nulls_[k].bytes) values_[k].quoted = needsQuotes(values_[k]);
    }
    return named;
}

// Each plain value is copied with its whole room, which is quicker than
// copying as many bytes as it holds; what lies beyond the value is
// overwritten by what follows or left beyond the row.
char* UploadRows::write(char* out) const {
    for (std::size_t k = 0; k < values_.size(); ++k) {
        if (k > 0) *out++ = kFieldDelimiter;
        const Value& value = values_[k];
        if (!value.quoted) {
            std::memcpy(out, value.bytes, kSlot);
            out += value.length;
            continue;
        }
        *out++ = kQuote;
        for (std::size_t b = 0; b < value.length; ++b) {
            if (value.bytes[b] == kQuote) *out++ = kQuote;
            *out++ = value.bytes[b];
        }
        *out++ = kQuote;
    }
    return std::copy(kRowDelimiter.begin(), kRowDelimiter.end(), out);
}

}  // namespace ktl
