// The contacts folder's download and upload of a file's cards.
#include "StoreRoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::roundTrip<OutlookContactTexts>(data, size, PCContactStore::Outlook);
}
