// Dates in the stores: the day.month.year text of the entries (7.3.2004),
// and OLE Automation dates (days since 30 December 1899) of the contacts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct CalendarDate {
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
};

// Decimal numbers without sign or added leading zeros: 7.3.2004.
std::u16string formatDate(std::int32_t year, std::int32_t month, std::int32_t day);

// Day, month and year read like the C library's decimal conversion; missing
// or unreadable parts are 0.
CalendarDate parseDate(const std::u16string& text);

// The date at midnight; none when the numbers form no calendar date, so that
// a store keeps the date it has instead of getting a made-up one.
std::optional<double> dateToVariantTime(std::int32_t year, std::int32_t month, std::int32_t day);

// The calendar date of the day; none for a value that is no date.
std::optional<CalendarDate> variantTimeToDate(double variantTime);
