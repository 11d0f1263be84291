// The vCard codec of the PC contact stores. It reads vCard 2.1, 3.0 and 4.0
// and keeps every line it does not map as it stood in the file, so that a
// save never loses a photo, a second address or a property it does not
// know: only the properties a store changes are written anew.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vcard {

// The file is no vCard data that can be read completely; a store never
// rewrites such a file.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Version { V21, V30, V40 };

struct Parameter {
    std::string name;  // upper case; "TYPE" for a bare 2.1 parameter
    std::vector<std::string> values;
};

struct Property {
    std::string group;  // without its dot; empty when there is none
    std::string name;   // upper case
    std::vector<Parameter> parameters;
    // UTF-8, quoted-printable and character set already decoded, the
    // backslash escapes still in place.
    std::string value;
    // The property's lines as they stood in the file, line breaks included;
    // empty for a property made or changed since it was read.
    std::string source;

    // Whether a TYPE parameter (or a bare 2.1 one) holds the type, without
    // regard to letter case.
    bool hasType(std::string_view type) const;
    const Parameter* parameter(std::string_view name) const;
    // The value as one text, escapes resolved.
    std::string text() const;
    // A structured value (N, ADR, ORG) split at its unescaped ";".
    std::vector<std::string> components() const;
};

struct Card {
    Version version = Version::V30;
    std::vector<Property> properties;  // VERSION among them; without BEGIN and END
    // Everything of the card as read, from what preceded its BEGIN line
    // (blank lines, a byte order mark) to its END line and line break;
    // empty once anything of the card changed.
    std::string source;

    // A group card (KIND:group) is a list of members, no contact.
    bool isGroup() const;
    const Property* find(std::string_view name) const;
    std::string uid() const;
};

struct Document {
    std::vector<Card> cards;
    std::string trailer;  // what followed the last card (blank lines)
};

// Reads UTF-8 (with or without a byte order mark) and UTF-16 with a byte
// order mark; lines end in CRLF or LF. Throws FormatError for data outside
// a card, a card that is not closed, or text that cannot be decoded.
Document parse(std::string_view bytes);

// A card as it is stored: an untouched card is its source bytes; otherwise
// its unchanged properties are their source lines and the others are
// written in the card's version, with CRLF, folded at 75 octets.
std::string write(const Card& card);
std::string write(const Document& document);

// A new card: vCard 3.0 with its UID, FN and N.
Card newCard(const std::string& uid);

// One physical content line folded at 75 octets (a continuation line starts
// with one blank and holds at most 74 more), never inside a UTF-8 sequence;
// the result ends in CRLF.
std::string fold(std::string_view line);
// The 3.0/4.0 escapes of a text value: backslash, comma, semicolon and
// line breaks (a CRLF or CR counts as one line break).
std::string escape(std::string_view text);
std::string unescape(std::string_view value);

// The contact fields the stores read and write, and where each lives in a
// card; the one table of the mapping is in vcard_fields.cpp.
enum class Field {
    LastName,
    FirstName,
    DisplayName,
    BusinessPhone,
    Business2Phone,
    MobilePhone,
    HomePhone,
    BusinessFax,
    BusinessStreet,
    BusinessPostalCode,
    BusinessCity,
    Company,
    Department,
    JobTitle,
    Email,
    Notes,
    Anniversary,  // "YYYY-MM-DD"
};

// The field's text, UTF-8; empty when the card lacks it.
std::string get(const Card& card, Field field);
// Sets the field's text; the card changes only when the text differs. An
// empty text removes a property of its own and empties a component.
void set(Card& card, Field field, std::string_view text);

struct Date {
    int year = 0;
    int month = 0;
    int day = 0;
};
// A vCard date (YYYYMMDD, YYYY-MM-DD, or with a time after "T"); none for
// any other text.
std::optional<Date> parseDate(std::string_view text);

}  // namespace vcard
