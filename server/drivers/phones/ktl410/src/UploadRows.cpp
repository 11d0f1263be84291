#include "UploadRows.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <stdexcept>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

#ifdef __SSE2__
// A value of ASCII units, none of them a NUL, CR or LF, as transferValue
// writes it: narrowed eight or four units at a time, with the look for what
// needs quotes on the way. The last eight or four units are taken whole even
// where they overlap those before. False for any other text.
bool plainValue(std::u16string_view text, char* slot, std::size_t& length, bool& quoted) {
    const std::size_t units = std::min(text.size(), kWrittenValueBytes);
    const __m128i zero = _mm_setzero_si128();
    int beyond = 0, quotes = 0;
    // Looks at the units of u that the mask of its bytes holds.
    const auto look = [&](__m128i u, int mask) {
        const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(u, _mm_set1_epi16(static_cast<short>(0xFF80))), zero);
        const __m128i ends = _mm_or_si128(_mm_cmpeq_epi16(u, zero), _mm_or_si128(_mm_cmpeq_epi16(u, _mm_set1_epi16('\r')),
                                                                                 _mm_cmpeq_epi16(u, _mm_set1_epi16('\n'))));
        beyond |= ((_mm_movemask_epi8(ascii) ^ 0xFFFF) | _mm_movemask_epi8(ends)) & mask;
        quotes |= _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(u, _mm_set1_epi16(kFieldDelimiter)),
                                                 _mm_cmpeq_epi16(u, _mm_set1_epi16(kQuote)))) &
                  mask;
        return _mm_packus_epi16(u, u);
    };
    const auto eight = [&](std::size_t i) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(slot + i), look(u, 0xFFFF));
    };
    const auto four = [&](std::size_t i) {
        const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text.data() + i));
        const auto bytes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(look(u, 0x00FF)));
        std::memcpy(slot + i, &bytes, sizeof bytes);
    };
    if (units >= 8) {
        for (std::size_t i = 0; i + 8 < units; i += 8) eight(i);
        eight(units - 8);
    } else if (units >= 4) {
        four(0);
        four(units - 4);
    } else {
        for (std::size_t i = 0; i < units; ++i) {
            const char16_t c = text[i];
            if (c >= 0x80 || c == u'\0' || c == u'\r' || c == u'\n') return false;
            quotes |= c == kFieldDelimiter || c == kQuote;
            slot[i] = static_cast<char>(c);
        }
    }
    if (beyond != 0) return false;
    length = units;
    quoted = quotes != 0;
    return true;
}
#else
bool plainValue(std::u16string_view, char*, std::size_t&, bool&) { return false; }
#endif

}  // namespace

UploadRows::UploadRows(const KTLColumns& columns, const DS::FieldList& fields)
    : columnOf_(fields.size(), kNone), fields_(fields), slots_(2 * columns.size() * kSlot, '\0'),
      values_(columns.size()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& name = fields[i].first.str();
        for (std::size_t k = 0; k < columns.size(); ++k) {
            if (name == columns[k].first) columnOf_[i] = k;
        }
        if (name != kIndexProperty) continue;
        indexField_.push_back(fields[i]);
        indexPosition_ = i;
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
    if (!indexNumber(index)) throw std::runtime_error("boost::bad_lexical_cast at convertTypes");
    return true;
}

// Indexes are mostly plain digits, read without a conversion of the text.
bool UploadRows::indexNumber(int& index) {
    const bool plain = std::all_of(index_.begin(), index_.end(), [](char16_t c) { return c != u'\0' && c < 0x80; });
    if (!plain) return convertTypes(comm::toAnsiString(index_), index);
    narrowIndex_.assign(index_.begin(), index_.end());
    return convertTypes(narrowIndex_, index);
}

// An index of a few digits, as the download writes them, is read as it is
// visited; any other text is kept and read as convertTypes reads it.
void UploadRows::readIndexText(std::u16string_view text) {
    constexpr std::size_t kDigitsOfAnyInt = 9;
    bool digits = !text.empty() && text.size() <= kDigitsOfAnyInt;
    // Unsigned, so that a text of other units may wrap around: it is not
    // taken.
    unsigned number = 0;
    for (const char16_t c : text) {
        digits &= c >= u'0' && c <= u'9';
        number = 10 * number + (static_cast<unsigned>(c) - u'0');
    }
    if (digits) {
        readNumber_ = static_cast<int>(number);
        readIndex_ = ReadIndex::Number;
        return;
    }
    index_.assign(text);
    readIndex_ = ReadIndex::Text;
}

UploadRows::IndexRead UploadRows::readIndex(int& index) {
    switch (readIndex_) {
        case ReadIndex::None:
            return IndexRead::None;
        case ReadIndex::Number:
            index = readNumber_;
            return IndexRead::Number;
        case ReadIndex::Text:
            break;
    }
    return indexNumber(index) ? IndexRead::Number : IndexRead::Bad;
}

bool UploadRows::read(const DS::Entry& entry) {
    std::copy(nulls_.begin(), nulls_.end(), values_.begin());
    bool named = false;
    readIndex_ = ReadIndex::None;
    entry.forEachText(fields_, [&](std::size_t i, std::u16string_view text) {
        if (i == indexPosition_) readIndexText(text);
        const std::size_t k = columnOf_[i];
        if (k == kNone) return;
        named |= k == lastName_ || k == firstName_;
        char* slot = slots_.data() + k * kSlot;
        std::size_t length = 0;
        bool quoted = false;
        if (plainValue(text, slot, length, quoted)) {
            values_[k] = {slot, static_cast<std::uint8_t>(length), quoted};
            return;
        }
        std::memset(slot, 0, kSlot);
        values_[k] = {slot, static_cast<std::uint8_t>(transferValue(text, slot)), false};
        values_[k].quoted = needsQuotes(values_[k]);
    });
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
