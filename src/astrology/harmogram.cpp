#include "astrology/harmogram.hpp"

#include <atomic>
#include <cmath>
#include <complex>
#include <cstddef>
#include <exception>
#include <stdexcept>

#include "astrology/angle_reductions.hpp"
#include "foundation/constants.hpp"
#include "foundation/fork_guard.hpp"
#include "foundation/interrupts.hpp"

namespace zarnu::native {

namespace {

// Amplitudes below this carry no phase.
constexpr double kPhaselessAmplitude = 1e-12;
// A reduced phase this close to 360 is reported as 0.
constexpr double kPhaseWrapMargin = 1e-12;
// 2 sqrt(2 ln 2): a Gaussian's full width at half maximum over its standard
// deviation.
constexpr double kFwhmPerSigma = 2.3548200450309493;
constexpr double kPi = 3.141592653589793;

enum class OrbMode { CosineBell, TopHat, Triangular, Gaussian };

OrbMode parse_orb_mode(const std::string& mode) {
    if (mode == "cosine_bell") {
        return OrbMode::CosineBell;
    }
    if (mode == "top_hat") {
        return OrbMode::TopHat;
    }
    if (mode == "triangular") {
        return OrbMode::Triangular;
    }
    if (mode == "gaussian") {
        return OrbMode::Gaussian;
    }
    throw std::invalid_argument("unknown orb_mode: " + mode);
}

// The orb value at signed distance g (|g| = t <= orb) from an aspect.
double orb_value(OrbMode mode, double g, double t, double orb, double sigma) {
    switch (mode) {
        case OrbMode::CosineBell:
            return (std::cos(g * kPi / orb) + 1.0) * 0.5;
        case OrbMode::TopHat:
            return 1.0;
        case OrbMode::Triangular:
            return 1.0 - t / orb;
        case OrbMode::Gaussian:
            break;
    }
    const double q = t / sigma;
    return std::exp(q * -0.5 * q);
}

// The pair differences of one sample, in the order first index outer, second
// inner, each reduced to [0, 360). Sized once, so that an impossible pair
// count fails at once.
std::vector<double> pair_differences(const std::vector<double>& a, const std::vector<double>* b,
                                     bool ordered, bool include_self) {
    std::vector<double> d;
    const std::size_t n = a.size();
    if (b != nullptr) {
        d.reserve(n * b->size());
        for (std::size_t i = 0; i < n; ++i) {
            for (const double target : *b) {
                d.push_back(normalize_deg(a[i] - target));
            }
        }
    } else if (ordered) {
        d.reserve(n * n);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                if (i != j || include_self) {
                    d.push_back(normalize_deg(a[i] - a[j]));
                }
            }
        }
    } else {
        d.reserve(n * (n + 1) / 2);
        for (std::size_t j = 0; j < n; ++j) {
            for (std::size_t l = include_self ? j : j + 1; l < n; ++l) {
                d.push_back(normalize_deg(a[j] - a[l]));
            }
        }
    }
    return d;
}

// The sums of cos and sin of h x over the values x (degrees), in order.
std::complex<double> resultant_sum(double h, const std::vector<double>& values_deg) {
    double re = 0.0;
    double im = 0.0;
    for (const double x : values_deg) {
        const double angle = h * x * kDegreesToRadians;
        re += std::cos(angle);
        im += std::sin(angle);
    }
    return {re, im};
}

}  // namespace

HarmonicComponent harmonic_component(int harmonic, double x, double y) {
    const double amplitude = std::hypot(x, y);
    double phase = 0.0;
    if (amplitude >= kPhaselessAmplitude) {
        phase = wrap_deg(std::atan2(y, x) * kRadiansToDegrees);
        if (phase >= 360.0 || phase < 0.0 || 360.0 - phase < kPhaseWrapMargin) {
            phase = 0.0;
        }
    }
    return HarmonicComponent{harmonic, amplitude, phase};
}

std::vector<HarmonicComponent> harmogram_compute_components(
    const std::vector<double>& longitudes_deg, const std::vector<int>& harmonics, bool raw_sum) {
    if (longitudes_deg.empty()) {
        throw std::invalid_argument("longitudes_deg must not be empty");
    }
    const double count = static_cast<double>(longitudes_deg.size());
    std::vector<HarmonicComponent> components;
    components.reserve(harmonics.size());
    for (const int h : harmonics) {
        const std::complex<double> sum = resultant_sum(static_cast<double>(h), longitudes_deg);
        double x = sum.real();
        double y = sum.imag();
        if (!raw_sum) {
            x /= count;
            y /= count;
        }
        components.push_back(harmonic_component(h, x, y));
    }
    return components;
}

