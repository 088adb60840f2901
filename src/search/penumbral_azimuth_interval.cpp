/*
 * Finds the range of generator azimuths whose lines cut the ellipsoid by sampling the squared half
 * chord at 360 one-degree azimuths. extreme_half_chord_azimuth refines the best sample by golden
 * section. lawful_azimuth_interval_of_valid_row first finds both extremes and uses only the signs
 * of their values. When the minimum is negative, partial_arc_limb_endpoint walks from the
 * maximum's azimuth in each direction to the first non-positive sample, then bisects the sign
 * change. penumbral_lawful_azimuth_interval validates the row before that core runs.
 */
#include "search/penumbral_azimuth_interval.hpp"

#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace zarnu::native {

namespace {

constexpr int kCircleSamples = 360;
// Fifty-two halvings shrink a one-degree bracket by 2^-52, to about 3.9e-18 rad, which is below
// the spacing of doubles near azimuths of order one.
constexpr int kLimbHalvings = 52;
constexpr double kPi = 3.141592653589793;

// Reducing first lets callers pass bracket points outside [0, 2 pi), such as -1 degree when the
// best sample is index 0.
double half_chord_at(const PenumbralShadowBasisRow& row, double azimuth_rad) {
    return generator_half_chord_sq_km2(row, reduce_azimuth_rad(azimuth_rad));
}

}  // namespace

std::pair<double, double> extreme_half_chord_azimuth(const PenumbralShadowBasisRow& row, bool maximum) {
    std::array<double, kCircleSamples> samples;
    for (int i = 0; i < kCircleSamples; ++i) {
        const double value = generator_half_chord_sq_km2(row, static_cast<double>(i) * kAzimuthStepRad);
        // The comparison is false for NaN and for either infinity, so both are rejected.
        if (!(std::fabs(value) <= DBL_MAX)) {
            throw std::runtime_error("penumbral azimuth objective must remain finite");
        }
        samples[i] = value;
    }
    int best = 0;
    for (int i = 1; i < kCircleSamples; ++i) {
        // The strict comparison keeps the earlier index on ties.
        if (maximum ? samples[i] > samples[best] : samples[i] < samples[best]) {
            best = i;
        }
    }
    // Minimise the half chord (for the smallest) or its negation (for the
    // largest) over the two degrees around the best sample.
    const double x = golden_section_minimum((best - 1.0) * kAzimuthStepRad, (best + 1.0) * kAzimuthStepRad,
                                            [&](double azimuth) {
                                                const double value = half_chord_at(row, azimuth);
                                                return maximum ? -value : value;
                                            });
    // The golden bracket can reach below 0 (best 0 gives [-1, 1] degree) or past 2 pi (best 359),
    // so the result is folded back.
    const double azimuth = reduce_azimuth_rad(x);
    return {azimuth, generator_half_chord_sq_km2(row, azimuth)};
}

double partial_arc_limb_endpoint(const PenumbralShadowBasisRow& row, double a_rad, double step_rad,
                                 double direction) {
    double c = a_rad;
    bool reached = false;
    for (int i = 1; i <= kCircleSamples; ++i) {
        // Each probe is computed from a_rad rather than accumulated, so the steps do not drift.
        c = (static_cast<double>(i) * direction) * step_rad + a_rad;
        if (half_chord_at(row, c) <= 0.0) {
            reached = true;
            break;
        }
    }
    if (!reached) {
        throw std::runtime_error("partial penumbral cone arc has no limb endpoint");
    }
    // Orients the bracket so that lower < upper, whichever way the walk went.
    double lower = direction < 0.0 ? c : a_rad;
    double upper = direction < 0.0 ? a_rad : c;
    double f_lower = half_chord_at(row, lower);
    const double f_upper = half_chord_at(row, upper);
    double root = 0.0;
    if (f_lower == 0.0) {
        root = reduce_azimuth_rad(lower);
    } else if (f_upper == 0.0) {
        root = reduce_azimuth_rad(upper);
    } else if (f_lower * f_upper > 0.0) {
        throw std::runtime_error("periodic azimuth root requires a sign-changing bracket");
    } else {
        bool exact = false;
        for (int i = 0; i < kLimbHalvings; ++i) {
            const double mid = (lower + upper) * 0.5;
            const double f_mid = half_chord_at(row, mid);
            if (f_mid == 0.0) {
                root = reduce_azimuth_rad(mid);
                exact = true;
                break;
            }
            // Only f_lower is kept up to date; its sign alone decides which half holds the change.
            if (f_lower * f_mid <= 0.0) {
                upper = mid;
            } else {
                lower = mid;
                f_lower = f_mid;
            }
        }
        if (!exact) {
            root = reduce_azimuth_rad((lower + upper) * 0.5);
        }
    }
    // Unwrap onto the side of the walk.
    double d = std::fmod(root - a_rad + kPi, kTwoPi);
    // fmod keeps the sign of a negative argument, so 2 pi is added to land in [0, 2 pi) before the
    // shift to [-pi, pi). Example: root 6.2, a_rad 0.1, direction -1 gives d = 2.9584 - pi =
    // -0.1832 and the endpoint -0.0832.
    if (d < 0.0) {
        d += kTwoPi;
    }
    d -= kPi;
    // A root on the wrong side of a_rad is moved one turn, so the endpoint always lies in the
    // walk's direction.
    if (direction < 0.0 && d > 0.0) {
        d -= kTwoPi;
    } else if (direction > 0.0 && d < 0.0) {
        d += kTwoPi;
    }
    return a_rad + d;
}

std::array<double, 3> lawful_azimuth_interval_of_valid_row(const PenumbralShadowBasisRow& row) {
    const auto [a_max, v_max] = extreme_half_chord_azimuth(row, true);
    const auto [a_min, v_min] = extreme_half_chord_azimuth(row, false);
    (void)a_min;
    // Even the longest chord is not real, so no generator cuts the ellipsoid.
    if (v_max <= 0.0) {
        throw std::runtime_error("penumbral cone has no strict WGS-84 intersection");
    }
    // The smallest value is non-negative, so the whole circle cuts. The interval starts at the
    // maximum and the flag 1 marks the full circle.
    if (v_min >= 0.0) {
        return {a_max, a_max + kTwoPi, 1.0};
    }
    const double start = partial_arc_limb_endpoint(row, a_max, kAzimuthStepRad, -1.0);
    const double end = partial_arc_limb_endpoint(row, a_max, kAzimuthStepRad, +1.0);
    if (a_max > start && end > a_max) {
        return {start, end, 0.0};
    }
    throw std::runtime_error("lawful penumbral arc does not contain its maximum");
}

std::array<double, 3> penumbral_lawful_azimuth_interval(const PenumbralShadowBasisRow& row) {
    // The core assumes a valid row, so validation must come first.
    validate_shadow_basis_row(row);
    return lawful_azimuth_interval_of_valid_row(row);
}

}  // namespace zarnu::native
