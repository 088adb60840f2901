// Spherical coordinates of lunar points and their projection onto the plane
// of the sky, with the checks and the perspective radius that the sky-plane
// projections share.
//
// The sky basis is (observer_dir, sky_east, sky_north): observer_dir points
// from the Moon's centre towards the observer, sky_east and sky_north span the
// plane of the sky. A point's sky-plane coordinates are its dot products with
// sky_east and sky_north; its position angle runs from north through east.
#pragma once

#include <cstddef>
#include <vector>

#include "foundation/vec3.hpp"

namespace zarnu::native::lola {

// One entry per point of a cloud, in the cloud's order.
struct SphericalCoords {
    std::vector<double> lon_deg;    // atan2(y, x), in [-180, 180], not folded
    std::vector<double> lat_deg;    // in [-90, 90]
    std::vector<double> radius_km;  // distance from the origin
};

// One entry per point of a cloud, in the cloud's order.
struct SkyPlaneProjection {
    std::vector<double> east_km;    // p . sky_east
    std::vector<double> north_km;   // p . sky_north
    std::vector<double> radius_km;  // perspective-equivalent radius
    std::vector<double> pa_deg;     // atan2(east, north), plus 360 when negative
};

// p . v as p.x*v.x + p.y*v.y + p.z*v.z, summed left to right.
inline double dot_left_to_right(double x, double y, double z, const Vec3& v) {
    return x * v.x + y * v.y + z * v.z;
}

// atan2(east, north) in degrees, plus 360 when negative: in [0, 360], since a
// tiny negative east coordinate north of the centre gives exactly 360.
double position_angle_deg(double east_km, double north_km);

// Longitude, latitude and radius of `count` points given as three arrays.
// r = sqrt((x^2 + y^2) + z^2); a point with r < 1e-15 gets longitude and
// latitude 0; otherwise lon = atan2(y, x) and lat = asin(z / r clamped into
// [-1, 1]) (a NaN quotient counts as 1). Output arrays are the caller's, sized
// to `count`, and must not overlap the inputs. Raises nothing.
void cartesian_to_spherical_kernel(const double* x, const double* y, const double* z,
                                   double* lon_deg, double* lat_deg, double* radius_km,
                                   std::size_t count);

// Refuses a sky basis with a non-finite component, a zero vector, or norms or
// pairwise dot products more than 1e-12 away from an orthonormal triad
// (handedness is not tested). std::invalid_argument, text "<context>: ...".
void check_sky_basis(const Vec3& observer_dir, const Vec3& sky_east, const Vec3& sky_north,
                     const char* context);

// Refuses an observer distance that is NaN or <= 0 (std::invalid_argument);
// +infinity means an orthographic view.
void check_observer_distance(const char* context, double distance_km);

// Radius of the sphere about the origin whose limb an observer at
// `distance_km` along observer_dir sees at the same angle as a point at
// projected radius `rho_km` and depth `depth_km` (its component along
// observer_dir): distance * sin(theta) with tan(theta) = rho / (distance -
// depth); rho itself for an infinite distance. Rescaled where the plain form
// would overflow. Throws std::invalid_argument for a non-finite or negative
// rho or a non-finite depth, and for a point at or beyond the observer;
// std::domain_error when the result is not finite.
double perspective_equivalent_radius(const char* context, double rho_km, double depth_km,
                                     double distance_km);

}  // namespace zarnu::native::lola
