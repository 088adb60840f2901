// Gregorian calendar dates and Julian dates (days, J2000.0 at 2451545.0).
//
// Both directions use the proleptic Gregorian calendar for every date (no
// switch to the Julian calendar before 1582 October 15) and astronomical year
// numbering (year 0 precedes year 1). The arithmetic is Meeus's, Astronomical
// Algorithms ch. 7, with the Gregorian correction always applied.
#pragma once

namespace zarnu::native {

struct CalendarDate {
    int year = 0;
    int month = 0;
    int day = 0;
    double hour = 0.0;  // the whole fraction of the day, in hours
};

// Julian date of a calendar date and hour of day. Month and day are not
// validated: 2001-02-30 is 2001-03-02, month 13 of 2000 is January 2001.
// Never throws.
double julian_day(int year, int month, int day, double hour);

// Calendar date of a Julian date; the hour keeps the full fraction of the day.
// Throws std::invalid_argument when jd is not finite or when the year does not
// fit a 32-bit int.
CalendarDate calendar_from_jd(double jd);

}  // namespace zarnu::native
