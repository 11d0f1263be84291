/*
 * Checks the conversion between calendar fields and a day count held in a double, in both
 * directions. Day 0 is 30 December 1899, whole numbers are midnights and the fraction is the time
 * of day. Dates that do not exist or lie outside the years 100 to 9999 must be refused.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/systime.h"

namespace {

// The casts keep 16 bits, so a month of 257 or a day of 1799 reaches the conversion unchanged.
SYSTEMTIME date(int y, int m, int d) {
    SYSTEMTIME st;
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    return st;
}

TEST(SystemTimeTest, CalendarDatesBecomeDayCounts) {
    struct Case {
        int y, m, d;
        double expected;
    } cases[] = {
        {1899, 12, 30, 0.0}, {1900, 1, 1, 2.0},     {2004, 3, 7, 38053.0}, {4501, 1, 1, 949998.0},
        {1899, 12, 29, -1.0}, {100, 1, 1, -657434.0}, {9999, 12, 31, 2958465.0}, {2000, 2, 29, 36585.0},
    };
    for (const auto& c : cases) {
        SYSTEMTIME st = date(c.y, c.m, c.d);
        // No case expects -99, so a conversion that reports success without storing anything is
        // noticed.
        DATE value = -99;
        ASSERT_TRUE(SystemTimeToVariantTime(&st, &value)) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_DOUBLE_EQ(c.expected, value) << c.y << "-" << c.m << "-" << c.d;
        SYSTEMTIME back;
        ASSERT_TRUE(VariantTimeToSystemTime(value, &back));
        EXPECT_EQ(c.y, back.wYear);
        EXPECT_EQ(c.m, back.wMonth);
        EXPECT_EQ(c.d, back.wDay);
        EXPECT_EQ(0, back.wHour);
    }
}

TEST(SystemTimeTest, NoCalendarDateIsRefusedNotMoved) {
    const SYSTEMTIME invalid[] = {date(2005, 0, 1), date(2005, 13, 1), date(2005, 2, 29), date(2005, 4, 31),
                                  date(2005, 1, 0), date(0, 1, 1),     date(99, 12, 31),  date(10000, 1, 1),
                                  // beyond one byte: not January, not the 7th
                                  date(2004, 257, 1), date(2004, 3, 1799), date(2004, 3, 263)};
    for (const auto& st : invalid) {
        // The marker 7 must survive, since a refused date may not touch the caller's value. The
        // one-byte cases would pass as real dates if cut short: 257 is 256 + 1, and 1799 is 7 *
        // 256 + 7.
        DATE value = 7;
        EXPECT_FALSE(SystemTimeToVariantTime(&st, &value)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
        EXPECT_EQ(7, value);
    }
    SYSTEMTIME late = date(2005, 1, 1);
    late.wHour = 24;
    DATE value = 0;
    EXPECT_FALSE(SystemTimeToVariantTime(&late, &value));
}

TEST(SystemTimeTest, TimeOfDayIsTheFractionAlsoBeforeTheEpoch) {
    SYSTEMTIME st = date(1899, 12, 29);
    st.wHour = 6;
    DATE value = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&st, &value));
    // Before day 0 the sign belongs to the day alone and the fraction still counts forward from
    // midnight: day -1 at 6/24 is -1.25, not -0.75.
    EXPECT_DOUBLE_EQ(-1.25, value);
    SYSTEMTIME back;
    // Day 2 is 1 January 1900, and 0.75 * 24 gives 18 hours.
    ASSERT_TRUE(VariantTimeToSystemTime(2.75, &back));
    EXPECT_EQ(1900, back.wYear);
    EXPECT_EQ(1, back.wDay);
    EXPECT_EQ(18, back.wHour);
    ASSERT_TRUE(VariantTimeToSystemTime(-1.25, &back));
    EXPECT_EQ(29, back.wDay);
    EXPECT_EQ(6, back.wHour);
    // A time a hair before midnight rounds into the next day.
    ASSERT_TRUE(VariantTimeToSystemTime(2.9999999999, &back));
    EXPECT_EQ(2, back.wDay);
    EXPECT_EQ(0, back.wHour);
}

TEST(SystemTimeTest, DatesOutsideTheRangeAreRefused) {
    SYSTEMTIME st;
    // The first two values lie one day beyond the ends, -657434 and 2958465. NaN fails every
    // ordered comparison, so a check that only asks whether a value is too small or too large
    // would let it through.
    for (double value : {-657435.0, 2958466.0, 1e300, std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(VariantTimeToSystemTime(value, &st)) << value;
    }
}

}  // namespace
