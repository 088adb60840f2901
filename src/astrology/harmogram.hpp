// Harmograms: harmonic spectra of sets of ecliptic longitudes and of orb
// intensity functions, and the projection of per-sample pair spectra onto an
// intensity spectrum. Degrees at every interface.
#pragma once

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace zarnu::native {

// One spectral line: (harmonic, amplitude >= 0, phase_deg in [0, 360)).
using HarmonicComponent = std::tuple<int, double, double>;

// The component of harmonic h with real part x and imaginary part y:
// amplitude hypot(x, y); phase atan2(y, x) in [0, 360), set to 0 when the
// amplitude is below 1e-12 (or not a number) and when the reduced phase lies
// within 1e-12 of 360.
HarmonicComponent harmonic_component(int harmonic, double x, double y);

// For each h of harmonics, in order, the sums of cos and sin of h L over the
// longitudes L, divided by their number unless raw_sum (the mean resultant
// vector). Throws std::invalid_argument "longitudes_deg must not be empty".
std::vector<HarmonicComponent> harmogram_compute_components(
    const std::vector<double>& longitudes_deg, const std::vector<int>& harmonics, bool raw_sum);

// The spectrum of the orb intensity function of harmonic harmonic_number:
// the intensity at x_j = j 360 / sample_count is the largest orb value of the
// aspects k 360 / harmonic_number (k from 0 with include_conjunction, else
// from 1) within orb_width_deg / harmonic_number, by orb_mode "cosine_bell",
// "top_hat", "triangular" or "gaussian" (standard deviation
// gaussian_width_deg / harmonic_number, a full width at half maximum when
// gaussian_fwhm_mode). Returns the mean intensity and the discrete Fourier
// coefficients (1 / N) sum I_j exp(-i h x_j) for h = harmonic_start ..
// harmonic_stop (none when harmonic_stop < harmonic_start).
//
// Throws std::invalid_argument, in this order: "harmonic_number must be
// positive", "unsupported orb_scaling_mode: <mode>" (only
// "equated_to_harmonic_one" is known), "unknown orb_mode: <mode>",
// "sample_count must be positive". Polls for an interrupt before every block
// of samples, in the profile and in each harmonic's sums (Interrupted,
// foundation/interrupts.hpp).
std::pair<double, std::vector<HarmonicComponent>> harmogram_intensity_components(
    int harmonic_number, int harmonic_start, int harmonic_stop, int sample_count,
    const std::string& orb_mode, double orb_width_deg, bool include_conjunction,
    const std::string& orb_scaling_mode, double gaussian_width_deg, bool gaussian_fwhm_mode);

// Per sample s, the differences (source minus target, reduced to [0, 360))
// of the pairs the flags select: every source x target pair when
// same_source_target is false (samples_target_lons[s] the targets); else
// the ordered pairs i != j of the sources (i == j too with include_self), or
// with ordered false the pairs j < l (j <= l with include_self). Their
// spectrum Z_k = norm sum exp(i h_k d), norm 1 with raw_sum or no pair, else
// 1 / pair count, and the total h0_contribution + sum_k 2 Re(a_k Z_k), a_k
// the coefficient (amplitude, phase_deg) of intensity_components[k] (its
// harmonic number unread). Returns the totals and the spectra (harmonics[k],
// |Z_k|, arg Z_k), one entry per sample.
//
// The samples run in one OpenMP region, statically scheduled, its team sized
// by the work (parallel_team_size over the pair and harmonic count); each
// sample's differences are summed as they are formed, in the order above,
// and never stored, so the memory used stays near that of the inputs and the
// results. Each sample's result is independent of the thread count.
// Throws std::invalid_argument before the region when samples_target_lons
// holds fewer samples than samples_source_lons (and same_source_target is
// false) or intensity_components fewer entries than harmonics; an
// allocation failure of a sample is raised after the region as
// std::bad_alloc (the lowest such sample's). The calling thread polls for an
// interrupt before every block of pair differences; one seen stops every
// thread at its next block, and Interrupted is thrown after the region.
std::pair<std::vector<double>, std::vector<std::vector<HarmonicComponent>>> harmogram_trace_batch(
    const std::vector<std::vector<double>>& samples_source_lons,
    const std::vector<std::vector<double>>& samples_target_lons, bool same_source_target,
    bool ordered, bool include_self, bool raw_sum, double h0_contribution,
    const std::vector<int>& harmonics, const std::vector<HarmonicComponent>& intensity_components);

}  // namespace zarnu::native
