#include "astrology/angles.hpp"

#include <cmath>

#include "astrology/angle_reductions.hpp"
#include "foundation/constants.hpp"

namespace zarnu::native {

namespace {

// The crossing of the ecliptic with the great circle through the equator's
// east and west points whose pole stands at the height whose tangent is
// tan_height: the horizon for tan(lat), the prime vertical for -cot(lat).
// One of the two antipodal crossings, as atan2 gives it.
double crossing_with_circle_through_east_point(double armc_rad, double obliquity_rad,
                                               double tan_height) {
    return normalize_deg(std::atan2(-std::cos(armc_rad),
                                    std::sin(armc_rad) * std::cos(obliquity_rad) +
                                        tan_height * std::sin(obliquity_rad)) *
                         kRadiansToDegrees);
}

}  // namespace

double mc_from_armc(double armc, double obliquity) {
    const double t = armc * kDegreesToRadians;
    const double e = obliquity * kDegreesToRadians;
    return normalize_deg(std::atan2(std::sin(t), std::cos(t) * std::cos(e)) * kRadiansToDegrees);
}

double east_point_from_armc(double armc, double obliquity) {
    const double a = normalize_deg(armc + 90.0) * kDegreesToRadians;
    const double e = obliquity * kDegreesToRadians;
    return normalize_deg(std::atan2(std::cos(e) * std::sin(a), std::cos(a)) * kRadiansToDegrees);
}

double asc_from_armc(double armc, double obliquity, double lat) {
    const double p = lat * kDegreesToRadians;
    const double l = crossing_with_circle_through_east_point(
        armc * kDegreesToRadians, obliquity * kDegreesToRadians, std::tan(p));
    return normalize_deg(nearer_of_antipodes(l, normalize_deg(armc + 90.0)));
}

double vertex_from_armc(double armc, double obliquity, double lat) {
    const double p = lat * kDegreesToRadians;
    const double sin_p = std::sin(p);
    if (std::fabs(sin_p) < 1e-9) {
        return 0.0;
    }
    const double l = crossing_with_circle_through_east_point(
        armc * kDegreesToRadians, obliquity * kDegreesToRadians, -(std::cos(p) / sin_p));
    return normalize_deg(nearer_of_antipodes(l, normalize_deg(armc - 90.0)));
}

}  // namespace zarnu::native
