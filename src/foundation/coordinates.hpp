// Spherical <-> Cartesian conversions, ecliptic <-> equator, WGS-84 geodetic
// positions, relativistic aberration and the ICRS frame bias.
//
// Angles are degrees at every interface; vectors carry the caller's unit
// (the geodetic conversion answers km). Reduced longitudes lie in [0, 360):
// x - 360 floor(x / 360), then a value that is still 360, or negative, is 0;
// NaN stays NaN. Nothing here throws.
#pragma once

#include <cmath>
#include <tuple>
#include <utility>

#include "foundation/vec3.hpp"

namespace zarnu::native {

// WGS-84 equatorial radius (km), first eccentricity squared and 1 - e^2.
constexpr double kWgs84EquatorialRadiusKm = 6378.137;
constexpr double kWgs84EccentricitySquared = 0.0066943799901413165;
constexpr double kWgs84OneMinusEccentricitySquared = 0.9933056200098587;

// IAU 2000 frame-bias angles (radians): the ICRS right-ascension offset
// 0.0146" and the pole offsets 0.016617" and 0.0068192" (IERS Conventions
// 2003, first-order bias matrix).
constexpr double kFrameBiasRho = 7.078279744199226e-8;
constexpr double kFrameBiasXi = 8.056148938997159e-8;
constexpr double kFrameBiasEta = 3.3060414542221477e-8;

// Below this length (in the unit of the input) a position has no direction to
// aberrate and is returned unchanged.
constexpr double kAberrationSmallVector = 1e-10;

// Reduces an angle in degrees to [0, 360) as described above.
inline double reduce_degrees_360(double angle_deg) {
    double x = angle_deg - 360.0 * std::floor(angle_deg / 360.0);
    if (x >= 360.0 || x < 0.0) {
        x = 0.0;
    }
    return x;
}

// An angle in degrees wrapped into (-180, 180]. The remainder is exact, so
// any finite angle is brought into range in one step; NaN passes through and
// an infinite angle gives NaN.
inline double wrap_signed_deg(double x) {
    if (x > 180.0 || x <= -180.0) {
        double r = std::fmod(x, 360.0);
        if (r > 180.0) {
            r -= 360.0;
        } else if (r <= -180.0) {
            r += 360.0;
        }
        return r;
    }
    return x;
}

// Unit sphere scaled by dist: x = (cos dec dist) cos ra, y = (cos dec dist)
// sin ra, z = dist sin dec.
Vec3 radec_to_vec3(double ra_deg, double dec_deg, double dist);
Vec3 lonlat_to_vec3(double lon_deg, double lat_deg, double dist);

// Geocentric position (km) of a point at geodetic longitude, latitude and
// elevation (m) above the WGS-84 ellipsoid.
Vec3 geodetic_to_cartesian_wgs84(double lon_deg, double lat_deg, double elevation_m);

// The same at height_km above an ellipsoid of the WGS-84 equatorial radius
// whose first eccentricity squared and 1 - e^2 are given as its model writes
// them: N = a / sqrt(1 - (e2 sin lat) sin lat); x = ((N + h) cos lat) cos lon,
// y = ((N + h) cos lat) sin lon, z = (N one_minus_e2 + h) sin lat.
Vec3 geodetic_to_cartesian_km(double lon_deg, double lat_deg, double height_km, double e2,
                              double one_minus_e2);

// (ra in [0, 360), dec, distance); the zero vector gives (0, 0, 0).
std::tuple<double, double, double> vec3_to_radec(const Vec3& v);
std::tuple<double, double, double> vec3_to_lonlat(const Vec3& v);
// (lon in (-180, 180], lat, distance); the zero vector gives (0, 0, 0).
std::tuple<double, double, double> vec3_to_lonlat_signed(const Vec3& v);

// Rotation about the equinox by the obliquity: (ra in [0, 360), dec) and
// (lon in [0, 360), lat).
std::pair<double, double> ecliptic_to_equatorial(double lon_deg, double lat_deg,
                                                 double obliquity_deg);
std::pair<double, double> equatorial_to_ecliptic(double ra_deg, double dec_deg,
                                                 double obliquity_deg);

// Direction of position p as seen by an observer moving with velocity
// (km/day), by the relativistic aberration formula; the result keeps the
// length of p. A position shorter than 1e-10 is returned unchanged; a
// velocity at or above c gives NaN.
Vec3 aberrate_by_velocity(const Vec3& p, const Vec3& velocity_km_per_day);

// First-order frame-bias matrix (ICRS to mean J2000.0) applied to a column
// vector.
Vec3 frame_bias(const Vec3& p);

}  // namespace zarnu::native
