// Topocentric apparent altitude of a body above the horizon of an observer on
// the WGS-84 ellipsoid, and the instant within half a day at which the Sun
// reaches a given altitude.
//
// A body's evaluator gives its geocentric position in km on ICRS axes at a TT
// Julian date. The apparent place of date follows the IAU 2006/2000A model:
// annual aberration from the Earth's barycentric velocity (optional), frame
// bias and IAU 2006 precession (the long-term precession of Vondrak,
// Capitaine and Wallace 2011 beyond 50 centuries from J2000.0), IAU 2000A
// nutation and the apparent sidereal time. There is no light-time correction
// and no diurnal aberration; the observer stands on the ellipsoid at zero
// height. Times given as jd_ut are UT; the evaluators are read at
// jd_tt = jd_ut + delta_t / 86400 (delta_t = TT - UT in seconds).
#pragma once

#include <optional>

#include "ephemeris/evaluator.hpp"
#include "foundation/mat3.hpp"
#include "foundation/nutation.hpp"
#include "foundation/vec3.hpp"

namespace zarnu::native {

// 1 / c in days per km: beta = velocity (km/day) times this.
constexpr double kInverseSpeedOfLightDayPerKm = 3.860695546274908e-11;
// Positions no longer than this (km) have no direction to aberrate.
constexpr double kAnnualAberrationCutoffKm = 1e-10;
// Topocentric vectors are expressed in astronomical units.
constexpr double kAstronomicalUnitKm = 149597870.7;
// Refraction is applied only to altitudes above this, degrees.
constexpr double kRefractionCutoffDeg = -5.0;
// The altitude model's WGS-84 first eccentricity squared, f (2 - f) written
// to 15 significant digits: one or two units in the last place above the
// geodetic conversion's kWgs84EccentricitySquared. 1 - e^2 is the same for
// both.
constexpr double kAltitudeWgs84EccentricitySquared = 0.00669437999014133;

// Direction of the geocentric position p_km as seen from an Earth moving with
// earth_velocity_km_per_day (relativistic annual aberration); the length of
// p_km is kept. A position of length 1e-10 km or less is returned unchanged.
Vec3 annual_aberration(const Vec3& p_km, const Vec3& earth_velocity_km_per_day);

// Saemundsson's refraction (Meeus 16.4) scaled for pressure and temperature,
// degrees, for a geometric altitude h_deg: 0 at or below -5 degrees and for
// a NaN altitude.
double refraction_deg(double h_deg, double pressure_mbar, double temperature_c);

// Altitude in degrees of the target above the horizon of the geodetic site
// (lat_deg, lon_deg east positive, on the ellipsoid) at jd_ut; refracted when
// use_refraction is true. earth may be null (no aberration); only its
// velocity is read. Throws std::invalid_argument "native evaluator epoch must
// be finite" for a non-finite jd_tt and the nutation service's
// std::runtime_error while no tables are registered; the site and the
// weather are not checked (NaN gives NaN).
double target_topocentric_altitude(const IEvaluator& target, double jd_ut, double lat_deg,
                                   double lon_deg, double pressure_mbar, double temperature_c,
                                   bool use_refraction, double delta_t, const IEvaluator* earth);

// The UT Julian date in [jd_midnight, jd_midnight + 0.5] (morning) or
// [jd_midnight + 0.5, jd_midnight + 1] (evening) at which the Sun's geometric
// altitude (aberrated when earth is given, never refracted) equals
// target_alt, by Brent's method to 1e-10; empty when the Sun does not rise
// (morning) or set (evening) through target_alt in the window, or when the
// root search fails with an evaluator or bracketing error. Errors at the two
// window ends propagate.
std::optional<double> find_sun_at_alt(const IEvaluator& sun, double jd_midnight, double lat_deg,
                                      double lon_deg, double target_alt, bool morning,
                                      double delta_t, const IEvaluator* earth);

}  // namespace zarnu::native
