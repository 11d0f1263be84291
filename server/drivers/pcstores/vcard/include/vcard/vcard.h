// The vCard codec of the PC contact stores. It reads vCard 2.1, 3.0 and 4.0
// and keeps every line it does not map as it stood in the file, so that a
// save never loses a photo, a second address or a property it does not
// know: only the properties a store changes are written anew.
#pragma once

#include <cstdint>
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

struct Document;

class Property {
public:
    Property() = default;
    // A property made by a program, written at the next save.
    Property(std::string name, std::vector<Parameter> parameters, std::string value);
    // A property as it stood in a file: its lines (line breaks included)
    // are what an unchanged property writes.
    static Property fromFile(std::string group, std::string name, std::vector<Parameter> parameters,
                             std::string value, std::string source, bool windows1252);

    std::string group;  // without its dot; empty when there is none
    std::string name;   // upper case

    const std::vector<Parameter>& parameters() const { return parameters_; }
    void setParameters(std::vector<Parameter> parameters);
    // UTF-8, quoted-printable and character set already decoded, the
    // backslash escapes of 3.0 in place (2.1 values are read into that form).
    const std::string& value() const { return value_; }
    // A different value makes the property a changed one.
    void setValue(std::string value);

    // A changed property is written anew in its card's version; an
    // unchanged one as the bytes it was read from.
    bool changed() const { return source_.empty(); }
    const std::string& source() const { return source_; }
    // Blank lines that followed it in the file; they stay where they were.
    const std::string& trailing() const { return trailing_; }
    void keepTrailing(std::string_view blankLines) { trailing_.append(blankLines); }
    // Its text was 8-bit without a character set that fits, and was read as
    // Windows-1252; a rewrite of a 2.1 card writes it that way again.
    bool windows1252() const { return windows1252_; }

    // Whether a TYPE parameter (or a bare 2.1 one) holds the type, without
    // regard to letter case.
    bool hasType(std::string_view type) const;
    const Parameter* parameter(std::string_view name) const;
    // The value as one text, escapes resolved.
    std::string text() const;
    // A structured value (N, ADR, ORG) split at its unescaped ";".
    std::vector<std::string> components() const;
    // One of them; empty where the value has fewer.
    std::string component(std::size_t index) const;
    // The same as written (escapes in place), a part of the value.
    std::string_view rawComponent(std::size_t index) const;
    // The same, each component as written (escapes and lists in place).
    std::vector<std::string> rawComponents() const;

private:
    std::vector<Parameter> parameters_;
    std::string value_;
    std::string source_;
    std::string trailing_;
    bool windows1252_ = false;
};

// How a file was encoded; a save writes it the same way.
enum class Encoding { Utf8, Utf16LittleEndian, Utf16BigEndian };

class Card {
public:
    Version version = Version::V30;
    std::vector<Property> properties;  // VERSION among them; without BEGIN and END

    // A group card (KIND:group) is a list of members, no contact.
    bool isGroup() const;
    const Property* find(std::string_view name) const;
    std::string uid() const;
    // Whether anything of the card differs from what was read.
    bool changed() const;
    // The line break its lines end in ("\r\n" or "\n"); a rewritten
    // property uses the same.
    const std::string& lineBreak() const { return lineBreak_; }

private:
    friend class CardParser;
    friend std::string write(const Card& card);
    // What preceded the first property (blank lines, a byte order mark,
    // the BEGIN line) and the END line, as read; empty for a new card.
    std::string head_;
    std::string tail_;
    std::string lineBreak_ = "\r\n";
    std::size_t readCount_ = 0;
    bool read_ = false;
};

struct Document {
    std::vector<Card> cards;
    std::string trailer;  // what followed the last card (blank lines)
    Encoding encoding = Encoding::Utf8;
};

// Reads UTF-8 (with or without a byte order mark) and UTF-16 with a byte
// order mark; lines end in CRLF or LF. A value that is no UTF-8 and names
// no character set that fits is read as Windows-1252. Throws FormatError for data outside
// a card, a card that is not closed, or text that cannot be decoded.
Document parse(std::string_view bytes);