std::pair<double, std::vector<HarmonicComponent>> harmogram_intensity_components(
    int harmonic_number, int harmonic_start, int harmonic_stop, int sample_count,
    const std::string& orb_mode, double orb_width_deg, bool include_conjunction,
    const std::string& orb_scaling_mode, double gaussian_width_deg, bool gaussian_fwhm_mode) {
    if (harmonic_number < 1) {
        throw std::invalid_argument("harmonic_number must be positive");
    }
    if (orb_scaling_mode != "equated_to_harmonic_one") {
        throw std::invalid_argument("unsupported orb_scaling_mode: " + orb_scaling_mode);
    }
    const OrbMode mode = parse_orb_mode(orb_mode);
    // With no sample there is no mean and no coefficient: every result would
    // be NaN.
    if (sample_count < 1) {
        throw std::invalid_argument("sample_count must be positive");
    }

    // Under the one scaling mode the aspects of harmonic n lie 360 / n apart
    // and the orb and the Gaussian width shrink by n.
    const double n = static_cast<double>(harmonic_number);
    std::vector<double> aspects;
    for (int k = include_conjunction ? 0 : 1; k < harmonic_number; ++k) {
        aspects.push_back(static_cast<double>(k) * (360.0 / n));
    }
    const double orb = orb_width_deg / n;
    double sigma = 0.0;
    if (mode == OrbMode::Gaussian) {
        sigma = gaussian_width_deg / n;
        if (gaussian_fwhm_mode) {
            sigma /= kFwhmPerSigma;
        }
    }

    const std::size_t samples = static_cast<std::size_t>(sample_count);
    const double count = static_cast<double>(sample_count);
    std::vector<double> x(samples);
    std::vector<double> intensity(samples);
    for (std::size_t j = 0; j < samples; ++j) {
        throw_if_interrupted();
        x[j] = (static_cast<double>(j) * 360.0) / count;
        // Overlapping orbs take the larger value; a value that is not a
        // number (a zero width) never replaces it.
        double best = 0.0;
        for (const double aspect : aspects) {
            const double r = normalize_deg(x[j] - aspect);
            const double g = r >= 180.0 ? r - 360.0 : r;
            const double t = std::fabs(g);
            if (t <= orb) {
                const double v = orb_value(mode, g, t, orb, sigma);
                if (v > best) {
                    best = v;
                }
            }
        }
        intensity[j] = best;
    }

    double total = 0.0;
    for (const double v : intensity) {
        total += v;
    }
    const double h0_amplitude = total / count;

    std::vector<HarmonicComponent> components;
    const double inverse_count = 1.0 / count;
    for (long long h = harmonic_start; h <= harmonic_stop; ++h) {
        throw_if_interrupted();
        const double minus_h = -static_cast<double>(h);
        double sx = 0.0;
        double sy = 0.0;
        for (std::size_t j = 0; j < samples; ++j) {
            const double theta = x[j] * kDegreesToRadians * minus_h;
            sx += intensity[j] * std::cos(theta);
            sy += intensity[j] * std::sin(theta);
        }
        components.push_back(
            harmonic_component(static_cast<int>(h), inverse_count * sx, inverse_count * sy));
    }
    return {h0_amplitude, std::move(components)};
}

std::pair<std::vector<double>, std::vector<std::vector<HarmonicComponent>>> harmogram_trace_batch(
    const std::vector<std::vector<double>>& samples_source_lons,
    const std::vector<std::vector<double>>& samples_target_lons, bool same_source_target,
    bool ordered, bool include_self, bool raw_sum, double h0_contribution,
    const std::vector<int>& harmonics, const std::vector<HarmonicComponent>& intensity_components) {
    const std::size_t sample_count = samples_source_lons.size();
    if (!same_source_target && samples_target_lons.size() < sample_count) {
        throw std::invalid_argument(
            "harmogram_trace_batch: samples_target_lons must hold at least as many samples as "
            "samples_source_lons");
    }
    if (intensity_components.size() < harmonics.size()) {
        throw std::invalid_argument(
            "harmogram_trace_batch: intensity_components must hold at least as many entries as "
            "harmonics");
    }

    // The intensity coefficients a_k, shared read-only by the threads.
    const std::size_t harmonic_count = harmonics.size();
    std::vector<std::complex<double>> coefficients(harmonic_count);
    for (std::size_t k = 0; k < harmonic_count; ++k) {
        const double amplitude = std::get<1>(intensity_components[k]);
        const double phi = std::get<2>(intensity_components[k]) * kDegreesToRadians;
        coefficients[k] = std::complex<double>(amplitude * std::cos(phi), amplitude * std::sin(phi));
    }

    std::vector<double> totals(sample_count, 0.0);
    std::vector<std::vector<HarmonicComponent>> spectra(sample_count);
    std::vector<std::exception_ptr> failures(sample_count);
    const auto count = static_cast<std::ptrdiff_t>(sample_count);
    // Set when the calling thread's poll sees an interrupt: every thread
    // skips its remaining samples, and Interrupted is thrown after the region.
    std::atomic<bool> stopping{false};

    // In a child forked after a team ran, the team's threads are gone.
    const bool several_threads = parallel_team_usable();
    if (several_threads) {
        note_parallel_team_started();
    }

#pragma omp parallel for schedule(static) if (several_threads)
    for (std::ptrdiff_t s = 0; s < count; ++s) {
        const auto si = static_cast<std::size_t>(s);
        if (stopping.load(std::memory_order_relaxed)) {
            continue;
        }
        // Nothing may leave the region: a failure (an impossible allocation)
        // is kept with its sample and raised after the region.
        try {
            const std::vector<double> d =
                pair_differences(samples_source_lons[si],
                                 same_source_target ? nullptr : &samples_target_lons[si], ordered,
                                 include_self);
            const double norm = (raw_sum || d.empty()) ? 1.0 : 1.0 / static_cast<double>(d.size());
            std::vector<HarmonicComponent> spectrum;
            spectrum.reserve(harmonic_count);
            double total = h0_contribution;
            for (std::size_t k = 0; k < harmonic_count; ++k) {
                if (interrupt_pending()) {
                    stopping.store(true, std::memory_order_relaxed);
                    break;
                }
                const std::complex<double> sum =
                    resultant_sum(static_cast<double>(harmonics[k]), d);
                const std::complex<double> z(norm * sum.real(), norm * sum.imag());
                total = 2.0 * (coefficients[k] * z).real() + total;
                spectrum.push_back(harmonic_component(harmonics[k], z.real(), z.imag()));
            }
            totals[si] = total;
            spectra[si] = std::move(spectrum);
        } catch (...) {
            failures[si] = std::current_exception();
        }
    }

    if (stopping.load(std::memory_order_relaxed)) {
        throw Interrupted();
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    return {std::move(totals), std::move(spectra)};
}

}  // namespace zarnu::native
