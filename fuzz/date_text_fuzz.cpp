// Dates as the entries and the contact stores carry them: a day.month.year
// text, and the stores' day numbers.
#include <cstdlib>
#include <cstring>

#include "FuzzInput.h"
#include "pcstores/DateText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const CalendarDate date = parseDate(fuzz::wideOf(data, size));
    formatDate(date.year, date.month, date.day);
    // A date that is one comes back as itself; no other gives a value.
    if (auto time = dateToVariantTime(date.year, date.month, date.day)) {
        const auto back = variantTimeToDate(*time);
        if (!back || back->year != date.year || back->month != date.month || back->day != date.day) std::abort();
    }
    if (size >= sizeof(double)) {
        double value;
        std::memcpy(&value, data, sizeof value);
        variantTimeToDate(value);
    }
    return 0;
}
