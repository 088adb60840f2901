// The limb profile of a cloud: the greatest perspective-equivalent radius in
// each bin of an unwrapped position-angle interval.
#pragma once

#include <cstddef>
#include <vector>

namespace zarnu::native::lola {

// Bin k covers unwrapped position angles [lower + k*width, lower + (k+1)*width).
// The four arrays hold one entry per occupied bin, bins strictly ascending.
struct SkyPlanePaBinMaxima {
    std::vector<std::size_t> bin_indices;
    std::vector<double> bin_centers_unwrapped_deg;  // (k + 0.5)*width + lower
    std::vector<double> radii_km;                   // greatest radius in the bin
    std::vector<std::size_t> point_indices;         // source point of that radius
    std::size_t bin_count = 0;                      // bins in the interval, empty ones too
    std::size_t admitted_source_point_count = 0;    // points placed in some bin
};

}  // namespace zarnu::native::lola
