/*
 * Implements the sky-plane helpers and the two LolaPointCloud conversions that use them.
 * to_spherical passes the cloud's coordinate arrays straight to cartesian_to_spherical_kernel.
 * project_to_sky_plane first checks the basis and the observer distance. It then takes each
 * point's east, north and depth components, feeds the sky-plane radius and depth to
 * perspective_equivalent_radius, and feeds east and north to position_angle_deg. Every failure
 * throws with the caller's context string followed by a fixed suffix.
 */
#include "lunar_limb/sky_plane.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "foundation/constants.hpp"
#include "lunar_limb/point_cloud.hpp"

namespace zarnu::native::lola {

namespace {

// Orthonormality tolerance of a sky basis, on each norm and each pairwise
// dot product.
constexpr double kBasisTolerance = 1e-12;

// A point closer than this to the origin has no direction.
constexpr double kOriginKm = 1e-15;

// The two parts are joined as given, so each suffix starts with ": " to follow the context name.
[[noreturn]] void refuse(const char* context, const char* what) {
    throw std::invalid_argument(std::string(context) + what);
}

double norm_of(const Vec3& v) { return std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z); }

bool all_finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

double position_angle_deg(double east_km, double north_km) {
    // atan2 takes east first, so the angle runs from north through east; for example east -1 and
    // north 0 give -90, which is folded below to 270.
    double pa = std::atan2(east_km, north_km) * kRadiansToDegrees;
    if (pa < 0.0) {
        pa += 360.0;
    }
    return pa;
}

void cartesian_to_spherical_kernel(const double* x, const double* y, const double* z,
                                   double* lon_deg, double* lat_deg, double* radius_km,
                                   std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // The radius is stored even for a point at the origin; only its angles are zeroed.
        const double r = std::sqrt((x[i] * x[i] + y[i] * y[i]) + z[i] * z[i]);
        radius_km[i] = r;
        if (r < kOriginKm) {
            lon_deg[i] = 0.0;
            lat_deg[i] = 0.0;
            continue;
        }
        lon_deg[i] = std::atan2(y[i], x[i]) * kRadiansToDegrees;
        // max(-1, min(1, s)): a NaN quotient becomes 1.
        const double s = std::max(-1.0, std::min(1.0, z[i] / r));
        lat_deg[i] = std::asin(s) * kRadiansToDegrees;
    }
}

void check_sky_basis(const Vec3& observer_dir, const Vec3& sky_east, const Vec3& sky_north,
                     const char* context) {
    // This test must come first: a NaN norm or dot product would pass every comparison below,
    // since fabs(NaN) > 1e-12 is false.
    if (!all_finite(observer_dir) || !all_finite(sky_east) || !all_finite(sky_north)) {
        refuse(context, ": sky-basis vectors must be finite");
    }
    const double no = norm_of(observer_dir);
    const double ne = norm_of(sky_east);
    const double nn = norm_of(sky_north);
    if (no == 0.0 || ne == 0.0 || nn == 0.0) {
        refuse(context, ": sky-basis vectors must be nonzero");
    }
    const auto off = [](double deviation) { return std::fabs(deviation) > kBasisTolerance; };
    if (off(no - 1.0) || off(ne - 1.0) || off(nn - 1.0) ||
        off(dot_left_to_right(observer_dir.x, observer_dir.y, observer_dir.z, sky_east)) ||
        off(dot_left_to_right(observer_dir.x, observer_dir.y, observer_dir.z, sky_north)) ||
        off(dot_left_to_right(sky_east.x, sky_east.y, sky_east.z, sky_north))) {
        refuse(context, ": sky-basis vectors must be orthonormal");
    }
}

void check_observer_distance(const char* context, double distance_km) {
    // NaN fails every comparison, so it needs its own test; +infinity passes and selects the
    // orthographic case.
    if (std::isnan(distance_km) || distance_km <= 0.0) {
        refuse(context, ": observer distance must be positive or infinity");
    }
}