// The same card by card: a reader that needs each card only once lets it go
// before the next is read, and never holds the whole file's cards. Throws
// FormatError as parse does, for text that cannot be decoded at once, for
// the rest when next comes to it.
class CardParser {
public:
    explicit CardParser(std::string_view bytes);
    // The next card; none after the last.
    std::optional<Card> next();
    Encoding encoding() const { return encoding_; }
    // What followed the last card, once next has answered none.
    const std::string& trailer() const { return trailer_; }

private:
    std::string bom_;
    Encoding encoding_ = Encoding::Utf8;
    std::string data_;  // UTF-8 without a byte order mark
    std::size_t pos_ = 0;
    std::size_t cardStart_ = 0;  // where the bytes of the next card begin
    std::string trailer_;
};

// A card as it is stored: its unchanged properties are the bytes they were
// read from, and the others are written in the card's version and line
// break, folded at 75 octets; a document in the encoding it was read in.
// Throws FormatError when a UTF-16 document holds text that is no UTF-8.
std::string write(const Card& card);
std::string write(const Document& document);

// A new card: vCard 3.0 with its UID, FN and N.
Card newCard(const std::string& uid);

// One physical content line folded at 75 octets (a continuation line starts
// with one blank and holds at most 74 more), never inside a UTF-8 sequence
// (bytes that are no UTF-8 are cut anywhere); the result ends in the line
// break.
std::string fold(std::string_view line, std::string_view lineBreak = "\r\n");
// The 3.0/4.0 escapes of a text value: backslash, comma, semicolon and
// line breaks (a CRLF or CR counts as one line break).
std::string escape(std::string_view text);
std::string unescape(std::string_view value);
// The unescaped value appended to UTF-16 text, as its UTF-8 would convert.
void unescapeInto(std::u16string& out, std::string_view value);

// What an emptied text leaves: nothing that would be read as it (its
// property and any later one that holds it), or its property, empty, in its
// place, so that a later occurrence (a second business number) stays one.
enum class Emptied { Removed, KeptInPlace };

// Where a text lives in a card: the n-th property of a name with the types
// it must have and none of those it must not, its whole value or one
// component of it. Which contact field lives where is the stores' table.
struct Place {
    const char* name;  // the property in a 4.0 card
    // The name 2.1 and 3.0 cards use instead, or none. Programs disagree
    // on it: the other name is read (and changed) where a card has no
    // property of its version's name.
    const char* olderName;
    // The first `required` types a property must have (a program may leave
    // the others out); all of them are what a new property gets.
    std::vector<const char*> types;
    std::size_t required;
    std::vector<const char*> notTypes;
    int component;   // position in a structured value; -1 for the whole text
    int occurrence;  // which of the matching properties (0 the first)
    // What an empty text leaves at least, whatever the caller asks.
    Emptied emptied;
};

// The text, UTF-8; empty when the card lacks it.
std::string get(const Card& card, const Place& place);

// The properties that the texts of many places are read from, all found in
// one pass over a card: a card's download reads every field of a contact.
class PlaceFinder {
public:
    static constexpr std::size_t kMostPlaces = 32;
    // The places (at most kMostPlaces) must outlive the finder.
    explicit PlaceFinder(std::vector<const Place*> places);
    // found[i] is the property get reads places[i]'s text from; null where
    // the card lacks it.
    void find(const Card& card, std::vector<const Property*>& found) const;

private:
    // A name places read, and which of them read it as their own name
    // (olderName false) or as the older one.
    struct Reader {
        std::size_t place;
        bool olderName;
    };
    struct NameReaders {
        std::string_view name;
        std::vector<Reader> readers;
    };
    std::vector<const Place*> places_;
    std::vector<NameReaders> names_;
    // Every type a place requires or excludes, and each place's as bits.
    std::vector<std::string_view> types_;
    std::vector<std::uint64_t> required_;
    std::vector<std::uint64_t> excluded_;
};

// The text get gives for the place, read from the property that holds it
// (as PlaceFinder finds it): UTF-8, or appended to UTF-16 text.
std::string textAt(const Card& card, const Place& place, const Property& property);
void appendTextAt(std::u16string& out, const Card& card, const Place& place, const Property& property);

// Sets the text; the card changes only when it reads otherwise now. An
// empty text empties a component. A later occurrence written into a card
// without the earlier ones gets them, empty, before it.
void set(Card& card, const Place& place, std::string_view text, Emptied emptied = Emptied::Removed);

struct Date {
    int year = 0;
    int month = 0;
    int day = 0;
};
// A vCard date (YYYYMMDD, YYYY-MM-DD, or with a time after "T"); none for
// any other text.
std::optional<Date> parseDate(std::string_view text);

}  // namespace vcard
