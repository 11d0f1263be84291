// Texts converted between code pages, as the phones' narrow texts are. The
// first byte chooses the code page; the rest is the text, read both as
// narrow bytes and as UTF-16 units.
#include <vector>

#include "FuzzInput.h"
#include "core/TextConversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const UINT codePages[] = {0, 1, 437, 850, 932, 936, 1200, 1201, 1250, 1252, 20127, 28591, 65000, 65001};
    const UINT codePage = codePages[data[0] % (sizeof codePages / sizeof codePages[0])];
    const std::string narrow(fuzz::bytesOf(data + 1, size - 1));  // its own NUL ends it
    toWide(narrow.c_str(), codePage);
    std::vector<WCHAR> wide((size - 1) / 2 + 1, 0);
    for (std::size_t i = 0; i + 1 < size - 1; i += 2)
        wide[i / 2] = static_cast<WCHAR>(data[1 + i] | (data[2 + i] << 8));
    toNarrow(wide.data(), codePage);
    return 0;
}
