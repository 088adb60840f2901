/*
 * Implements the bin steps declared in pa_bins.hpp over raw arrays. Bin numbers come from the
 * turn-reduced difference to the target. Per-bin maxima come from one pass with a hash map from
 * bin number to output slot, and the lexical order from a stable sort of compact keys.
 */
#include "lunar_limb/pa_bins.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include "foundation/coordinates.hpp"

namespace zarnu::native::lola {

namespace {

constexpr double kIntMin = static_cast<double>(std::numeric_limits<int>::min());
// 2147483647 and -2147483648 are exactly representable as doubles, so the range test on the
// rounded quotient is exact, and NaN fails it.
constexpr double kIntMax = static_cast<double>(std::numeric_limits<int>::max());

}  // namespace

void check_bins_and_radii(std::size_t bins, std::size_t radii) {
    if (bins != radii) {
        throw std::invalid_argument("LOLA: bin_indices and radius_km must have the same size");
    }
}

std::vector<int> bin_by_position_angle(const double* pa_deg, std::size_t count,
                                       double target_pa_deg, double bin_width_deg) {
    std::vector<int> bins(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The target is tested inside the loop, so with no angles a non-finite target is not
        // refused.
        if (!std::isfinite(pa_deg[i]) || !std::isfinite(target_pa_deg)) {
            throw std::invalid_argument("LOLA: position angles and target must be finite");
        }
        // An infinite difference of finite values has no reduction either.
        const double d = pa_deg[i] - target_pa_deg;
        if (!std::isfinite(d)) {
            throw std::invalid_argument("LOLA: position angles and target must be finite");
        }
        // std::round goes half away from zero: a difference of 15 in 10-degree bins gives 2, and
        // -15 gives -2.
        const double k = std::round(wrap_signed_deg(d) / bin_width_deg);
        if (!(k >= kIntMin && k <= kIntMax)) {
            throw std::invalid_argument(
                "LOLA: bin number must be a number within the 32-bit integer range");
        }
        bins[i] = static_cast<int>(k);
    }
    return bins;
}

MaxPerBin select_max_radius_per_bin(const int* bin_indices, const double* radius_km,
                                    std::size_t count) {
    MaxPerBin out;
    // Bin number -> its entry in the output arrays.
    std::unordered_map<int, std::size_t> slot_of;
    for (std::size_t i = 0; i < count; ++i) {
        const double r = radius_km[i];
        // A new bin's slot is the current output length, which is its position in the parallel
        // arrays.
        const auto [slot, inserted] = slot_of.try_emplace(bin_indices[i], out.bins.size());
        if (inserted) {
            out.bins.push_back(bin_indices[i]);
            out.radii_km.push_back(r);
            out.point_indices.push_back(i);
            continue;
        }
        double& held = out.radii_km[slot->second];
        // A number replaces a held NaN, but a NaN never replaces a number, since r > held is false
        // for it.
        if (r > held || (std::isnan(held) && !std::isnan(r))) {
            held = r;
            out.point_indices[slot->second] = i;
        }
    }
    return out;
}

std::vector<std::size_t> lexsort_by_bin_and_radius(const int* bin_indices,
                                                   const double* radius_km, std::size_t count) {
    // Sort compact keys rather than indices into the arrays, so that the
    // comparisons read neighbouring memory.
    struct Key {
        int bin;
        double radius_km;
        std::size_t index;
    };
    std::vector<Key> keys(count);
    for (std::size_t i = 0; i < count; ++i) {
        keys[i] = Key{bin_indices[i], radius_km[i], i};
    }
    // A strict weak order: a NaN radius is equivalent to another NaN and
    // above every number of its bin.
    const auto before = [](const Key& a, const Key& b) {
        if (a.bin != b.bin) {
            return a.bin < b.bin;
        }
        if (std::isnan(a.radius_km)) {
            return false;
        }
        return std::isnan(b.radius_km) || a.radius_km < b.radius_km;
    };
    // Stable, so points with equal bin and radius keep their input order.
    std::stable_sort(keys.begin(), keys.end(), before);
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) {
        order[i] = keys[i].index;
    }
    return order;
}

}  // namespace zarnu::native::lola
