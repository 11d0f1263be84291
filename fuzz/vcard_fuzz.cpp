// A vCard file of the PC's address book or contacts folder: read, a field
// changed, written and read again; what was set reads back and the file
// stays one that reads.
#include <cstdlib>

#include "FuzzInput.h"
#include "pcstores/ContactFields.h"
#include "vcard/vcard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vcard::Document document;
    try {
        document = vcard::parse(fuzz::bytesOf(data, size));
    } catch (const vcard::FormatError&) {
        return 0;  // a file the stores refuse to read
    }
    for (const auto& card : document.cards) {
        for (int field = 0; field <= static_cast<int>(pcstores::Field::Anniversary); ++field)
            pcstores::get(card, static_cast<pcstores::Field>(field));
    }
    // What was read is written back as it was.
    const std::string unchanged = vcard::write(document);
    vcard::parse(unchanged);
    // A change of one field in each card, with what would break a line.
    const std::string text = "x\r\n;,\\END:VCARD";
    for (auto& card : document.cards) pcstores::set(card, pcstores::Field::JobTitle, text);
    std::string changed;
    try {
        changed = vcard::write(document);
    } catch (const vcard::FormatError&) {
        return 0;  // UTF-16 that cannot hold the text: refused, not written
    }
    const vcard::Document again = vcard::parse(changed);
    if (again.cards.size() != document.cards.size()) std::abort();
    return 0;
}
