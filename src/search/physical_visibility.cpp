/*
 * Turns a colour warp given as band magnitudes into renormalised photopic and scotopic bin
 * weights, and samples a table of direct-extinction magnitudes between two rows as magnitudes and
 * flux transmissions. resolve_response_weights validates every input first, interpolates a
 * log-flux correction at each bin's start wavelength, exponentiates relative to the largest
 * correction, and sums the warped weights with compensated summation before normalising. The
 * extinction kernel checks its storage once at construction and is read-only afterwards, so
 * interpolate checks only the bracket it is given.
 */
#include "search/physical_visibility.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace zarnu::native {

namespace {

// -0.4 ln 10: exp(kMagnitudeToLogFlux m) = 10^(-0.4 m).
constexpr double kMagnitudeToLogFlux = -0.9210340371976184;

// NaN and infinities fail the first test; -0.0 passes because it compares equal to 0.
bool finite_nonnegative(double x) { return std::isfinite(x) && x >= 0.0; }

// Compensated (Kahan) summation.
class KahanSum {
public:
    // compensation_ holds the low-order part lost when t was rounded and is subtracted from the
    // next term, so the error does not build up; (t - sum_) must be formed before sum_ is
    // overwritten.
    void add(double term) {
        const double y = term - compensation_;
        const double t = sum_ + y;
        compensation_ = (t - sum_) - y;
        sum_ = t;
    }
    double value() const { return sum_; }

private:
    double sum_ = 0.0;
    double compensation_ = 0.0;
};

void check_response_inputs(const std::vector<double>& band_wavelength_nm,
                           const std::vector<double>& band_magnitude,
                           const std::vector<double>& spectral_bin_start_nm, double base_ratio,
                           const std::vector<double>& base_photopic,
                           const std::vector<double>& base_scotopic) {
    // Two bands is the fewest that can bracket a wavelength for the interpolation.
    if (band_wavelength_nm.size() < 2 || band_magnitude.size() != band_wavelength_nm.size()) {
        throw std::invalid_argument(
            "band wavelengths and differential magnitudes must have equal length >= 2");
    }
    if (spectral_bin_start_nm.empty() || base_photopic.size() != spectral_bin_start_nm.size() ||
        base_scotopic.size() != spectral_bin_start_nm.size()) {
        throw std::invalid_argument(
            "spectral bins and response weights must have equal nonzero length");
    }
    if (!std::isfinite(base_ratio) || !(base_ratio > 0.0)) {
        throw std::invalid_argument("base scotopic-to-photopic ratio must be positive and finite");
    }
    for (std::size_t i = 0; i < band_wavelength_nm.size(); ++i) {
        // The negated > rejects equal neighbours, so every bracket in log_flux_correction has w1 >
        // w0 and its division never meets zero.
        if (!std::isfinite(band_wavelength_nm[i]) || !std::isfinite(band_magnitude[i]) ||
            (i > 0 && !(band_wavelength_nm[i] > band_wavelength_nm[i - 1]))) {
            throw std::invalid_argument(
                "band wavelengths must be finite and strictly increasing; magnitudes must be "
                "finite");
        }
    }
    for (std::size_t j = 0; j < spectral_bin_start_nm.size(); ++j) {
        if (!std::isfinite(spectral_bin_start_nm[j]) || !finite_nonnegative(base_photopic[j]) ||
            !finite_nonnegative(base_scotopic[j])) {
            throw std::invalid_argument(
                "spectral bins and response weights must be finite; weights must be nonnegative");
        }
    }
}

// ln of the warp at wavelength x: the band magnitude interpolated linearly
// between the bands that bracket x, times -0.4 ln 10.
double log_flux_correction(const std::vector<double>& band_wavelength_nm,
                           const std::vector<double>& band_magnitude, double x) {
    // upper_bound returns the first band strictly above x. Example: bands 400, 500 and 600 with x
    // = 500 give k = 2, w0 = 500 and w1 = 600, so m is the magnitude at 500.
    const auto upper = std::upper_bound(band_wavelength_nm.begin(), band_wavelength_nm.end(), x);
    if (upper == band_wavelength_nm.end() || upper == band_wavelength_nm.begin()) {
        throw std::out_of_range("spectral wavelength is outside the color-warp domain");
    }
    const std::size_t k = static_cast<std::size_t>(upper - band_wavelength_nm.begin());
    const double w0 = band_wavelength_nm[k - 1];
    const double w1 = band_wavelength_nm[k];
    const double m0 = band_magnitude[k - 1];
    const double m1 = band_magnitude[k];
    // Example: w0 = 400, w1 = 500, m0 = 0.2, m1 = 0.6 and x = 450 give m = 0.4 and c of about
    // -0.368.
    const double m = (x - w0) / (w1 - w0) * (m1 - m0) + m0;
    const double c = kMagnitudeToLogFlux * m;
    // Finite inputs can still overflow in the interpolation or the product, which this catches.
    if (!std::isfinite(c)) {
        throw std::runtime_error("color warp produced a nonfinite logarithmic correction");
    }
    return c;
}

}  // namespace

