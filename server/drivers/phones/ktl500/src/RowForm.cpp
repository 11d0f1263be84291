#include "ktl500/RowForm.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <stdexcept>

namespace ktl500 {

NarrowCSVparser entryRowWriter(std::int32_t fieldCount) {
    return NarrowCSVparser(",", "\r\n", "\"", "", fieldCount, NoFinalRowDelimiter);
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
