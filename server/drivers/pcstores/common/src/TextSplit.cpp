#include "TextSplit.h"

namespace pcstores {
namespace {

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// The next "[Q&V2:" ... "]" from the position on, by a plain scan: a
// regular expression recursed once per character of a long comment and
// overflowed the stack. The tag holds no "[": an unclosed tag left earlier
// in the comment is text, and never merges with the tag that follows it.
PatternMatch nextNotesTag(std::u16string_view text, std::size_t from) {
    constexpr std::u16string_view start = u"[q&v2:";
    for (std::size_t open = text.find(u'[', from); open != std::u16string_view::npos; open = text.find(u'[', open + 1)) {
        if (text.size() - open < start.size()) return {};
        bool starts = true;
        for (std::size_t i = 1; i < start.size() && starts; ++i) starts = lower(text[open + i]) == start[i];
        if (!starts) continue;
        const std::size_t end = text.find_first_of(u"[]", open + start.size());
        if (end == std::u16string_view::npos) return {};
        if (text[end] == u']') return {open, end + 1 - open};
        open = end - 1;  // a "[" inside: the search goes on from there
    }
    return {};
}

PatternMatch character(std::u16string_view text, std::size_t from, char16_t c) {
    const std::size_t at = text.find(c, from);
    if (at == std::u16string_view::npos) return {};
    return {at, 1};
}

// Each pattern is a literal (without regard to letter case) that a plain
// scan finds: no regular expression needs compiling, and none recurses on
// a long text.
PatternMatch nextMatch(ContactPattern pattern, std::u16string_view text, std::size_t from) {
    switch (pattern) {
        case ContactPattern::NotesTag: return nextNotesTag(text, from);
        case ContactPattern::Bracket: return character(text, from, u'(');
        case ContactPattern::Dot: break;
    }
    return character(text, from, u'.');
}

}  // namespace

std::vector<std::u16string> splitAt(ContactPattern pattern, std::u16string_view text) {
    std::vector<std::u16string> pieces;
    std::size_t position = 0;
    for (PatternMatch match = nextMatch(pattern, text, 0); match.position != std::u16string_view::npos;
         match = nextMatch(pattern, text, position)) {
        const std::size_t start = match.position;
        if (start > position || !pieces.empty()) pieces.emplace_back(text.substr(position, start - position));
        position = start + match.length;
        if (match.length == 0) break;  // no pattern here matches empty; never loop on one
    }
    if (position < text.size()) pieces.emplace_back(text.substr(position));
    return pieces;
}

PatternMatch findFirst(ContactPattern pattern, std::u16string_view text) { return nextMatch(pattern, text, 0); }

}  // namespace pcstores
