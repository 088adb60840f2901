// Constants shared by the foundation and the ephemeris layer.
#pragma once

namespace zarnu::native {

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr double kArcsecondsToRadians = 4.84813681109536e-6;

// Julian date of J2000.0 (2000 January 1, 12h TT) and the day in seconds.
constexpr double kJ2000 = 2451545.0;
constexpr double kSecondsPerDay = 86400.0;
constexpr double kDaysPerJulianCentury = 36525.0;

// Speed of light, 299792.458 km/s, in km per day; light time of one
// astronomical unit (149597870.7 km) in days.
constexpr double kSpeedOfLightKmPerDay = 25902068371.199997;
constexpr double kAuLightTimeDays = 0.005775518331436996;

}  // namespace zarnu::native
