#include "astrology/placidus.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "astrology/angle_reductions.hpp"
#include "foundation/constants.hpp"

namespace zarnu::native {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

constexpr int kMaxSteps = 30;
constexpr double kMaxStep = 1.0471975511965976;  // pi / 3
constexpr double kStepTolerance = 1e-12;
constexpr double kFlatDerivative = 1e-15;

// A difference of right ascensions brought into [-pi, pi).
double wrap_pi(double x) { return ((x + kPi) - kTwoPi * std::floor((x + kPi) / kTwoPi)) - kPi; }

// The diurnal semi-arc of the ecliptic point at longitude l (radians) and its
// derivative with respect to l.
struct SemiArc {
    double value;
    double derivative;
};

SemiArc diurnal_semi_arc(const PlacidusSetup& s, double l) {
    const double sin_e = std::sin(s.obliquity_rad);
    const double sin_dec = std::clamp(sin_e * std::sin(l), -1.0, 1.0);
    const double dec = std::asin(sin_dec);
    const double tan_p = std::tan(s.lat_rad);
    const double c = -tan_p * std::tan(dec);
    // Outside [-1, 1] the point is circumpolar or never rises. A NaN passes.
    if (c < -1.0 || c > 1.0) {
        throw std::domain_error("placidus semi-arc event out of domain");
    }
    const double dsa = std::acos(c);
    const double sin_dsa = std::sin(dsa);
    double derivative = 0.0;
    if (!(std::fabs(sin_dsa) < 1e-12)) {
        const double cos_dec = std::cos(dec);
        derivative =
            ((sin_e * std::cos(l) / cos_dec) * (tan_p / (cos_dec * cos_dec))) / sin_dsa;
    }
    return SemiArc{dsa, derivative};
}

// Right ascension of the ecliptic point at longitude l, and its derivative.
double right_ascension(const PlacidusSetup& s, double l) {
    return std::atan2(std::sin(l) * s.cos_obliquity, std::cos(l));
}

double right_ascension_rate(const PlacidusSetup& s, double l) {
    const double cos_l = std::cos(l);
    const double sin_l = std::sin(l);
    const double denominator =
        cos_l * cos_l + sin_l * sin_l * (s.cos_obliquity * s.cos_obliquity);
    return std::fabs(denominator) < 1e-15 ? 1.0 : s.cos_obliquity / denominator;
}

// Newton's iteration on the objective of one cusp. Diurnal: the right
// ascension measured from armc equals fraction times the semi-arc. Nocturnal:
// measured from armc + pi it equals -fraction times the nocturnal semi-arc.
double solve_cusp(const PlacidusSetup& s, double fraction, bool nocturnal) {
    const double reference = nocturnal ? s.armc_rad + kPi : s.armc_rad;
    const double semi_arc = nocturnal ? kPi - s.asc_semi_arc_rad : s.asc_semi_arc_rad;
    // Start at the ecliptic point of the right ascension the ascendant's
    // semi-arc would give.
    const double start_ra =
        nocturnal ? reference - fraction * semi_arc : reference + fraction * semi_arc;
    double l = std::atan2(std::sin(start_ra), std::cos(start_ra) * s.cos_obliquity);
    double step = 0.0;
    for (int i = 0; i < kMaxSteps; ++i) {
        const SemiArc dsa = diurnal_semi_arc(s, l);
        const double offset = wrap_pi(right_ascension(s, l) - reference);
        const double f = nocturnal ? offset + fraction * (kPi - dsa.value)
                                   : offset - fraction * dsa.value;
        const double df = right_ascension_rate(s, l) - fraction * dsa.derivative;
        if (std::fabs(df) < kFlatDerivative) {
            return wrap_deg(kRadiansToDegrees * l);
        }
        // Limited to pi/3; a NaN quotient passes.
        step = std::clamp(f / df, -kMaxStep, kMaxStep);
        l = l - step;
        if (std::fabs(step) < kStepTolerance) {
            return wrap_deg(kRadiansToDegrees * l);
        }
    }
    // The steps ran out while the point still moved: refuse the iterate
    // rather than hand it back as a cusp. (A NaN step compares false and
    // leaves the NaN result of a non-finite set-up.)
    if (std::fabs(step) >= kStepTolerance) {
        throw std::domain_error("placidus semi-arc iteration did not converge within 30 steps");
    }
    return wrap_deg(kRadiansToDegrees * l);
}

}  // namespace

PlacidusSetup make_placidus_setup(double armc, double obliquity, double lat, double asc) {
    PlacidusSetup s;
    s.armc_rad = armc * kDegreesToRadians;
    s.obliquity_rad = obliquity * kDegreesToRadians;
    s.cos_obliquity = std::cos(s.obliquity_rad);
    s.lat_rad = lat * kDegreesToRadians;
    const double a = asc * kDegreesToRadians;
    const double asc_ra = std::atan2(s.cos_obliquity * std::sin(a), std::cos(a));
    double g = (asc_ra - s.armc_rad) - kTwoPi * std::floor((asc_ra - s.armc_rad) / kTwoPi);
    if (g > kPi) {
        g = kTwoPi - g;
    }
    s.asc_semi_arc_rad = g;
    return s;
}

double placidus_diurnal_cusp(const PlacidusSetup& setup, double fraction) {
    return solve_cusp(setup, fraction, false);
}

double placidus_nocturnal_cusp(const PlacidusSetup& setup, double fraction) {
    return solve_cusp(setup, fraction, true);
}

}  // namespace zarnu::native
