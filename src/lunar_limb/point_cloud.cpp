#include "lunar_limb/point_cloud.hpp"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "foundation/coordinates.hpp"

namespace zarnu::native::lola {

namespace {

// Below this a sky-plane coordinate or radius counts as the centre of the
// sky plane, where the position angle is undefined.
constexpr double kSkyCentreKm = 1e-15;

// Distance on the circle between a position angle and the target, in
// [0, 180]. The difference is reduced by whole turns first, so a target
// outside [0, 360) measures the same as its reduced value.
double circular_distance_deg(double pa_deg, double target_pa_deg) {
    return std::fabs(wrap_signed_deg(pa_deg - target_pa_deg));
}

bool in_pa_window(double e, double m, double target_pa_deg, double half_width_deg) {
    return half_width_deg >= circular_distance_deg(position_angle_deg(e, m), target_pa_deg);
}

// Output arrays of a filter, room reserved for every source point.
struct Kept {
    explicit Kept(std::size_t n) {
        x.reserve(n);
        y.reserve(n);
        z.reserve(n);
    }
    void push(double px, double py, double pz) {
        x.push_back(px);
        y.push_back(py);
        z.push_back(pz);
    }
    // Copies, so that the new cloud holds exactly the kept points.
    LolaPointCloud cloud() const { return LolaPointCloud(x, y, z); }

    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> z;
};

}  // namespace

LolaPointCloud::LolaPointCloud(std::vector<double> x, std::vector<double> y,
                               std::vector<double> z) {
    if (y.size() != x.size() || z.size() != x.size()) {
        throw std::invalid_argument("LolaPointCloud: coordinate vectors must have the same size");
    }
    n_ = x.size();
    x_ = std::move(x);
    y_ = std::move(y);
    z_ = std::move(z);
}

LolaPointCloud LolaPointCloud::filter_by_visibility(const Vec3& observer_dir) const {
    Kept kept(n_);
    for (std::size_t i = 0; i < n_; ++i) {
        if (dot_left_to_right(x_[i], y_[i], z_[i], observer_dir) > 0.0) {
            kept.push(x_[i], y_[i], z_[i]);
        }
    }
    return kept.cloud();
}

LolaPointCloud LolaPointCloud::filter_by_position_angle(const Vec3& sky_east,
                                                        const Vec3& sky_north,
                                                        double target_pa_deg,
                                                        double half_width_deg) const {
    Kept kept(n_);
    for (std::size_t i = 0; i < n_; ++i) {
        const double e = dot_left_to_right(x_[i], y_[i], z_[i], sky_east);
        const double m = dot_left_to_right(x_[i], y_[i], z_[i], sky_north);
        if (std::fabs(e) < kSkyCentreKm && std::fabs(m) < kSkyCentreKm) {
            continue;
        }
        if (in_pa_window(e, m, target_pa_deg, half_width_deg)) {
            kept.push(x_[i], y_[i], z_[i]);
        }
    }
    return kept.cloud();
}

LolaPointCloud LolaPointCloud::filter_by_radius(const Vec3& sky_east, const Vec3& sky_north,
                                                double min_radius_km) const {
    Kept kept(n_);
    for (std::size_t i = 0; i < n_; ++i) {
        const double e = dot_left_to_right(x_[i], y_[i], z_[i], sky_east);
        const double m = dot_left_to_right(x_[i], y_[i], z_[i], sky_north);
        if (std::sqrt(e * e + m * m) >= min_radius_km) {
            kept.push(x_[i], y_[i], z_[i]);
        }
    }
    return kept.cloud();
}

LolaPointCloud LolaPointCloud::filter_combined(const Vec3& observer_dir, const Vec3& sky_east,
                                               const Vec3& sky_north, double target_pa_deg,
                                               double half_width_deg,
                                               double min_radius_km) const {
    Kept kept(n_);
    for (std::size_t i = 0; i < n_; ++i) {
        const double px = x_[i];
        const double py = y_[i];
        const double pz = z_[i];
        // The first two tests drop a point only when their comparison holds,
        // so a NaN lets the point on to the next test.
        if (dot_left_to_right(px, py, pz, observer_dir) <= 0.0) {
            continue;
        }
        const double e = dot_left_to_right(px, py, pz, sky_east);
        const double m = dot_left_to_right(px, py, pz, sky_north);
        const double rho = std::sqrt(e * e + m * m);
        if (rho < min_radius_km) {
            continue;
        }
        if (rho < kSkyCentreKm) {
            continue;
        }
        if (in_pa_window(e, m, target_pa_deg, half_width_deg)) {
            kept.push(px, py, pz);
        }
    }
    return kept.cloud();
}

}  // namespace zarnu::native::lola
