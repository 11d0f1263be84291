/*
 * Converts dates between the day.month.year text of the entries, plain numbers and OLE Automation
 * dates. Parsing never fails but yields 0 for what it cannot read; whether the numbers form a date
 * is decided only in dateToVariantTime, which gives none if they do not.
 */
#include "pcstores/DateText.h"

#include <cstdlib>
#include <limits>

#include "TextSplit.h"
#include "comm/TextConversion.h"
#include "platform/systime.h"

using comm::toAnsiString;

namespace {

// Leading blanks, an optional sign, the leading digits; no digits give 0.
std::int32_t readDecimal(const std::u16string& piece) {
    const std::string text = toAnsiString(piece);
    // Reading stops at the first character that is no digit, so "7a" gives 7. A long can be wider
    // than 32 bits, so larger values are held at the limits instead of wrapping.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// The range of a WORD. Without this check the year 67540 would be narrowed to 2004.
bool fitsWord(std::int32_t value) { return value >= 0 && value <= 0xFFFF; }

std::u16string decimal(std::int32_t value) {
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

}  // namespace

std::u16string formatDate(std::int32_t year, std::int32_t month, std::int32_t day) {
    return decimal(day) + u"." + decimal(month) + u"." + decimal(year);
}

CalendarDate parseDate(const std::u16string& text) {
    CalendarDate date;
    // "7.3" sets day and month and leaves the year 0; pieces after the third are ignored.
    const auto pieces = pcstores::splitAt(pcstores::ContactPattern::Dot, text);
    if (pieces.size() >= 1) date.day = readDecimal(pieces[0]);
    if (pieces.size() >= 2) date.month = readDecimal(pieces[1]);
    if (pieces.size() >= 3) date.year = readDecimal(pieces[2]);
    return date;
}

std::optional<double> dateToVariantTime(std::int32_t year, std::int32_t month, std::int32_t day) {
    // Checked before they are narrowed, so that no number wraps into a date.
    if (!fitsWord(year) || !fitsWord(month) || !fitsWord(day)) return std::nullopt;
    SYSTEMTIME time;
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDay = static_cast<WORD>(day);
    DATE value = 0;
    if (!SystemTimeToVariantTime(&time, &value)) return std::nullopt;
    return value;
}

std::optional<CalendarDate> variantTimeToDate(double variantTime) {
    SYSTEMTIME time;
    if (!VariantTimeToSystemTime(variantTime, &time)) return std::nullopt;
    // Only the day is kept: 2.75, the evening of 1 January 1900, gives 1.1.1900.
    return CalendarDate{time.wYear, time.wMonth, time.wDay};
}
