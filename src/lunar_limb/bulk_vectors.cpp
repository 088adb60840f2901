/*
 * Loops that apply one vector operation to each point held in parallel x, y, z arrays and write
 * the results to caller-sized arrays. Callers use check_same_size to refuse unequal lengths before
 * a loop runs. The loops keep no state between points. The reference vector is copied into a local
 * before each loop starts.
 */
#include "lunar_limb/bulk_vectors.hpp"

#include <cmath>
#include <stdexcept>

#include "foundation/constants.hpp"
#include "lunar_limb/sky_plane.hpp"

namespace zarnu::native::lola {

namespace {

// Below this norm a vector has no direction.
constexpr double kZeroNorm = 1e-15;

}  // namespace

// For example, sizes 3, 3 and 4 throw, while 0, 0 and 0 pass.
void check_same_size(std::size_t first, std::size_t second, std::size_t third) {
    if (first != second || first != third) {
        throw std::invalid_argument("LOLA: Coordinate vectors must have the same size");
    }
}

void normalize_vectors_bulk(const double* x, const double* y, const double* z, std::size_t count,
                            double* out_x, double* out_y, double* out_z) {
    for (std::size_t i = 0; i < count; ++i) {
        // The norm is formed without rescaling. Components above about 1e154 overflow r to
        // infinity, and finite components then divide down to 0.
        const double r = std::sqrt(x[i] * x[i] + y[i] * y[i] + z[i] * z[i]);
        // The threshold is absolute, in the caller's unit. For example, (1e-16, 0, 0) gives (0, 0,
        // 0), not (1, 0, 0).
        if (r < kZeroNorm) {
            out_x[i] = 0.0;
            out_y[i] = 0.0;
            out_z[i] = 0.0;
        } else {
            out_x[i] = x[i] / r;
            out_y[i] = y[i] / r;
            out_z[i] = z[i] / r;
        }
    }
}

void dot_product_bulk(const double* x, const double* y, const double* z, std::size_t count,
                      const Vec3& reference, double* out) {
    // The copy lets the compiler keep the reference in registers. Otherwise stores through the
    // double* outputs, which might alias its fields, would force a reload on every pass.
    const Vec3 r = reference;
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = x[i] * r.x + y[i] * r.y + z[i] * r.z;
    }
}

void cross_product_bulk(const double* x, const double* y, const double* z, std::size_t count,
                        const Vec3& reference, double* out_x, double* out_y, double* out_z) {
    const Vec3 r = reference;
    for (std::size_t i = 0; i < count; ++i) {
        // This computes p x r componentwise. For example, p = (1, 0, 0) and r = (0, 1, 0) give (0,
        // 0, 1).
        out_x[i] = y[i] * r.z - z[i] * r.y;
        out_y[i] = z[i] * r.x - x[i] * r.z;
        out_z[i] = x[i] * r.y - y[i] * r.x;
    }
}

void project_onto_plane_bulk(const double* x, const double* y, const double* z, std::size_t count,
                             const Vec3& plane_normal, double* out_x, double* out_y,
                             double* out_z) {
    const Vec3 n = plane_normal;
    for (std::size_t i = 0; i < count; ++i) {
        // f is p . n. With a non-unit n = (0, 0, 2) and p = (0, 0, 1), f = 2 and out z = 1 - 4 =
        // -3, not 0.
        const double f = x[i] * n.x + y[i] * n.y + z[i] * n.z;
        out_x[i] = x[i] - f * n.x;
        out_y[i] = y[i] - f * n.y;
        out_z[i] = z[i] - f * n.z;
    }
}

void cartesian_to_spherical_bulk(const double* x, const double* y, const double* z,
                                 std::size_t count, double* out_lon_deg, double* out_lat_deg,
                                 double* out_radius_km) {
    // The kernel takes count last, unlike this wrapper.
    cartesian_to_spherical_kernel(x, y, z, out_lon_deg, out_lat_deg, out_radius_km, count);
}

void spherical_to_cartesian_bulk(const double* lon_deg, const double* lat_deg,
                                 const double* radius_km, std::size_t count, double* out_x,
                                 double* out_y, double* out_z) {
    for (std::size_t i = 0; i < count; ++i) {
        const double lon = lon_deg[i] * kDegreesToRadians;
        const double lat = lat_deg[i] * kDegreesToRadians;
        // Each pair below is one sincos call of the C library.
        const double sin_lon = std::sin(lon);
        const double cos_lon = std::cos(lon);
        const double sin_lat = std::sin(lat);
        const double cos_lat = std::cos(lat);
        const double r = radius_km[i];
        // The equatorial radius r cos lat is shared by x and y. For example, lon 90, lat 0 and r
        // 1737.4 give about (0, 1737.4, 0).
        const double equatorial = cos_lat * r;
        out_x[i] = cos_lon * equatorial;
        out_y[i] = equatorial * sin_lon;
        out_z[i] = sin_lat * r;
    }
}

void normalize_longitude_bulk(double* lon_deg, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // fmod keeps the sign of its dividend. For example, lon 190 gives fmod(370, 360) = 10,
        // then -170. Lon 180 gives 0, then -180.
        double m = std::fmod(lon_deg[i] + 180.0, 360.0);
        // For example, lon -190 gives fmod(-10, 360) = -10, which becomes 350 here and 170 after
        // the shift.
        if (m < 0.0) {
            m += 360.0;
        }
        lon_deg[i] = m - 180.0;
    }
}

}  // namespace zarnu::native::lola
