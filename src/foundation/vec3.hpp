// Three-component vector; the unit is the caller's (km, AU, or none for
// directions).
#pragma once

namespace zarnu::native {

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    // Euclidean length, sqrt((x*x + y*y) + z*z).
    double norm() const;

    // The vector divided by its length (three divisions). Throws
    // std::runtime_error "Vec3::unit: cannot normalise a zero vector" when the
    // length is exactly 0; a NaN length passes through.
    Vec3 unit() const;
};

// Angle between two vectors in degrees, in [0, 180]. 0.0 when either vector
// has length 0; NaN when a component is not finite.
double angular_separation(const Vec3& a, const Vec3& b);

}  // namespace zarnu::native
