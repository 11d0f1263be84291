/*
 * Turns the bytes of a vCard file into cards and properties that remember their own source text.
 * The constructor of CardParser decodes the whole data to UTF-8; each call of next() then joins
 * physical lines into logical ones, checks the BEGIN and END frame and passes content lines to
 * parseProperty, which brings values to UTF-8 and 3.0 escapes. Head, property sources, trailing
 * blank lines, tail and trailer together cover the decoded text without gaps, so an untouched card
 * can be written back as it was read. Setters drop the source of a property they change. Malformed
 * framing raises FormatError.
 */
#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/text.h"
#include "ascii.h"
#include "charset.h"
#include "vcard/vcard.h"

namespace vcard {
namespace {

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = upperAscii(c);
    return result;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The character the escape of next stands for; none where the backslash is
// text of its own.
std::optional<char> escaped(char next) {
    // Both unescape and unescapeInto rely on this one table, so the two agree on what is an
    // escape.
    if (next == 'n' || next == 'N') return '\n';
    if (next == '\\' || next == ',' || next == ';' || next == ':') return next;
    return std::nullopt;
}

// The whole data as UTF-8 without a byte order mark.
std::string decodeFile(std::string_view bytes, std::string& bom, Encoding& encoding) {
    // The UTF-16 mark is reported through encoding alone and bom stays empty, because the writer
    // puts the mark out again itself. Only the UTF-8 mark is handed on as text.
    if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
        const bool little = bytes[0] == '\xFF';
        encoding = little ? Encoding::Utf16LittleEndian : Encoding::Utf16BigEndian;
        // This check must precede the loop, which reads bytes in pairs: with an even length, i + 1
        // is in range at every step.
        if (bytes.size() % 2 != 0) throw FormatError("UTF-16 data of odd length");
        std::u16string wide;
        wide.reserve(bytes.size() / 2);
        for (std::size_t i = 2; i < bytes.size(); i += 2) {
            // The cast to unsigned char keeps a byte such as 0xE9 from being sign-extended, which
            // would overwrite the high half. Little-endian 41 00 gives lo 0x41 and hi 0, thus "A".
            const auto lo = static_cast<unsigned char>(bytes[little ? i : i + 1]);
            const auto hi = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
            wide.push_back(static_cast<char16_t>(hi << 8 | lo));
        }
        std::string utf8;
        // The first call only measures, and its flag makes it fail on an unpaired surrogate
        // instead of replacing it. The second call can then fill a buffer of exactly that size.
        const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                                             nullptr, 0, nullptr, nullptr);
        // A result of 0 is an error only when there was something to convert; data that is just a
        // byte order mark also gives 0 and is an empty file.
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

// The views point into data, which must outlive them, and pos must not exceed its size. For pos
// before the end, end is always beyond pos, so a caller's loop moves on even over empty lines. A
// CR without LF does not end a line.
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
    // Quotes toggle the state, so in TEL;X="a:b":1 the colon inside the quotes is passed over and
    // the one before 1 is found.
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ':' && !quoted) return i;
    }
    return std::string_view::npos;
}

// Looks only at the part before the value, and so finds both the bare 2.1 form and
// ENCODING=QUOTED-PRINTABLE. next() needs this before it treats a final "=" as a soft break, since
// a base64 value may end in "=" as padding.
bool isQuotedPrintable(std::string_view line) {
    const std::size_t colon = valueColon(line);
    return upper(line.substr(0, colon)).find("QUOTED-PRINTABLE") != std::string::npos;
}

