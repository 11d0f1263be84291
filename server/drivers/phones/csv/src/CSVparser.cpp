/*
 * Parsing runs in three layers over one shared read position: parse() asks for rows, readRow() for
 * fields, and readField() consumes text up to a delimiter. Each inner layer stops in front of the
 * delimiter that ended it and leaves it to its caller, which decides by its kind whether to go on.
 * Writing takes the opposite way and quotes a field only when its characters call for it. Both
 * directions depend on the lookup tables built by setDelimiters(), which must be rebuilt whenever
 * a delimiter or quote changes.
 */
#include "csv/CSVparser.h"

#include <algorithm>
#include <type_traits>

namespace {

template <class String, class Char>
bool inAnyText(const std::vector<String>& list, Char c) {
    return std::any_of(list.begin(), list.end(), [c](const String& text) { return text.find(c) != String::npos; });
}

}  // namespace

// An empty quote or edge arrives as a list holding one empty text, not as an empty list. The code
// that uses these lists therefore has to pass over empty texts.
template <class Char>
CSVparser<Char>::CSVparser(const String& fieldDelimiter, const String& rowDelimiter, const String& quote,
                           const String& edge, std::int32_t fieldCount, CSVrowEndMode mode)
    : CSVparser(List{fieldDelimiter}, List{rowDelimiter}, List{quote}, List{edge}, fieldCount, mode) {}

template <class Char>
CSVparser<Char>::CSVparser(const List& fieldDelimiters, const List& rowDelimiters, const List& quotes,
                           const List& edges, std::int32_t fieldCount, CSVrowEndMode mode)
    : mode_(mode), fieldCount_(fieldCount) {
    setDelimiters(fieldDelimiters, rowDelimiters, quotes, edges);
}

template <class Char>
void CSVparser<Char>::setDelimiters(const List& fieldDelimiters, const List& rowDelimiters, const List& quotes,
                                    const List& edges) {
    fieldDelimiters_ = fieldDelimiters;
    if (fieldDelimiters_.empty()) throw CSVparserException("At least one field delimeter is needed");
    rowDelimiters_ = rowDelimiters;
    if (rowDelimiters_.empty()) throw CSVparserException("At least one row delimeter is needed");
    quotes_ = quotes;
    edges_ = edges;
    anyEdge_ = std::any_of(edges_.begin(), edges_.end(), [](const String& edge) { return !edge.empty(); });
    specials_.clear();
    byteSpecial_.fill(false);
    starters_.clear();
    byteStarter_.fill(false);
    // Edges are left out on purpose: they matter only at the two ends of a field, and
    // needsQuotes() looks at them separately.
    for (const List* list : {&fieldDelimiters_, &rowDelimiters_, &quotes_}) {
        for (const String& text : *list) {
            for (Char c : text) {
                if (specials_.find(c) == String::npos) specials_ += c;
                // Where char is signed, a byte such as 0xFC would be -4 and index outside the
                // table. As an unsigned value it is 252.
                const auto unit = static_cast<std::make_unsigned_t<Char>>(c);
                if (unit < byteSpecial_.size()) byteSpecial_[unit] = true;
            }
            if (text.empty()) continue;
            const auto first = static_cast<std::make_unsigned_t<Char>>(text.front());
            // Units above 255 exist only in the UTF-16 instance and go to the string, which is
            // searched only for such characters.
            if (first < byteStarter_.size()) {
                byteStarter_[first] = true;
            } else if (starters_.find(text.front()) == String::npos) {
                starters_ += text.front();
            }
        }
    }
}

template <class Char>
void CSVparser<Char>::fail(const char* message) const {
    throw CSVparserException("CSV Parsing error at(" + std::to_string(position_) + "): " + message);
}

// The length of the first text of the list that stands whole at the read
// position, or 0. Only a whole delimiter counts: a lone CR is no CR LF.
template <class Char>
std::size_t CSVparser<Char>::matchAt(const List& list) const {
    // Callers test for the end of the text before they ask for a match, so reaching this is an
    // error.
    if (position_ >= input_.size()) fail("Unexpected end of string");
    const View rest = input_.substr(position_);
    // The order of the list decides when one text begins another: with CR listed before CR LF, a
    // CR LF would match as a CR alone.
    for (const auto& text : list) {
        if (!text.empty() && rest.starts_with(View(text))) return text.size();
    }
    return 0;
}

