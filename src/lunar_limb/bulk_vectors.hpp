// Per-point vector operations over points given as three parallel arrays,
// for Python code that holds lunar point data as plain lists.
//
// Each routine reads `count` entries of its inputs and writes `count`
// entries of each output array, which the caller sizes and which must not
// overlap the inputs; entry i comes from point i alone. Nothing is checked:
// non-finite values flow through the arithmetic.
#pragma once

#include <cstddef>

#include "foundation/vec3.hpp"

namespace zarnu::native::lola {

// Refuses arrays of unequal length: std::invalid_argument "LOLA: Coordinate
// vectors must have the same size" unless first == second == third.
void check_same_size(std::size_t first, std::size_t second, std::size_t third);

// p / |p|, |p| = sqrt(x^2 + y^2 + z^2) formed directly; (0, 0, 0) where
// |p| < 1e-15 (a NaN norm is not below it, so NaN comes out).
void normalize_vectors_bulk(const double* x, const double* y, const double* z, std::size_t count,
                            double* out_x, double* out_y, double* out_z);

// p . reference, x*r.x + y*r.y + z*r.z.
void dot_product_bulk(const double* x, const double* y, const double* z, std::size_t count,
                      const Vec3& reference, double* out);

// p x reference, the point being the left factor.
void cross_product_bulk(const double* x, const double* y, const double* z, std::size_t count,
                        const Vec3& reference, double* out_x, double* out_y, double* out_z);

// p - (p . n) n with n used as given: the projection onto the plane only for
// a unit normal.
void project_onto_plane_bulk(const double* x, const double* y, const double* z, std::size_t count,
                             const Vec3& plane_normal, double* out_x, double* out_y,
                             double* out_z);

// Longitude, latitude and radius of each point by
// cartesian_to_spherical_kernel (lunar_limb/sky_plane.hpp).
void cartesian_to_spherical_bulk(const double* x, const double* y, const double* z,
                                 std::size_t count, double* out_lon_deg, double* out_lat_deg,
                                 double* out_radius_km);

// r (cos lat cos lon, cos lat sin lon, sin lat), the angles in degrees and
// neither checked nor reduced.
void spherical_to_cartesian_bulk(const double* lon_deg, const double* lat_deg,
                                 const double* radius_km, std::size_t count, double* out_x,
                                 double* out_y, double* out_z);

// Each longitude reduced in place into [-180, 180): fmod(lon + 180, 360),
// plus 360 when negative, minus 180. NaN or infinite longitudes give NaN; a
// value a hair below -180 can round to +180.
void normalize_longitude_bulk(double* lon_deg, std::size_t count);

}  // namespace zarnu::native::lola
