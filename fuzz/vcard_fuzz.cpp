// A vCard file of the PC's address book or contacts folder: read, written
// and read again.
#include "FuzzInput.h"
#include "vcard/vcard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vcard::Document document;
    try {
        document = vcard::parse(fuzz::bytesOf(data, size));
    } catch (const vcard::FormatError&) {
        return 0;  // a file the stores refuse to read
    }
    for (const auto& card : document.cards) {
        for (int field = 0; field <= static_cast<int>(vcard::Field::Anniversary); ++field)
            vcard::get(card, static_cast<vcard::Field>(field));
    }
    // What was read is written back and reads again.
    vcard::parse(vcard::write(document));
    return 0;
}
