#include <algorithm>
#include <cctype>

#include "platform/text.h"
#include "vcard/vcard.h"

namespace vcard {
namespace {

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

bool equalsNoCase(std::string_view a, std::string_view b) { return upper(a) == upper(b); }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The whole data as UTF-8 without a byte order mark.
std::string decodeFile(std::string_view bytes, std::string& bom) {
    if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
        const bool little = bytes[0] == '\xFF';
        if (bytes.size() % 2 != 0) throw FormatError("UTF-16 data of odd length");
        std::u16string wide;
        wide.reserve(bytes.size() / 2);
        for (std::size_t i = 2; i < bytes.size(); i += 2) {
            const auto lo = static_cast<unsigned char>(bytes[little ? i : i + 1]);
            const auto hi = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
            wide.push_back(static_cast<char16_t>(hi << 8 | lo));
        }
        std::string utf8;
        const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                                             nullptr, 0, nullptr, nullptr);
        if (size == 0 && !wide.empty()) throw FormatError("UTF-16 data that cannot be decoded");
        utf8.resize(static_cast<std::size_t>(size));
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr,
                            nullptr);
        return utf8;
    }
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bom = "\xEF\xBB\xBF";
        bytes.remove_prefix(3);
    }
    return std::string(bytes);
}

// One physical line and where the next begins.
struct PhysicalLine {
    std::string_view text;  // without its line break
    std::size_t end = 0;    // after its line break
};

PhysicalLine nextLine(std::string_view data, std::size_t pos) {
    const std::size_t lf = data.find('\n', pos);
    PhysicalLine line;
    if (lf == std::string_view::npos) {
        line.text = data.substr(pos);
        line.end = data.size();
    } else {
        line.text = data.substr(pos, lf - pos);
        line.end = lf + 1;
    }
    if (!line.text.empty() && line.text.back() == '\r') line.text.remove_suffix(1);
    return line;
}

// Where the name and parameters end: the first ":" outside quotes.
std::size_t valueColon(std::string_view line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ':' && !quoted) return i;
    }
    return std::string_view::npos;
}

bool isQuotedPrintable(std::string_view line) {
    const std::size_t colon = valueColon(line);
    return upper(line.substr(0, colon)).find("QUOTED-PRINTABLE") != std::string::npos;
}

// Splits at a separator outside double quotes.
std::vector<std::string_view> splitOutsideQuotes(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') quoted = !quoted;
        if (text[i] == separator && !quoted) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::string unquote(std::string_view text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    return std::string(text);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string decodeQuotedPrintable(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && i + 1 < text.size()) {
            // A soft line break left inside the joined value.
            if (text[i + 1] == '\r' || text[i + 1] == '\n') {
                i += (text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n') ? 2 : 1;
                continue;
            }
            if (i + 2 < text.size()) {
                const int hi = hexDigit(text[i + 1]);
                const int lo = hexDigit(text[i + 2]);
                if (hi >= 0 && lo >= 0) {
                    out.push_back(static_cast<char>(hi << 4 | lo));
                    i += 2;
                    continue;
                }
            }
        }
        if (text[i] == '=' && i + 1 == text.size()) break;  // a soft break at the very end
        out.push_back(text[i]);
    }
    return out;
}

// Text of a named character set as UTF-8; UTF-8 itself and unknown sets
// pass unchanged (invalid sequences are replaced).
std::string toUtf8(std::string_view text, std::string_view charset) {
    const std::string name = upper(charset);
    UINT codePage = CP_UTF8;
    if (name == "ISO-8859-1" || name == "LATIN1") codePage = 28591;
    if (name == "WINDOWS-1252" || name == "CP1252") codePage = 1252;
    if (name == "ISO-8859-15") codePage = 28605;
    return platform::utf16ToUtf8(platform::toUtf16(text, codePage));
}

void parseParameters(std::string_view head, Property& property) {
    const auto pieces = splitOutsideQuotes(head, ';');
    std::string_view name = pieces.front();
    const std::size_t dot = name.find('.');
    if (dot != std::string_view::npos) {
        property.group = std::string(name.substr(0, dot));
        name = name.substr(dot + 1);
    }
    property.name = upper(name);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const std::string_view piece = pieces[i];
        if (piece.empty()) continue;
        const std::size_t equals = piece.find('=');
        Parameter parameter;
        if (equals == std::string_view::npos) {
            // 2.1 bare parameters: a type, or an encoding or a charset alone.
            const std::string bare = upper(piece);
            if (bare == "QUOTED-PRINTABLE" || bare == "BASE64" || bare == "8BIT" || bare == "7BIT") {
                parameter.name = "ENCODING";
            } else {
                parameter.name = "TYPE";
            }
            parameter.values.push_back(std::string(piece));
        } else {
            parameter.name = upper(piece.substr(0, equals));
            for (auto value : splitOutsideQuotes(piece.substr(equals + 1), ',')) {
                // A quoted 4.0 type list ("work,voice") is a list too.
                const std::string text = unquote(value);
                if (parameter.name != "TYPE") {
                    parameter.values.push_back(text);
                    continue;
                }
                for (auto type : splitOutsideQuotes(text, ',')) parameter.values.push_back(std::string(type));
            }
        }
        property.parameters.push_back(std::move(parameter));
    }
}

