#include "TextSplit.h"

#include <regex>

namespace pcstores {
namespace {

// UTF-16 code units widened one by one: positions stay the same in both
// texts, and the patterns themselves are plain ASCII.
std::wstring widen(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// Perl-like syntax; "^" stands for the start of the whole text, not of
// each line.
const std::wregex& compiled(ContactPattern pattern) {
    constexpr auto flags = std::regex::ECMAScript | std::regex::icase;
    static const std::wregex ipPrefix(L"^ip:", flags);
    static const std::wregex uriPrefix(L"^uri:", flags);
    static const std::wregex notesTag(L"\\[Q&V2:[^\\]]*\\]", flags);
    static const std::wregex bracket(L"\\(", flags);
    static const std::wregex dot(L"\\.", flags);
    switch (pattern) {
        case ContactPattern::IpPrefix: return ipPrefix;
        case ContactPattern::UriPrefix: return uriPrefix;
        case ContactPattern::NotesTag: return notesTag;
        case ContactPattern::Bracket: return bracket;
        case ContactPattern::Dot: break;
    }
    return dot;
}

}  // namespace

std::vector<std::u16string> splitAt(ContactPattern pattern, const std::u16string& text) {
    const std::wstring wide = widen(text);
    std::vector<std::u16string> pieces;
    std::size_t position = 0;
    for (std::wsregex_iterator it(wide.begin(), wide.end(), compiled(pattern)), end; it != end; ++it) {
        const auto start = static_cast<std::size_t>(it->position());
        if (start > position || !pieces.empty()) pieces.push_back(text.substr(position, start - position));
        position = start + static_cast<std::size_t>(it->length());
    }
    if (position < text.size()) pieces.push_back(text.substr(position));
    return pieces;
}

PatternMatch findFirst(ContactPattern pattern, const std::u16string& text) {
    const std::wstring wide = widen(text);
    std::wsmatch match;
    if (!std::regex_search(wide, match, compiled(pattern))) return {};
    return {static_cast<std::size_t>(match.position()), static_cast<std::size_t>(match.length())};
}

}  // namespace pcstores
