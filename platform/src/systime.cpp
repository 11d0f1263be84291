#include "platform/systime.h"

#include <chrono>
#include <cmath>

namespace {

using namespace std::chrono;

constexpr sys_days kEpoch = sys_days(year(1899) / December / 30);
constexpr double kMillisecondsPerDay = 86400000.0;

bool inYearRange(int y) { return y >= 100 && y <= 9999; }

}  // namespace

int SystemTimeToVariantTime(const SYSTEMTIME* systemTime, DATE* variantTime) {
    if (!systemTime || !variantTime) return FALSE;
    const SYSTEMTIME& st = *systemTime;
    // month and day keep one byte of what they are given: month 257 would
    // pass as January, day 1799 as the 7th.
    if (st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 || st.wDay > 31) return FALSE;
    const year_month_day date{year(st.wYear), month(st.wMonth), day(st.wDay)};
    if (!inYearRange(st.wYear) || !date.ok()) return FALSE;
    if (st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 || st.wMilliseconds > 999) return FALSE;
    const double days = static_cast<double>((sys_days(date) - kEpoch).count());
    const double fraction =
        ((st.wHour * 60.0 + st.wMinute) * 60.0 + st.wSecond + st.wMilliseconds / 1000.0) / 86400.0;
    // Before the epoch the day counts down while the time of day still adds
    // up: -1.25 is 29 December 1899, 06:00.
    *variantTime = days < 0 && fraction > 0 ? days - fraction : days + fraction;
    return TRUE;
}

int VariantTimeToSystemTime(DATE variantTime, SYSTEMTIME* systemTime) {
    if (!systemTime || !std::isfinite(variantTime)) return FALSE;
    // Far outside the years 100 to 9999; keeps the casts below defined.
    if (std::fabs(variantTime) > 3.0e6) return FALSE;
    double wholeDays = std::trunc(variantTime);
    long long milliseconds = std::llround(std::fabs(variantTime - wholeDays) * kMillisecondsPerDay);
    if (milliseconds >= static_cast<long long>(kMillisecondsPerDay)) {
        milliseconds -= static_cast<long long>(kMillisecondsPerDay);
        wholeDays += 1;  // the next calendar day, also before the epoch
    }
    const year_month_day date{kEpoch + days(static_cast<long long>(wholeDays))};
    const int y = static_cast<int>(date.year());
    if (!inYearRange(y)) return FALSE;
    SYSTEMTIME st;
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(static_cast<unsigned>(date.month()));
    st.wDay = static_cast<WORD>(static_cast<unsigned>(date.day()));
    st.wDayOfWeek = static_cast<WORD>(weekday(sys_days(date)).c_encoding());
    st.wHour = static_cast<WORD>(milliseconds / 3600000);
    st.wMinute = static_cast<WORD>(milliseconds / 60000 % 60);
    st.wSecond = static_cast<WORD>(milliseconds / 1000 % 60);
    st.wMilliseconds = static_cast<WORD>(milliseconds % 1000);
    *systemTime = st;
    return TRUE;
}