double perspective_equivalent_radius(const char* context, double rho_km, double depth_km,
                                     double distance_km) {
    // These checks run before the infinite-distance return, so even an orthographic view refuses a
    // non-finite depth.
    if (!std::isfinite(rho_km) || rho_km < 0.0 || !std::isfinite(depth_km)) {
        refuse(context, ": projected point coordinates must be finite");
    }
    if (std::isinf(distance_km)) {
        return rho_km;
    }
    // This keeps q = distance - depth positive, so the angle below is defined.
    if (depth_km >= distance_km) {
        refuse(context, ": point reaches or passes the observer");
    }
    const double q = distance_km - depth_km;
    const double h = std::hypot(q, rho_km);
    const double rho_d = rho_km * distance_km;
    double radius;
    if (std::isfinite(q) && std::isfinite(h) && std::isfinite(rho_d)) {
        // For example rho 1737, depth 0 and distance 384400 give h of about 384403.9 and a radius
        // of about 1736.98, slightly under rho.
        radius = rho_d / h;
    } else {
        // An observer near the largest double: scale every length by the
        // greatest of them before forming the angle.
        const double s = std::max({rho_km, std::fabs(depth_km), distance_km});
        // With a negative depth, q = distance + |depth| is the sum that can overflow, so both
        // terms are scaled before adding; otherwise q is at most distance and is scaled directly.
        const double qs = depth_km < 0.0 ? distance_km / s + (-depth_km) / s : q / s;
        const double rs = rho_km / s;
        radius = rs / std::hypot(qs, rs) * distance_km;
    }
    if (!std::isfinite(radius)) {
        throw std::domain_error(std::string(context) +
                                ": perspective-equivalent radius is non-finite");
    }
    return radius;
}

SphericalCoords LolaPointCloud::to_spherical() const {
    SphericalCoords out;
    // The outputs are sized to n_ here because the kernel writes through raw pointers and cannot
    // grow them.
    out.lon_deg.assign(n_, 0.0);
    out.lat_deg.assign(n_, 0.0);
    out.radius_km.assign(n_, 0.0);
    cartesian_to_spherical_kernel(x_.data(), y_.data(), z_.data(), out.lon_deg.data(),
                                  out.lat_deg.data(), out.radius_km.data(), n_);
    return out;
}

SkyPlaneProjection LolaPointCloud::project_to_sky_plane(const Vec3& observer_dir,
                                                        const Vec3& sky_east,
                                                        const Vec3& sky_north,
                                                        double observer_distance_km) const {
    static constexpr const char* kContext = "project_to_sky_plane";
    // Both checks run before anything is allocated, so a bad basis or distance fails even for an
    // empty cloud.
    check_sky_basis(observer_dir, sky_east, sky_north, kContext);
    check_observer_distance(kContext, observer_distance_km);

    SkyPlaneProjection out;
    out.east_km.assign(n_, 0.0);
    out.north_km.assign(n_, 0.0);
    out.radius_km.assign(n_, 0.0);
    out.pa_deg.assign(n_, 0.0);
    const Vec3& o = observer_dir;
    for (std::size_t i = 0; i < n_; ++i) {
        const double px = x_[i];
        const double py = y_[i];
        const double pz = z_[i];
        const double e = dot_left_to_right(px, py, pz, sky_east);
        const double m = dot_left_to_right(px, py, pz, sky_north);
        const double depth = pz * o.z + (px * o.x + py * o.y);
        out.east_km[i] = e;
        out.north_km[i] = m;
        // A throw here leaves the loop; out is dropped and nothing is returned for the points
        // already done.
        out.radius_km[i] =
            perspective_equivalent_radius(kContext, std::hypot(e, m), depth, observer_distance_km);
        out.pa_deg[i] = position_angle_deg(e, m);
    }
    return out;
}

}  // namespace zarnu::native::lola
