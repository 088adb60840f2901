#include "search/topocentric_altitude.hpp"

#include <cmath>
#include <stdexcept>

#include "foundation/constants.hpp"
#include "foundation/coordinates.hpp"
#include "foundation/earth_orientation.hpp"
#include "foundation/root_finders.hpp"

namespace zarnu::native {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Centuries from J2000.0 within which the IAU 2006 precession angles hold.
constexpr double kIau2006PrecessionLimitCenturies = 50.0;
// Brent tolerance (days) and pass limit of the Sun-at-altitude solve.
constexpr double kSunAltitudeTolerance = 1e-10;
constexpr int kSunAltitudeIterations = 100;

Vec3 cross(const Vec3& a, const Vec3& b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double dot(const Vec3& a, const Vec3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }

// IAU 2006 bias-precession from the Fukushima-Williams angles (Hilton et al.
// 2006; IERS Conventions 2010, 5.6.4), arcseconds. gamma-bar's rate is the
// IAU 2006 10.556378"/cy.
Mat3 fukushima_williams_bias_precession(double t, double eps_a_rad) {
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double t4 = t3 * t;
    const double t5 = t4 * t;
    const double gamma_bar = (-0.052928 + 10.556378 * t + 0.4932044 * t2 - 0.00031238 * t3 -
                              0.000002788 * t4 + 0.0000000260 * t5) *
                             kArcsecondsToRadians;
    const double phi_bar = (84381.412819 - 46.811016 * t + 0.0511268 * t2 + 0.00053289 * t3 -
                            0.00000044 * t4 - 0.0000000176 * t5) *
                           kArcsecondsToRadians;
    const double psi_bar = (-0.041775 + 5038.481484 * t + 1.5584175 * t2 - 0.00018522 * t3 -
                            0.000026452 * t4 - 0.0000000148 * t5) *
                           kArcsecondsToRadians;
    Mat3 pb = Mat3::mul_mat(Mat3::rot_x(-eps_a_rad), Mat3::rot_z(-psi_bar));
    pb = Mat3::mul_mat(pb, Mat3::rot_x(phi_bar));
    return Mat3::mul_mat(pb, Mat3::rot_z(gamma_bar));
}

// One periodic line of the long-term precession: period in Julian centuries,
// then, in arcseconds, the cosine and sine coefficients of the first
// quantity (X or P) and of the second (Y or Q).
struct LongTermLine {
    double period;
    double first_cos, second_cos, first_sin, second_sin;
};

// Equator pole X, Y (Vondrak, Capitaine & Wallace 2011, table 9).
constexpr LongTermLine kEquatorPoleLines[] = {
    {256.75, -819.940624, 75004.344875, 81491.287984, 1558.515853},
    {708.15, -8444.676815, 624.033993, 787.163481, 7774.939698},
    {274.20, 2600.009459, 1251.136893, 1251.296102, -2219.534038},
    {241.45, 2755.175630, -1102.212834, -1257.950837, -2523.969396},
    {2309.00, -167.659835, -2660.664980, -2966.799730, 247.850422},
    {492.20, 871.855056, 699.291817, 639.744522, -846.485643},
    {396.10, 44.769698, 153.167220, 131.600209, -1393.124055},
    {288.90, -512.313065, -950.865637, -445.040117, 368.526116},
    {231.10, -819.415595, 499.754645, 584.522874, 749.045012},
    {1610.00, -538.071099, -145.188210, -89.756563, 444.704518},
    {620.00, -189.793622, 558.116553, 524.429630, 235.934465},
    {157.87, -402.922932, -23.923029, -13.549067, 374.049623},
    {220.30, 179.516345, -165.405086, -210.157124, -171.330180},
    {1200.00, -9.814756, 9.344131, -44.919798, -22.899655},
};

// Ecliptic pole P, Q (same source, table 1).
constexpr LongTermLine kEclipticPoleLines[] = {
    {708.15, -5486.751211, -684.661560, 667.666730, -5523.863691},
    {2309.00, -17.127623, 2446.283880, -2354.886252, -549.747450},
    {1620.00, -617.517403, 399.671049, -428.152441, -310.998056},
    {492.20, 413.442940, -356.652376, 376.202861, 421.535876},
    {1183.00, 78.614193, -186.387003, 184.778874, -36.776172},
    {622.00, -180.732815, -316.800070, 335.321713, -145.278396},
    {882.00, -87.676083, 198.296701, -185.138669, -34.744450},
    {547.00, 46.140315, 101.135679, -120.972830, 22.885731},
};

// Adds the periodic lines at T to first and second (arcseconds).
template <std::size_t N>
void add_long_term_lines(const LongTermLine (&lines)[N], double t, double& first, double& second) {
    const double w = kTwoPi * t;
    for (const LongTermLine& line : lines) {
        const double c = std::cos(w / line.period);
        const double s = std::sin(w / line.period);
        first += c * line.first_cos + s * line.first_sin;
        second += c * line.second_cos + s * line.second_sin;
    }
}

double radicand_root(double r) { return r < 0.0 ? 0.0 : std::sqrt(r); }

// x clamped to [-1, 1]; NaN passes through (fmin and fmax would drop it).
double clamp_unit(double x) { return x > 1.0 ? 1.0 : (x < -1.0 ? -1.0 : x); }

// Long-term precession matrix from the equator and ecliptic poles, then the
// first-order frame bias: dalpha0 = -0.0146", xi0 = -0.016617",
// eta0 = -0.0068192" (IERS Conventions 2003, 5.4.4).
Mat3 long_term_bias_precession(double t) {
    const double t2 = t * t;
    const double t3 = t2 * t;
    double x = 5453.282155 + 0.4252841 * t - 0.00037173 * t2 - 0.000000152 * t3;
    double y = -73750.93035 - 0.7675452 * t - 0.00018725 * t2 + 0.000000231 * t3;
    add_long_term_lines(kEquatorPoleLines, t, x, y);
    double p = 5851.607687 - 0.1189000 * t - 0.00028913 * t2 + 0.000000101 * t3;
    double q = -1600.8863 + 1.1689818 * t - 0.0000002 * t2 - 0.000000437 * t3;
    add_long_term_lines(kEclipticPoleLines, t, p, q);
    x *= kArcsecondsToRadians;
    y *= kArcsecondsToRadians;
    p *= kArcsecondsToRadians;
    q *= kArcsecondsToRadians;

    const Vec3 equator_pole{x, y, radicand_root(1.0 - x * x - y * y)};
    // J2000.0 obliquity 84381.406".
    constexpr double kSinEps0 = 0.397776969112606;
    constexpr double kCosEps0 = 0.9174821430652418;
    const double zp = radicand_root(1.0 - p * p - q * q);
    const Vec3 ecliptic_pole{p, -q * kCosEps0 - zp * kSinEps0, -q * kSinEps0 + zp * kCosEps0};

    const Vec3 equinox = cross(equator_pole, ecliptic_pole).unit();
    const Vec3 rows[3] = {equinox, cross(equator_pole, equinox), equator_pole};

    constexpr double kDalpha0 = -0.0146 * kArcsecondsToRadians;
    constexpr double kXi0 = -0.016617 * kArcsecondsToRadians;
    constexpr double kEta0 = -0.0068192 * kArcsecondsToRadians;
    Mat3 pb;
    for (int i = 0; i < 3; ++i) {
        const Vec3& r = rows[i];
        pb.data[i][0] = r.x - r.y * kDalpha0 + r.z * kXi0;
        pb.data[i][1] = r.x * kDalpha0 + r.y + r.z * kEta0;
        pb.data[i][2] = -r.x * kXi0 - r.y * kEta0 + r.z;
    }
    return pb;
}

}  // namespace

Vec3 annual_aberration(const Vec3& p_km, const Vec3& earth_velocity_km_per_day) {
    const double d = p_km.norm();
    if (!(d > kAnnualAberrationCutoffKm)) {
        return p_km;
    }
    const Vec3 u{p_km.x / d, p_km.y / d, p_km.z / d};
    const Vec3 beta{earth_velocity_km_per_day.x * kInverseSpeedOfLightDayPerKm,
                    earth_velocity_km_per_day.y * kInverseSpeedOfLightDayPerKm,
                    earth_velocity_km_per_day.z * kInverseSpeedOfLightDayPerKm};
    const double gamma = 1.0 / std::sqrt(1.0 - dot(beta, beta));
    const double w = 1.0 + dot(u, beta) / (1.0 + gamma);
    // The common factor 1 / (gamma (1 + u.beta)) cancels in the
    // normalisation.
    const Vec3 n{u.x + w * beta.x, u.y + w * beta.y, u.z + w * beta.z};
    const double scale = d / n.norm();
    return Vec3{n.x * scale, n.y * scale, n.z * scale};
}

Mat3 bias_precession_matrix(double jd_tt, double eps_a_rad) {
    const double t = (jd_tt - kJ2000) / kDaysPerJulianCentury;
    if (std::fabs(t) <= kIau2006PrecessionLimitCenturies) {
        return fukushima_williams_bias_precession(t, eps_a_rad);
    }
    return long_term_bias_precession(t);
}

double refraction_deg(double h_deg, double pressure_mbar, double temperature_c) {
    if (!(h_deg > kRefractionCutoffDeg)) {
        return 0.0;
    }
    const double arcminutes = 1.02 / std::tan((h_deg + 10.3 / (h_deg + 5.11)) * kDegreesToRadians);
    return (283.0 / (273.0 + temperature_c)) * (pressure_mbar / 1010.0) * (arcminutes / 60.0);
}

double target_topocentric_altitude(const IEvaluator& target, double jd_ut, double lat_deg,
                                   double lon_deg, double pressure_mbar, double temperature_c,
                                   bool use_refraction, double delta_t, const IEvaluator* earth) {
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
    Mat3 n = Mat3::mul_mat(Mat3::rot_x(-eps), Mat3::rot_z(-nut.dpsi));
    n = Mat3::mul_mat(n, Mat3::rot_x(eps_a));
    const Vec3 r = Mat3::mul_vec(n, Mat3::mul_vec(pb, p));

    // Local apparent sidereal time and the observer on the ellipsoid, both
    // in the true equator of date.
    const double gast_deg = apparent_sidereal_time(jd_ut, nut.dpsi * kRadiansToDegrees,
                                                   eps * kRadiansToDegrees);
    const double lst_deg = gast_deg + lon_deg;
    const Vec3 o = geodetic_to_cartesian_wgs84(lst_deg, lat_deg, 0.0);
    const Vec3 t{(r.x - o.x) / kAstronomicalUnitKm, (r.y - o.y) / kAstronomicalUnitKm,
                 (r.z - o.z) / kAstronomicalUnitKm};

    const double sin_dec = clamp_unit(t.z / t.norm());
    const double dec = std::asin(sin_dec);
    const double ra = std::atan2(t.y, t.x);
    const double hour_angle = lst_deg * kDegreesToRadians - ra;
    const double lat = lat_deg * kDegreesToRadians;
    const double sin_h = std::cos(dec) * std::cos(lat) * std::cos(hour_angle) +
                         std::sin(dec) * std::sin(lat);
    double h = std::asin(clamp_unit(sin_h)) * kRadiansToDegrees;
    if (use_refraction) {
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
    const double alt_a = altitude(a);
    const double alt_b = altitude(b);
    const bool brackets = morning ? (alt_a <= target_alt && target_alt <= alt_b)
                                  : (alt_a >= target_alt && target_alt >= alt_b);
    if (!brackets) {
        return std::nullopt;
    }
    try {
        return brent_root([&](double jd_ut) { return altitude(jd_ut) - target_alt; }, a, b,
                          kSunAltitudeTolerance, kSunAltitudeIterations);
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
