// Calendar times as the system keeps them, and their conversion to and from
// OLE Automation dates (days since 30 December 1899, the time of day as the
// fraction).
#pragma once

#include "platform/types.h"

struct SYSTEMTIME {
    WORD wYear = 0;
    WORD wMonth = 0;
    WORD wDayOfWeek = 0;
    WORD wDay = 0;
    WORD wHour = 0;
    WORD wMinute = 0;
    WORD wSecond = 0;
    WORD wMilliseconds = 0;
};

using DATE = double;

// FALSE for a time that is no calendar time (month 0 or above 12, a day the
// month does not have, a year outside 100 to 9999, an hour, minute or second
// out of range); such a time is never moved into a neighbouring one.
int SystemTimeToVariantTime(const SYSTEMTIME* systemTime, DATE* variantTime);

// FALSE for a date outside the years 100 to 9999 or no number at all. The
// time of day is rounded to the millisecond.
int VariantTimeToSystemTime(DATE variantTime, SYSTEMTIME* systemTime);