// Splits at a separator outside double quotes.
std::vector<std::string_view> splitOutsideQuotes(std::string_view text, char separator) {
    // There is always at least one piece, even for empty text, so callers may use front()
    // unchecked. Quotes stay in the pieces.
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

// The result is raw bytes in the charset of the property, not yet UTF-8: "=E9" becomes the single
// byte E9, which toUtf8 has to convert afterwards.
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
                // Only two valid hex digits make a byte: "=41" gives 4 << 4 | 1 = 65, "A".
                // Otherwise the "=" falls through and is kept as text, so "=ZZ" survives
                // unchanged.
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

// Text of a named character set as UTF-8. UTF-8 that is no UTF-8, a set
// that is not known and 8-bit text without a set are Windows-1252, as
// the programs that write such cards mean it; nothing becomes U+FFFD.
std::string toUtf8(std::string_view text, std::string_view charset, bool& windows1252) {
    windows1252 = false;
    const std::string name = upper(charset);
    // A conversion that yields U+FFFD is discarded, and the text goes through the tests below like
    // text of any other set.
    if (name == "ISO-8859-15") {
        bool clean = true;
        std::u16string wide = platform::toUtf16(text, 28605);
        clean = wide.find(u'\uFFFD') == std::u16string::npos;
        if (clean) return platform::utf16ToUtf8(wide);
    }
    if (name == "ISO-8859-1" || name == "LATIN1" || name == "WINDOWS-1252" || name == "CP1252" ||
        !isUtf8(text)) {
        // Set only if there are bytes beyond ASCII. write21 reads this flag through the property
        // to decide whether a changed value goes back as 8-bit Windows-1252.
        windows1252 = !isAscii(text);
        return windows1252ToUtf8(text);
    }
    return std::string(text);
}

// The 2.1 value in the escapes of 3.0: a 2.1 backslash escapes only a
// semicolon, a comma separates nothing, and a line break (quoted-printable
// CRLF, as 2.1 writes every one) is the one line break of a text.
std::string from21(std::string_view value) {
    // Example: the 2.1 text a\,b holds a literal backslash. It becomes a\\\,b, the backslash and
    // the comma each escaped, and unescape gives a\,b again.
    std::string out;
    out.reserve(value.size() + 8);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
            out += "\\n";
        } else if (c == '\\' && i + 1 < value.size() && value[i + 1] == ';') {
            out += "\\;";
            ++i;
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == ',') {
            out += "\\,";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Names are stored in upper case, which lets later lookups compare them exactly; values keep their
// case. The head item1.tel;CELL;PREF=1 gives group "item1", name "TEL", a TYPE of "CELL" and a
// PREF of "1".
void parseParameters(std::string_view head, std::string& group, std::string& propertyName,
                     std::vector<Parameter>& parameters) {
    const auto pieces = splitOutsideQuotes(head, ';');
    std::string_view name = pieces.front();
    const std::size_t dot = name.find('.');
    if (dot != std::string_view::npos) {
        group = std::string(name.substr(0, dot));
        name = name.substr(dot + 1);
    }
    propertyName = upper(name);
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
                // Outside TYPE a comma within quotes is part of the value, so the unquoted text is
                // stored whole and not split a second time.
                if (parameter.name != "TYPE") {
                    parameter.values.push_back(text);
                    continue;
                }
                for (auto type : splitOutsideQuotes(text, ',')) parameter.values.push_back(std::string(type));
            }
        }
        parameters.push_back(std::move(parameter));
    }
}

const Parameter* find(const std::vector<Parameter>& parameters, std::string_view wanted) {
    for (const auto& p : parameters) {
        if (p.name == wanted) return &p;
    }
    return nullptr;
}

// The order of steps matters: quoted-printable is undone first, as the charset describes the
// decoded bytes, and 2.1 escapes are translated last, on UTF-8 text. A base64 value is left
// encoded. The ENCODING and CHARSET parameters stay in the list, and the writer drops those that
// no longer apply.
Property parseProperty(std::string_view logical, std::string source, Version version) {
    const std::size_t colon = valueColon(logical);
    if (colon == std::string_view::npos) throw FormatError("content line without a value: " + std::string(logical));
    std::string group;
    std::string name;
    std::vector<Parameter> parameters;
    parseParameters(logical.substr(0, colon), group, name, parameters);
    std::string value(logical.substr(colon + 1));
    const Parameter* encoding = find(parameters, "ENCODING");
    const Parameter* charset = find(parameters, "CHARSET");
    std::string_view charsetName = "UTF-8";
    if (charset && !charset->values.empty()) charsetName = charset->values.front();
    bool windows1252 = false;
    if (encoding && !encoding->values.empty() && equalsNoCase(encoding->values.front(), "QUOTED-PRINTABLE")) {
        value = toUtf8(decodeQuotedPrintable(value), charsetName, windows1252);
    } else if (!isAscii(value)) {
        value = toUtf8(value, charsetName, windows1252);
    }
    // From here on every value uses 3.0 escapes whatever the card's version, so unescape and the
    // component methods need no version. to21 reverses this on writing.
    if (version == Version::V21) value = from21(value);
    return Property::fromFile(std::move(group), std::move(name), std::move(parameters), std::move(value),
                              std::move(source), windows1252);
}

}  // namespace

Property::Property(std::string propertyName, std::vector<Parameter> parameters, std::string value)
    : name(std::move(propertyName)), parameters_(std::move(parameters)), value_(std::move(value)) {}

Property Property::fromFile(std::string group, std::string name, std::vector<Parameter> parameters, std::string value,
                            std::string source, bool windows1252) {
    Property property(std::move(name), std::move(parameters), std::move(value));
    property.group = std::move(group);
    property.source_ = std::move(source);
    property.windows1252_ = windows1252;
    return property;
}

