#include "astrology/harmogram.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstddef>
#include <exception>
#include <stdexcept>

#include <omp.h>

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

// The work of one pair difference of a batch and of each harmonic summed over
// it, on one thread, in nanoseconds: the estimate that sizes the team
// (measured on an x86-64 core of the 2020s and rounded down; an estimate
// too low only gives a call fewer threads).
constexpr double kPairDifferenceNs = 5.0;
constexpr double kPairHarmonicNs = 20.0;

// Pair differences are summed in blocks of this many values: each block is
// read once per harmonic while it sits in the first-level cache, and a
// sample's differences are never held all at once.
constexpr std::size_t kPairBlock = 1024;

// The intensity profile's harmonic sums poll once per this many samples (and
// its profile once per this many aspect tests): a block takes about 0.3 ms,
// and the poll costs nothing beside it.
constexpr std::size_t kSamplesBetweenPolls = 16384;

// Calls visit(d) with the difference of each pair of one sample, reduced to
// [0, 360), in the order first index outer, second inner: every a x b pair
// when b is given, else the ordered pairs i != j of a (i == j too with
// include_self), or with ordered false the pairs j < l (j <= l).
template <class Visit>
void for_each_pair_difference(const std::vector<double>& a, const std::vector<double>* b,
                              bool ordered, bool include_self, Visit&& visit) {
    const std::size_t n = a.size();
    if (b != nullptr) {
        for (std::size_t i = 0; i < n; ++i) {
            for (const double target : *b) {
                visit(normalize_deg(a[i] - target));
            }
        }
    } else if (ordered) {
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                if (i != j || include_self) {
                    visit(normalize_deg(a[i] - a[j]));
                }
            }
        }
    } else {
        for (std::size_t j = 0; j < n; ++j) {
            for (std::size_t l = include_self ? j : j + 1; l < n; ++l) {
                visit(normalize_deg(a[j] - a[l]));
            }
        }
    }
}

// The number of pairs for_each_pair_difference visits.
std::size_t pair_count(const std::vector<double>& a, const std::vector<double>* b, bool ordered,
                       bool include_self) {
    const std::size_t n = a.size();
    if (b != nullptr) {
        return n * b->size();
    }
    if (ordered) {
        return include_self ? n * n : n * (n - (n > 0 ? 1 : 0));
    }
    return include_self ? n * (n + 1) / 2 : n * (n - (n > 0 ? 1 : 0)) / 2;
}

// Adds cos and sin of h x over the values x (degrees), in order, to re and
// im.
void add_resultant(double h, const double* values_deg, std::size_t count, double& re,
                   double& im) {
    for (std::size_t i = 0; i < count; ++i) {
        const double angle = h * values_deg[i] * kDegreesToRadians;
        re += std::cos(angle);
        im += std::sin(angle);
    }
}

// The sums of cos and sin of h x over the values x (degrees), in order.
std::complex<double> resultant_sum(double h, const std::vector<double>& values_deg) {
    double re = 0.0;
    double im = 0.0;
    add_resultant(h, values_deg.data(), values_deg.size(), re, im);
    return {re, im};
}