ResolvedResponseWeights resolve_response_weights(const std::vector<double>& band_wavelength_nm,
                                                 const std::vector<double>& band_magnitude,
                                                 const std::vector<double>& spectral_bin_start_nm,
                                                 double base_scotopic_to_photopic_ratio,
                                                 const std::vector<double>& base_photopic,
                                                 const std::vector<double>& base_scotopic) {
    check_response_inputs(band_wavelength_nm, band_magnitude, spectral_bin_start_nm,
                          base_scotopic_to_photopic_ratio, base_photopic, base_scotopic);
    const std::size_t bins = spectral_bin_start_nm.size();

    std::vector<double> warp(bins);
    for (std::size_t j = 0; j < bins; ++j) {
        warp[j] = log_flux_correction(band_wavelength_nm, band_magnitude, spectral_bin_start_nm[j]);
    }
    // Shift by the largest correction: the least attenuated bin has warp 1
    // and no exponential overflows.
    double c_max = warp[0];
    for (std::size_t j = 1; j < bins; ++j) {
        if (warp[j] > c_max) {
            c_max = warp[j];
        }
    }
    KahanSum photopic_sum;
    KahanSum scotopic_sum;
    for (std::size_t j = 0; j < bins; ++j) {
        // After the shift every exponent is at most 0, so each warp lies in [0, 1] and the largest
        // is exactly 1; a very large spread can underflow a warp to 0.
        warp[j] = std::exp(warp[j] - c_max);
        photopic_sum.add(base_photopic[j] * warp[j]);
        scotopic_sum.add(base_scotopic[j] * warp[j]);
    }
    const double p = photopic_sum.value();
    const double s = scotopic_sum.value();
    // All-zero base weights, or warps that underflow wherever the weights are nonzero, give a zero
    // sum that throws here before any division.
    if (!std::isfinite(p) || !(p > 0.0) || !std::isfinite(s) || !(s > 0.0)) {
        throw std::runtime_error("resolved response integral is nonpositive or nonfinite");
    }

    ResolvedResponseWeights result;
    // The shift by c_max scales both sums by the same factor, which cancels in s / p, so the ratio
    // equals the one from unshifted warps.
    result.scotopic_to_photopic_ratio = base_scotopic_to_photopic_ratio * s / p;
    if (!std::isfinite(result.scotopic_to_photopic_ratio) ||
        !(result.scotopic_to_photopic_ratio > 0.0)) {
        throw std::runtime_error("resolved scotopic-to-photopic ratio is nonpositive or nonfinite");
    }
    result.photopic_weights.resize(bins);
    result.scotopic_weights.resize(bins);
    for (std::size_t j = 0; j < bins; ++j) {
        // Dividing by the compensated sums makes each weight set sum to 1 up to rounding.
        result.photopic_weights[j] = base_photopic[j] * warp[j] / p;
        result.scotopic_weights[j] = base_scotopic[j] * warp[j] / s;
    }
    return result;
}

PhysicalVisibilityDirectExtinctionKernel::PhysicalVisibilityDirectExtinctionKernel(
    std::vector<double> storage, std::size_t spectral_bin_count)
    : storage_(std::move(storage)), spectral_bin_count_(spectral_bin_count) {
    // The zero test comes first, so the modulo never divides by zero; rows() divides by the same
    // count.
    if (spectral_bin_count_ == 0 || storage_.empty() ||
        storage_.size() % spectral_bin_count_ != 0) {
        throw std::invalid_argument("direct-extinction storage must contain complete nonempty rows");
    }
    for (double m : storage_) {
        if (!finite_nonnegative(m)) {
            throw std::invalid_argument("direct-extinction storage must be finite and nonnegative");
        }
    }
}

DirectExtinctionSample PhysicalVisibilityDirectExtinctionKernel::interpolate(
    std::size_t low, std::size_t high, double fraction) const {
    // Together with low <= high, the max test reduces to high < rows().
    if (!(std::max(low, high) < rows() && low <= high && std::isfinite(fraction) &&
          fraction >= 0.0 && fraction <= 1.0)) {
        throw std::out_of_range("direct-extinction interpolation bracket is invalid");
    }
    const std::size_t bins = spectral_bin_count_;
    DirectExtinctionSample sample;
    sample.magnitudes.reserve(bins);
    sample.transmissions.reserve(bins);
    // Row r starts at r * bins in the row-major storage.
    const double* lo = storage_.data() + low * bins;
    const double* hi = storage_.data() + high * bins;
    for (std::size_t k = 0; k < bins; ++k) {
        // When low == high the row is copied directly, so fraction is ignored and the
        // interpolation adds no rounding.
        const double m = low == high ? lo[k] : (hi[k] - lo[k]) * fraction + lo[k];
        sample.magnitudes.push_back(m);
        // m = 0 gives transmission 1 and m = 2.5 gives 0.1; stored magnitudes are nonnegative and
        // interpolation between them stays so, so each transmission is at most 1.
        sample.transmissions.push_back(std::pow(10.0, -0.4 * m));
    }
    return sample;
}

}  // namespace zarnu::native