// The source is dropped even when the new parameters equal the old ones, unlike in setValue.
void Property::setParameters(std::vector<Parameter> parameters) {
    parameters_ = std::move(parameters);
    source_.clear();
}

void Property::setValue(std::string value) {
    // Setting an equal value keeps the source, so the property is still written exactly as it was
    // read, with its original folding and encoding.
    if (value == value_) return;
    value_ = std::move(value);
    source_.clear();
}

// The pointer refers into parameters_ and does not survive setParameters.
const Parameter* Property::parameter(std::string_view wanted) const { return find(parameters_, wanted); }

bool Property::hasType(std::string_view type) const {
    for (const auto& p : parameters_) {
        if (p.name != "TYPE") continue;
        for (const auto& item : p.values) {
            if (equalsNoCase(item, type)) return true;
        }
    }
    return false;
}

// A backslash before any other character, or at the very end, is kept as text: "\x" stays "\x".
std::string unescape(std::string_view value) {
    if (value.find('\\') == std::string_view::npos) return std::string(value);
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            if (const auto c = escaped(value[i + 1])) {
                out.push_back(*c);
                ++i;
                continue;
            }
        }
        out.push_back(value[i]);
    }
    return out;
}

// Every escape stands for one ASCII character: the runs between them
// convert as the whole unescaped text would.
void unescapeInto(std::u16string& out, std::string_view value) {
    // run is where the text not yet converted begins. For a\,b the loop appends "a" and the comma
    // and sets run to 3; the last call then appends "b". A final backslash remains in that last
    // run.
    std::size_t run = 0;
    for (std::size_t i = 0; i + 1 < value.size(); ++i) {
        if (value[i] != '\\') continue;
        const auto c = escaped(value[i + 1]);
        if (!c) continue;
        platform::appendUtf8AsUtf16(out, value.substr(run, i - run));
        out.push_back(static_cast<char16_t>(*c));
        ++i;
        run = i + 1;
    }
    platform::appendUtf8AsUtf16(out, value.substr(std::min(run, value.size())));
}

std::string Property::text() const { return unescape(value_); }

// Splits before unescaping, as an escaped semicolon must not separate: a\;b;c gives a\;b and c. An
// empty value gives one empty part.
std::vector<std::string> Property::rawComponents() const {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < value_.size(); ++i) {
        if (value_[i] == '\\') {
            ++i;
            continue;
        }
        if (value_[i] == ';') {
            parts.emplace_back(value_, start, i - start);
            start = i + 1;
        }
    }
    parts.emplace_back(value_, std::min(start, value_.size()));
    return parts;
}

// Finds one component without building the others. The view points into value_ and is invalid once
// the value changes. An index past the last component gives an empty view, the same as a component
// that is empty.
std::string_view Property::rawComponent(std::size_t index) const {
    std::size_t start = 0;
    std::size_t seen = 0;
    // The loop runs one step past the last character, so the end of the value closes the last
    // component as a semicolon would.
    for (std::size_t i = 0; i <= value_.size(); ++i) {
        if (i + 1 < value_.size() && value_[i] == '\\') {
            ++i;
            continue;
        }
        if (i == value_.size() || value_[i] == ';') {
            if (seen == index) return std::string_view(value_).substr(start, i - start);
            ++seen;
            start = i + 1;
        }
    }
    return {};
}

std::string Property::component(std::size_t index) const { return unescape(rawComponent(index)); }

std::vector<std::string> Property::components() const {
    std::vector<std::string> parts = rawComponents();
    for (auto& part : parts) part = unescape(part);
    return parts;
}

bool Card::isGroup() const {
    for (const auto& p : properties) {
        if ((p.name == "KIND" || p.name == "X-ADDRESSBOOKSERVER-KIND") && equalsNoCase(p.text(), "group")) return true;
    }
    return false;
}

