#include "foundation/vec3.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "foundation/constants.hpp"

namespace zarnu::native {

double Vec3::norm() const { return std::sqrt((x * x + y * y) + z * z); }

Vec3 Vec3::unit() const {
    const double n = norm();
    if (n == 0.0) {
        throw std::runtime_error("Vec3::unit: cannot normalise a zero vector");
    }
    return Vec3{x / n, y / n, z / n};
}

double angular_separation(const Vec3& a, const Vec3& b) {
    // A vector with a NaN or infinite component has no direction to measure:
    // answer NaN rather than a clamped 0 or 180.
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z) ||
        !std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(b.z)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double f = a.norm() * b.norm();
    if (f == 0.0) {
        return 0.0;
    }
    double c = ((a.x * b.x + a.y * b.y) + a.z * b.z) / f;
    if (c < 1.0) {
        c = std::max(c, -1.0);
    } else {
        c = 1.0;
    }
    return std::acos(c) * kRadiansToDegrees;
}

}  // namespace zarnu::native
