// Angles of relative positions shared by the event searches.
//
// Evaluator vectors are used in their own frame: with equatorial vectors the
// frame longitude is right ascension, with ecliptic vectors ecliptic
// longitude. All angles are degrees.
#pragma once

#include <cmath>

#include "ephemeris/evaluator.hpp"
#include "foundation/constants.hpp"
#include "foundation/vec3.hpp"

namespace zarnu::native {

// Position part of a - b.
inline Vec3 relative_position(const StateVector& a, const StateVector& b) {
    return Vec3{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// Velocity part of a - b.
inline Vec3 relative_velocity(const StateVector& a, const StateVector& b) {
    return Vec3{a[3] - b[3], a[4] - b[4], a[5] - b[5]};
}

// Longitude of v in the x-y plane of its frame, in [0, 360): 0 for a vector of
// length exactly 0, and 0 where the reduction rounds to 360 or below 0.
inline double frame_longitude_deg(const Vec3& v) {
    if (v.norm() == 0.0) {
        return 0.0;
    }
    const double x = std::atan2(v.y, v.x) * kRadiansToDegrees;
    double lon = x - 360.0 * std::floor(x / 360.0);
    if (lon >= 360.0 || lon < 0.0) {
        lon = 0.0;
    }
    return lon;
}

// x wrapped into (-180, 180]. The remainder is exact, so any finite angle is
// brought into range in one step; NaN passes through and an infinite angle
// gives NaN (callers refuse infinite angles before they scan).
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

// Angle between u and v in [0, 180]; 0 when either has length 0 (the
// foundation's angular_separation).
inline double separation_deg(const Vec3& u, const Vec3& v) { return angular_separation(u, v); }

}  // namespace zarnu::native