Property parseProperty(std::string_view logical, std::string source) {
    const std::size_t colon = valueColon(logical);
    if (colon == std::string_view::npos) throw FormatError("content line without a value: " + std::string(logical));
    Property property;
    parseParameters(logical.substr(0, colon), property);
    std::string value(logical.substr(colon + 1));
    const Parameter* encoding = property.parameter("ENCODING");
    if (encoding && !encoding->values.empty() && equalsNoCase(encoding->values.front(), "QUOTED-PRINTABLE")) {
        value = decodeQuotedPrintable(value);
        const Parameter* charset = property.parameter("CHARSET");
        value = toUtf8(value, charset && !charset->values.empty() ? charset->values.front() : "UTF-8");
    } else if (const Parameter* charset = property.parameter("CHARSET"); charset && !charset->values.empty()) {
        value = toUtf8(value, charset->values.front());
    }
    property.value = std::move(value);
    property.source = std::move(source);
    return property;
}

}  // namespace

const Parameter* Property::parameter(std::string_view wanted) const {
    for (const auto& p : parameters) {
        if (p.name == wanted) return &p;
    }
    return nullptr;
}

bool Property::hasType(std::string_view type) const {
    for (const auto& p : parameters) {
        if (p.name != "TYPE") continue;
        for (const auto& item : p.values) {
            if (equalsNoCase(item, type)) return true;
        }
    }
    return false;
}

std::string unescape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[i + 1];
            if (next == 'n' || next == 'N') {
                out.push_back('\n');
                ++i;
                continue;
            }
            if (next == '\\' || next == ',' || next == ';' || next == ':') {
                out.push_back(next);
                ++i;
                continue;
            }
        }
        out.push_back(value[i]);
    }
    return out;
}

std::string Property::text() const { return unescape(value); }

std::vector<std::string> Property::components() const {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\') {
            ++i;
            continue;
        }
        if (value[i] == ';') {
            parts.push_back(unescape(std::string_view(value).substr(start, i - start)));
            start = i + 1;
        }
    }
    parts.push_back(unescape(std::string_view(value).substr(start)));
    return parts;
}

bool Card::isGroup() const {
    for (const auto& p : properties) {
        if ((p.name == "KIND" || p.name == "X-ADDRESSBOOKSERVER-KIND") && equalsNoCase(p.text(), "group")) return true;
    }
    return false;
}

const Property* Card::find(std::string_view name) const {
    for (const auto& p : properties) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

std::string Card::uid() const {
    const Property* p = find("UID");
    return p ? p->text() : std::string();
}

Document parse(std::string_view bytes) {
    std::string bom;
    const std::string data = decodeFile(bytes, bom);
    const std::string_view view(data);
    Document document;
    std::optional<Card> card;
    std::size_t cardStart = 0;  // where the source of the next card begins
    std::size_t pos = 0;
    while (pos < view.size()) {
        const std::size_t lineStart = pos;
        PhysicalLine line = nextLine(view, pos);
        std::string logical(line.text);
        pos = line.end;
        // Folded continuation lines, and quoted-printable soft breaks.
        while (pos < view.size()) {
            const PhysicalLine next = nextLine(view, pos);
            if (!next.text.empty() && isBlank(next.text.front())) {
                logical.append(next.text.substr(1));
            } else if (!logical.empty() && logical.back() == '=' && isQuotedPrintable(logical)) {
                logical.pop_back();
                logical.append(next.text);
            } else {
                break;
            }
            pos = next.end;
        }
        const std::string_view lineView(logical);
        if (!card) {
            if (lineView.find_first_not_of(" \t") == std::string_view::npos) continue;
            if (!equalsNoCase(lineView, "BEGIN:VCARD")) throw FormatError("data outside a card: " + logical);
            card.emplace();
            continue;
        }
        if (equalsNoCase(lineView, "END:VCARD")) {
            card->source = bom + std::string(view.substr(cardStart, pos - cardStart));
            bom.clear();
            document.cards.push_back(std::move(*card));
            card.reset();
            cardStart = pos;
            continue;
        }
        if (lineView.find_first_not_of(" \t") == std::string_view::npos) continue;
        if (equalsNoCase(lineView, "BEGIN:VCARD")) throw FormatError("a card inside a card");
        Property property = parseProperty(lineView, std::string(view.substr(lineStart, pos - lineStart)));
        if (property.name == "VERSION") {
            const std::string version = property.text();
            card->version = version == "2.1" ? Version::V21 : version == "4.0" ? Version::V40 : Version::V30;
        }
        card->properties.push_back(std::move(property));
    }
    if (card) throw FormatError("a card without its END line");
    document.trailer = bom + std::string(view.substr(cardStart));
    return document;
}

std::optional<Date> parseDate(std::string_view text) {
    text = text.substr(0, text.find('T'));
    std::string digits;
    for (char c : text) {
        if (c == '-') continue;
        if (c < '0' || c > '9') return std::nullopt;
        digits.push_back(c);
    }
    if (digits.size() != 8) return std::nullopt;
    Date date;
    date.year = std::stoi(digits.substr(0, 4));
    date.month = std::stoi(digits.substr(4, 2));
    date.day = std::stoi(digits.substr(6, 2));
    return date;
}

}  // namespace vcard
