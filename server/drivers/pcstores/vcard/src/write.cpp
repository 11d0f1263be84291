#include <cctype>

#include "charset.h"
#include "platform/text.h"
#include "vcard/vcard.h"

namespace vcard {
namespace {

constexpr std::size_t kLineOctets = 75;

// A 2.1 value with line breaks travels quoted-printable, with
// soft breaks that keep each line within 76 octets.
std::string quotedPrintableLine(const std::string& head, std::string_view value, std::string_view lineBreak) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = head;
    std::size_t lineLength = head.size();
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        std::string piece;
        if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') {
            piece = "=0D=0A";
            ++i;
        } else if (c == '\n' || c == '\r') {
            piece = "=0D=0A";
        } else if (c < 0x20 || c >= 0x7F || c == '=' || (c == ' ' && i + 1 == value.size())) {
            piece = {'=', hex[c >> 4], hex[c & 15]};
        } else {
            piece = std::string(1, value[i]);
        }
        if (lineLength + piece.size() > 75) {
            out += "=";
            out += lineBreak;
            lineLength = 0;
        }
        out += piece;
        lineLength += piece.size();
    }
    out += lineBreak;
    return out;
}

std::string nameOf(const Property& property) {
    return property.group.empty() ? property.name : property.group + "." + property.name;
}

// ENCODING and CHARSET describe the bytes as they were read; a rewritten
// value is plain UTF-8 (3.0, 4.0) or gets what it needs now (2.1). A base64
// value is never rewritten as text, so its encoding stays.
bool describesOldBytes(const Parameter& parameter) {
    if (parameter.name == "CHARSET") return true;
    if (parameter.name != "ENCODING") return false;
    for (const auto& value : parameter.values) {
        std::string upper = value;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper == "QUOTED-PRINTABLE" || upper == "8BIT" || upper == "7BIT") return true;
    }
    return false;
}

std::string headOf(const Property& property) {
    std::string head = nameOf(property);
    for (const auto& p : property.parameters()) {
        if (describesOldBytes(p)) continue;
        head += ";" + p.name;
        for (std::size_t i = 0; i < p.values.size(); ++i) {
            head += (i == 0 ? "=" : ",");
            const bool quote = p.values[i].find_first_of(",;:") != std::string::npos;
            head += quote ? "\"" + p.values[i] + "\"" : p.values[i];
        }
    }
    return head;
}

// A line break left raw in a value (read from quoted-printable, or set by
// a program) would end the content line: it becomes the escape.
std::string withEscapedLineBreaks(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\r') {
            if (i + 1 < value.size() && value[i + 1] == '\n') ++i;
            out += "\\n";
        } else if (value[i] == '\n') {
            out += "\\n";
        } else {
            out.push_back(value[i]);
        }
    }
    return out;
}

// The 3.0 escapes of the value taken back to 2.1, where a backslash escapes
// only a semicolon and a line break is quoted-printable.
std::string to21(std::string_view value, bool& multiline) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
            out += "\r\n";
            multiline = true;
        } else if (c == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            if (next == 'n' || next == 'N') {
                out += "\r\n";
                multiline = true;
            } else if (next == ';') {
                out += "\\;";
            } else {
                out.push_back(next);
            }
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string write21(const Property& property, std::string_view lineBreak) {
    std::string head = nameOf(property);
    for (const auto& p : property.parameters()) {
        if (describesOldBytes(p)) continue;
        for (const auto& value : p.values) head += p.name == "TYPE" ? ";" + value : ";" + p.name + "=" + value;
    }
    bool multiline = false;
    std::string value = to21(property.value(), multiline);
    if (!isAscii(value) && property.windows1252()) {
        // Text that came as 8-bit Windows-1252 goes back that way, as the
        // phone or program that wrote it reads it.
        if (auto narrow = utf8ToWindows1252(value)) {
            if (!multiline) return fold(head + ":" + *narrow, lineBreak);
            return quotedPrintableLine(head + ";ENCODING=QUOTED-PRINTABLE:", *narrow, lineBreak);
        }
    }
    if (!isAscii(value)) head += ";CHARSET=UTF-8";
    if (multiline) return quotedPrintableLine(head + ";ENCODING=QUOTED-PRINTABLE:", value, lineBreak);
    return fold(head + ":" + value, lineBreak);
}

std::string writeProperty(const Property& property, Version version, std::string_view lineBreak) {
    if (!property.changed()) return property.source() + property.trailing();
    std::string out = version == Version::V21
                          ? write21(property, lineBreak)
                          : fold(headOf(property) + ":" + withEscapedLineBreaks(property.value()), lineBreak);
    return out + property.trailing();
}

std::string toUtf16Bytes(const std::string& utf8, Encoding encoding) {
    const std::u16string wide = platform::utf8ToUtf16(utf8);
    if (platform::utf16ToUtf8(wide) != utf8) throw FormatError("text that cannot be written as UTF-16");
    const bool little = encoding == Encoding::Utf16LittleEndian;
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    out.reserve(2 + wide.size() * 2);
    for (char16_t c : wide) {
        const char lo = static_cast<char>(c & 0xFF);
        const char hi = static_cast<char>(c >> 8);
        out.push_back(little ? lo : hi);
        out.push_back(little ? hi : lo);
    }
    return out;
}

}  // namespace

std::string fold(std::string_view line, std::string_view lineBreak) {
    std::string out;
    out.reserve(line.size() + line.size() / 64 * 3 + 2);
    std::size_t room = kLineOctets;
    while (line.size() > room) {
        std::size_t cut = room;
        // Never between the bytes of one UTF-8 sequence: step back over at
        // most three continuation bytes, and only to a lead byte whose
        // sequence the cut would split. Bytes that are no UTF-8 are cut
        // where the room ends, so every step makes progress.
        std::size_t start = cut;
        while (start > cut - 3 && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80) --start;
        const auto lead = static_cast<unsigned char>(line[start]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (start < cut && lead >= 0xC0 && start + length > cut) cut = start;
        out.append(line.substr(0, cut));
        out += lineBreak;
        out += ' ';
        line.remove_prefix(cut);
        room = kLineOctets - 1;
    }
    out.append(line);
    out += lineBreak;
    return out;
}

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
            case '\\': out += "\\\\"; break;
            case ',': out += "\\,"; break;
            case ';': out += "\\;"; break;
            case '\r':
                if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
                out += "\\n";
                break;
            case '\n': out += "\\n"; break;
            default: out += text[i];
        }
    }
    return out;
}

std::string write(const Card& card) {
    std::string out;
    out.reserve(card.head_.size() + card.tail_.size() + card.properties.size() * 48);
    out += card.read_ ? card.head_ : "BEGIN:VCARD" + card.lineBreak_;
    for (const auto& property : card.properties) out += writeProperty(property, card.version, card.lineBreak_);
    out += card.read_ ? card.tail_ : "END:VCARD" + card.lineBreak_;
    return out;
}

std::string write(const Document& document) {
    std::string out;
    for (const auto& card : document.cards) out += write(card);
    out += document.trailer;
    if (document.encoding != Encoding::Utf8) return toUtf16Bytes(out, document.encoding);
    return out;
}

Card newCard(const std::string& uid) {
    Card card;
    card.version = Version::V30;
    card.properties.emplace_back("VERSION", std::vector<Parameter>{}, "3.0");
    card.properties.emplace_back("UID", std::vector<Parameter>{}, escape(uid));
    card.properties.emplace_back("FN", std::vector<Parameter>{}, std::string());
    card.properties.emplace_back("N", std::vector<Parameter>{}, ";;;;");
    return card;
}

}  // namespace vcard
