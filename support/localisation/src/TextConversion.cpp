/*
 * Converts between UTF-16 and numbered code pages in two calls, one that measures and one that
 * fills, and passes UTF-8 decoding on to the platform layer. Failure is an empty optional,
 * distinct from an empty text.
 */
#include "TextConversion.h"

#include "platform/text.h"

namespace glossor {

std::u16string utf8ToUtf16(std::string_view text) { return platform::utf8ToUtf16(text); }

std::optional<std::string> toCodePage(std::u16string_view text, std::uint32_t codePage) {
    // Answered here because a needed size of zero counts as failure below.
    if (text.empty()) return std::string();
    const int length = static_cast<int>(text.size());
    // With an explicit length the result holds no NUL; callers add their own.
    const int needed = WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(needed), '\0');
    if (WideCharToMultiByte(codePage, 0, text.data(), length, out.data(), needed, nullptr, nullptr) != needed)
        return std::nullopt;
    return out;
}

std::optional<std::u16string> fromCodePage(std::string_view text, std::uint32_t codePage) {
    if (text.empty()) return std::u16string();
    const int length = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    if (needed <= 0) return std::nullopt;
    std::u16string out(static_cast<std::size_t>(needed), u'\0');
    if (MultiByteToWideChar(codePage, 0, text.data(), length, out.data(), needed) != needed) return std::nullopt;
    return out;
}

}  // namespace glossor
