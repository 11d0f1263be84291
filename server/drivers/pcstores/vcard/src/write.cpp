#include <cctype>

#include "vcard/vcard.h"

namespace vcard {
namespace {

constexpr std::size_t kLineOctets = 75;

bool isAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// A 2.1 value with line breaks travels quoted-printable, with soft breaks
// that keep each line within 76 octets.
std::string quotedPrintableLine(const std::string& head, std::string_view value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = head;
    std::size_t lineLength = head.size();
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        std::string piece;
        if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') {
            piece = "=0D=0A";
            ++i;
        } else if (c == '\n') {
            piece = "=0D=0A";
        } else if (c < 0x20 || c >= 0x7F || c == '=' || (c == ' ' && i + 1 == value.size())) {
            piece = {'=', hex[c >> 4], hex[c & 15]};
        } else {
            piece = std::string(1, value[i]);
        }
        if (lineLength + piece.size() > 75) {
            out += "=\r\n";
            lineLength = 0;
        }
        out += piece;
        lineLength += piece.size();
    }
    return out + "\r\n";
}

std::string headOf(const Property& property, const std::vector<Parameter>& parameters) {
    std::string head = property.group.empty() ? property.name : property.group + "." + property.name;
    for (const auto& p : parameters) {
        head += ";" + p.name;
        for (std::size_t i = 0; i < p.values.size(); ++i) {
            head += (i == 0 ? "=" : ",");
            const bool quote = p.values[i].find_first_of(",;:") != std::string::npos;
            head += quote ? "\"" + p.values[i] + "\"" : p.values[i];
        }
    }
    return head;
}

std::string writeProperty(const Property& property, Version version) {
    if (!property.source.empty()) return property.source;
    if (version != Version::V21) return fold(headOf(property, property.parameters) + ":" + property.value);
    // A 2.1 card keeps its own syntax: bare types, and the character set and
    // encoding the value needs now.
    std::vector<Parameter> parameters;
    for (const auto& p : property.parameters) {
        if (p.name != "ENCODING" && p.name != "CHARSET") parameters.push_back(p);
    }
    std::string head = property.group.empty() ? property.name : property.group + "." + property.name;
    for (const auto& p : parameters) {
        for (const auto& value : p.values) head += p.name == "TYPE" ? ";" + value : ";" + p.name + "=" + value;
    }
    // 2.1 has no line-break escape: the text goes quoted-printable instead.
    std::string value;
    bool multiline = false;
    for (std::size_t i = 0; i < property.value.size(); ++i) {
        if (property.value[i] == '\\' && i + 1 < property.value.size() &&
            (property.value[i + 1] == 'n' || property.value[i + 1] == 'N')) {
            value += "\r\n";
            multiline = true;
            ++i;
        } else if (property.value[i] == '\\' && i + 1 < property.value.size() && property.value[i + 1] == ',') {
            value += ',';
            ++i;
        } else {
            value += property.value[i];
        }
    }
    if (!isAscii(value)) head += ";CHARSET=UTF-8";
    if (multiline) return quotedPrintableLine(head + ";ENCODING=QUOTED-PRINTABLE:", value);
    return fold(head + ":" + value);
}

}  // namespace

std::string fold(std::string_view line) {
    std::string out;
    out.reserve(line.size() + line.size() / 64 * 3 + 2);
    std::size_t room = kLineOctets;
    while (line.size() > room) {
        std::size_t cut = room;
        // Never between the bytes of one UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        out.append(line.substr(0, cut));
        out += "\r\n ";
        line.remove_prefix(cut);
        room = kLineOctets - 1;
    }
    out.append(line);
    out += "\r\n";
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
    if (!card.source.empty()) return card.source;
    std::string out = "BEGIN:VCARD\r\n";
    for (const auto& property : card.properties) out += writeProperty(property, card.version);
    out += "END:VCARD\r\n";
    return out;
}

std::string write(const Document& document) {
    std::string out;
    for (const auto& card : document.cards) out += write(card);
    out += document.trailer;
    return out;
}

Card newCard(const std::string& uid) {
    Card card;
    card.version = Version::V30;
    card.properties.push_back(Property{{}, "VERSION", {}, "3.0", {}});
    card.properties.push_back(Property{{}, "UID", {}, escape(uid), {}});
    card.properties.push_back(Property{{}, "FN", {}, {}, {}});
    card.properties.push_back(Property{{}, "N", {}, ";;;;", {}});
    return card;
}

}  // namespace vcard
