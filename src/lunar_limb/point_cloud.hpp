// A cloud of points sampled from the lunar surface by the LOLA laser
// altimeter, in a Moon-centred Cartesian frame (km), and the selections,
// conversions and projections that turn it into a limb profile.
//
// A cloud is immutable once built: every filter returns a new cloud holding
// the points that pass, in their source order.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "foundation/vec3.hpp"
#include "lunar_limb/pa_bin_maxima.hpp"
#include "lunar_limb/sky_plane.hpp"

namespace zarnu::native::lola {

class LolaPointCloud {
public:
    // The empty cloud.
    LolaPointCloud() = default;

    // A cloud of the points (x[i], y[i], z[i]). The three arrays must have the
    // same length, else std::invalid_argument "LolaPointCloud: coordinate
    // vectors must have the same size" and nothing is built.
    LolaPointCloud(std::vector<double> x, std::vector<double> y, std::vector<double> z);

    std::size_t size() const { return n_; }
    const std::vector<double>& get_x() const { return x_; }
    const std::vector<double>& get_y() const { return y_; }
    const std::vector<double>& get_z() const { return z_; }

    // The points with p . observer_dir > 0 (strictly).
    LolaPointCloud filter_by_visibility(const Vec3& observer_dir) const;

    // The points whose position angle lies within half_width_deg of
    // target_pa_deg, inclusive, the difference taken on the circle; points
    // with both sky-plane coordinates below 1e-15 in size have no position
    // angle and are dropped. A NaN target or half-width drops every point.
    LolaPointCloud filter_by_position_angle(const Vec3& sky_east, const Vec3& sky_north,
                                            double target_pa_deg, double half_width_deg) const;

    // The points with sqrt(e^2 + m^2) >= min_radius_km, e and m the
    // sky-plane coordinates.
    LolaPointCloud filter_by_radius(const Vec3& sky_east, const Vec3& sky_north,
                                    double min_radius_km) const;

    // One pass of: p . observer_dir > 0 (a NaN product passes), sky-plane
    // radius rho >= min_radius_km (a NaN comparison passes), rho >= 1e-15,
    // then the position-angle window of filter_by_position_angle.
    LolaPointCloud filter_combined(const Vec3& observer_dir, const Vec3& sky_east,
                                   const Vec3& sky_north, double target_pa_deg,
                                   double half_width_deg, double min_radius_km) const;

    // Longitude, latitude and radius of every point (cartesian_to_spherical_kernel).
    SphericalCoords to_spherical() const;

    // East, north, perspective-equivalent radius and position angle of every
    // point. The basis and distance are checked first ("project_to_sky_plane:
    // ..."); a point that cannot be projected ends the call with its error.
    SkyPlaneProjection project_to_sky_plane(const Vec3& observer_dir, const Vec3& sky_east,
                                            const Vec3& sky_north,
                                            double observer_distance_km) const;

    // The greatest perspective-equivalent radius per bin of bin_width_deg
    // over the unwrapped interval [pa_lower_unwrapped_deg,
    // pa_upper_unwrapped_deg), which may run past 360 or below 0. The raw
    // radial shell, when given (both bounds or neither), must hold every
    // point of the cloud. Errors begin "project_max_radius_per_pa_bin: ".
    SkyPlanePaBinMaxima project_max_radius_per_pa_bin(
        const Vec3& observer_dir, const Vec3& sky_east, const Vec3& sky_north,
        double pa_lower_unwrapped_deg, double pa_upper_unwrapped_deg, double bin_width_deg,
        double observer_distance_km, std::optional<double> raw_radius_min_km,
        std::optional<double> raw_radius_max_km) const;

private:
    std::vector<double> x_;
    std::vector<double> y_;
    std::vector<double> z_;
    std::size_t n_ = 0;
};

}  // namespace zarnu::native::lola
