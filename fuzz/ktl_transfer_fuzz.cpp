// One line of a KTL 410/420 transfer file, its numbers and a paired path.
#include <stdexcept>

#include "FuzzInput.h"
#include "ktl410/TransferCsv.h"

// Puts the input through two independent checks, as delimited rows whose fields are converted and
// cut, then whole as a path.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(fuzz::bytesOf(data, size));
    try {
        auto reader = ktl::transferLineReader(static_cast<std::int32_t>(ktl::defaultColumns().size()));
        reader.parse(text);
        for (std::size_t i = 0; i < reader.rowCount(); ++i) {
            for (const auto& field : reader.getRow(i)) {
                try {
                    // Caught per field, so one that fails conversion is still cut and the rest
                    // still run.
                    ktl::convertTypes(field);
                } catch (const std::runtime_error&) {
                }
                std::string cut = field;
                ktl::cutAtCharacter(cut, ktl::kWrittenValueBytes);
            }
        }
    } catch (const CSVparserException&) {
    }
    // Reached even when the parser refused the text.
    try {
        ktl::checkPairedPath(text);
    } catch (const ktl::PathError&) {
    }
    return 0;
}
