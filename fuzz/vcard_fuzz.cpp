// A vCard file of the PC's address book or contacts folder: read, written
// and read again.
#include "FuzzInput.h"
#include "platform/vcard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::vcard::Document document;
    try {
        document = platform::vcard::parse(fuzz::bytesOf(data, size));
    } catch (const platform::vcard::FormatError&) {
        return 0;  // a file the stores refuse to read
    }
    for (const auto& card : document.cards) {
        for (int field = 0; field <= static_cast<int>(platform::vcard::Field::Anniversary); ++field)
            platform::vcard::get(card, static_cast<platform::vcard::Field>(field));
    }
    // What was read is written back and reads again.
    platform::vcard::parse(platform::vcard::write(document));
    return 0;
}
