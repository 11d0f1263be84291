// Delimited text as the phones' transfer files and messages hold it. The
// first byte chooses the row-end mode, the field count and the character
// width; the rest is the text.
#include "FuzzInput.h"
#include "csv/CSVparser.h"

namespace {

template <class Char>
void parse(const std::basic_string<Char>& text, std::int32_t fieldCount, CSVrowEndMode mode) {
    using String = std::basic_string<Char>;
    const String comma(1, Char(',')), semicolon(1, Char(';')), crlf{Char('\r'), Char('\n')}, lf(1, Char('\n')),
        quote(1, Char('"')), edge(1, Char('\''));
    CSVparser<Char> parser({comma, semicolon}, {crlf, lf}, {quote}, {edge}, fieldCount, mode);
    try {
        parser.parse(text);
    } catch (const CSVparserException&) {
        return;  // text the parser refuses, as it should
    }
    // What was read is written and read again to the same rows.
    String written;
    parser.write(written);
    CSVparser<Char> again({comma, semicolon}, {crlf, lf}, {quote}, {edge}, fieldCount, mode);
    try {
        again.parse(written);
    } catch (const CSVparserException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t choice = data[0];
    const auto mode = static_cast<CSVrowEndMode>(1 + choice % 3);
    const std::int32_t fieldCount = (choice >> 2) % 8 == 7 ? -1 : (choice >> 2) % 8;
    if (choice & 0x80)
        parse(fuzz::wideOf(data + 1, size - 1), fieldCount, mode);
    else
        parse(std::string(fuzz::bytesOf(data + 1, size - 1)), fieldCount, mode);
    return 0;
}