// Returns the first match by exact comparison, so name must be in upper case, as the parser stores
// it. The pointer is invalid once properties are added or removed.
const Property* Card::find(std::string_view name) const {
    for (const auto& p : properties) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

// A card without UID and one with an empty UID both give an empty string.
std::string Card::uid() const {
    const Property* p = find("UID");
    return p ? p->text() : std::string();
}

// The count catches properties added or removed, which no remaining property would show by itself.
// A card that was not read counts as changed.
bool Card::changed() const {
    if (!read_ || properties.size() != readCount_) return true;
    return std::any_of(properties.begin(), properties.end(), [](const Property& p) { return p.changed(); });
}

// decodeFile writes to bom_ and encoding_ while data_ is being initialised, so both must be
// declared before data_ in the class; members initialise in declaration order, and a later one
// would lose what was written.
CardParser::CardParser(std::string_view bytes) : data_(decodeFile(bytes, bom_, encoding_)) {}

// Returns one card per call and nothing at the end of the data. pos_ and cardStart_ carry the
// position between calls. The trailer is set only by the call that returns nothing, so read it
// after that.
std::optional<Card> CardParser::next() {
    const std::string_view view(data_);
    std::optional<Card> card;
    while (pos_ < view.size()) {
        const std::size_t lineStart = pos_;
        PhysicalLine line = nextLine(view, pos_);
        std::string logical(line.text);
        pos_ = line.end;
        // Quoted-printable soft breaks (a blank after one is text), and
        // folded continuation lines.
        while (pos_ < view.size()) {
            const PhysicalLine next = nextLine(view, pos_);
            if (!logical.empty() && logical.back() == '=' && isQuotedPrintable(logical)) {
                // The "=" goes and the next line is appended whole, while a folded line loses its
                // first blank. This case is tested first for that reason: a leading blank after a
                // soft break belongs to the value.
                logical.pop_back();
                logical.append(next.text);
            } else if (!next.text.empty() && isBlank(next.text.front())) {
                logical.append(next.text.substr(1));
            } else {
                break;
            }
            pos_ = next.end;
        }
        const std::string_view lineView(logical);
        const bool blank = lineView.find_first_not_of(" \t") == std::string_view::npos;
        if (!card) {
            // Blank lines before BEGIN need no storing here, as cardStart_ stays put and the head
            // below takes in everything from there.
            if (blank) continue;
            if (!equalsNoCase(lineView, "BEGIN:VCARD")) throw FormatError("data outside a card: " + logical);
            card.emplace();
            card->properties.reserve(16);
            card->read_ = true;
            card->head_ = bom_ + std::string(view.substr(cardStart_, pos_ - cardStart_));
            // The break is taken from the BEGIN line and used for whatever is written anew in this
            // card. Only LF without a CR before it selects "\n"; the test on line.end keeps the
            // index from going below zero.
            card->lineBreak_ = line.end > 1 && view[line.end - 1] == '\n' && view[line.end - 2] != '\r' ? "\n" : "\r\n";
            // The mark now belongs to the head of the first card. Left in place, it would be
            // repeated before every later card.
            bom_.clear();
            continue;
        }
        if (equalsNoCase(lineView, "END:VCARD")) {
            card->tail_ = std::string(view.substr(lineStart, pos_ - lineStart));
            card->readCount_ = card->properties.size();
            cardStart_ = pos_;
            return card;
        }
        if (blank) {
            const std::string_view lines = view.substr(lineStart, pos_ - lineStart);
            // Blank lines are kept with whatever precedes them, so that writing the card puts them
            // back in the same place.
            if (card->properties.empty()) {
                card->head_.append(lines);
            } else {
                card->properties.back().keepTrailing(lines);
            }
            continue;
        }
        if (equalsNoCase(lineView, "BEGIN:VCARD")) throw FormatError("a card inside a card");
        Property property =
            parseProperty(lineView, std::string(view.substr(lineStart, pos_ - lineStart)), card->version);
        if (property.name == "VERSION") {
            const std::string version = property.text();
            // The version applies to the lines that follow, since each line is parsed with the
            // version known so far. Any value other than 2.1 and 4.0 is treated as 3.0.
            card->version = version == "2.1" ? Version::V21 : version == "4.0" ? Version::V40 : Version::V30;
        }
        card->properties.push_back(std::move(property));
    }
    if (card) throw FormatError("a card without its END line");
    // Text after the last END line, or the whole data when there was no card; in that case a byte
    // order mark is still waiting in bom_.
    trailer_ = bom_ + std::string(view.substr(cardStart_));
    return std::nullopt;
}

// A FormatError from any card leaves this function, so a caller gets the whole document or none of
// it. The trailer may be fetched only after the loop has run to its end.
Document parse(std::string_view bytes) {
    CardParser parser(bytes);
    Document document;
    while (auto card = parser.next()) document.cards.push_back(std::move(*card));
    document.trailer = parser.trailer();
    document.encoding = parser.encoding();
    return document;
}

// Accepts 1980-05-17, 19800517 and either with a time after "T". Dates with parts left out, such
// as --0517, have fewer than eight digits and give nothing.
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
    // Exactly eight ASCII digits are certain here, so stoi can neither fail nor overflow.
    date.year = std::stoi(digits.substr(0, 4));
    date.month = std::stoi(digits.substr(4, 2));
    date.day = std::stoi(digits.substr(6, 2));
    return date;
}

}  // namespace vcard
