#include "ktl500/RowForm.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

#include "comm/TextConversion.h"

namespace ktl500 {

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

NarrowCSVparser entryRowReader(std::int32_t fieldCount) {
    using List = NarrowCSVparser::List;
    return NarrowCSVparser(List{","}, List{"\n", "\r\n"}, List{"\""}, List{}, fieldCount, AcceptFinalRowDelimiter);
}

NarrowCSVparser entryRowWriter(std::int32_t fieldCount) {
    return NarrowCSVparser(",", "\r\n", "\"", "", fieldCount, NoFinalRowDelimiter);
}

namespace {

// The narrow code page is UTF-8: continuation bytes are 10xxxxxx.
void cutAtCharacter(std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
}

}  // namespace

std::string rowValue(const std::optional<std::u16string>& value, bool defaultDial) {
    if (!value) return defaultDial ? "1" : "";
    std::string narrow = toAnsiString(*value);
    std::erase_if(narrow, [](char c) { return c == '\r' || c == '\n'; });
    cutAtCharacter(narrow, kWrittenValueBytes);
    return narrow;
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

std::uint16_t portNumber(const std::string& portText) {
    std::string digits;
    std::copy_if(portText.begin(), portText.end(), std::back_inserter(digits),
                 [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
    const int number = convertTypes(digits);
    if (number > 0xFFFF) throw std::runtime_error("boost::bad_lexical_cast at convertTypes");
    return static_cast<std::uint16_t>(number);
}

std::int32_t outputDelay(const std::string& setting) {
    constexpr std::int32_t kDefault = 30;
    try {
        const int value = convertTypes(setting);
        return value >= 0 && value <= 999 ? value : kDefault;
    } catch (const std::runtime_error&) {
        return kDefault;
    }
}

}  // namespace ktl500
