// Two numeric kernels of the physically modelled visibility estimate: the
// photopic and scotopic response weights of spectral bins after a colour
// warp given as differential magnitudes per band, and a table of
// direct-extinction magnitudes (rows of spectral bins) interpolated between
// two rows. Wavelengths are nm; magnitudes are differential (a larger
// magnitude is fainter, a factor 10^(-0.4 m) in flux).
#pragma once

#include <cstddef>
#include <vector>

namespace zarnu::native {

struct ResolvedResponseWeights {
    double scotopic_to_photopic_ratio = 0.0;
    std::vector<double> photopic_weights;  // one per spectral bin, sum 1
    std::vector<double> scotopic_weights;  // one per spectral bin, sum 1
};

// Warps the base weights of each bin by 10^(-0.4 m), m the band magnitude
// interpolated linearly at the bin's start wavelength (scaled so that the
// least attenuated bin has warp 1), normalises each set by its compensated
// sum, and scales the base ratio by S / P of the warped sums. Throws
// std::invalid_argument for malformed inputs (fewer than two bands, lengths
// that differ, values that are not finite, wavelengths not strictly
// increasing, negative weights, a base ratio that is not positive),
// std::out_of_range for a bin outside [first band, last band) and
// std::runtime_error when the warp or the integrals are not finite and
// positive.
ResolvedResponseWeights resolve_response_weights(const std::vector<double>& band_wavelength_nm,
                                                 const std::vector<double>& band_magnitude,
                                                 const std::vector<double>& spectral_bin_start_nm,
                                                 double base_scotopic_to_photopic_ratio,
                                                 const std::vector<double>& base_photopic,
                                                 const std::vector<double>& base_scotopic);

struct DirectExtinctionSample {
    std::vector<double> magnitudes;     // one per spectral bin
    std::vector<double> transmissions;  // 10^(-0.4 magnitude)
};

// Direct-extinction magnitudes, row-major: row r holds the magnitudes of the
// spectral bins at extinction sample r. Immutable after construction.
class PhysicalVisibilityDirectExtinctionKernel {
public:
    // Throws std::invalid_argument "direct-extinction storage must contain
    // complete nonempty rows" when spectral_bin_count is 0, storage is empty or
    // its size is not a multiple of spectral_bin_count, then
    // "direct-extinction storage must be finite and nonnegative".
    PhysicalVisibilityDirectExtinctionKernel(std::vector<double> storage,
                                             std::size_t spectral_bin_count);

    std::size_t rows() const { return storage_.size() / spectral_bin_count_; }
    std::size_t spectral_bin_count() const { return spectral_bin_count_; }

    // Row low when low == high, else low + (high - low) * fraction per bin.
    // Throws std::out_of_range "direct-extinction interpolation bracket is
    // invalid" unless low <= high < rows() and 0 <= fraction <= 1.
    DirectExtinctionSample interpolate(std::size_t low, std::size_t high, double fraction) const;

private:
    std::vector<double> storage_;
    std::size_t spectral_bin_count_;
};

}  // namespace zarnu::native
