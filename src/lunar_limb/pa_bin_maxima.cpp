/*
 * Builds the limb profile of a cloud in one pass. The basis, the observer distance, the interval,
 * the bin width and the optional raw radial shell are checked first. Each point is then projected
 * onto the sky-plane east and north axes, its position angle is carried into the unwrapped
 * interval, and its perspective-equivalent radius competes for its bin's maximum in a hash map.
 * The occupied bins are sorted and written as four parallel arrays. Every error message starts
 * with kContext, and a non-finite point or one outside the shell aborts the whole call.
 */
#include "lunar_limb/pa_bin_maxima.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "foundation/constants.hpp"
#include "lunar_limb/point_cloud.hpp"
#include "lunar_limb/sky_plane.hpp"

namespace zarnu::native::lola {

namespace {

constexpr const char* kContext = "project_max_radius_per_pa_bin";

// Most bins an interval may hold, and how far the interval may be from a
// whole number of bins.
constexpr double kMaxBins = 262144.0;
// span / width may differ from a whole number by this much: a 90-degree interval in 0.1-degree
// bins gives a quotient within rounding of 900, which is accepted as 900 bins.
constexpr double kWholeBinsTolerance = 1e-10;

[[noreturn]] void refuse(const char* what) {
    throw std::invalid_argument(std::string(kContext) + what);
}

// Reduction into [0, 360) by the floating remainder, with a result of 360
// (from a tiny negative remainder) taken as 0.
double reduce_0_360(double deg) {
    // E.g. -30 gives 330, and -1e-20 gives -1e-20 + 360, which rounds to exactly 360 and is taken
    // back to 0 by the second test.
    double a = std::fmod(deg, 360.0);
    if (a < 0.0) {
        a += 360.0;
    }
    if (a >= 360.0) {
        a -= 360.0;
    }
    return a;
}

// Checks of the interval and bin width; returns the number of bins.
std::size_t checked_bin_count(double lower, double upper, double width) {
    if (!std::isfinite(lower) || !std::isfinite(upper) || !std::isfinite(width)) {
        refuse(": PA bounds and bin width must be finite");
    }
    const double span = upper - lower;
    if (!std::isfinite(span) || !(span > 0.0) || span > 360.0) {
        refuse(": unwrapped PA interval must have width in (0, 360]");
    }
    if (!(width > 0.0) || width > span) {
        refuse(": bin width must be positive and no wider than the PA interval");
    }
    // E.g. the interval 10 to 100 with width 7.5 gives exactly 12 bins, while width 7 gives about
    // 12.86 and is refused.
    const double ratio = span / width;
    const double bins = std::round(ratio);
    if (!std::isfinite(ratio) || bins < 1.0 || std::fabs(ratio - bins) > kWholeBinsTolerance ||
        bins > kMaxBins) {
        refuse(": PA interval must contain an integer number of bins no greater than 262144");
    }
    return static_cast<std::size_t>(bins);
}

void check_raw_shell(const std::optional<double>& min_km, const std::optional<double>& max_km) {
    if (min_km.has_value() != max_km.has_value()) {
        refuse(": raw radial shell requires both minimum and maximum bounds");
    }
    if (min_km && (!std::isfinite(*min_km) || !std::isfinite(*max_km) || *min_km < 0.0 ||
                   *min_km > *max_km)) {
        refuse(": raw radial shell must be finite, nonnegative, and ordered");
    }
}

struct BinMaximum {
    double radius_km;
    std::size_t point_index;
};

}  // namespace

SkyPlanePaBinMaxima LolaPointCloud::project_max_radius_per_pa_bin(
    const Vec3& observer_dir, const Vec3& sky_east, const Vec3& sky_north,
    double pa_lower_unwrapped_deg, double pa_upper_unwrapped_deg, double bin_width_deg,
    double observer_distance_km, std::optional<double> raw_radius_min_km,
    std::optional<double> raw_radius_max_km) const {
    check_sky_basis(observer_dir, sky_east, sky_north, kContext);
    check_observer_distance(kContext, observer_distance_km);
    const double lower = pa_lower_unwrapped_deg;
    const double upper = pa_upper_unwrapped_deg;
    const double width = bin_width_deg;
    const std::size_t bin_count = checked_bin_count(lower, upper, width);
    check_raw_shell(raw_radius_min_km, raw_radius_max_km);
    const bool shell = raw_radius_min_km.has_value();

    SkyPlanePaBinMaxima out;
    out.bin_count = bin_count;
    // Each position angle is measured forward from the lower bound reduced into [0, 360), then
    // added to the unwrapped lower bound. E.g. lower -30, upper 30 gives reference 330: a point at
    // 10 gets offset 40 and unwrapped 10, one at 350 gets unwrapped -10, and one at 90 gets 90 and
    // is dropped.
    const double reference_deg = reduce_0_360(lower);
    const Vec3& o = observer_dir;
    const Vec3& east = sky_east;
    const Vec3& north = sky_north;

    std::unordered_map<std::size_t, BinMaximum> maxima;
    // Room for at most one entry per point or per bin, and at least one.
    maxima.reserve(std::max<std::size_t>(1, std::min(n_, bin_count)));
    for (std::size_t i = 0; i < n_; ++i) {
        const double x = x_[i];
        const double y = y_[i];
        const double z = z_[i];
        // Checked for every point before any filter, so one non-finite point refuses the whole
        // call.
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
            refuse(": point coordinates must be finite");
        }
        if (shell) {
            const double raw = std::hypot(std::hypot(x, y), z);
            // A raw radius outside the shell throws std::domain_error rather than dropping the
            // point. So does one that overflows to infinity.
            if (!(raw >= *raw_radius_min_km && raw <= *raw_radius_max_km)) {
                throw std::domain_error(std::string(kContext) +
                                        ": point lies outside the admitted raw radial shell");
            }
        }
        const double e = (east.x * x + east.y * y) + east.z * z;
        const double m = (north.x * x + north.y * y) + north.z * z;
        const double rho = std::hypot(e, m);
        // A point at the sky-plane centre has no position angle; it is skipped and not counted.
        if (rho == 0.0) {
            continue;
        }
        const double pa = reduce_0_360(std::atan2(e, m) * kRadiansToDegrees);
        double offset = pa - reference_deg;
        if (offset < 0.0) {
            offset += 360.0;
        }
        const double unwrapped = lower + offset;
        if (!(unwrapped >= lower && unwrapped < upper)) {
            continue;
        }
        // unwrapped - lower lies in [0, span), so the quotient is a small
        // non-negative number.
        const auto k = static_cast<std::size_t>(std::floor((unwrapped - lower) / width));
        // Rounding in the quotient, or a span that is a whole number of bins only within the
        // tolerance, can give k equal to bin_count; such a point is dropped uncounted.
        if (k >= bin_count) {
            continue;
        }
        const double depth = o.z * z + (o.x * x + o.y * y);
        const double r = perspective_equivalent_radius(kContext, rho, depth, observer_distance_km);
        // Counts every binned point, not only those that become maxima.
        ++out.admitted_source_point_count;
        const auto [slot, inserted] = maxima.try_emplace(k, BinMaximum{r, i});
        // Only a strictly greater radius replaces the held one, so among equal radii the earliest
        // point keeps the bin.
        if (!inserted && r > slot->second.radius_km) {
            slot->second = BinMaximum{r, i};
        }
    }

    out.bin_indices.reserve(maxima.size());
    for (const auto& entry : maxima) {
        out.bin_indices.push_back(entry.first);
    }
    // The hash map's iteration order is unspecified, so the occupied bins are sorted to give
    // ascending order.
    std::sort(out.bin_indices.begin(), out.bin_indices.end());
    out.bin_centers_unwrapped_deg.reserve(maxima.size());
    out.radii_km.reserve(maxima.size());
    out.point_indices.reserve(maxima.size());
    for (const std::size_t k : out.bin_indices) {
        const BinMaximum& best = maxima.at(k);
        // E.g. lower 10, width 7.5 and bin 2 give a centre of 28.75.
        out.bin_centers_unwrapped_deg.push_back((static_cast<double>(k) + 0.5) * width + lower);
        out.radii_km.push_back(best.radius_km);
        out.point_indices.push_back(best.point_index);
    }
    return out;
}

}  // namespace zarnu::native::lola
