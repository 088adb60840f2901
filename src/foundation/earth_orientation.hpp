// Earth orientation as plain functions of time: the Earth rotation angle,
// Greenwich mean and apparent sidereal time, the IAU 2006 mean obliquity, and
// the longitude of an ICRS direction on the true ecliptic and equinox of date.
//
// jd_ut is a UT1 Julian date, jd_tt a TT Julian date; T is Julian centuries
// of the function's own argument from J2000.0. Nothing here keeps state;
// non-finite dates give NaN.
#pragma once

#include "foundation/mat3.hpp"
#include "foundation/nutation.hpp"

namespace zarnu::native {

// Earth rotation angle (IERS Conventions 2003/2010), degrees in [0, 360).
double earth_rotation_angle(double jd_ut);

// Greenwich mean sidereal time, IAU 2006 polynomial in T of jd_ut, degrees,
// reduced as x - 360 floor(x / 360) only (a tiny negative sum gives 360.0).
double greenwich_mean_sidereal_time(double jd_ut);

// Greenwich apparent sidereal time, degrees: the mean sidereal time plus the
// equation of the equinoxes nutation_longitude_deg cos(obliquity_deg) and its
// leading complementary terms (IERS Conventions 2003), reduced as above.
double apparent_sidereal_time(double jd_ut, double nutation_longitude_deg, double obliquity_deg);

// Mean obliquity of the ecliptic, IAU 2006 (P03), degrees.
double mean_obliquity_p03(double jd_tt);

// Longitude of the ICRS direction (x, y, z; any length unit) on the true
// ecliptic and equinox of date, degrees in (-180, 180] as atan2 gives it. The
// bias-precession matrix is IAU 2006 (Fukushima-Williams angles) within 50
// centuries of J2000.0 and the long-term precession of Vondrak, Capitaine and
// Wallace (2011) with the IERS 2010 frame bias beyond; the nutation is the
// caller's, radians.
// Frame bias and precession, ICRS to the mean equator and equinox of jd_tt:
// the IAU 2006 Fukushima-Williams angles within 50 Julian centuries of
// J2000.0, the Vondrak, Capitaine & Wallace (2011) long-term precession with
// the IERS 2010 frame bias beyond. eps_a_rad is the IAU 2006 mean obliquity
// of jd_tt (mean_obliquity_p03 in radians).
Mat3 bias_precession_matrix(double jd_tt, double eps_a_rad);

double true_ecliptic_longitude_deg(double x, double y, double z, const NutationAngles& nutation,
                                   double jd_tt);

// true_ecliptic_longitude_deg of position and the rate of that longitude in
// degrees per day, from velocity (position units per day) turned by the same
// rotation. The turning of the equinox itself (precession, about 0.014
// degree a year, and nutation) is left out. The rate is not a number for a
// position on the ecliptic's pole.
struct TrueEclipticLongitudeAndRate {
    double longitude_deg;
    double rate_deg_per_day;
};
TrueEclipticLongitudeAndRate true_ecliptic_longitude_and_rate(const Vec3& position,
                                                              const Vec3& velocity,
                                                              const NutationAngles& nutation,
                                                              double jd_tt);

}  // namespace zarnu::native
