#include "ktl410/TransferCsv.h"

#include <algorithm>
#include <charconv>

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

// As the narrow text of the whole value (UTF-8, which ends at a NUL and has a
// lone surrogate as U+FFFD) with CR and LF taken out and cut where a
// character begins, converted one character at a time until the next would
// not fit.
void transferValue(std::u16string_view value, std::string& narrow) {
    char written[kWrittenValueBytes];
    const std::size_t end = value.size();
    // Most values are plain ASCII: eight characters at a time, checked and
    // copied without a branch each, until a block holds anything else.
    std::size_t i = 0;
    const std::size_t plainEnd = std::min(end, kWrittenValueBytes);
    for (; i + 8 <= plainEnd; i += 8) {
        bool special = false;
        for (std::size_t j = 0; j < 8; ++j) {
            const char16_t c = value[i + j];
            special |= c >= 0x80 || c == u'\0' || c == u'\r' || c == u'\n';
        }
        if (special) break;
        for (std::size_t j = 0; j < 8; ++j) written[i + j] = static_cast<char>(value[i + j]);
    }
    std::size_t length = i;
    for (; i < end; ++i) {
        char32_t c = value[i];
        if (c < 0x80) {
            if (c == u'\0') break;
            if (c == u'\r' || c == u'\n') continue;
            if (length == kWrittenValueBytes) break;
            written[length++] = static_cast<char>(c);
            continue;
        }
        // A NUL never pairs: the text ends before it either way.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < end && value[i + 1] >= 0xDC00 && value[i + 1] <= 0xDFFF) {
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
    narrow.assign(written, length);
}

int convertTypes(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        throw std::runtime_error("boost::bad_lexical_cast at convertTypes");
    }
    return value;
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
