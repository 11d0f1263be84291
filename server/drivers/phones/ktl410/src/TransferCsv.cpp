#include "ktl410/TransferCsv.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "comm/TextConversion.h"

namespace ktl {

KTLColumns defaultColumns() {
    return {
        {"Last Name", "Last Name:"},
        {"First Name", "First Name:"},
        {"Business", "Business:"},
        {"Business2", "Business2:"},
        {"Mobile", "Mobile:"},
        {"Private", "Private:"},
        {"Address", "Address:"},
        {"Address2", "Address2:"},
        {"Company", "Company:"},
        {"Position", "Position:"},
        {"DefaultDial", "DefaultDial(1-4)"},
        {"VoiceDial", "VoiceDial(0=No 1=Yes)"},
        {"ArchiveFlag", "ArchiveFlag"},
    };
}

NarrowCSVparser transferLineReader(std::int32_t fieldCount) {
    using List = NarrowCSVparser::List;
    return NarrowCSVparser(List{","}, List{"\n", "\r\n"}, List{"\""}, List{}, fieldCount, AcceptFinalRowDelimiter);
}

NarrowCSVparser transferRowWriter(std::int32_t fieldCount) {
    return NarrowCSVparser(",", "\r\n", "\"", "", fieldCount, WriteFinalRowDelimiter);
}

std::string transferTitle(std::string_view title) {
    std::string written;
    written.reserve(title.size());
    for (char c : title) {
        if (c != '\r' && c != '\n') written += c;
    }
    return written;
}

void cutAtCharacter(std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return;
    std::size_t end = bytes;
    // The narrow code page is UTF-8: continuation bytes are 10xxxxxx.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
}

std::string transferValue(const std::optional<std::u16string>& value, bool defaultDial) {
    if (!value) return defaultDial ? "1" : "";
    std::string narrow;
    transferValue(*value, narrow);
    return narrow;
}

void transferValue(std::u16string_view value, std::string& narrow) {
    char written[kWrittenValueBytes];
    narrow.assign(written, transferValue(value, written));
}

namespace {

// Four UTF-16 units in one word, the first lowest.
static_assert(std::endian::native == std::endian::little);
constexpr std::uint64_t kLanes = 0x0001000100010001;

// Whether any unit is zero: a zero unit borrows its top bit, and only a
// zero one does so first.
constexpr std::uint64_t anyZero(std::uint64_t units) { return (units - kLanes) & ~units & (kLanes * 0x8000); }

// None of the units is beyond ASCII, a NUL, CR or LF.
constexpr bool plainUnits(std::uint64_t units) {
    return ((units & (kLanes * 0xFF80)) | anyZero(units) | anyZero(units ^ (kLanes * u'\r')) |
            anyZero(units ^ (kLanes * u'\n'))) == 0;
}

// The low bytes of four units below 256, in order.
constexpr std::uint32_t narrowUnits(std::uint64_t units) {
    units = (units | (units >> 8)) & 0x0000FFFF0000FFFF;
    return static_cast<std::uint32_t>(units | (units >> 16));
}

static_assert(plainUnits(0x0041004200430044) && !plainUnits(0x0041004200000044) && !plainUnits(0x000D004200430044) &&
              !plainUnits(0x0041000A00430044) && !plainUnits(0x0041004200C40044) && !plainUnits(0x0041004201000044));
static_assert(narrowUnits(0x0044004300420041) == 0x44434241);

// As the narrow text of the whole value (UTF-8, which ends at a NUL and has a
// lone surrogate as U+FFFD) with CR and LF taken out and cut where a
// character begins, converted one character at a time until the next would
// not fit. The first units, plain ASCII, are already written as they are.
std::size_t anyTransferValue(std::u16string_view value, char* written, std::size_t plain) {
    std::size_t length = plain;
    for (std::size_t i = plain; i < value.size(); ++i) {
        char32_t c = value[i];
        if (c < 0x80) {
            if (c == u'\0') break;
            if (c == u'\r' || c == u'\n') continue;
            if (length == kWrittenValueBytes) break;
            written[length++] = static_cast<char>(c);
            continue;
        }
        // A NUL never pairs: the text ends before it either way.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < value.size() && value[i + 1] >= 0xDC00 && value[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (value[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        const std::size_t bytes = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (length + bytes > kWrittenValueBytes) break;
        if (bytes == 2) {
            written[length++] = static_cast<char>(0xC0 | (c >> 6));
        } else if (bytes == 3) {
            written[length++] = static_cast<char>(0xE0 | (c >> 12));
            written[length++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        } else {
            written[length++] = static_cast<char>(0xF0 | (c >> 18));
            written[length++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            written[length++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        written[length++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    return length;
}

}  // namespace

// Most values are plain ASCII: their first 25 characters are checked and
// narrowed four at a time, which is the whole of the work when none of them
// is anything else.
std::size_t transferValue(std::u16string_view value, char* written) {
    const std::size_t plainEnd = std::min(value.size(), kWrittenValueBytes);
    std::size_t i = 0;
    for (; i + 4 <= plainEnd; i += 4) {
        std::uint64_t units;
        std::memcpy(&units, value.data() + i, sizeof units);
        if (!plainUnits(units)) return anyTransferValue(value, written, i);
        const std::uint32_t bytes = narrowUnits(units);
        std::memcpy(written + i, &bytes, sizeof bytes);
    }
    for (; i < plainEnd; ++i) {
        const char16_t c = value[i];
        if (c >= 0x80 || c == u'\0' || c == u'\r' || c == u'\n') return anyTransferValue(value, written, i);
        written[i] = static_cast<char>(c);
    }
    return plainEnd;
}

int convertTypes(std::string_view text) {
    int value = 0;
    if (!convertTypes(text, value)) throw std::runtime_error("boost::bad_lexical_cast at convertTypes");
    return value;
}

bool convertTypes(std::string_view text, int& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && stop == end;
}

std::string convertTypes(int value) { return std::to_string(value); }

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isDrive(std::string_view element) {
    return element.size() == 2 && element[1] == ':' &&
           ((element[0] >= 'A' && element[0] <= 'Z') || (element[0] >= 'a' && element[0] <= 'z'));
}

bool isWindowsName(std::string_view name) {
    if (name == "." || name == "..") return true;
    if (name.find_first_of("<>:\"/\\|") != std::string_view::npos) return false;
    return name.back() != ' ' && name.back() != '.';
}

}  // namespace

void checkPairedPath(std::string_view path) {
    std::size_t begin = 0;
    bool first = true;
    while (begin <= path.size()) {
        std::size_t end = begin;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        const std::string_view element = path.substr(begin, end - begin);
        // Empty elements are the root and doubled separators.
        if (!element.empty() && !(first && isDrive(element)) && !isWindowsName(element)) {
            throw PathError("invalid name \"" + std::string(element) + "\" in path: \"" + std::string(path) + "\"");
        }
        first = false;
        begin = end + 1;
    }
}

}  // namespace ktl
