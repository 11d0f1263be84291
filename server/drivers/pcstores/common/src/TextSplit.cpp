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
    static const std::wregex bracket(L"\\(", flags);
    static const std::wregex dot(L"\\.", flags);
    switch (pattern) {
        case ContactPattern::IpPrefix: return ipPrefix;
        case ContactPattern::UriPrefix: return uriPrefix;
        case ContactPattern::NotesTag: break;  // scanned, see nextNotesTag
        case ContactPattern::Bracket: return bracket;
        case ContactPattern::Dot: break;
    }
    return dot;
}

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// The next "[Q&V2:" ... "]" from the position on, by a plain scan: a
// regular expression recursed once per character of a long comment and
// overflowed the stack. The tag holds no "[": an unclosed tag left earlier
// in the comment is text, and never merges with the tag that follows it.
PatternMatch nextNotesTag(const std::u16string& text, std::size_t from) {
    constexpr std::u16string_view start = u"[q&v2:";
    for (std::size_t open = text.find(u'[', from); open != std::u16string::npos; open = text.find(u'[', open + 1)) {
        if (text.size() - open < start.size()) return {};
        bool starts = true;
        for (std::size_t i = 1; i < start.size() && starts; ++i) starts = lower(text[open + i]) == start[i];
        if (!starts) continue;
        const std::size_t end = text.find_first_of(u"[]", open + start.size());
        if (end == std::u16string::npos) return {};
        if (text[end] == u']') return {open, end + 1 - open};
        open = end - 1;  // a "[" inside: the search goes on from there
    }
    return {};
}

PatternMatch nextMatch(ContactPattern pattern, const std::u16string& text, std::size_t from) {
    if (pattern == ContactPattern::NotesTag) return nextNotesTag(text, from);
    const std::wstring wide = widen(text.substr(from));
    std::wsmatch match;
    const auto flags = from == 0 ? std::regex_constants::match_default : std::regex_constants::match_not_bol;
    if (!std::regex_search(wide, match, compiled(pattern), flags)) return {};
    return {from + static_cast<std::size_t>(match.position()), static_cast<std::size_t>(match.length())};
}

}  // namespace

std::vector<std::u16string> splitAt(ContactPattern pattern, const std::u16string& text) {
    std::vector<std::u16string> pieces;
    std::size_t position = 0;
    for (PatternMatch match = nextMatch(pattern, text, 0); match.position != std::u16string::npos;
         match = nextMatch(pattern, text, position)) {
        const std::size_t start = match.position;
        if (start > position || !pieces.empty()) pieces.push_back(text.substr(position, start - position));
        position = start + match.length;
        if (match.length == 0) break;  // no pattern here matches empty; never loop on one
    }
    if (position < text.size()) pieces.push_back(text.substr(position));
    return pieces;
}

PatternMatch findFirst(ContactPattern pattern, const std::u16string& text) { return nextMatch(pattern, text, 0); }

}  // namespace pcstores
