/*
 * Computes the apparent altitude of a body above a site's horizon, and finds when the Sun crosses
 * a given altitude. The target is read at TT and optionally aberrated with the Earth's velocity.
 * It is then rotated by bias-precession and then by nutation into the true equator of date. The
 * observer's ellipsoid position at local apparent sidereal time is subtracted, and the altitude
 * follows from declination, hour angle and latitude. find_sun_at_alt brackets a half-day window
 * with the altitudes at its two ends and refines the crossing with Brent's method.
 */
#include "search/topocentric_altitude.hpp"

#include <cmath>
#include <stdexcept>

#include "foundation/constants.hpp"
#include "foundation/coordinates.hpp"
#include "foundation/earth_orientation.hpp"
#include "foundation/root_finders.hpp"

namespace zarnu::native {

namespace {

// Brent tolerance (days) and pass limit of the Sun-at-altitude solve.
constexpr double kSunAltitudeTolerance = 1e-10;
constexpr int kSunAltitudeIterations = 100;

double dot(const Vec3& a, const Vec3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }

// x clamped to [-1, 1]; NaN passes through (fmin and fmax would drop it).
double clamp_unit(double x) { return x > 1.0 ? 1.0 : (x < -1.0 ? -1.0 : x); }

}  // namespace

// The negated comparison also returns a NaN-length position unchanged, since NaN > cutoff is
// false.
Vec3 annual_aberration(const Vec3& p_km, const Vec3& earth_velocity_km_per_day) {
    const double d = p_km.norm();
    if (!(d > kAnnualAberrationCutoffKm)) {
        return p_km;
    }
    const Vec3 u{p_km.x / d, p_km.y / d, p_km.z / d};
    // Dimensionless velocity over c: an Earth speed of 2573500 km/day (about 29.8 km/s) gives a
    // beta of about 9.94e-5.
    const Vec3 beta{earth_velocity_km_per_day.x * kInverseSpeedOfLightDayPerKm,
                    earth_velocity_km_per_day.y * kInverseSpeedOfLightDayPerKm,
                    earth_velocity_km_per_day.z * kInverseSpeedOfLightDayPerKm};
    const double gamma = 1.0 / std::sqrt(1.0 - dot(beta, beta));
    // The aberrated direction is u + w·beta up to a positive factor, so only the direction of n is
    // used.
    const double w = 1.0 + dot(u, beta) / (1.0 + gamma);
    // The common factor 1 / (gamma (1 + u.beta)) cancels in the
    // normalisation.
    const Vec3 n{u.x + w * beta.x, u.y + w * beta.y, u.z + w * beta.z};
    // Rescales the unit direction back to the input length d, so distance is unaffected.
    const double scale = d / n.norm();
    return Vec3{n.x * scale, n.y * scale, n.z * scale};
}

double refraction_deg(double h_deg, double pressure_mbar, double temperature_c) {
    // The negated test also gives 0 for a NaN altitude.
    if (!(h_deg > kRefractionCutoffDeg)) {
        return 0.0;
    }
    // Saemundsson's formula in arcminutes. At h = 0 the tangent argument is 10.3 / 5.11 ≈ 2.016°,
    // giving about 29.0 arcminutes (0.483°). At 1010 mbar and 10 °C the scale factor is exactly 1.
    const double arcminutes = 1.02 / std::tan((h_deg + 10.3 / (h_deg + 5.11)) * kDegreesToRadians);
    return (283.0 / (273.0 + temperature_c)) * (pressure_mbar / 1010.0) * (arcminutes / 60.0);
}

double target_topocentric_altitude(const IEvaluator& target, double jd_ut, double lat_deg,
                                   double lon_deg, double pressure_mbar, double temperature_c,
                                   bool use_refraction, double delta_t, const IEvaluator* earth) {
    // delta_t is in seconds: 64.184 s adds about 7.43e-4 day.
    const double jd_tt = jd_ut + delta_t / kSecondsPerDay;
    StateVector state;
    target.evaluate(state, jd_tt);
    Vec3 p{state[0], state[1], state[2]};
    if (earth != nullptr) {
        StateVector earth_state;
        earth->evaluate(earth_state, jd_tt);
        p = annual_aberration(p, Vec3{earth_state[3], earth_state[4], earth_state[5]});
    }

    // True equator and equinox of date.
    const double eps_a = mean_obliquity_p03(jd_tt) * kDegreesToRadians;
    const Mat3 pb = bias_precession_matrix(jd_tt, eps_a);
    const NutationAngles nut = nutation_2000a_rad(jd_tt);
    const double eps = eps_a + nut.deps;
    // Nutation matrix rot_x(-eps)·rot_z(-dpsi)·rot_x(eps_a), applied right to left to the
    // mean-of-date vector produced by pb.
    Mat3 n = Mat3::mul_mat(Mat3::rot_x(-eps), Mat3::rot_z(-nut.dpsi));
    n = Mat3::mul_mat(n, Mat3::rot_x(eps_a));
    const Vec3 r = Mat3::mul_vec(n, Mat3::mul_vec(pb, p));

    // Local apparent sidereal time and the observer on the ellipsoid, both
    // in the true equator of date.
    const double gast_deg = apparent_sidereal_time(jd_ut, nut.dpsi * kRadiansToDegrees,
                                                   eps * kRadiansToDegrees);
    // East-positive; not reduced to [0, 360), which the trigonometric functions below do not need.
    const double lst_deg = gast_deg + lon_deg;
    const Vec3 o = geodetic_to_cartesian_km(lst_deg, lat_deg, 0.0, kAltitudeWgs84EccentricitySquared,
                                            kWgs84OneMinusEccentricitySquared);
    // Only the scale changes, so the direction and the altitude are the same in km or au.
    const Vec3 t{(r.x - o.x) / kAstronomicalUnitKm, (r.y - o.y) / kAstronomicalUnitKm,
                 (r.z - o.z) / kAstronomicalUnitKm};

    // Clamping keeps asin defined when rounding pushes the ratio just past ±1.
    const double sin_dec = clamp_unit(t.z / t.norm());
    const double dec = std::asin(sin_dec);
    const double ra = std::atan2(t.y, t.x);
    // Hour angle in radians, left unreduced since only its cosine is used.
    const double hour_angle = lst_deg * kDegreesToRadians - ra;
    const double lat = lat_deg * kDegreesToRadians;
    const double sin_h = std::cos(dec) * std::cos(lat) * std::cos(hour_angle) +
                         std::sin(dec) * std::sin(lat);
    double h = std::asin(clamp_unit(sin_h)) * kRadiansToDegrees;
    if (use_refraction) {
        // Refraction is computed from the geometric altitude h, not from a refracted one.
        h += refraction_deg(h, pressure_mbar, temperature_c);
    }
    return h;
}

std::optional<double> find_sun_at_alt(const IEvaluator& sun, double jd_midnight, double lat_deg,
                                      double lon_deg, double target_alt, bool morning,
                                      double delta_t, const IEvaluator* earth) {
    const double a = morning ? jd_midnight : jd_midnight + 0.5;
    const double b = morning ? jd_midnight + 0.5 : jd_midnight + 1.0;
    auto altitude = [&](double jd_ut) {
        return target_topocentric_altitude(sun, jd_ut, lat_deg, lon_deg, 1013.25, 10.0, false,
                                           delta_t, earth);
    };
    // Both ends are evaluated outside the try, so their errors reach the caller instead of
    // becoming empty.
    const double alt_a = altitude(a);
    const double alt_b = altitude(b);
    // Equality counts as bracketed. For example, a morning with -30° at midnight and +40° at noon
    // brackets a target of -0.833°; an evening needs the altitude to fall through the target.
    const bool brackets = morning ? (alt_a <= target_alt && target_alt <= alt_b)
                                  : (alt_a >= target_alt && target_alt >= alt_b);
    if (!brackets) {
        return std::nullopt;
    }
    try {
        return brent_root([&](double jd_ut) { return altitude(jd_ut) - target_alt; }, a, b,
                          kSunAltitudeTolerance, kSunAltitudeIterations);
    } catch (const NonFiniteEvaluation&) {
        // This handler must come before the two below: if NonFiniteEvaluation derives from either
        // of their types, it would otherwise become "no crossing".
        throw;  // a damaged kernel: no answer, rather than "no crossing"
    } catch (const std::runtime_error&) {
        // "brent_root: root not bracketed" and evaluator failures inside the
        // window mean the Sun has no usable crossing there.
        return std::nullopt;
    } catch (const std::logic_error&) {
        // An epoch refused by an evaluator (outside its coverage, or not
        // finite). Anything else, std::bad_alloc among it, propagates.
        return std::nullopt;
    }
}

}  // namespace zarnu::native
