// The comment of a PC contact with the tag that carries handset data: the
// tag is found, read, written again and put back in place of the old one.
#include <cstdlib>

#include "FuzzInput.h"
#include "pcstores/NotesTag.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string comment = fuzz::wideOf(data, size);
    const NotesTagValues values = parseNotesTag(extractNotesTag(comment));
    splitReminderField(comment);
    const std::u16string tag = formatNotesTag(values);
    const std::u16string saved = replaceNotesTag(tag, comment);
    // What was saved reads back the same, and saving it again changes nothing.
    const NotesTagValues read = parseNotesTag(extractNotesTag(saved));
    if (formatNotesTag(read) != tag) std::abort();
    if (replaceNotesTag(tag, saved) != saved) std::abort();
    return 0;
}