template <class Char>
void CSVparser<Char>::skip(std::size_t length) {
    // A step of length 0 would leave the position where it is and let the loops run forever.
    if (length == 0) fail("Runtime error - Parser failure");
    if (input_.size() - position_ < length) fail("Unexpected end of string");
    position_ += length;
}

template <class Char>
bool CSVparser<Char>::mayStartToken(Char c) const {
    const auto unit = static_cast<std::make_unsigned_t<Char>>(c);
    if (unit < byteStarter_.size()) return byteStarter_[unit];
    return starters_.find(c) != String::npos;
}

// How many characters from the read position can begin no delimiter and no
// quote: they are field text whatever the state of the field.
template <class Char>
std::size_t CSVparser<Char>::ordinaryRun() const {
    std::size_t end = position_;
    while (end < input_.size() && !mayStartToken(input_[end])) ++end;
    return end - position_;
}

// Two flags carry the state. inQuotes is set by an opening quote and stays set; quotePending means
// that a quote was just seen which either closes the field or is the first half of a doubled one.
// For "a""b", the second quote sets quotePending, the third clears it and adds one quote, and the
// last sets it again, so that the comma ends the field as a"b.
template <class Char>
typename CSVparser<Char>::String CSVparser<Char>::readField() {
    String field;
    bool inQuotes = false;
    bool quotePending = false;
    while (position_ < input_.size()) {
        if (const std::size_t run = ordinaryRun(); run != 0) {
            if (quotePending) fail("After escape character only escape character is allowed.");
            field.append(input_.data() + position_, run);
            position_ += run;
            continue;
        }
        std::size_t length = matchAt(fieldDelimiters_);
        if (length == 0) length = matchAt(rowDelimiters_);
        if (length != 0) {
            // Inside quotes a delimiter is plain text, unless a pending quote has closed the
            // field. The break leaves the position on the delimiter, so that readRow() can see
            // which kind it is.
            if (!inQuotes || quotePending) break;
            field.append(input_.data() + position_, length);
            skip(length);
        } else if ((length = matchAt(quotes_)) != 0) {
            if (inQuotes && quotePending) {
                field.append(input_.data() + position_, length);  // a doubled quote stands for one
                skip(length);
                quotePending = false;
            } else if (inQuotes) {
                skip(length);
                quotePending = true;
            } else {
                // A quote may open a field only at its start: ab"c" is refused.
                if (!field.empty()) fail("Quotation marks must embrance whole field.");
                skip(length);
                inQuotes = true;
            }
        } else {
            // The first character of a delimiter that does not stand whole.
            if (quotePending) fail("After escape character only escape character is allowed.");
            field += input_[position_];
            skip(1);
        }
    }
    return field;
}

template <class Char>
typename CSVparser<Char>::Row CSVparser<Char>::readRow() {
    Row row;
    if (fieldCount_ > 0) row.reserve(static_cast<std::size_t>(fieldCount_));
    for (;;) {
        row.push_back(readField());
        if (position_ >= input_.size()) break;
        if (std::size_t length = matchAt(fieldDelimiters_); length != 0) {
            skip(length);
            continue;
        }
        // The row delimiter is not skipped here, as parse() needs it to tell a further row from
        // the end.
        if (matchAt(rowDelimiters_) != 0) break;
        fail("Field or row delimeter was expected.");
    }
    // A field count of 0 accepts rows of any length.
    if (fieldCount_ != 0 && static_cast<std::int32_t>(row.size()) != fieldCount_)
        fail("Number of readed fields is not correct.");
    return row;
}

