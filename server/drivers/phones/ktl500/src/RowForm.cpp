/*
 * Converts between the phone's rows and the store's texts, and reads the port and delay settings.
 * The code page found by rowCodePage for a text is passed to rowText and rowValue, so that values
 * go back in the encoding they came in.
 */
#include "ktl500/RowForm.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <stdexcept>

#include "comm/TextConversion.h"
#include "platform/text.h"

namespace ktl500 {

NarrowCSVparser entryRowWriter(std::int32_t fieldCount) {
    return NarrowCSVparser(",", "\r\n", "\"", "", fieldCount, NoFinalRowDelimiter);
}

namespace {
constexpr UINT kWindows1252 = 1252;
}  // namespace

// Text that is not valid UTF-8, such as a lone 0xFC for ü, is taken as Windows-1252; plain ASCII
// counts as UTF-8. Empty text is settled first because the conversion returns 0 for it, as it does
// for an error.
RowCodePage rowCodePage(std::string_view text) {
    if (text.empty()) return RowCodePage::Utf8;
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                          nullptr, 0);
    return units > 0 ? RowCodePage::Utf8 : RowCodePage::Windows1252;
}

std::u16string rowText(const std::string& field, RowCodePage codePage) {
    if (codePage == RowCodePage::Utf8) return comm::Utf8ToWide(field);
    return platform::toUtf16(field, kWindows1252);
}

std::string rowValue(const std::optional<std::u16string>& value, bool defaultDial, RowCodePage codePage) {
    if (!value || codePage == RowCodePage::Utf8) return ktl::transferValue(value, defaultDial);
    // One byte a character: the cut never splits one.
    std::string written;
    for (char c : platform::fromUtf16(*value, kWindows1252)) {
        // Line breaks are dropped before the length test, so they use up none of the limit.
        if (c == '\r' || c == '\n') continue;
        if (written.size() == ktl::kWrittenValueBytes) break;
        written += c;
    }
    return written;
}

std::uint16_t portNumber(const std::string& portText) {
    std::string digits;
    std::copy_if(portText.begin(), portText.end(), std::back_inserter(digits),
                 [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
    const int number = convertTypes(digits);
    // Without this check the cast would wrap: 65548 would name port 12.
    if (number > 0xFFFF) throw std::runtime_error("boost::bad_lexical_cast at convertTypes");
    return static_cast<std::uint16_t>(number);
}

// 0 and 999 are kept; -1, 1000 or a text that convertTypes rejects give 30.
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
