#include "foundation/calendar.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace zarnu::native {

double julian_day(int year, int month, int day, double hour) {
    // 64-bit integers so that years near the ends of the int range cannot
    // overflow in year + 4716; within that range the results are the same.
    std::int64_t y = year;
    std::int64_t m = month;
    if (m <= 2) {
        y -= 1;
        m += 12;
    }
    const auto a = static_cast<std::int64_t>(std::floor(static_cast<double>(y) / 100.0));
    const auto b = static_cast<std::int64_t>(
        static_cast<double>(2 - a) + std::floor(static_cast<double>(a) * 0.25));
    const double years = std::floor(365.25 * static_cast<double>(y + 4716));
    const double months = std::floor(30.6001 * static_cast<double>(m + 1));
    return ((static_cast<double>(b) + ((years + months) + static_cast<double>(day))) - 1524.5) +
           hour / 24.0;
}

namespace {

// Beyond this the integer steps below would leave the range in which doubles
// hold integers exactly; the year has left the int range long before.
constexpr double kMaxAbsJulianDate = 1.0e15;

}  // namespace

CalendarDate calendar_from_jd(double jd) {
    if (!std::isfinite(jd)) {
        throw std::invalid_argument("calendar_from_jd: Julian date must be finite");
    }
    if (std::fabs(jd) > kMaxAbsJulianDate) {
        throw std::invalid_argument(
            "calendar_from_jd: Julian date is outside the range of representable years");
    }
    const double x = jd + 0.5;
    const double z = std::floor(x);
    const double f = x - z;
    const auto alpha = static_cast<std::int64_t>(std::floor((z - 1867216.25) / 36524.25));
    const double alpha_d = static_cast<double>(alpha);
    const double a = ((z + 1.0) + alpha_d) - std::floor(alpha_d * 0.25);
    const std::int64_t b = static_cast<std::int64_t>(a) + 1524;
    const auto c = static_cast<std::int64_t>(std::floor((static_cast<double>(b) - 122.1) / 365.25));
    const auto d = static_cast<std::int64_t>(std::floor(static_cast<double>(c) * 365.25));
    const auto e = static_cast<std::int64_t>(std::floor(static_cast<double>(b - d) / 30.6001));
    const auto day = static_cast<std::int64_t>(static_cast<double>(b - d) -
                                               std::floor(static_cast<double>(e) * 30.6001));
    const std::int64_t month = e <= 13 ? e - 1 : e - 13;
    const std::int64_t year = c - 4716 + (month < 3 ? 1 : 0);
    if (year < std::numeric_limits<int>::min() || year > std::numeric_limits<int>::max()) {
        throw std::invalid_argument(
            "calendar_from_jd: Julian date is outside the range of representable years");
    }
    CalendarDate out;
    out.year = static_cast<int>(year);
    out.month = static_cast<int>(month);
    out.day = static_cast<int>(day);
    out.hour = f * 24.0;
    return out;
}

}  // namespace zarnu::native
