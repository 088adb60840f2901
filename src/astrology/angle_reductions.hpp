// Reductions of ecliptic and equatorial angles used by the angles, the house
// cusps and the primary directions. Degrees throughout;
// kDegreesToRadians and kRadiansToDegrees (foundation/constants.hpp) convert.
#pragma once

#include <cmath>

#include "foundation/constants.hpp"
#include "foundation/coordinates.hpp"

namespace zarnu::native {

// x reduced to [0, 360); a result of 360 (from rounding) or below 0 becomes 0.
// NaN passes through.
inline double normalize_deg(double x) { return reduce_degrees_360(x); }

// The plain reduction x - 360 floor(x / 360), with no further test.
inline double wrap_deg(double x) { return x - 360.0 * std::floor(x / 360.0); }

// Distance of two longitudes along the circle, in [0, 180].
inline double angular_distance_deg(double a, double b) {
    const double r = normalize_deg(std::fabs(a - b));
    return r <= 180.0 ? r : 360.0 - r;
}

// Of L and its antipode, the one nearer to target; equal distances keep L.
inline double nearer_of_antipodes(double lon, double target) {
    const double opposite = normalize_deg(lon + 180.0);
    return angular_distance_deg(opposite, target) < angular_distance_deg(lon, target) ? opposite
                                                                                       : lon;
}

}  // namespace zarnu::native
