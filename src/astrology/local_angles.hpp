// The local quantities of a chart from a moment and a place: the right
// ascension of the meridian, the true obliquity, the nutation in longitude
// and the four angles.
#pragma once

namespace zarnu::native {

// Degrees throughout.
struct LocalAngles {
    double armc = 0.0;                // [0, 360)
    double true_obliquity = 0.0;      // mean obliquity (IAU 2006) + nutation in obliquity
    double nutation_longitude = 0.0;  // IAU 2000A
    double mc = 0.0;
    double asc = 0.0;
    double vertex = 0.0;  // 0 at the equator
    double east_point = 0.0;
};

// jd_ut drives the Earth rotation angle, the IAU 2006 mean sidereal time and
// the complementary terms of the equation of the equinoxes (all their time
// arguments in UT); jd_tt drives the nutation and the mean obliquity. lat is
// north positive, lon east positive. ARMC is the Greenwich apparent sidereal
// time plus lon.
//
// Throws std::runtime_error "Native IERS 2000_R06 nutation tables are not
// registered" while no nutation tables are registered. Nothing is
// range-checked; non-finite inputs give NaN.
LocalAngles reduce_local_angles(double jd_ut, double jd_tt, double lat, double lon);

}  // namespace zarnu::native