// Rows read before an error stay in the parser, as each is stored once it is complete. An empty
// text gives one row with one empty field.
template <class Char>
void CSVparser<Char>::parse(const String& text) {
    input_ = text;
    position_ = 0;
    // The view must not outlive the caller's text, whichever way parse ends.
    struct Release {
        View& input;
        ~Release() { input = View(); }
    } release{input_};
    for (;;) {
        rows_.push_back(readRow());
        if (position_ >= input_.size()) return;
        const std::size_t length = matchAt(rowDelimiters_);
        if (length == 0) fail("Row delimeter was expected.");
        skip(length);
        // For a text ending in a row delimiter, this mode stops here. The others read one more row
        // with a single empty field, which fails if a field count other than 0 or 1 is set.
        if (mode_ == AcceptFinalRowDelimiter && position_ >= input_.size()) return;
    }
}

template <class Char>
typename CSVparser<Char>::Row CSVparser<Char>::getRow(std::size_t index) const {
    return rowAt(index);
}

template <class Char>
const typename CSVparser<Char>::Row& CSVparser<Char>::rowAt(std::size_t index) const {
    if (index >= rows_.size()) throw CSVparserException("getRow - Index out of bound");
    return rows_[index];
}

template <class Char>
void CSVparser<Char>::addRow(const Row& row) {
    if (fieldCount_ != 0 && static_cast<std::int32_t>(row.size()) != fieldCount_)
        throw CSVparserException("addRow - Bad number of fields");
    rows_.push_back(row);
}

template <class Char>
bool CSVparser<Char>::isSpecial(Char c) const {
    const auto unit = static_cast<std::make_unsigned_t<Char>>(c);
    if (unit < byteSpecial_.size()) return byteSpecial_[unit];
    return specials_.find(c) != String::npos;
}

// Quoting is decided character by character, which quotes at least every
// field that would not read back as it is.
template <class Char>
bool CSVparser<Char>::needsQuotes(const String& field) const {
    // For one-byte characters the table covers every value, so the search in specials_ is not
    // needed.
    if constexpr (sizeof(Char) == 1) {
        // Fields are short: looking at every byte without a branch beats
        // stopping at the first special one.
        bool special = false;
        for (Char c : field) special |= byteSpecial_[static_cast<unsigned char>(c)];
        if (special) return true;
    } else {
        for (Char c : field) {
            if (isSpecial(c)) return true;
        }
    }
    // With a space as edge, " a" is quoted and "a b" is not, because only the first and last
    // characters are looked at.
    return !field.empty() && anyEdge_ && (inAnyText(edges_, field.front()) || inAnyText(edges_, field.back()));
}

template <class Char>
void CSVparser<Char>::writeFields(const Row& row, String& output) const {
    // Without a usable first quote, fields are written as they are, even if they hold a delimiter.
    const String* quote = quotes_.empty() || quotes_.front().empty() ? nullptr : &quotes_.front();
    for (std::size_t f = 0; f < row.size(); ++f) {
        if (f > 0) output += fieldDelimiters_.front();
        const String& field = row[f];
        if (!quote || !needsQuotes(field)) {
            output += field;
            continue;
        }
        output += *quote;
        for (Char c : field) {
            // Only a special character can be a quote.
            if (isSpecial(c) && inAnyText(quotes_, c)) output += *quote;
            output += c;
        }
        output += *quote;
    }
}

template <class Char>
void CSVparser<Char>::write(String& output) const {
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        if (r > 0) output += rowDelimiters_.front();
        writeFields(rows_[r], output);
    }
    // Without rows nothing is written, not even the final delimiter.
    if (mode_ == WriteFinalRowDelimiter && !rows_.empty()) output += rowDelimiters_.front();
}

template <class Char>
void CSVparser<Char>::writeRow(const Row& row, String& output) const {
    if (fieldCount_ != 0 && static_cast<std::int32_t>(row.size()) != fieldCount_)
        throw CSVparserException("addRow - Bad number of fields");
    writeFields(row, output);
    if (mode_ == WriteFinalRowDelimiter) output += rowDelimiters_.front();
}

// The header declares both instances extern, so their code comes from here. A further character
// type needs a line in both places.
template class CSVparser<char>;
template class CSVparser<char16_t>;
