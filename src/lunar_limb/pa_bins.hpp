// Position-angle bins numbered about a target angle, the greatest radius per
// bin and the lexical order of points by bin and radius: the steps by which
// the Python layer reduces a list of limb points to a profile.
//
// Bin 0 is centred on the target angle and bin k on target + k * width, so
// bin numbers are signed 32-bit integers.
#pragma once

#include <cstddef>
#include <vector>

namespace zarnu::native::lola {

// One entry per distinct bin of the input, the three arrays parallel.
struct MaxPerBin {
    std::vector<int> bins;
    std::vector<double> radii_km;             // the greatest radius in the bin
    std::vector<std::size_t> point_indices;   // the point that holds it
};

// Entry i: (pa_deg[i] - target_pa_deg) reduced into (-180, 180] by whole
// turns (exactly), divided by bin_width_deg and rounded half away from zero.
// A negative width mirrors the numbering; an infinite width puts every angle
// in bin 0. std::invalid_argument when an angle or the target is not finite,
// or when a quotient is NaN or its rounded value lies outside the 32-bit
// range (a zero or NaN width, or a width tiny against the difference); the
// lowest failing entry decides.
std::vector<int> bin_by_position_angle(const double* pa_deg, std::size_t count,
                                       double target_pa_deg, double bin_width_deg);

// For each distinct bin number, the point of greatest radius: the earliest
// among equal radii. NaN radii are passed over while the bin holds a number,
// so a bin reports NaN only when all its radii are NaN (then its first
// point). Bins are listed in the order of their first appearance.
MaxPerBin select_max_radius_per_bin(const int* bin_indices, const double* radius_km,
                                    std::size_t count);

// The point indices ordered by bin number (signed), then radius, ascending;
// NaN radii last within their bin; equal keys keep their input order.
std::vector<std::size_t> lexsort_by_bin_and_radius(const int* bin_indices,
                                                   const double* radius_km, std::size_t count);

// Refuses bin and radius arrays of unequal length: std::invalid_argument
// "LOLA: bin_indices and radius_km must have the same size".
void check_bins_and_radii(std::size_t bins, std::size_t radii);

}  // namespace zarnu::native::lola
