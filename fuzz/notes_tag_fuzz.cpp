// The comment of a PC contact with the tag that carries handset data: the
// tag is found, read, written again and put back in place of the old one.
#include <cstdio>
#include <cstdlib>

#include "FuzzInput.h"
#include "pcstores/NotesTag.h"

namespace {

[[noreturn]] void broken(const char* what, const std::u16string& expected, const std::u16string& found) {
    std::fprintf(stderr, "%s\nexpected: %s\nfound:    %s\n", what, platform::utf16ToUtf8(expected).c_str(),
                 platform::utf16ToUtf8(found).c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string comment = fuzz::wideOf(data, size);
    const NotesTagValues values = parseNotesTag(extractNotesTag(comment));
    splitReminderField(comment);
    const std::u16string tag = formatNotesTag(values);
    const std::u16string saved = replaceNotesTag(tag, comment);
    // What was saved reads back the same, and saving it again changes nothing.
    const std::u16string readBack = formatNotesTag(parseNotesTag(extractNotesTag(saved)));
    if (readBack != tag) broken("the saved tag reads back otherwise", tag, readBack);
    const std::u16string again = replaceNotesTag(tag, saved);
    if (again != saved) broken("a second save changes the comment", saved, again);
    return 0;
}
