// Splitting contact texts at the patterns of the contact field conventions,
// matched without regard to letter case. They keep no state, so any thread
// may use them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pcstores {

enum class ContactPattern {
    NotesTag,   // "\[Q&V2:[^\]]*\]"
    Bracket,    // "\("
    Dot,        // "\."
};

// The pieces of text between the matches of the pattern, left to right.
// Empty pieces before the first non-empty one are dropped, later empty
// pieces between two matches are kept, and the piece after the last match
// counts only when it is not empty.
std::vector<std::u16string> splitAt(ContactPattern pattern, std::u16string_view text);

struct PatternMatch {
    std::size_t position = std::u16string::npos;  // npos: no match
    std::size_t length = 0;
};
PatternMatch findFirst(ContactPattern pattern, std::u16string_view text);

}  // namespace pcstores
