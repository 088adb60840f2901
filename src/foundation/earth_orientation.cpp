/*
 * Computes Earth-rotation quantities in degrees (rotation angle, mean and apparent sidereal time),
 * the mean obliquity, and the ICRS-to-date bias-precession matrix. From these it derives the true
 * ecliptic longitude and its rate. bias_precession_matrix uses the IAU 2006 Fukushima-Williams
 * angles within 50 centuries of J2000.0 and the long-term periodic model beyond that.
 * true_ecliptic_rotation chains mean obliquity, bias-precession and nutation into one matrix,
 * which the longitude functions then apply to position and velocity. Rotation quantities take UT
 * Julian dates and precession takes TT; nothing keeps state.
 */
#include "foundation/earth_orientation.hpp"

#include <cmath>

#include "foundation/constants.hpp"
#include "foundation/mat3.hpp"
#include "foundation/vec3.hpp"

namespace zarnu::native {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Julian centuries of 36525 days from J2000.0; the value is negative before the epoch.
double centuries_since_j2000(double jd) { return (jd - kJ2000) / kDaysPerJulianCentury; }

// Earth rotation angle in turns, not yet reduced.
double rotation_turns(double jd_ut) { return 0.779057273264 + 1.0027378119113546 * (jd_ut - kJ2000); }

// Brings an angle in radians into one turn by floor division before it feeds the sines of the
// equation of the equinoxes.
double reduce_radians(double a) { return a - kTwoPi * std::floor(a / kTwoPi); }

// Right-handed cross product; it builds the equinox and middle rows of the long-term matrix.
Vec3 cross(const Vec3& a, const Vec3& b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// IAU 2006 frame bias and precession from the Fukushima-Williams angles
// (Hilton et al. 2006; IERS Conventions 2010, 5.6.4), valid near J2000.0.
Mat3 bias_precession_iau2006(double t, double eps_a) {
    // gamma-bar, phi-bar, psi-bar in arcseconds, Horner's rule. The linear
    // coefficient of gamma-bar is 10.556378"/cy (10.556403"/cy is the rate
    // of chi_A, a different angle).
    const double gamb =
        (((((0.000000026 * t - 0.000002788) * t - 0.00031238) * t + 0.4932044) * t + 10.556378) *
             t -
         0.052928) *
        kArcsecondsToRadians;
    const double phib =
        (((((-0.0000000176 * t - 0.00000044) * t + 0.00053289) * t + 0.0511268) * t - 46.811016) *
             t +
         84381.412819) *
        kArcsecondsToRadians;
    const double psib =
        (((((-0.0000000148 * t - 0.000026452) * t - 0.00018522) * t + 1.5584175) * t +
          5038.481484) *
             t -
         0.041775) *
        kArcsecondsToRadians;
    // Forms R1(-eps_A) R3(-psi-bar) R1(phi-bar) R3(gamma-bar). eps_a is the caller's mean
    // obliquity in radians, so only this branch depends on it.
    Mat3 pb = Mat3::mul_mat(Mat3::rot_x(-eps_a), Mat3::rot_z(-psib));
    pb = Mat3::mul_mat(pb, Mat3::rot_x(phib));
    return Mat3::mul_mat(pb, Mat3::rot_z(gamb));
}

// Long-term precession, Vondrak, Capitaine & Wallace (2011, 2012): the
// equator and ecliptic poles as periodic series in T, then the IERS 2010
// frame bias.
struct PeriodicTerm {
    double period;  // Julian centuries
    double c1, s1, c2, s2;  // arcseconds: cos and sin coefficients of two components
};

// Equator-pole series: c1 and s1 feed the X sum, and c2 and s2 feed the Y sum.
constexpr PeriodicTerm kEquatorTerms[14] = {
    {256.75, -819.940624, 81491.287984, 75004.344875, 1558.515853},
    {708.15, -8444.676815, 787.163481, 624.033993, 7774.939698},
    {274.20, 2600.009459, 1251.296102, 1251.136893, -2219.534038},
    {241.45, 2755.17563, -1257.950837, -1102.212834, -2523.969396},
    {2309.00, -167.659835, -2966.79973, -2660.66498, 247.850422},
    {492.20, 871.855056, 639.744522, 699.291817, -846.485643},
    {396.10, 44.769698, 131.600209, 153.16722, -1393.124055},
    {288.90, -512.313065, -445.040117, -950.865637, 368.526116},
    {231.10, -819.415595, 584.522874, 499.754645, 749.045012},
    {1610.00, -538.071099, -89.756563, -145.18821, 444.704518},
    {620.00, -189.793622, 524.42963, 558.116553, 235.934465},
    {157.87, -402.922932, -13.549067, -23.923029, 374.049623},
    {220.30, 179.516345, -210.157124, -165.405086, -171.33018},
    {1200.00, -9.814756, -44.919798, 9.344131, -22.899655},
};

// Ecliptic-pole series: c1 and s1 feed the P sum, and c2 and s2 feed the Q sum.
constexpr PeriodicTerm kEclipticTerms[8] = {
    {708.15, -5486.751211, 667.66673, -684.66156, -5523.863691},
    {2309.00, -17.127623, -2354.886252, 2446.28388, -549.74745},
    {1620.00, -617.517403, -428.152441, 399.671049, -310.998056},
    {492.20, 413.44294, 376.202861, -356.652376, 421.535876},
    {1183.00, 78.614193, 184.778874, -186.387003, -36.776172},
    {622.00, -180.732815, 335.321713, -316.80007, -145.278396},
    {882.00, -87.676083, -185.138669, 198.296701, -34.74445},
    {547.00, 46.140315, -120.97283, 101.135679, 22.885731},
};

// The sums of the periodic terms of one table, arcseconds.
template <std::size_t N>
void periodic_sums(const PeriodicTerm (&terms)[N], double t, double& first, double& second) {
    // Both sums restart at zero, so the outputs are overwritten whatever the caller passed in.
    first = 0.0;
    second = 0.0;
    for (const PeriodicTerm& term : terms) {
        // Phase is 2πT/period. For example, T = 256.75 centuries gives a = 2π for the first
        // equator term, so it adds its c1 to X and its c2 to Y.
        const double a = kTwoPi * t / term.period;
        const double c = std::cos(a);
        const double s = std::sin(a);
        first = first + (term.c1 * c + term.s1 * s);
        second = second + (term.c2 * c + term.s2 * s);
    }
}

Mat3 bias_precession_long_term(double t) {
    const double t2 = t * t;
    const double t3 = t2 * t;

    double xp = 0.0;
    double yp = 0.0;
    periodic_sums(kEquatorTerms, t, xp, yp);
    // Polynomial plus periodic sum, in arcseconds, converted to radians; x and y are direction
    // cosines of the equator pole.
    const double x =
        ((5453.282155 + 0.4252841 * t - 0.00037173 * t2 - 0.000000152 * t3) + xp) *
        kArcsecondsToRadians;
    const double y =
        ((-73750.93035 - 0.7675452 * t - 0.00018725 * t2 + 0.000000231 * t3) + yp) *
        kArcsecondsToRadians;
    const double wx = 1.0 - x * x - y * y;
    // The z component completes the unit vector. A negative 1 - x² - y² is clamped to 0, so sqrt
    // cannot return NaN.
    const Vec3 equator{x, y, wx < 0.0 ? 0.0 : std::sqrt(wx)};

    double pp = 0.0;
    double qp = 0.0;
    periodic_sums(kEclipticTerms, t, pp, qp);
    const double p =
        ((5851.607687 - 0.1189 * t - 0.00028913 * t2 + 0.000000101 * t3) + pp) *
        kArcsecondsToRadians;
    const double q =
        ((-1600.8863 + 1.1689818 * t - 0.0000002 * t2 - 0.000000437 * t3) + qp) *
        kArcsecondsToRadians;
    const double wz = 1.0 - p * p - q * q;
    const double z = wz < 0.0 ? 0.0 : std::sqrt(wz);
    // J2000.0 obliquity 84381.406".
    constexpr double kSinEps0 = 0.397776969112606;
    constexpr double kCosEps0 = 0.9174821430652418;
    // The ecliptic pole (p, -q, z) is given in J2000 ecliptic axes. Rotating it about x by the
    // J2000.0 obliquity puts it in the same equatorial axes as the equator pole.
    const Vec3 ecliptic{p, -q * kCosEps0 - z * kSinEps0, -q * kSinEps0 + z * kCosEps0};

    // The equinox lies in both planes, so it is the normalised cross product of the two poles.
    // middle completes the right-handed triad; with the equator pole as the last row, the rows
    // form the precession matrix.
    const Vec3 equinox = cross(equator, ecliptic).unit();
    const Vec3 middle = cross(equator, equinox);
    const Vec3 rows[3] = {equinox, middle, equator};

    // Frame bias: 0.0146" in right ascension of the equinox, 0.016617" and
    // 0.0068192" of the pole (IERS Conventions 2010, eqs. 5.21 and 5.33).
    constexpr double kRho = 7.078279744199226e-8;
    constexpr double kXi = 8.056148938997159e-8;
    constexpr double kEta = 3.3060414542221477e-8;
    Mat3 pb;
    for (int i = 0; i < 3; ++i) {
        const double r0 = rows[i].x;
        const double r1 = rows[i].y;
        const double r2 = rows[i].z;
        // Each precession row is multiplied by the columns of the same first-order bias matrix
        // frame_bias applies, which gives P·B.
        pb.data[i][0] = r0 + kRho * r1 - kXi * r2;
        pb.data[i][1] = -kRho * r0 + r1 - kEta * r2;
        pb.data[i][2] = kXi * r0 + kEta * r1 + r2;
    }
    return pb;
}

}  // namespace

double earth_rotation_angle(double jd_ut) {
    const double x = rotation_turns(jd_ut);
    // Keeps the fraction of a turn and scales it by 360; floor keeps the result in [0, 360) for
    // dates before the epoch too.
    return 360.0 * (x - std::floor(x));
}

double greenwich_mean_sidereal_time(double jd_ut) {
    const double t = centuries_since_j2000(jd_ut);
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double t4 = t3 * t;
    const double t5 = t4 * t;
    const double x = rotation_turns(jd_ut);
    // Adds the polynomial in T, in arcseconds divided by 3600 to give degrees, to the rotation
    // angle, then reduces the total to [0, 360).
    const double g = (0.014506 + 4612.156534 * t + 1.3915817 * t2 - 0.00000044 * t3 -
                      0.000029956 * t4 - 0.0000000368 * t5) /
                         3600.0 +
                     360.0 * (x - std::floor(x));
    return g - 360.0 * std::floor(g / 360.0);
}

double apparent_sidereal_time(double jd_ut, double nutation_longitude_deg, double obliquity_deg) {
    const double gmst = greenwich_mean_sidereal_time(jd_ut);
    const double t = centuries_since_j2000(jd_ut);
    // Fundamental arguments (IERS 2003), arcseconds to radians.
    const double om = reduce_radians(
        (((0.007702 * t + 7.4722) * t - 6962890.5431) * t + 450160.398036) * kArcsecondsToRadians);
    const double f = reduce_radians((335779.526232 + 1739527262.8478 * t) * kArcsecondsToRadians);
    const double d = reduce_radians((1072260.703692 + 1602961601.209 * t) * kArcsecondsToRadians);
    // Complementary terms of the equation of the equinoxes, arcseconds.
    const double ff_dd = 2.0 * f - 2.0 * d;
    // Complementary terms in arcseconds; the last is the only term proportional to T.
    const double ct = 0.00264096 * std::sin(om) + 0.00006352 * std::sin(2.0 * om) +
                      0.00001175 * std::sin(ff_dd + 3.0 * om) +
                      0.00001121 * std::sin(ff_dd + om) -
                      0.00000455 * std::sin(ff_dd + 2.0 * om) +
                      0.00000202 * std::sin(2.0 * f + 3.0 * om) +
                      0.00000198 * std::sin(2.0 * f + om) - 0.00000172 * std::sin(3.0 * om) -
                      0.00000087 * t * std::sin(om);
    // Equation of the equinoxes (dpsi cos eps, plus the complementary terms converted to degrees)
    // added to GMST, then reduced to [0, 360).
    const double s = ct / 3600.0 +
                     nutation_longitude_deg * std::cos(obliquity_deg * kDegreesToRadians) + gmst;
    return s - 360.0 * std::floor(s / 360.0);
}

double mean_obliquity_p03(double jd_tt) {
    const double t = centuries_since_j2000(jd_tt);
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double t4 = t3 * t;
    const double t5 = t4 * t;
    // P03 polynomial in arcseconds divided into degrees. At T = 0 it gives 84381.406" / 3600 ≈
    // 23.4392794°.
    return (84381.406 - 46.836769 * t - 0.0001831 * t2 + 0.0020034 * t3 - 0.000000576 * t4 -
            0.0000000434 * t5) /
           3600.0;
}

Mat3 bias_precession_matrix(double jd_tt, double eps_a_rad) {
    const double t = centuries_since_j2000(jd_tt);
    // |T| ≤ 50 centuries uses the IAU 2006 angles. Beyond that the long-term model is used, which
    // ignores eps_a_rad.
    return std::fabs(t) <= 50.0 ? bias_precession_iau2006(t, eps_a_rad)
                                : bias_precession_long_term(t);
}

namespace {

// ICRS to the true equator and equinox of jd_tt, and the true obliquity.
struct TrueEclipticRotation {
    Mat3 to_true_equator;
    double cos_eps;
    double sin_eps;
};

// Builds N·PB with N = R1(-eps) R3(-dpsi) R1(eps_A), where eps = eps_A + deps is the true
// obliquity. Its cosine and sine are kept for the ecliptic projection.
TrueEclipticRotation true_ecliptic_rotation(const NutationAngles& nutation, double jd_tt) {
    const double eps_a = mean_obliquity_p03(jd_tt) * kDegreesToRadians;
    const Mat3 pb = bias_precession_matrix(jd_tt, eps_a);
    const double eps = eps_a + nutation.deps;
    Mat3 n = Mat3::mul_mat(Mat3::rot_x(-eps), Mat3::rot_z(-nutation.dpsi));
    n = Mat3::mul_mat(n, Mat3::rot_x(eps_a));
    return TrueEclipticRotation{Mat3::mul_mat(n, pb), std::cos(eps), std::sin(eps)};
}

// The x and y components of v on the true ecliptic and equinox of date.
struct EclipticXY {
    double x;
    double y;
};

EclipticXY true_ecliptic_xy(const TrueEclipticRotation& r, const Vec3& v) {
    const Vec3 e = Mat3::mul_vec(r.to_true_equator, v);
    // Rotates the true-equator vector about x by the true obliquity. Only x and y are kept, since
    // the longitude does not need the ecliptic z.
    return EclipticXY{e.x, e.y * r.cos_eps + e.z * r.sin_eps};
}

}  // namespace

double true_ecliptic_longitude_deg(double x, double y, double z, const NutationAngles& nutation,
                                   double jd_tt) {
    const EclipticXY p = true_ecliptic_xy(true_ecliptic_rotation(nutation, jd_tt), Vec3{x, y, z});
    // The longitude from atan2 is not reduced, so it can be negative.
    return std::atan2(p.y, p.x) * kRadiansToDegrees;
}

TrueEclipticLongitudeAndRate true_ecliptic_longitude_and_rate(const Vec3& position,
                                                              const Vec3& velocity,
                                                              const NutationAngles& nutation,
                                                              double jd_tt) {
    // One rotation is computed and the same fixed matrix is applied to both position and velocity.
    const TrueEclipticRotation r = true_ecliptic_rotation(nutation, jd_tt);
    const EclipticXY p = true_ecliptic_xy(r, position);
    const EclipticXY w = true_ecliptic_xy(r, velocity);
    // Rate = (x y' - y x') / (x² + y²), the derivative of atan2(y, x), in degrees per the
    // velocity's time unit. For example, p = (1, 0) and w = (0, 1) give about 57.2958. A projected
    // position of zero gives a non-finite rate.
    return TrueEclipticLongitudeAndRate{
        std::atan2(p.y, p.x) * kRadiansToDegrees,
        (p.x * w.y - p.y * w.x) / (p.x * p.x + p.y * p.y) * kRadiansToDegrees};
}

}  // namespace zarnu::native