// The sums of resultant_sum for every harmonic over the pair differences of
// one sample, each in pair order, without storing the differences. Before
// each block of pairs it polls for an interrupt and reads stopping, which it
// sets when its poll sees one; either way it throws Interrupted there.
std::vector<std::complex<double>> pair_resultant_sums(const std::vector<double>& a,
                                                      const std::vector<double>* b, bool ordered,
                                                      bool include_self,
                                                      const std::vector<int>& harmonics,
                                                      std::atomic<bool>& stopping) {
    const std::size_t harmonic_count = harmonics.size();
    std::vector<double> re(harmonic_count, 0.0);
    std::vector<double> im(harmonic_count, 0.0);
    double block[kPairBlock];
    std::size_t filled = 0;
    const auto flush = [&] {
        if (stopping.load(std::memory_order_relaxed) || interrupt_pending()) {
            stopping.store(true, std::memory_order_relaxed);
            throw Interrupted();
        }
        for (std::size_t k = 0; k < harmonic_count; ++k) {
            add_resultant(static_cast<double>(harmonics[k]), block, filled, re[k], im[k]);
        }
        filled = 0;
    };
    for_each_pair_difference(a, b, ordered, include_self, [&](double d) {
        block[filled++] = d;
        if (filled == kPairBlock) {
            flush();
        }
    });
    flush();
    std::vector<std::complex<double>> sums(harmonic_count);
    for (std::size_t k = 0; k < harmonic_count; ++k) {
        sums[k] = {re[k], im[k]};
    }
    return sums;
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
    // Each sample of the profile visits every aspect: as many samples between
    // two polls as keep the work between them that of a block of sums.
    const std::size_t profile_block =
        std::max<std::size_t>(1, kSamplesBetweenPolls / std::max<std::size_t>(1, aspects.size()));
    for (std::size_t j = 0; j < samples; ++j) {
        if (j % profile_block == 0) {
            throw_if_interrupted();
        }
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
        const double minus_h = -static_cast<double>(h);
        double sx = 0.0;
        double sy = 0.0;
        // The sums run over the samples in order, a poll before each block.
        for (std::size_t block = 0; block < samples; block += kSamplesBetweenPolls) {
            throw_if_interrupted();
            const std::size_t block_end = std::min(samples, block + kSamplesBetweenPolls);
            for (std::size_t j = block; j < block_end; ++j) {
                const double theta = x[j] * kDegreesToRadians * minus_h;
                sx += intensity[j] * std::cos(theta);
                sy += intensity[j] * std::sin(theta);
            }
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
    // Set when the calling thread's poll sees an interrupt, during its own
    // samples or while it waits for the others': every thread skips its
    // remaining samples, and Interrupted is thrown after the region.
    std::atomic<bool> stopping{false};

    // Each sample's targets (null: its own longitudes) and pair count, read
    // by the team's work estimate and by the sample's normalisation.
    const auto targets_of = [&](std::size_t s) -> const std::vector<double>* {
        return same_source_target ? nullptr : &samples_target_lons[s];
    };
    std::vector<std::size_t> pairs_of(sample_count);
    double work_ns = 0.0;
    const double pair_ns =
        kPairDifferenceNs + kPairHarmonicNs * static_cast<double>(harmonic_count);
    for (std::size_t s = 0; s < sample_count; ++s) {
        pairs_of[s] = pair_count(samples_source_lons[s], targets_of(s), ordered, include_self);
        work_ns += pair_ns * static_cast<double>(pairs_of[s]);
    }
    const int team = parallel_team_size(work_ns, sample_count);
    RegionPolls polls;

#pragma omp parallel num_threads(team) if (team > 1)
    {
#pragma omp for schedule(static) nowait
        for (std::ptrdiff_t s = 0; s < count; ++s) {
            const auto si = static_cast<std::size_t>(s);
            if (stopping.load(std::memory_order_relaxed)) {
                continue;
            }
            // Nothing may leave the region: a failure (an impossible allocation)
            // is kept with its sample and raised after the region.
            try {
                const std::size_t pairs = pairs_of[si];
                const std::vector<std::complex<double>> sums =
                    pair_resultant_sums(samples_source_lons[si], targets_of(si), ordered,
                                        include_self, harmonics, stopping);
                const double norm =
                    (raw_sum || pairs == 0) ? 1.0 : 1.0 / static_cast<double>(pairs);
                std::vector<HarmonicComponent> spectrum;
                spectrum.reserve(harmonic_count);
                double total = h0_contribution;
                for (std::size_t k = 0; k < harmonic_count; ++k) {
                    const std::complex<double>& sum = sums[k];
                    const std::complex<double> z(norm * sum.real(), norm * sum.imag());
                    total = 2.0 * (coefficients[k] * z).real() + total;
                    spectrum.push_back(harmonic_component(harmonics[k], z.real(), z.imag()));
                }
                totals[si] = total;
                spectra[si] = std::move(spectrum);
            } catch (const Interrupted&) {
                // The flag is up: the interrupt is thrown after the region.
            } catch (...) {
                failures[si] = std::current_exception();
            }
        }
        polls.share_done(omp_get_num_threads(), stopping);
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
