// Angles of relative positions shared by the event searches.
//
// Evaluator vectors are used in their own frame: with equatorial vectors the
// frame longitude is right ascension, with ecliptic vectors ecliptic
// longitude. All angles are degrees.
#pragma once

#include <cmath>

#include "ephemeris/evaluator.hpp"
#include "foundation/constants.hpp"
#include "foundation/coordinates.hpp"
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
    return reduce_degrees_360(std::atan2(v.y, v.x) * kRadiansToDegrees);
}

// Rate of frame_longitude_deg(d) in degrees per day, d a relative position
// and w its velocity per day; not a number or infinite where d lies on the
// frame's z axis.
inline double frame_longitude_rate_deg_per_day(const Vec3& d, const Vec3& w) {
    return (d.x * w.y - d.y * w.x) / (d.x * d.x + d.y * d.y) * kRadiansToDegrees;
}

// Angle between u and v in [0, 180]; 0 when either has length 0 (the
// foundation's angular_separation).
inline double separation_deg(const Vec3& u, const Vec3& v) { return angular_separation(u, v); }

}  // namespace zarnu::native
